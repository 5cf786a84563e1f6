// Kumipaz's key and pad input names: the tables and their lookups without regard to case.
// Depends on key_names.h.
#include "key_names.h"

#include <iterator>

namespace {

// The keys of a standard PC keyboard, Japanese keys and the common media keys, by the scan code
// the engine gives them. Punctuation is spelt out so that a name never holds a separator of the
// settings file.
constexpr KeyNameEntry kKeyNames[] = {
    {1, "Esc"},
    {2, "1"},
    {3, "2"},
    {4, "3"},
    {5, "4"},
    {6, "5"},
    {7, "6"},
    {8, "7"},
    {9, "8"},
    {10, "9"},
    {11, "0"},
    {12, "Minus"},
    {13, "Equals"},
    {14, "Backspace"},
    {15, "Tab"},
    {16, "Q"},
    {17, "W"},
    {18, "E"},
    {19, "R"},
    {20, "T"},
    {21, "Y"},
    {22, "U"},
    {23, "I"},
    {24, "O"},
    {25, "P"},
    {26, "Left Bracket"},
    {27, "Right Bracket"},
    {28, "Enter"},
    {29, "Left Ctrl"},
    {30, "A"},
    {31, "S"},
    {32, "D"},
    {33, "F"},
    {34, "G"},
    {35, "H"},
    {36, "J"},
    {37, "K"},
    {38, "L"},
    {39, "Semicolon"},
    {40, "Apostrophe"},
    {41, "Grave"},
    {42, "Left Shift"},
    {43, "Backslash"},
    {44, "Z"},
    {45, "X"},
    {46, "C"},
    {47, "V"},
    {48, "B"},
    {49, "N"},
    {50, "M"},
    {51, "Comma"},
    {52, "Period"},
    {53, "Slash"},
    {54, "Right Shift"},
    {55, "Keypad Multiply"},
    {56, "Left Alt"},
    {57, "Space"},
    {58, "Caps Lock"},
    {59, "F1"},
    {60, "F2"},
    {61, "F3"},
    {62, "F4"},
    {63, "F5"},
    {64, "F6"},
    {65, "F7"},
    {66, "F8"},
    {67, "F9"},
    {68, "F10"},
    {69, "Num Lock"},
    {70, "Scroll Lock"},
    {71, "Keypad 7"},
    {72, "Keypad 8"},
    {73, "Keypad 9"},
    {74, "Keypad Minus"},
    {75, "Keypad 4"},
    {76, "Keypad 5"},
    {77, "Keypad 6"},
    {78, "Keypad Plus"},
    {79, "Keypad 1"},
    {80, "Keypad 2"},
    {81, "Keypad 3"},
    {82, "Keypad 0"},
    {83, "Keypad Period"},
    {86, "Less Than"},
    {87, "F11"},
    {88, "F12"},
    {100, "F13"},
    {101, "F14"},
    {102, "F15"},
    {112, "Kana"},
    {115, "Abnt Slash"},
    {121, "Convert"},
    {123, "No Convert"},
    {125, "Yen"},
    {126, "Abnt Keypad Period"},
    {141, "Keypad Equals"},
    {144, "Circumflex"},
    {145, "At"},
    {146, "Colon"},
    {147, "Underline"},
    {148, "Kanji"},
    {149, "Stop"},
    {150, "Ax"},
    {151, "Unlabeled"},
    {153, "Next Track"},
    {156, "Keypad Enter"},
    {157, "Right Ctrl"},
    {160, "Mute"},
    {161, "Calculator"},
    {162, "Play Pause"},
    {164, "Media Stop"},
    {174, "Volume Down"},
    {176, "Volume Up"},
    {178, "Web Home"},
    {179, "Keypad Comma"},
    {181, "Keypad Divide"},
    {183, "Print Screen"},
    {184, "Right Alt"},
    {197, "Pause"},
    {199, "Home"},
    {200, "Up"},
    {201, "Page Up"},
    {203, "Left"},
    {205, "Right"},
    {207, "End"},
    {208, "Down"},
    {209, "Page Down"},
    {210, "Insert"},
    {211, "Delete"},
    {219, "Left Windows"},
    {220, "Right Windows"},
    {221, "Menu"},
    {222, "Power"},
    {223, "Sleep"},
    {227, "Wake"},
    {229, "Web Search"},
    {230, "Web Favorites"},
    {231, "Web Refresh"},
    {232, "Web Stop"},
    {233, "Web Forward"},
    {234, "Web Back"},
    {235, "My Computer"},
    {236, "Mail"},
    {237, "Media Select"},
};

// By PadControl.
constexpr const char* kPadControlNames[] = {
    "dpad_up",    "dpad_down",  "dpad_left",  "dpad_right",   "stick_up",      "stick_down",
    "stick_left", "stick_right", "south",     "east",         "west",          "north",
    "start",      "back",       "left_shoulder", "right_shoulder",
};
// Ties the name list to the enumeration: adding a PadControl without a name here stops the build,
// and PadControlName relies on this to index the array by control without a further check.
static_assert(std::size(kPadControlNames) == kPadControlCount);

// Strips only spaces and tabs, and only at the two ends; inner spaces stay, so "  left ctrl\t"
// becomes "left ctrl" while "Left  Ctrl" with two inner spaces still matches no name.
std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// Names are compared byte by byte, so this suits the ASCII names of both tables; a multi-byte
// UTF-8 character has to match exactly.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    // Only A to Z are folded; every other byte, including non-ASCII ones, is compared as it is.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  // Checking the lengths first keeps the loop's index inside both views.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The span covers the whole static array, so it stays valid for the program's life and keeps the
// table's rising key code order.
std::span<const KeyNameEntry> KeyNameTable() { return kKeyNames; }

// A linear search over the table; each code appears once because the table rises, and codes it
// skips (84, 85, 89 and so on) give nullptr.
const char* KeyName(int code) {
  for (const KeyNameEntry& entry : kKeyNames) {
    if (entry.code == code) return entry.name;
  }
  return nullptr;
}

// Trims the text before a case-blind search, so " keypad enter\t" gives 156; the first matching
// entry wins.
int KeyCodeFromName(std::string_view name) {
  name = TrimSpaces(name);
  for (const KeyNameEntry& entry : kKeyNames) {
    if (EqualIgnoringCase(name, entry.name)) return entry.code;
  }
  return -1;
}

// The range check comes before the array read, so any int, including a negative one, is a safe
// argument.
const char* PadControlName(int control) {
  if (control < 0 || control >= kPadControlCount) return nullptr;
  return kPadControlNames[control];
}

// Unlike KeyCodeFromName this does not trim, so " south" is -1 while "South" is 8, the index of
// kPadControlSouth.
int PadControlFromName(std::string_view name) {
  for (int control = 0; control < kPadControlCount; ++control) {
    if (EqualIgnoringCase(name, kPadControlNames[control])) return control;
  }
  return -1;
}
