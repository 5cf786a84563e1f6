// Shared pieces of the graphics tests: starting the graphics system on the software rasteriser
// or on the OpenGL device (in a real window of the engine's window layer), pictures made in
// memory, image files written for LoadImageFile, and reading the screen and the window back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ViZav/Graphics.h"
#include "ViZav/Image.h"
#include "core/handle_manager.h"
#include "graphics/graphics_internal.h"
#include "platform/window.h"
#include "runtime/runtime.h"

namespace graphics_fixtures {

using ViZav::Handle;

// A picture in memory: 0xAARRGGBB pixels, row after row.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

inline Picture MakePicture(int width, int height, std::uint32_t (*color)(int x, int y)) {
  Picture p;
  p.width = width;
  p.height = height;
  p.pixels.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) p.at(x, y) = color(x, y);
  }
  return p;
}

// A colour that differs for every pixel of pictures up to 256 x 256 (opaque).
inline std::uint32_t Pattern(int x, int y) {
  return 0xFF000000u | (static_cast<std::uint32_t>(x & 0xFF) << 16) |
         (static_cast<std::uint32_t>(y & 0xFF) << 8) |
         static_cast<std::uint32_t>(((x >> 8) * 16 + (y >> 8) * 64 + 7) & 0xFF);
}

// An A8R8G8B8 base image holding the picture (freed by the caller with FreeBaseImage).
inline ViZav::BaseImage ToBaseImage(const Picture& p) {
  ViZav::BaseImage image{};
  EXPECT_EQ(0, ViZav::AllocArgb8BaseImage(p.width, p.height, &image));
  for (int y = 0; y < p.height; ++y) {
    std::memcpy(static_cast<std::uint8_t*>(image.pixels) + static_cast<std::ptrdiff_t>(y) * image.pitch,
                &p.pixels[static_cast<std::size_t>(y) * p.width], static_cast<std::size_t>(p.width) * 4);
  }
  return image;
}

// A new graphic showing the picture, or -1.
inline Handle MakeGraph(const Picture& p) {
  ViZav::BaseImage image = ToBaseImage(p);
  Handle graph = ViZav::CreateHandle(ViZav::kHandleGraph, 0, -1);
  if (graph >= 0 && (ViZav::CreateGraphFromBaseImage(&image, nullptr, graph) != 0 ||
                     ViZav::TransferBaseImageToGraph(&image, nullptr, 0, 0, graph) != 0)) {
    ViZav::DeleteHandle(graph);
    graph = -1;
  }
  ViZav::FreeBaseImage(&image);
  return graph;
}

inline int GraphCount() {
  ViZav::HandleManager* m = ViZav::GetHandleManager(ViZav::kHandleGraph);
  return m != nullptr && m->setUp ? m->count : 0;
}

// The screen target as 0x00RRGGBB after drawing what is pending.
inline Picture ReadScreen() {
  ViZav::FlushBatch();
  const ViZav::GraphicsSystem& g = ViZav::Gfx();
  Picture p;
  p.width = g.screenWidth;
  p.height = g.screenHeight;
  p.pixels.resize(static_cast<std::size_t>(p.width) * p.height);
  EXPECT_EQ(0, g.backend->readScreen(0, 0, p.width, p.height, p.pixels.data()));
  return p;
}

// A rectangle of the screen target as 0x00RRGGBB.
inline Picture ReadScreenRect(int x, int y, int width, int height) {
  ViZav::FlushBatch();
  Picture p;
  p.width = width;
  p.height = height;
  p.pixels.resize(static_cast<std::size_t>(width) * height);
  EXPECT_EQ(0, ViZav::Gfx().backend->readScreen(x, y, width, height, p.pixels.data()));
  return p;
}

// The window's pixels as shown (read from its front buffer after the swap), 0x00RRGGBB.
inline Picture ReadWindow(int width, int height) {
  Picture p;
  p.width = width;
  p.height = height;
  p.pixels.resize(static_cast<std::size_t>(width) * height);
  EXPECT_EQ(0, ViZav::Gfx().backend->readWindow(0, 0, width, height, p.pixels.data()));
  return p;
}

