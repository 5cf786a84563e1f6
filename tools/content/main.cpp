// kumipaz_content: the content generators' command line.
//   build CONTENT GAME              everything: Data/ (textures, music, effects) and Animal/
//   textures|animals|audio CONTENT GAME   one part of it
//   sheets GAME OUT                 contact sheets of the built content (PNG per animal set and
//                                   one of all textures)
//   sprite CONTENT NAMES W H OUT.png sprites of the textures' library (or SET.NAME), several
//                                   (comma-separated) side by side
//   score FILE.score OUT.wav        one score rendered to a WAVE file
//   icons OUT APP_ID                the desktop's icons: OUT/hicolor/NxN/apps/APP_ID.png
// Exit code 0, or 1 with the reason on standard error. Depends on content_build.h,
// contact_sheets.h and desktop_icons.h.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "audio_files.h"
#include "contact_sheets.h"
#include "content_build.h"
#include "desktop_icons.h"
#include "image_files.h"
#include "synth.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: kumipaz_content build CONTENT GAME\n"
               "       kumipaz_content textures|animals|audio CONTENT GAME\n"
               "       kumipaz_content sheets GAME OUT\n"
               "       kumipaz_content sprite CONTENT NAME WIDTH HEIGHT OUT.png\n"
               "       kumipaz_content score FILE.score OUT.wav\n"
               "       kumipaz_content icons OUT APP_ID\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kumipaz_content;
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  try {
    if (command == "build" && argc == 4) {
      BuildAll(argv[2], argv[3], std::cout);
    } else if ((command == "textures" || command == "animals") && argc == 4) {
      const ContentLibraries libraries = LoadLibraries(argv[2]);
      if (command == "textures") BuildTextures(argv[2], libraries, argv[3], std::cout);
      else BuildAnimals(libraries, argv[3], std::cout);
    } else if (command == "audio" && argc == 4) {
      BuildAudio(argv[2], argv[3], std::cout);
    } else if (command == "sheets" && argc == 4) {
      WriteContactSheets(argv[2], argv[3], std::cout);
    } else if (command == "sprite" && argc == 7) {
      // Comma-separated names are drawn side by side, over a light grey.
      const ContentLibraries libraries = LoadLibraries(argv[2]);
      const int width = ParseInt(argv[4], "width"), height = ParseInt(argv[5], "height");
      std::vector<std::string> names;
      std::string list = argv[3];
      for (std::size_t start = 0;;) {
        const std::size_t comma = list.find(',', start);
        names.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      Picture sheet(width * static_cast<int>(names.size()), height);
      for (std::size_t i = 0; i < sheet.rgba.size(); ++i) sheet.rgba[i] = (i % 4 == 3) ? 255 : 226;
      for (std::size_t n = 0; n < names.size(); ++n) {
        const ShapeLibrary* library = libraries.textures.get();
        std::string sprite = names[n];
        const std::size_t dot = sprite.find('.');
        if (dot != std::string::npos) {
          library = libraries.textures->FindLibrary(sprite.substr(0, dot));
          if (library == nullptr) Fail(sprite, "no such set");
          sprite = sprite.substr(dot + 1);
        }
        const Picture picture = RenderSprite(*library, sprite, width, height);
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = picture.At(x, y);
            std::uint8_t* q = sheet.At(static_cast<int>(n) * width + x, y);
            for (int k = 0; k < 3; ++k) q[k] = static_cast<std::uint8_t>((p[k] * p[3] + q[k] * (255 - p[3]) + 127) / 255);
          }
        }
      }
      WriteFileBytes(argv[6], EncodePng(sheet));
    } else if (command == "score" && argc == 4) {
      WriteFileBytes(argv[3], EncodeWave(RenderScore(LoadScore(argv[2]))));
    } else if (command == "icons" && argc == 4) {
      WriteDesktopIcons(argv[2], argv[3], std::cout);
    } else {
      return Usage();
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kumipaz_content: %s\n", error.what());
    return 1;
  }
  return 0;
}
