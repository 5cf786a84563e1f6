// The seam between the portable drawing layer and the devices that draw: one table of function
// pointers per backend (the OpenGL backend in platform/gl_backend.cpp, the software rasteriser in
// graphics/soft_backend.cpp), chosen when graphics start. The portable layer owns the vertex
// batch and decides when it must be flushed; a backend draws a flushed batch with the state that
// came with it and keeps its own cache of what it has already applied. The software path's
// presentation is the platform's (platform/software_present.h). No platform headers here.
// Depends on ViZav/Image.h.
#pragma once

#include <cstdint>

#include "ViZav/Image.h"

namespace ViZav {

// Backend kinds: 0 the software rasteriser, 1 the OpenGL device.
inline constexpr int kBackendSoftware = 0;
inline constexpr int kBackendOpenGL = 1;

// One vertex of a 2D primitive: position in target pixels (pixel centres at half-integers),
// texture coordinate, colour 0xAARRGGBB.
struct DrawVertex {
  float x;
  float y;
  float u;
  float v;
  std::uint32_t color;
};

// Vertex kinds and their batch capacities in vertices: untextured, one texture, a texture plus
// a blend texture (the last is not drawn by anything in this engine).
inline constexpr int kVertexKindUntextured = 0;
inline constexpr int kVertexKindTextured = 1;
inline constexpr int kVertexKindTwoTextures = 2;
inline constexpr int kBatchCapacity[3] = {3225, 2340, 1638};

// A backend's texture. The portable layer only passes it back to the backend that made it.
struct BackendTexture;

// Blend factors and operations of the blend table.
enum BlendFactor : std::uint8_t {
  kBlendZero,
  kBlendOne,
  kBlendSrcAlpha,
  kBlendInvSrcAlpha,
  kBlendSrcColor,
  kBlendInvDestColor,
};
enum BlendOperation : std::uint8_t { kBlendAdd, kBlendRevSubtract };

// One row of the blend table: blending on or off, its factors and operation, the colour kind.
struct BlendRow {
  std::uint8_t enabled;
  std::uint8_t source;
  std::uint8_t dest;
  std::uint8_t operation;
  std::uint8_t colorKind;
};
inline constexpr int kBlendModeCount = 23;
// The row of a blend mode (0..22); mode 0 for anything out of range.
const BlendRow& GetBlendRow(int mode);

// Everything a batch of vertices is drawn with. Two draws may share a batch only when their
// states are equal.
struct BatchState {
  BackendTexture* texture;  // null: untextured
  int blendMode;            // row of the blend table, after remapping
  int colorKind;            // 0..6, the texture colour treatment
  int alphaTest;            // 1: fragments with alpha 0 are discarded
  int textureAlpha;         // 1: alpha = texture alpha x vertex alpha, else vertex alpha
  int modulate;             // 1: colour = texture x vertex colour
  int linear;               // 1: bilinear sampling, 0: nearest texel
  ImageRect scissor;        // pixels outside are never written
};
bool operator==(const BatchState& a, const BatchState& b);

// What the device offers, read when it starts.
struct RenderCaps {
  int maxTextureSize;            // the smaller of the maximum texture width and height
  int powerOfTwoOnly;            // texture sizes must be powers of two
  int squareOnly;                // textures must be square
  int conditionalNonPowerOfTwo;  // non-power-of-two sizes allowed with restrictions
  int blendOperations;           // subtractive blending available
  int blockCompression;          // DXT1-DXT5 textures can be created and filled as they are
  int renderTargetCount;
};

// What a backend starts with.
struct BackendStartConfig {
  int screenWidth;
  int screenHeight;
  int colorDepth;   // 16 or 32
  int waitVSync;    // 1: presentation waits for the vertical blank
  void* window;     // the platform window (an SDL_Window*), or null: nothing is shown
};

// Where the screen goes in the window when presenting.
struct PresentLayout {
  int windowWidth;   // the window's drawable size in pixels
  int windowHeight;
  ImageRect dest;    // the scaled screen inside it; the rest is painted black
};

struct RenderBackend {
  int kind;
  const char16_t* name;
  // 1: every call must be made on the main thread (the portable layer hands calls from loader
  // threads to the main thread); 0: any thread, one texture at a time.
  int mainThreadOnly;

  // Creates the device, the screen target and the state. 0, or -1 with the device released.
  int (*start)(const BackendStartConfig* config, RenderCaps* caps);
  void (*stop)();

  // A texture of `formatIndex` (the engine's texture format indexes) with `mipLevels` levels;
  // null on failure. Uncompressed formats take pixels in the ColorData of
  // GetTextureColorData; DXT formats take blocks.
  BackendTexture* (*createTexture)(int formatIndex, int width, int height, int mipLevels);
  void (*releaseTexture)(BackendTexture* texture);
  // Writes `width` x `height` pixels at (x, y) of mip level `level`. 0 or -1.
  int (*uploadTexture)(BackendTexture* texture, int level, int x, int y, int width, int height,
                       const void* pixels, int pitch);
  // Replaces a whole level of a block-compressed texture. 0 or -1.
  int (*uploadCompressed)(BackendTexture* texture, int level, int width, int height,
                          const void* blocks, int bytes);

  // Draws `count` vertices (whole triangles) with `state`.
  void (*flush)(const BatchState* state, int kind, const DrawVertex* vertices, int count);
  // Fills the rectangle (or the whole screen target for null) with black, ignoring the
  // scissor. 0 or -1.
  int (*clear)(const ImageRect* rect);
  // Shows the screen target in the window with `layout`. `again` repeats the last frame. 0 or -1.
  // A backend may then draw the next frames straight into the window while layouts stay 1:1;
  // reading the screen back gives the same pixels either way.
  int (*present)(const PresentLayout* layout, int again);
  // The window's drawable size in pixels; 0 and 0 without a window.
  void (*windowSize)(int* width, int* height);
  // The screen target's pixels as 0x00RRGGBB, row after row (for checks and screenshots).
  // 0 or -1.
  int (*readScreen)(int x, int y, int width, int height, std::uint32_t* out);
  // 1 when the device was lost and must be re-created, else 0.
  int (*deviceLost)();
  // The top level of an uncompressed texture as 0xAARRGGBB, row after row (for checks). 0 or -1.
  int (*readTexture)(BackendTexture* texture, std::uint32_t* out);
  // What the window shows (after the last present) as 0x00RRGGBB, top row first, in window
  // pixels (for checks). 0 or -1.
  int (*readWindow)(int x, int y, int width, int height, std::uint32_t* out);
  // 1 while drawing goes straight into the window's back buffer (the screen shown 1:1, no copy
  // when presenting), 0 while it goes into the off-screen screen target (for checks).
  int (*drawsIntoWindow)();
};

// The backends. Each returns its table; the OpenGL one is in the platform layer.
const RenderBackend* GetSoftwareRenderBackend();
const RenderBackend* GetOpenGLRenderBackend();

// The texture format of glyph caches: white texels that differ only in alpha. Uploads and
// reads use 0xAARRGGBB pixels as for every other format (the colour is always white); a backend
// may keep the alpha alone (the OpenGL one does, in a quarter of the memory). Made only by
// CreateWhiteAlphaGraph, never for pictures.
inline constexpr int kTextureFormatWhiteAlpha = 17;

// The pixel layout uploads use for the uncompressed texture formats (A8R8G8B8 for all of them
// in both backends).
void GetTextureColorData(int formatIndex, ColorData* out);

}  // namespace ViZav
