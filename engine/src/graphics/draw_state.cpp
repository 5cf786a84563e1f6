// The 2D draw state and its setters: the draw target, the clip rectangle, the blend mode and its
// parameter, the brightness, the sampling mode, clearing the target and packing colour codes.
// Setters return at once when nothing changes, so that repeated calls never break a vertex
// batch; the batch itself notices real changes when the next draw brings a different state.
// Main thread. Depends on the graphics system record, the vertex batch and the window's inactive
// wait.
#include <algorithm>
#include <cstdint>

#include "ViZav/Window.h"
#include "graphics/graphics_internal.h"

namespace ViZav {

namespace {

DrawState gDrawState;

bool IsScreenTarget(int target) { return target <= -2 && target >= -5; }

void TargetSize(int* width, int* height) {
  const GraphicsSystem& g = Gfx();
  *width = g.screenWidth;
  *height = g.screenHeight;
}

// Stores an ordered, clamped clip; the backend's scissor follows unless it is empty.
void ApplyClip(DrawState& s, int left, int top, int right, int bottom) {
  s.clip = ImageRect{left, top, right, bottom};
  s.clipF[0] = static_cast<float>(left);
  s.clipF[1] = static_cast<float>(top);
  s.clipF[2] = static_cast<float>(right);
  s.clipF[3] = static_cast<float>(bottom);
  if (left == right || top == bottom) {
    s.clipEmpty = 1;
    return;
  }
  s.clipEmpty = 0;
  s.scissor = s.clip;
}

void WholeTargetClip(DrawState& s) {
  int width = 0, height = 0;
  TargetSize(&width, &height);
  s.requestedClip = ImageRect{0, 0, width, height};
  ApplyClip(s, 0, 0, width, height);
}

}  // namespace

DrawState& GetDrawState() { return gDrawState; }

void ResetDrawState() {
  DrawState& s = gDrawState;
  s.blendMode = 0;
  s.blendParam = 0;
  s.bright[0] = s.bright[1] = s.bright[2] = 255;
  s.samplingMode = 0;
  s.depth2D = 0.2f;
  s.drawTarget = kDrawTargetFrontScreen;
  WholeTargetClip(s);
  Gfx().useTransparentColor = 1;
  s.stateDirty = 1;
}

std::uint32_t PictureVertexColor() {
  const DrawState& s = gDrawState;
  const std::uint32_t alpha = s.blendMode != 0 ? static_cast<std::uint32_t>(s.blendParam) : 255u;
  return (alpha << 24) | (static_cast<std::uint32_t>(s.bright[0]) << 16) |
         (static_cast<std::uint32_t>(s.bright[1]) << 8) | s.bright[2];
}

void GetDrawBright(int* red, int* green, int* blue) {
  if (red != nullptr) *red = gDrawState.bright[0];
  if (green != nullptr) *green = gDrawState.bright[1];
  if (blue != nullptr) *blue = gDrawState.bright[2];
}

int SelectDrawTarget(int target) {
  GraphicsSystem& g = Gfx();
  if (!g.started) return -1;
  WaitWhileInactive();
  if (!IsScreenTarget(target)) return -1;
  DrawState& s = gDrawState;
  // What was drawn to the front screen is shown before drawing goes elsewhere.
  if (s.drawTarget == kDrawTargetFrontScreen) PresentFrame(0);
  FlushBatch();
  s.drawTarget = target;
  // Every screen target has the screen's size, so the clip stays as it is.
  s.stateDirty = 1;
  return 0;
}

int GetCurrentDrawTarget() { return gDrawState.drawTarget; }

int SetDrawClipRect(int x1, int y1, int x2, int y2) {
  if (!Gfx().started) return -1;
  DrawState& s = gDrawState;
  s.requestedClip = ImageRect{x1, y1, x2, y2};
  int width = 0, height = 0;
  TargetSize(&width, &height);
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::clamp(x1, 0, width);
  x2 = std::clamp(x2, 0, width);
  y1 = std::clamp(y1, 0, height);
  y2 = std::clamp(y2, 0, height);
  ApplyClip(s, x1, y1, x2, y2);
  return 0;
}

int SetBlendMode(int mode, int param) {
  DrawState& s = gDrawState;
  if (mode == s.blendMode && param == s.blendParam) return 0;
  if (mode < 0 || mode >= kBlendModeCount) return -1;
  WaitWhileInactive();
  if (mode != s.blendMode) s.stateDirty = 1;
  s.blendMode = mode;
  s.blendParam = std::clamp(param, 0, 255);
  return 0;
}

int SetDrawBright(int red, int green, int blue) {
  DrawState& s = gDrawState;
  const int r = std::clamp(red, 0, 255), g = std::clamp(green, 0, 255),
            b = std::clamp(blue, 0, 255);
  const bool wasWhite = s.bright[0] == 255 && s.bright[1] == 255 && s.bright[2] == 255;
  const bool isWhite = r == 255 && g == 255 && b == 255;
  if (wasWhite != isWhite) s.stateDirty = 1;
  s.bright[0] = static_cast<std::uint8_t>(r);
  s.bright[1] = static_cast<std::uint8_t>(g);
  s.bright[2] = static_cast<std::uint8_t>(b);
  return 0;
}

int SetSamplingMode(int mode) {
  DrawState& s = gDrawState;
  if (mode == s.samplingMode) return 0;
  if (mode < 0 || mode > 2) return -1;
  s.samplingMode = mode;
  s.stateDirty = 1;
  return 0;
}

int ClearDrawTarget(const ImageRect* rect) {
  GraphicsSystem& g = Gfx();
  if (!g.started || g.backend == nullptr) return -1;
  WaitWhileInactive();
  if (rect != nullptr && (rect->left < 0 || rect->top < 0)) rect = nullptr;
  FlushBatch();
  return g.backend->clear(rect);
}

std::uint32_t MakeColor(int red, int green, int blue) {
  const GraphicsSystem& g = Gfx();
  if (!g.started || g.hardwareActive) {
    // Green and blue are not masked, as callers have always relied on.
    return 0xFF000000u | (static_cast<std::uint32_t>(red & 0xFF) << 16) |
           (static_cast<std::uint32_t>(green) << 8) | static_cast<std::uint32_t>(blue);
  }
  const ColorData& c = g.screenColorData;
  auto channel = [](int value, int width, int location) {
    if (width == 0) return 0u;
    return (static_cast<std::uint32_t>(value & 0xFF) >> (8 - width)) << location;
  };
  return channel(blue, c.blueWidth, c.blueLocation) + channel(green, c.greenWidth, c.greenLocation) +
         channel(red, c.redWidth, c.redLocation) + c.spareMask;
}

}  // namespace ViZav
