// Fuzz target for the save loader: each input becomes the bytes of "save.dat" in a private
// temporary folder, which LoadSaveData then reads; a refused file ends in the exit hook, which
// throws back here instead of ending the process. A crash, overrun or hang is a finding.
// Depends on the game library (save_data, program_exit, game_text).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "game_text.h"
#include "program_exit.h"
#include "save_data.h"

namespace {

struct ProgramExit {
  int code;
};

void ThrowExit(int code) { throw ProgramExit{code}; }

std::string folder;

void RemoveFolder() {
  std::error_code ignored;
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
  std::filesystem::remove_all(folder, ignored);
}

bool SetUpOnce() {
  folder = (std::filesystem::temp_directory_path() / "kumipaz-fuzz-save-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) std::abort();
  std::filesystem::current_path(folder);
  std::atexit(&RemoveFolder);
  InitGameText();
  SetExitProgramHook(&ThrowExit);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = SetUpOnce();
  (void)ready;
  std::FILE* file = std::fopen("save.dat", "wb");
  if (file == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);
  try {
    LoadSaveData();
  } catch (const ProgramExit&) {
  }
  return 0;
}
