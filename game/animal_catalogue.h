// Kumipaz animal catalogue: the animal sets listed in "Animal\list.txt" (at most 20), each with
// its folder, display name and parts picture path, the list reader, and the animal data error box
// that ends the program. Depends on game_text.h, program_exit.h and the engine's File API.
#pragma once

inline constexpr int kAnimalSetCapacity = 20;
// Room of a name, terminator included: names hold at most 255 UTF-16 units.
inline constexpr int kAnimalNameUnits = 256;
// Room of a parts path: "Animal\" + the longest folder name + "\Parts.png" + terminator.
inline constexpr int kAnimalPartsPathUnits = 7 + (kAnimalNameUnits - 1) + 10 + 1;

struct AnimalSetRecord {
  char16_t folderName[kAnimalNameUnits];
  char16_t displayName[kAnimalNameUnits];
  char16_t partsPath[kAnimalPartsPathUnits];  // "Animal\" + folder + "\Parts.png"
};

struct AnimalCatalogueRecord {
  int count;  // 1 to kAnimalSetCapacity once a list has been read
  int listFileHandle;
  AnimalSetRecord sets[kAnimalSetCapacity];
};
extern AnimalCatalogueRecord gAnimalCatalogue;

// Code 0 to 6 of the next animal data failure.
extern int gAnimalDataError;

// Shows the animal data error box for gAnimalDataError and ends the program with exit code -1.
[[noreturn]] void FailAnimalData();

// Reads "Animal\list.txt" (UTF-16 LE with byte-order mark, or UTF-8 with or without one; CR LF
// or LF line ends; two lines per set: the folder name, then the display name, each ending at its
// first space) into gAnimalCatalogue and checks that every listed folder exists under "Animal" in
// the current directory. At most the first kAnimalSetCapacity sets are taken. A display name longer than 255 units is cut; a folder name longer than
// 255 units cannot name a folder and fails like a missing one. On any problem it sets
// gAnimalDataError (0 to 4) and ends through FailAnimalData; it does not return then.
void LoadAnimalList();
