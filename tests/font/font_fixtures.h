// Shared pieces of the font tests: the graphics system on one backend with the font layer
// started on top of it, the game's font settings, and helpers that find drawn pixels on the
// screen read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "../graphics/graphics_fixtures.h"
#include "ViZav/Font.h"
#include "ViZav/Graphics.h"
#include "core/handle_manager.h"
#include "font/font_internal.h"

namespace font_fixtures {

using graphics_fixtures::Picture;
using ViZav::Handle;

// The graphics system (software: hardware 0, OpenGL: 1) with the font layer started; the fonts
// stop before graphics do.
class ScopedFonts {
 public:
  explicit ScopedFonts(int hardware, int width = 1280, int height = 720)
      : graphics_(std::make_unique<graphics_fixtures::ScopedGraphics>(hardware, width, height)) {
    if (graphics_->ok() && ViZav::StartFontLayer() == 0) started_ = true;
    if (started_) ViZav::SelectDrawTarget(ViZav::kDrawTargetBackBuffer);
  }
  ~ScopedFonts() {
    if (started_) ViZav::StopFontLayer();
    graphics_.reset();
  }
  ScopedFonts(const ScopedFonts&) = delete;
  ScopedFonts& operator=(const ScopedFonts&) = delete;

  bool ok() const { return started_; }
  bool hardware() const { return graphics_->hardware(); }
  void* window() const { return graphics_->window(); }

 private:
  std::unique_ptr<graphics_fixtures::ScopedGraphics> graphics_;
  bool started_ = false;
};

// The record behind a ready font (nullptr when it is not).
inline ViZav::FontRecord* Record(Handle font) { return ViZav::GetReadyFont(font); }

inline int FontCount() {
  ViZav::HandleManager* m = ViZav::GetHandleManager(ViZav::kHandleFont);
  return m != nullptr && m->setUp ? m->count : 0;
}

// Channels of a 0x00RRGGBB pixel.
inline int Red(std::uint32_t c) { return static_cast<int>((c >> 16) & 0xFF); }
inline int Green(std::uint32_t c) { return static_cast<int>((c >> 8) & 0xFF); }
inline int Blue(std::uint32_t c) { return static_cast<int>(c & 0xFF); }

// The smallest rectangle holding every pixel for which `match` holds; right and bottom
// exclusive, all -1 when there is none.
struct Box {
  int left = -1, top = -1, right = -1, bottom = -1;
  bool empty() const { return left < 0; }
};
template <typename Match>
Box FindBox(const Picture& p, Match match) {
  Box b;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      if (!match(p.at(x, y))) continue;
      if (b.empty()) {
        b = Box{x, y, x + 1, y + 1};
      } else {
        b.left = std::min(b.left, x);
        b.top = std::min(b.top, y);
        b.right = std::max(b.right, x + 1);
        b.bottom = std::max(b.bottom, y + 1);
      }
    }
  }
  return b;
}

inline bool NotBlack(std::uint32_t c) { return (c & 0xFFFFFF) != 0; }

}  // namespace font_fixtures
