// Contact sheets: PNG overviews of the built content, read back from the run folder, so that
// anyone can look at all of it at a glance. One sheet per animal set (the twelve tiles large on a
// checkerboard and at game size on white, a small well with the halo multiplied over a bonus
// animal, and the tiles as a red-green colour-blind player sees them) and one of all textures
// (each frame also laid over a mock play screen). Depends on content_common.h, image_files.h
// and cairo.
#pragma once

#include <filesystem>
#include <ostream>

namespace kumipaz_content {

// Reads GAME/Animal/list.txt, the parts pictures and GAME/Data/Texture/*.dds; writes
// OUT/sheet_<folder>.png for each set and OUT/sheet_textures.png.
void WriteContactSheets(const std::filesystem::path& game, const std::filesystem::path& out,
                        std::ostream& log);

}  // namespace kumipaz_content
