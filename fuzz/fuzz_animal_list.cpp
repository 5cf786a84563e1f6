// Fuzz target for the game's animal list reader: each input becomes the bytes of
// "Animal\list.txt" in a private temporary folder that also holds the set folders "Land", "Sea"
// and "Farm", and LoadAnimalList reads it as the game does at "ゲームスタート". A refused list ends
// in the exit hook, which throws back here. The reader works in the current directory, so each
// call runs inside the folder and the process returns to its own directory afterwards. A list
// that is taken must give one to three sets whose names and parts paths are terminated within
// their buffers (else the run traps).
// Depends on the game library (animal_catalogue, program_exit, game_text) and fuzz_support.h.
#include <cstddef>
#include <cstdint>

#include "ViZav/Log.h"
#include "animal_catalogue.h"
#include "fuzz_support.h"
#include "game_text.h"
#include "program_exit.h"

namespace {

struct ProgramExit {
  int code;
};

void ThrowExit(int code) { throw ProgramExit{code}; }

const fuzz_support::PrivateFolder& Folder() {
  static const fuzz_support::PrivateFolder folder("animal-list");
  return folder;
}

template <std::size_t Units>
bool Terminated(const char16_t (&text)[Units]) {
  for (char16_t unit : text) {
    if (unit == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ViZav::SetLogOutputFlag(0);
  InitGameText();
  SetExitProgramHook(&ThrowExit);
  const fuzz_support::PrivateFolder& folder = Folder();
  for (const char* set : {"Land", "Sea", "Farm"}) {
    const std::string parts = std::string("Animal/") + set + "/Parts.png";
    folder.Write(parts, nullptr, 0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz_support::PrivateFolder& folder = Folder();
  if (!folder.Write("Animal/list.txt", data, size)) return 0;
  gAnimalCatalogue = AnimalCatalogueRecord{};
  gAnimalDataError = 0;
  bool taken = false;
  {
    fuzz_support::EnterFolder inside(folder.path());
    try {
      LoadAnimalList();
      taken = true;
    } catch (const ProgramExit&) {
      if (gAnimalDataError < 0 || gAnimalDataError > 4) __builtin_trap();
    }
  }
  if (gAnimalCatalogue.listFileHandle != 0) __builtin_trap();  // the list file was left open
  if (taken) {
    if (gAnimalCatalogue.count < 1 || gAnimalCatalogue.count > kAnimalSetCapacity) __builtin_trap();
    for (int i = 0; i < gAnimalCatalogue.count; ++i) {
      const AnimalSetRecord& set = gAnimalCatalogue.sets[i];
      if (!Terminated(set.folderName) || !Terminated(set.displayName) ||
          !Terminated(set.partsPath)) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
