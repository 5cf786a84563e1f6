// Fuzz target for the save loader: each input becomes the bytes of "save.dat" in a private
// temporary folder, which LoadSaveData then reads; a refused file ends in the exit hook, which
// throws back here instead of ending the process. The loader reads the current directory, so
// each call runs inside the folder and the process returns to its own directory afterwards.
// A crash, overrun or hang is a finding.
// Depends on the game library (save_data, program_exit, game_text) and fuzz_support.h.
#include <cstddef>
#include <cstdint>

#include "ViZav/Log.h"
#include "fuzz_support.h"
#include "game_text.h"
#include "program_exit.h"
#include "save_data.h"

namespace {

struct ProgramExit {
  int code;
};

void ThrowExit(int code) { throw ProgramExit{code}; }

const fuzz_support::PrivateFolder& Folder() {
  static const fuzz_support::PrivateFolder folder("save");
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ViZav::SetLogOutputFlag(0);
  InitGameText();
  SetExitProgramHook(&ThrowExit);
  Folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz_support::PrivateFolder& folder = Folder();
  // A file left by the last input (a symbolic link or folder the loader made) goes first.
  folder.Remove("save.dat");
  if (!folder.Write("save.dat", data, size)) return 0;
  {
    fuzz_support::EnterFolder inside(folder.path());
    try {
      LoadSaveData();
    } catch (const ProgramExit&) {
    }
  }
  return 0;
}