// Fills the 1280 x 720 screen with four quadrants: red, green / blue, white.
inline void DrawFourQuadrants() {
  ViZav::DrawRect(0, 0, 640, 360, ViZav::MakeColor(255, 0, 0), 1);
  ViZav::DrawRect(640, 0, 1280, 360, ViZav::MakeColor(0, 255, 0), 1);
  ViZav::DrawRect(0, 360, 640, 720, ViZav::MakeColor(0, 0, 255), 1);
  ViZav::DrawRect(640, 360, 1280, 720, ViZav::MakeColor(255, 255, 255), 1);
}

// Raw "BGRA" image file (the engine's own format, 8 bits per channel).
inline void WriteBgraFile(const std::filesystem::path& path, const Picture& p) {
  std::ofstream out(path, std::ios::binary);
  auto put32 = [&out](std::uint32_t v) {
    const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
    out.write(b, 4);
  };
  out.write("BGRA", 4);
  put32(0x08080808u);
  put32(static_cast<std::uint32_t>(p.width));
  put32(static_cast<std::uint32_t>(p.height));
  for (std::uint32_t c : p.pixels) put32(c);
}

// A 24-bit BMP file (no alpha), bottom-up rows.
inline void WriteBmpFile(const std::filesystem::path& path, const Picture& p) {
  const int rowBytes = (p.width * 3 + 3) / 4 * 4;
  const std::uint32_t imageBytes = static_cast<std::uint32_t>(rowBytes * p.height);
  std::vector<std::uint8_t> b;
  auto put16 = [&b](std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto put32 = [&](std::uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  b.push_back('B');
  b.push_back('M');
  put32(54 + imageBytes);
  put32(0);
  put32(54);
  put32(40);
  put32(static_cast<std::uint32_t>(p.width));
  put32(static_cast<std::uint32_t>(p.height));
  put16(1);
  put16(24);
  put32(0);
  put32(imageBytes);
  put32(2835);
  put32(2835);
  put32(0);
  put32(0);
  for (int y = p.height - 1; y >= 0; --y) {
    int written = 0;
    for (int x = 0; x < p.width; ++x) {
      const std::uint32_t c = p.at(x, y);
      b.push_back(static_cast<std::uint8_t>(c));
      b.push_back(static_cast<std::uint8_t>(c >> 8));
      b.push_back(static_cast<std::uint8_t>(c >> 16));
      written += 3;
    }
    for (; written < rowBytes; ++written) b.push_back(0);
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                              static_cast<std::streamsize>(b.size()));
}

inline std::u16string U16(const std::filesystem::path& path) { return path.generic_u16string(); }

// The graphics system on one backend for the life of the object. The OpenGL variant opens a
// window through the engine's window layer; `ok()` is false when no display or no OpenGL is
// available.
class ScopedGraphics {
 public:
  explicit ScopedGraphics(int hardware, int width = 1280, int height = 720, int depth = 32,
                          int windowWidth = 0, int windowHeight = 0) {
    ViZav::GraphicsConfig config{};
    config.screenWidth = width;
    config.screenHeight = height;
    config.colorDepth = depth;
    config.hardware = hardware;
    config.waitVSync = 0;
    config.presentScale = &ViZav::WindowPresentScale;
    if (hardware) {
      if (ViZav::PlatformVideoStart() != 0) return;
      videoStarted_ = true;
      window_ = ViZav::PlatformCreateWindow("graphics test", 0, 0,
                                            windowWidth > 0 ? windowWidth : width,
                                            windowHeight > 0 ? windowHeight : height, 0);
      if (window_ == nullptr) return;
      ViZav::PlatformShowWindow(window_);
      config.window = window_;
    }
    started_ = ViZav::StartGraphicsSystem(config) == 0;
  }
  ~ScopedGraphics() {
    if (started_) ViZav::StopGraphicsSystem();
    ViZav::OverrideTextureLimits(0, 0, 0);
    if (window_ != nullptr) ViZav::PlatformDestroyWindow(window_);
    if (videoStarted_) ViZav::PlatformVideoStop();
  }
  ScopedGraphics(const ScopedGraphics&) = delete;
  ScopedGraphics& operator=(const ScopedGraphics&) = delete;

  bool ok() const { return started_; }
  // Started on the OpenGL device (not fallen back to software).
  bool hardware() const { return started_ && ViZav::Gfx().hardwareActive; }
  void* window() const { return window_; }

 private:
  bool started_ = false;
  bool videoStarted_ = false;
  void* window_ = nullptr;
};

}  // namespace graphics_fixtures
