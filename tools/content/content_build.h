// The content build: reads the lists in the content folder and writes the game's run folder.
//   textures/textures.txt   FILE SPRITE WIDTH HEIGHT [format=auto|block|argb]  -> Data/Texture/
//   animals/sets.txt        set ID FOLDER DISPLAY_NAME  and  tiles SPRITE x 12 ("-": empty)
//                           -> Animal/list.txt and Animal/FOLDER/Parts.png (from animals/ID.shapes)
//   audio/audio.txt         PATH SCORE [KBPS]  (PATH under Data/, .mp3 or .wav)
// Shapes come from shapes/*.shapes (shared), animals/ID.shapes (one library per set, reachable
// from the textures as ID.SPRITE) and textures/*.shapes. Depends on shapes.h, image_files.h,
// synth.h and audio_files.h.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "shapes.h"

namespace kumipaz_content {

struct AnimalSetEntry {
  std::string id;
  std::string folder;
  std::string displayName;  // UTF-8
};

struct ContentLibraries {
  std::unique_ptr<ShapeLibrary> common;
  std::vector<std::unique_ptr<ShapeLibrary>> sets;
  std::unique_ptr<ShapeLibrary> textures;
  std::vector<AnimalSetEntry> setEntries;
  std::vector<std::string> tiles;  // 12 sprite names, "-" for an empty tile
};

ContentLibraries LoadLibraries(const std::filesystem::path& content);

// The list file's bytes: UTF-16 little-endian with its byte-order mark, CR LF after every line.
std::vector<std::uint8_t> AnimalListBytes(const std::vector<AnimalSetEntry>& sets);

// The parts picture of one set: twelve 64 x 64 tiles side by side.
Picture RenderPartsPicture(const ContentLibraries& libraries, const ShapeLibrary& set);

void BuildTextures(const std::filesystem::path& content, const ContentLibraries& libraries,
                   const std::filesystem::path& game, std::ostream& log);
void BuildAnimals(const ContentLibraries& libraries, const std::filesystem::path& game,
                  std::ostream& log);
void BuildAudio(const std::filesystem::path& content, const std::filesystem::path& game,
                std::ostream& log);
// Everything, after clearing the run folder's Data folder; every file written gets one fixed
// modification time, so that the packed archive is the same from build to build.
void BuildAll(const std::filesystem::path& content, const std::filesystem::path& game,
              std::ostream& log);

}  // namespace kumipaz_content
