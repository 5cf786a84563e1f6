// Kumipaz animal catalogue: the animal sets listed in "Animal\list.txt" (at most 3), each with its
// folder, display name and parts picture path, and the animal data error box that ends the
// program. Depends on game_text.h and program_exit.h.
#pragma once

inline constexpr int AnimalSetCapacity = 3;
inline constexpr int AnimalNameUnits = 256;

struct AnimalSetRecord {
  char16_t folderName[AnimalNameUnits];
  char16_t displayName[AnimalNameUnits];
  char16_t partsPath[AnimalNameUnits];  // "Animal\" + folder + "\Parts.png"
};

struct AnimalCatalogueRecord {
  int count;  // 1 to 3 once a list has been read
  int listFileHandle;
  AnimalSetRecord sets[AnimalSetCapacity];
};
extern AnimalCatalogueRecord AnimalCatalogue;

// Code 0 to 6 of the next animal data failure.
extern int AnimalDataError;

// Shows the animal data error box for AnimalDataError and ends the program with exit code -1.
[[noreturn]] void FailAnimalData();
