// Tests of the key and pad input names: the table's shape (unique codes and names that fit the
// settings file's lists), lookups without regard to case, the names of the keys the game uses,
// a name for every key code the engine's keyboard map gives, and the pad input names.
// Depends on the game library, the engine's SDL key map and SDL's scancode count.
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <cctype>
#include <set>
#include <string>

#include "key_names.h"
#include "keys.h"
#include "platform/sdl_key_map.h"

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(KeyNames, CodesAndNamesAreUniqueAndFitAList) {
  std::set<int> codes;
  std::set<std::string> names;
  int previous = 0;
  for (const KeyNameEntry& entry : KeyNameTable()) {
    EXPECT_GT(entry.code, previous) << entry.name;
    EXPECT_LE(entry.code, 255) << entry.name;
    previous = entry.code;
    const std::string name = entry.name;
    ASSERT_FALSE(name.empty());
    EXPECT_NE(name.front(), ' ') << name;
    EXPECT_NE(name.back(), ' ') << name;
    for (const char c : name) {
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == ' ') << name;
    }
    EXPECT_TRUE(names.insert(Lower(name)).second) << name;
    EXPECT_TRUE(codes.insert(entry.code).second) << name;
    EXPECT_STREQ(KeyName(entry.code), entry.name);
    EXPECT_EQ(KeyCodeFromName(name), entry.code);
  }
  EXPECT_EQ(KeyName(0), nullptr);
  EXPECT_EQ(KeyName(256), nullptr);
  EXPECT_EQ(KeyName(-1), nullptr);
}

TEST(KeyNames, TheGamesKeysHaveTheirUsualNames) {
  const struct {
    int code;
    const char* name;
  } kCases[] = {
      {kKeyEsc, "Esc"},     {kKeyTab, "Tab"},     {kKeyQ, "Q"},       {kKeyP, "P"},
      {kKeyEnter, "Enter"}, {kKeyA, "A"},         {kKeyS, "S"},       {kKeyZ, "Z"},
      {kKeyX, "X"},         {kKeyUp, "Up"},       {kKeyDown, "Down"}, {kKeyLeft, "Left"},
      {kKeyRight, "Right"}, {ViZav::kKeyNumPadEnter, "Keypad Enter"}, {87, "F11"},
      {2, "1"},             {11, "0"},            {12, "Minus"},      {29, "Left Ctrl"},
      {57, "Space"},        {59, "F1"},           {88, "F12"},
  };
  for (const auto& c : kCases) EXPECT_STREQ(KeyName(c.code), c.name) << c.code;
}

TEST(KeyNames, LookupIgnoresCaseAndSurroundingSpaces) {
  const struct {
    const char* text;
    int code;
  } kCases[] = {
      {"keypad enter", 156}, {"  f11 ", 87},   {"LEFT CTRL", 29}, {"\tesc", 1},
      {"Left", 203},         {"left ", 203},   {"Leftt", -1},     {"", -1},
      {"Left Ctrl,", -1},    {"Keypad  Enter", -1}, {"pad:south", -1},
  };
  for (const auto& c : kCases) EXPECT_EQ(KeyCodeFromName(c.text), c.code) << c.text;
}

// Every key the engine reports on this platform can be shown and stored by name.
TEST(KeyNames, EveryCodeOfTheEnginesKeyMapHasAName) {
  int mapped = 0;
  for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
    int code = 0;
    int secondCode = 0;
    if (ViZav::SdlScancodeKeyCodes(scancode, &code, &secondCode) == 0) continue;
    ++mapped;
    EXPECT_NE(KeyName(code), nullptr) << "scancode " << scancode << " code " << code;
    if (secondCode != 0) {
      EXPECT_NE(KeyName(secondCode), nullptr) << "scancode " << scancode << " code " << secondCode;
    }
  }
  EXPECT_GT(mapped, 100);
}

TEST(PadControlNames, RoundTripAndIgnoreCase) {
  const char* const kNames[] = {
      "dpad_up",    "dpad_down",   "dpad_left", "dpad_right", "stick_up",      "stick_down",
      "stick_left", "stick_right", "south",     "east",       "west",          "north",
      "start",      "back",        "left_shoulder", "right_shoulder",
  };
  ASSERT_EQ(std::size(kNames), static_cast<std::size_t>(kPadControlCount));
  for (int control = 0; control < kPadControlCount; ++control) {
    EXPECT_STREQ(PadControlName(control), kNames[control]);
    EXPECT_EQ(PadControlFromName(kNames[control]), control);
    std::string upper = kNames[control];
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(PadControlFromName(upper), control) << upper;
  }
  EXPECT_EQ(PadControlName(-1), nullptr);
  EXPECT_EQ(PadControlName(kPadControlCount), nullptr);
  EXPECT_EQ(PadControlFromName("trigger"), -1);
  EXPECT_EQ(PadControlFromName(""), -1);
}

}  // namespace
