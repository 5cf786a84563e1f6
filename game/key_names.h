// Kumipaz's readable names of the inputs a player can bind: the English name of every key of a
// standard PC keyboard by its engine key code (the PC scan code numbering of ViZav/Input.h), and
// the names of the game pad inputs the settings file stores as "pad:<name>". Used by the
// settings file and the settings page. Depends on the standard library only.
#pragma once

#include <span>
#include <string_view>

// One named key: its engine key code (1..255) and its name ("Esc", "Left Ctrl", "F11", ...).
// Names hold letters, digits and spaces only, so they fit in a comma-separated list.
struct KeyNameEntry {
  int code;
  const char* name;
};

// Every named key, in key code order.
std::span<const KeyNameEntry> KeyNameTable();
// The name of a key code; nullptr when no key of the table has that code.
const char* KeyName(int code);
// The key code of a name, matched without regard to ASCII case and to spaces around it;
// -1 when no key has that name.
int KeyCodeFromName(std::string_view name);

// Whether two names are equal when ASCII letters are compared without regard to case, as the
// settings file compares its names.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// The game pad inputs a binding can name, in this order. The one list of them: mapping them to
// the engine's pad inputs goes through this enumeration.
enum PadControl : int {
  kPadControlDpadUp,
  kPadControlDpadDown,
  kPadControlDpadLeft,
  kPadControlDpadRight,
  kPadControlStickUp,
  kPadControlStickDown,
  kPadControlStickLeft,
  kPadControlStickRight,
  kPadControlSouth,
  kPadControlEast,
  kPadControlWest,
  kPadControlNorth,
  kPadControlStart,
  kPadControlBack,
  kPadControlLeftShoulder,
  kPadControlRightShoulder,
  kPadControlCount
};

// The name of a pad input as the settings file writes it after "pad:" ("dpad_up", "south",
// ...); nullptr for a value outside 0..kPadControlCount - 1.
const char* PadControlName(int control);
// The pad input of a name, matched without regard to ASCII case; -1 when none has that name.
int PadControlFromName(std::string_view name);
