// The software rasteriser: draws batches of quads into an in-memory screen image with the same
// rules as the OpenGL backend (pixel centres at half-integers, the top-left fill rule, nearest or
// bilinear sampling with clamped edges, the blend table's colour kinds and factors), so that the
// two backends give the same pictures. Depends on ViZav/Image.h and the render backend seam.
// One thread per target at a time.
#pragma once

#include "ViZav/Image.h"
#include "graphics/render_backend.h"

namespace ViZav {

// Draws `count` vertices, six per quad in the order top-left, top-right, bottom-left,
// bottom-right, bottom-left, top-right, into `target` (32-bit X8R8G8B8 or 16-bit R5G6B5).
// `texture` is an A8R8G8B8 image, or null for untextured quads.
void SoftDrawQuads(BaseImage* target, const BatchState& state, const BaseImage* texture,
                   const DrawVertex* vertices, int count);
// Fills the rectangle (clipped to the target) or the whole target with black.
void SoftClear(BaseImage* target, const ImageRect* rect);
// Reads pixels of the target as 0x00RRGGBB. 0, or -1 when the rectangle leaves the target.
int SoftReadPixels(const BaseImage* target, int x, int y, int width, int height,
                   std::uint32_t* out);

}  // namespace ViZav
