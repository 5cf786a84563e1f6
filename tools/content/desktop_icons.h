// The game's icons for the desktop: the window icon's drawing (game/window_icon.h) rendered at
// the sizes of the hicolor icon theme and written as PNG files laid out as that theme expects
// (hicolor/NxN/apps/APP_ID.png). Depends on content_common.h, image_files.h and the game's
// window_icon.cpp, which the tool compiles in.
#pragma once

#include <array>
#include <filesystem>
#include <ostream>
#include <string>

#include "content_common.h"

namespace kumipaz_content {

inline constexpr std::array<int, 7> kDesktopIconSizes = {16, 24, 32, 48, 64, 128, 256};

// The icon at `side` pixels as a straight-alpha RGBA picture.
Picture RenderDesktopIcon(int side);

// The file of one size under the theme folder: hicolor/NxN/apps/APP_ID.png.
std::filesystem::path DesktopIconPath(int side, const std::string& appId);

// Writes every size under `out` (which then holds the folder hicolor/). The app id names the
// files and must be a plain reverse-DNS name.
void WriteDesktopIcons(const std::filesystem::path& out, const std::string& appId,
                       std::ostream& log);

}  // namespace kumipaz_content
