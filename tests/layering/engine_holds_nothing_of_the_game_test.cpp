// The engine library carries nothing of the game's: its archive key is the game's own setting,
// handed to the engine at run time, so the built library holds the key in no form (narrow or
// UTF-16). Reads the library file the build made.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "build_archive_key.h"

namespace {

TEST(EngineLibrary, HoldsNoArchiveKeyOfTheGame) {
  std::ifstream in(KUMIPAZ_ENGINE_LIBRARY, std::ios::binary);
  ASSERT_TRUE(in) << "cannot read " << KUMIPAZ_ENGINE_LIBRARY;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  std::string narrow, wide;
  for (const char16_t* unit = kumipaz_test::BuildArchiveKey(); *unit != 0; ++unit) {
    narrow += static_cast<char>(*unit);
    wide += static_cast<char>(*unit & 0xFF);
    wide += static_cast<char>(*unit >> 8);
  }
  ASSERT_FALSE(narrow.empty());
  EXPECT_EQ(bytes.find(narrow), std::string::npos) << "the key stands in the library as text";
  EXPECT_EQ(bytes.find(wide), std::string::npos) << "the key stands in the library as UTF-16";
}

}  // namespace
