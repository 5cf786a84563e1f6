// The run folder of the whole-game benchmarks: a temporary folder that links the built Data.bin
// and Animal folder, so that the game's save file stays out of the build. Header-only; POSIX
// (mkdtemp) and the standard library.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace game_folder {

// Makes the folder for the game built in `built`; an empty path (with a message naming
// `program`) when it cannot be made.
inline std::filesystem::path Make(const std::filesystem::path& built, const char* program) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "kumipaz-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "%s: cannot make a temporary folder\n", program);
    return {};
  }
  const fs::path folder = pattern;
  std::error_code error;
  fs::create_symlink(built / "Data.bin", folder / "Data.bin", error);
  if (!error) fs::create_directory_symlink(built / "Animal", folder / "Animal", error);
  if (error) {
    std::fprintf(stderr, "%s: cannot link the game's data into %s\n", program, folder.c_str());
    fs::remove_all(folder, error);
    return {};
  }
  return folder;
}

}  // namespace game_folder
