// The desktop's icons, rendered from the window icon's drawing. Depends on desktop_icons.h,
// image_files.h and window_icon.h.
#include "desktop_icons.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "image_files.h"
#include "window_icon.h"

namespace kumipaz_content {

namespace fs = std::filesystem;

// DrawKumipazIcon fills a side × side buffer of packed 32-bit ARGB; each pixel is unpacked into R,
// G, B, A bytes, so 0x80FF0000 becomes FF 00 00 80.
Picture RenderDesktopIcon(int side) {
  std::vector<std::uint32_t> argb(static_cast<std::size_t>(side) * side);
  DrawKumipazIcon(side, argb.data());
  Picture picture(side, side);
  for (std::size_t i = 0; i < argb.size(); ++i) {
    std::uint8_t* p = &picture.rgba[i * 4];
    p[0] = static_cast<std::uint8_t>(argb[i] >> 16);
    p[1] = static_cast<std::uint8_t>(argb[i] >> 8);
    p[2] = static_cast<std::uint8_t>(argb[i]);
    p[3] = static_cast<std::uint8_t>(argb[i] >> 24);
  }
  return picture;
}

// Side 48 and id "a.b" give hicolor/48x48/apps/a.b.png; the path is relative, and the caller joins
// it under its output folder.
fs::path DesktopIconPath(int side, const std::string& appId) {
  const std::string size = std::to_string(side) + "x" + std::to_string(side);
  return fs::path("hicolor") / size / "apps" / (appId + ".png");
}

void WriteDesktopIcons(const fs::path& out, const std::string& appId, std::ostream& log) {
  // Besides allowing only those characters, any ".." is rejected, so "a..b" fails even though each
  // of its characters passes; the empty id fails too.
  const bool plain = !appId.empty() && appId.find("..") == std::string::npos &&
                     std::all_of(appId.begin(), appId.end(), [](char c) {
                       return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                              (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
                     });
  if (!plain) Fail(appId, "an app id uses A-Z a-z 0-9 . _ - only");
  // One file per entry of kDesktopIconSizes, seven in all, each drawn at its own size instead of
  // being scaled from another.
  for (const int side : kDesktopIconSizes) {
    const fs::path file = DesktopIconPath(side, appId);
    WriteFileBytes(out / file, EncodePng(RenderDesktopIcon(side)));
    // generic_string logs forward slashes on every platform.
    log << "  " << file.generic_string() << "  " << side << " x " << side << "\n";
  }
}

}  // namespace kumipaz_content
