// Tests of the settings file "settings.ini": the defaults without a file, the layout of a new
// file, every field through a write and a read, the file's own lines kept in place on a rewrite,
// damaged entries that fall back one by one with one problem line, hostile files, CR LF and a
// byte-order mark, a symbolic link written through, and files that may not be read or replaced.
// Every test runs in a temporary folder of its own, on real files.
// Depends on the game library and the test support (temporary folders).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "key_names.h"
#include "keys.h"
#include "settings_file.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kumipaz_test::ReadFileBytes;
using kumipaz_test::ScopedTempDir;

// Binary mode writes the bytes exactly as given, so CR, NUL and invalid UTF-8 reach the file
// unchanged. A failed ASSERT here returns only from this helper, so the calling test goes on and
// reports its own failures.
void WriteFile(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << file;
}

// The file's entries for the default settings, after its header comment.
const char kDefaultBody[] =
    "[sound]\n"
    "music = 128\n"
    "effects = 255\n"
    "\n"
    "[window]\n"
    "half_size = 0\n"
    "full_screen = 0\n"
    "\n"
    "[keys]\n"
    "move_left = Left, pad:dpad_left\n"
    "move_right = Right, pad:dpad_right\n"
    "soft_drop = Down, pad:dpad_down\n"
    "rotate_clockwise = X, pad:south\n"
    "rotate_anticlockwise = Z, pad:east\n"
    "pause = Tab, pad:start\n"
    "give_up = P, pad:back\n"
    "half_size = Q\n"
    "quieter = A\n"
    "louder = S\n"
    "quit = Esc\n"
    "full_screen = F11\n"
    "menu_up = Up, pad:dpad_up\n"
    "menu_down = Down, pad:dpad_down\n"
    "menu_choose = Enter, pad:south\n"
    "menu_back = X, pad:east\n";

// True when every value is one the game can use: volumes 0..255, flags 0 or 1, bindings that
// name a key or pad input, used places first.
bool IsUsable(const GameSettings& s) {
  // Inclusive on both ends: in(v, 255) accepts 0 through 255, and in(v, 1) accepts only 0 and 1.
  auto in = [](int value, int highest) { return value >= 0 && value <= highest; };
  if (!in(s.musicVolume, 255) || !in(s.effectVolume, 255) || !in(s.halfSize, 1) ||
      !in(s.fullScreen, 1)) {
    return false;
  }
  // Within one action, a bound place after an empty one fails. So {Key, none} passes and {none,
  // Key} does not.
  for (const ActionBindings& bindings : s.bindings) {
    bool ended = false;
    for (const InputBinding& b : bindings) {
      if (b.kind == InputBinding::kNone) {
        ended = true;
        continue;
      }
      if (ended) return false;
      // Key codes must be 1 to 255. Shifting by one lets the same range check serve: code 0 gives
      // -1 and fails, and code 255 gives 254 and passes.
      if (b.kind == InputBinding::kKey && !in(b.code - 1, 254)) return false;
      if (b.kind == InputBinding::kPad && !in(b.code, kPadControlCount - 1)) return false;
    }
  }
  return true;
}

// The tests name "settings.ini" relatively, so they rely on the current folder being the temporary
// folder while dir lives.
TEST(SettingsFile, MissingFileGivesTheDefaultsSilently) {
  ScopedTempDir dir;
  const SettingsReadResult read = ReadSettingsFile();
  EXPECT_EQ(read.problem, "");
  EXPECT_EQ(read.settings, DefaultGameSettings());

  const GameSettings& s = read.settings;
  EXPECT_EQ(s.musicVolume, 128);
  EXPECT_EQ(s.effectVolume, 255);
  EXPECT_EQ(s.halfSize, 0);
  EXPECT_EQ(s.fullScreen, 0);
  const ActionBindings none{};
  EXPECT_EQ(s.bindings[kActionMoveLeft], (ActionBindings{InputBinding::Key(kKeyLeft),
                                                         InputBinding::Pad(kPadControlDpadLeft)}));
  // Quit has only a key binding; its second place is empty.
  EXPECT_EQ(s.bindings[kActionQuit], (ActionBindings{InputBinding::Key(kKeyEsc), {}}));
  EXPECT_EQ(s.bindings[kActionMenuChoose], (ActionBindings{InputBinding::Key(kKeyEnter),
                                                           InputBinding::Pad(kPadControlSouth)}));
  // No action is unbound by default; a failure names the action.
  for (int action = 0; action < kActionCount; ++action) {
    EXPECT_NE(s.bindings[action], none) << GameActionId(action);
  }
  // Reading alone must never create the file.
  EXPECT_FALSE(fs::exists("settings.ini"));
}

TEST(SettingsFile, ANewFileHasAHeaderCommentAndEveryEntry) {
  ScopedTempDir dir;
  const SettingsWriteResult written = WriteSettingsFile(DefaultGameSettings());
  ASSERT_EQ(written.fault, ViZav::kFileFaultNone) << written.problem;
  EXPECT_EQ(written.problem, "");

  const std::string text = ReadFileBytes("settings.ini");
  // The header runs up to the first blank line. bodyStart is the first newline of the "\n\n" pair,
  // and the header keeps that newline.
  const std::size_t bodyStart = text.find("\n\n");
  ASSERT_NE(bodyStart, std::string::npos) << text;
  const std::string header = text.substr(0, bodyStart + 1);
  EXPECT_NE(header.find("Kumipaz"), std::string::npos) << header;
  EXPECT_NE(header.find("rewrites"), std::string::npos) << header;
  // at moves to the character after each newline. Because the header ends in '\n', the last find
  // lands on header.size() - 1, so the loop stops at header.size() and never meets npos.
  for (std::size_t at = 0; at < header.size(); at = header.find('\n', at) + 1) {
    EXPECT_EQ(header.compare(at, 2, "; "), 0) << "not a comment line at " << at << ": " << header;
  }
  // The body after the blank line must match kDefaultBody byte for byte, in order.
  EXPECT_EQ(text.substr(bodyStart + 2), kDefaultBody);

  const SettingsReadResult read = ReadSettingsFile();
  EXPECT_EQ(read.problem, "");
  EXPECT_EQ(read.settings, DefaultGameSettings());
}

// Settings in which every field differs from its default, using every pad input, keys with and
// without names, actions with two bindings and unbound ones.
std::vector<GameSettings> UnusualSettings() {
  std::vector<GameSettings> all;
  GameSettings s = DefaultGameSettings();
  s.musicVolume = 0;
  s.effectVolume = 7;
  s.halfSize = 1;
  s.fullScreen = 1;
  // Every action gets two bindings at first: a pad input cycling with the action number, then a
  // key from code 2 up. Action 0, for example, gets pad 0 and key 2.
  for (int action = 0; action < kActionCount; ++action) {
    s.bindings[action] = {InputBinding::Pad(action % kPadControlCount),
                          InputBinding::Key(2 + action)};
  }
  // Quit ends fully unbound, with both places empty.
  s.bindings[kActionQuit] = {};
  s.bindings[kActionPause] = {InputBinding::Key(84), {}};  // a code without a name
  // A pad input alone, with the second place empty.
  s.bindings[kActionGiveUp] = {InputBinding::Pad(kPadControlRightShoulder), {}};
  all.push_back(s);

  // This builds on the first settings, so fullScreen stays 1, and every action is left unbound.
  s.musicVolume = 255;
  s.effectVolume = 0;
  s.halfSize = 0;
  for (ActionBindings& b : s.bindings) b = {};
  all.push_back(s);

  // Every named key, two per action, over as many files as it takes.
  const auto table = KeyNameTable();
  // next runs across files. Each file takes up to kActionCount * kBindingsPerAction named keys.
  // When the table runs out partway, the remaining places and actions keep their defaults.
  for (std::size_t next = 0; next < table.size();) {
    GameSettings keys = DefaultGameSettings();
    for (int action = 0; action < kActionCount && next < table.size(); ++action) {
      for (int place = 0; place < kBindingsPerAction && next < table.size(); ++place) {
        keys.bindings[action][place] = InputBinding::Key(table[next++].code);
      }
    }
    all.push_back(keys);
  }
  return all;
}

TEST(SettingsFile, EveryFieldSurvivesAWriteAndARead) {
  ScopedTempDir dir;
  // All settings share one folder, so each write after the first replaces the file the previous
  // one left.
  for (const GameSettings& settings : UnusualSettings()) {
    const SettingsWriteResult written = WriteSettingsFile(settings);
    ASSERT_EQ(written.fault, ViZav::kFileFaultNone) << written.problem;
    const SettingsReadResult read = ReadSettingsFile();
    EXPECT_EQ(read.problem, "") << ReadFileBytes("settings.ini");
    EXPECT_EQ(read.settings, settings) << ReadFileBytes("settings.ini");
  }
}

TEST(SettingsFile, BindingsAreWrittenByNameAndUnboundAsEmpty) {
  ScopedTempDir dir;
  GameSettings settings = DefaultGameSettings();
  settings.bindings[kActionMoveLeft] = {InputBinding::Key(kKeyLeft),
                                        InputBinding::Pad(kPadControlDpadLeft)};
  settings.bindings[kActionQuit] = {};
  settings.bindings[kActionPause] = {InputBinding::Key(84), InputBinding::Pad(kPadControlStart)};
  ASSERT_EQ(WriteSettingsFile(settings).fault, ViZav::kFileFaultNone);
  const std::string text = ReadFileBytes("settings.ini");
  // The leading "\n" makes each search match a whole line from its start, not the tail of a longer
  // name.
  EXPECT_NE(text.find("\nmove_left = Left, pad:dpad_left\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nquit =\n"), std::string::npos) << text;
  // Key code 84 has no name, so it is written as key:84.
  EXPECT_NE(text.find("\npause = key:84, pad:start\n"), std::string::npos) << text;
}

TEST(SettingsFile, ARewriteKeepsTheFilesOwnLinesInPlace) {
  // These values differ from the defaults in music, effects, half_size and quit. full_screen stays
  // at its default 0, so the file's full_screen = 1 must be overwritten.
  GameSettings settings = DefaultGameSettings();
  settings.musicVolume = 40;
  settings.effectVolume = 200;
  settings.halfSize = 1;
  settings.bindings[kActionMoveLeft] = {InputBinding::Key(kKeyLeft),
                                        InputBinding::Pad(kPadControlDpadLeft)};
  settings.bindings[kActionQuit] = {};
  settings.bindings[kActionRotateClockwise] = {InputBinding::Key(kKeyX),
                                               InputBinding::Pad(kPadControlSouth)};

  // Case one: known values are replaced in place and comments, blank lines, unknown entries and
  // the [mods] section stay. The upper-case MUSIC line and the damaged line are left out, and the
  // spaced move_left line is rewritten as "name = value". Missing entries are added after the last
  // entry of their section, before a trailing comment or blank line. Case two: an entry before any
  // section is kept as it is, the empty [sound] is filled, and the missing sections are added at
  // the end, each after a blank line.
  const struct {
    const char* name;
    std::string present;
    std::string expected;
  } kCases[] = {
      {"every section present",
       "; my settings\n"
       "# tuned by hand\n"
       "\n"
       "[window]\n"
       "full_screen = 1\n"
       "; keep this note\n"
       "extra = yes\n"
       "\n"
       "[mods]\n"
       "speed = 11\n"
       "[sound]\n"
       "MUSIC = 12\n"
       "this line is damaged\n"
       "music = 13\n"
       "[keys]\n"
       "  move_left=Left,pad:dpad_left   \n"
       "quit =\n"
       "unknown_action = Space\n"
       "; the end\n",
       "; my settings\n"
       "# tuned by hand\n"
       "\n"
       "[window]\n"
       "full_screen = 0\n"
       "; keep this note\n"
       "extra = yes\n"
       "half_size = 1\n"
       "\n"
       "[mods]\n"
       "speed = 11\n"
       "[sound]\n"
       "music = 40\n"
       "effects = 200\n"
       "[keys]\n"
       "move_left = Left, pad:dpad_left\n"
       "quit =\n"
       "unknown_action = Space\n"
       "move_right = Right, pad:dpad_right\n"
       "soft_drop = Down, pad:dpad_down\n"
       "rotate_clockwise = X, pad:south\n"
       "rotate_anticlockwise = Z, pad:east\n"
       "pause = Tab, pad:start\n"
       "give_up = P, pad:back\n"
       "half_size = Q\n"
       "quieter = A\n"
       "louder = S\n"
       "full_screen = F11\n"
       "menu_up = Up, pad:dpad_up\n"
       "menu_down = Down, pad:dpad_down\n"
       "menu_choose = Enter, pad:south\n"
       "menu_back = X, pad:east\n"
       "; the end\n"},
      {"known sections missing, entries before any section",
       "; hello\n"
       "music = 99\n"
       "[mods]\n"
       "x = 1\n"
       "[sound]\n",
       "; hello\n"
       "music = 99\n"
       "[mods]\n"
       "x = 1\n"
       "[sound]\n"
       "music = 40\n"
       "effects = 200\n"
       "\n"
       "[window]\n"
       "half_size = 1\n"
       "full_screen = 0\n"
       "\n"
       "[keys]\n"
       "move_left = Left, pad:dpad_left\n"
       "move_right = Right, pad:dpad_right\n"
       "soft_drop = Down, pad:dpad_down\n"
       "rotate_clockwise = X, pad:south\n"
       "rotate_anticlockwise = Z, pad:east\n"
       "pause = Tab, pad:start\n"
       "give_up = P, pad:back\n"
       "half_size = Q\n"
       "quieter = A\n"
       "louder = S\n"
       "quit =\n"
       "full_screen = F11\n"
       "menu_up = Up, pad:dpad_up\n"
       "menu_down = Down, pad:dpad_down\n"
       "menu_choose = Enter, pad:south\n"
       "menu_back = X, pad:east\n"},
  };
  // Each case gets a fresh folder, so the first case's file cannot reach the second.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    WriteFile("settings.ini", c.present);
    const SettingsWriteResult written = WriteSettingsFile(settings);
    ASSERT_EQ(written.fault, ViZav::kFileFaultNone) << written.problem;
    EXPECT_EQ(ReadFileBytes("settings.ini"), c.expected);
    const SettingsReadResult read = ReadSettingsFile();
    EXPECT_EQ(read.problem, "");
    // The rewritten file must also read back as exactly the settings written.
    EXPECT_EQ(read.settings, settings);
  }
}

TEST(SettingsFile, EachDamagedEntryFallsBackAndOneLineTellsTheFirst) {
  // Each file is "[sound]", "effects = 9", the damage, then "[window]" and "full_screen = 1":
  // the entries around the damage must be read.
  const struct {
    std::string damage;
    std::string problem;
    // In the repeated case the first entry wins and the second is left out, so music reads 7.
    int music = 128;  // the music volume read, which only a repeated entry sets
  } kCases[] = {
      {"music = 256\n",
       "settings.ini line 3: music must be a whole number from 0 to 255, not \"256\"; the default "
       "is used"},
      {"music = -1\n",
       "settings.ini line 3: music must be a whole number from 0 to 255, not \"-1\"; the default "
       "is used"},
      {"music = 12x\n",
       "settings.ini line 3: music must be a whole number from 0 to 255, not \"12x\"; the default "
       "is used"},
      {"music =\n",
       "settings.ini line 3: music must be a whole number from 0 to 255, not \"\"; the default is "
       "used"},
      {"music = 99999999999999999999\n",
       "settings.ini line 3: music must be a whole number from 0 to 255, not "
       "\"99999999999999999999\"; the default is used"},
      {"[window]\nhalf_size = 2\n",
       "settings.ini line 4: half_size must be 0 or 1, not \"2\"; the default is used"},
      {"[keys]\nmove_left = Lft\n",
       "settings.ini line 4: move_left: unknown key \"Lft\"; the default is used"},
      {"[keys]\npause = Tab, P, Q\n",
       "settings.ini line 4: pause has more than 2 bindings; the default is used"},
      {"[keys]\npause = Tab,\n",
       "settings.ini line 4: pause: unknown key \"\"; the default is used"},
      {"[keys]\npause = pad:trigger\n",
       "settings.ini line 4: pause: unknown key \"pad:trigger\"; the default is used"},
      {"[keys]\npause = key:0\n",
       "settings.ini line 4: pause: unknown key \"key:0\"; the default is used"},
      {"[keys]\npause = " + std::string(100, 'W') + "\n",
       "settings.ini line 4: pause: unknown key \"" + std::string(32, 'W') +
           "...\"; the default is used"},
      {"[keys]\npause = Tab\x01\n",
       "settings.ini line 4: pause: unknown key \"Tab?\"; the default is used"},
      {"what is this\n",
       "settings.ini line 3: neither a [section], a name = value entry nor a comment (left out)"},
      {"[sound\n",
       "settings.ini line 3: neither a [section], a name = value entry nor a comment (left out)"},
      {"= 5\n",
       "settings.ini line 3: neither a [section], a name = value entry nor a comment (left out)"},
      {"music = 1\xff\n", "settings.ini line 3: not UTF-8 text (left out)"},
      {"music = \xc0\xaf\n", "settings.ini line 3: not UTF-8 text (left out)"},
      {"music = \xed\xa0\x80\n", "settings.ini line 3: not UTF-8 text (left out)"},
      {std::string("music = 1\0\n", 11), "settings.ini line 3: not UTF-8 text (left out)"},
      {"music = 7\nmusic = 8\n", "settings.ini line 4: music is set again (left out)", 7},
      {"music = 300\n[keys]\nquit = Nope\n",
       "settings.ini line 3: music must be a whole number from 0 to 255, not \"300\"; the default "
       "is used (2 problems in all)"},
  };
  // The table covers these behaviours: a value longer than 32 characters is cut to 32 plus "...",
  // and a control byte is shown as '?'. Overlong forms, surrogates and NUL all count as not UTF-8.
  // With several problems, only the first is described, followed by the total count.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.damage);
    ScopedTempDir dir;
    // In the [window] cases the file names [window] twice; full_screen after the second header
    // must still be read.
    WriteFile("settings.ini",
              "[sound]\neffects = 9\n" + c.damage + "[window]\nfull_screen = 1\n");
    const SettingsReadResult read = ReadSettingsFile();
    GameSettings expected = DefaultGameSettings();
    expected.effectVolume = 9;
    expected.fullScreen = 1;
    // Only the damaged entry falls back. effects and full_screen, around it, keep their file
    // values.
    expected.musicVolume = c.music;
    EXPECT_EQ(read.settings, expected);
    EXPECT_EQ(read.problem, c.problem);

    // The rewrite repairs the file: it reads back without a problem.
    ASSERT_EQ(WriteSettingsFile(read.settings).fault, ViZav::kFileFaultNone);
    const SettingsReadResult again = ReadSettingsFile();
    EXPECT_EQ(again.problem, "") << ReadFileBytes("settings.ini");
    EXPECT_EQ(again.settings, expected);
  }
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  // std::mt19937 gives the same sequence for a given seed, so every run tests the same garbage.
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Random lines made of the file's own syntax, so that more of them parse.
std::string RandomSyntax(std::size_t lines, unsigned seed) {
  // The pieces include CR, tabs, a byte-order mark, a multibyte character, an invalid 0xFF byte
  // and an embedded NUL.
  static const char* const kPieces[] = {
      "[",  "]",    "=",   ",",     ";",    "#",     "\r",      " ",     "sound", "keys",
      "window", "music", "pause", "pad:", "key:", "Left", "south", "255", "1",     "\xe3\x81\x82",
      "\xff", "\0",  "\t",  "half_size", "move_left", "\xef\xbb\xbf"};
  std::mt19937 random(seed);
  std::string text;
  for (std::size_t line = 0; line < lines; ++line) {
    // Zero to seven pieces per line, so empty lines occur too.
    const unsigned pieces = random() % 8;
    for (unsigned p = 0; p < pieces; ++p) {
      const char* piece = kPieces[random() % std::size(kPieces)];
      // The NUL piece would become an empty std::string through the const char* constructor, so it
      // is appended as one explicit '\0'.
      text += *piece == '\0' ? std::string(1, '\0') : std::string(piece);
    }
    text += '\n';
  }
  return text;
}

TEST(SettingsFile, HostileFilesNeverStopReadingOrWriting) {
  std::string tenMegabytes;
  // Many times kSettingsFileReadLimit, built only from comment lines.
  while (tenMegabytes.size() < 10 * 1024 * 1024) {
    tenMegabytes += "; a long file of comments, and nothing else, line after line\n";
  }
  std::string utf16 = "\xff\xfe";
  // An FF FE mark followed by each ASCII byte plus a NUL: UTF-16 little-endian text. Its NUL bytes
  // make it fail the UTF-8 check.
  for (const char c : std::string("[sound]\r\nmusic = 3\r\n")) utf16 += std::string{c, '\0'};

  const struct {
    const char* name;
    std::string bytes;
    const char* problemPart;  // nullptr: any problem or none
  } kCases[] = {
      {"empty", "", nullptr},
      {"a byte-order mark alone", "\xef\xbb\xbf", nullptr},
      {"one huge line", std::string(1024 * 1024, 'a'), "larger than 64 KB"},
      {"a huge entry", "[keys]\nquit = " + std::string(60000, 'x') + "\n", "unknown key"},
      {"a huge header", "[" + std::string(60000, 'x') + "]\nmusic = 1\n", nullptr},
      {"a huge comment", ";" + std::string(65535, 'x') + "\n[sound]\nmusic = 1\n", nullptr},
      {"NUL bytes", std::string(4096, '\0'), "not UTF-8"},
      {"invalid UTF-8", "\xc3\x28\n\xa0\xa1\n\xf0\x28\x8c\xbc\n\xf8\xa1\xa1\xa1\xa1\n", "not UTF-8"},
      {"UTF-16", utf16, "not UTF-8"},
      {"ten megabytes", tenMegabytes, "larger than 64 KB"},
      {"binary garbage", RandomBytes(200000, 1), nullptr},
      {"short binary garbage", RandomBytes(300, 2), nullptr},
      {"scrambled syntax", RandomSyntax(20000, 3), nullptr},
      {"lone carriage returns", "[sound]\rmusic = 5\r\r\n\r\r\r", nullptr},
      {"only separators", "=\n,\n[]\n[[]]\n]\n", "neither"},
      {"many known headers", [] {
         // Past 70000 bytes, so over the 64 KB size, even though every line is valid.
         std::string s;
         while (s.size() < 70000) s += "[keys]\nquit = Q\n";
         return s;
       }(), nullptr},
      {"many unknown entries in a known section", [] {
         std::string s = "[keys]\n";
         while (s.size() < 70000) s += "zz = " + std::to_string(s.size()) + "\n";
         return s + "quit = Q\n";
       }(), nullptr},
  };
  // Whatever the bytes, reading must give usable settings and at most one problem line of at most
  // 200 characters. Only the cases with a problemPart check its wording.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    WriteFile("settings.ini", c.bytes);
    const SettingsReadResult read = ReadSettingsFile();
    EXPECT_TRUE(IsUsable(read.settings));
    EXPECT_EQ(read.problem.find('\n'), std::string::npos) << read.problem;
    EXPECT_LE(read.problem.size(), 200u) << read.problem;
    if (c.problemPart != nullptr) {
      EXPECT_NE(read.problem.find(c.problemPart), std::string::npos) << read.problem;
    }

    // What the game writes over it, it reads back whole and without a problem.
    const SettingsWriteResult written = WriteSettingsFile(read.settings);
    ASSERT_EQ(written.fault, ViZav::kFileFaultNone) << written.problem;
    // The rewrite must fit within the read limit, even when the input did not, so that the next
    // read takes the file whole.
    EXPECT_LE(fs::file_size("settings.ini"), kSettingsFileReadLimit);
    const SettingsReadResult again = ReadSettingsFile();
    EXPECT_EQ(again.problem, "");
    // The second read must return exactly what the first gave, with no problem.
    EXPECT_EQ(again.settings, read.settings);
  }
}

TEST(SettingsFile, CrLfLineEndsAndAByteOrderMarkAreAccepted) {
  ScopedTempDir dir;
  WriteFile("settings.ini",
            "\xef\xbb\xbf; note\r\n[sound]\r\nmusic = 3\r\n\r\n[keys]\r\nquit = Q, pad:start\r\n");
  const SettingsReadResult read = ReadSettingsFile();
  EXPECT_EQ(read.problem, "");
  GameSettings expected = DefaultGameSettings();
  expected.musicVolume = 3;
  expected.bindings[kActionQuit] = {InputBinding::Key(kKeyQ), InputBinding::Pad(kPadControlStart)};
  EXPECT_EQ(read.settings, expected);

  // Written back with LF line ends and no byte-order mark, the lines in place.
  ASSERT_EQ(WriteSettingsFile(read.settings).fault, ViZav::kFileFaultNone);
  const std::string text = ReadFileBytes("settings.ini");
  // rfind(text, 0) == 0 is a prefix test. The mark and CRs are gone, and the missing effects entry
  // is inserted after music in [sound], before the blank line.
  EXPECT_EQ(text.rfind("; note\n[sound]\nmusic = 3\neffects = 255\n\n[keys]\nquit = Q, pad:start\n", 0),
            0u)
      << text;
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(SettingsFile, ASymbolicLinkIsWrittenThroughToItsTarget) {
  ScopedTempDir dir;
  fs::create_directory("real");
  WriteFile("real/kept-settings.ini", "; mine\n[sound]\nmusic = 1\n");
  // settings.ini is a link to a file in another folder.
  fs::create_symlink("real/kept-settings.ini", "settings.ini");
  EXPECT_EQ(ReadSettingsFile().settings.musicVolume, 1);

  GameSettings settings = DefaultGameSettings();
  settings.musicVolume = 77;
  const SettingsWriteResult written = WriteSettingsFile(settings);
  ASSERT_EQ(written.fault, ViZav::kFileFaultNone) << written.problem;
  // The write must keep the link itself and change only its target's content.
  EXPECT_TRUE(fs::is_symlink("settings.ini"));
  EXPECT_EQ(fs::read_symlink("settings.ini"), fs::path("real/kept-settings.ini"));
  const std::string target = ReadFileBytes("real/kept-settings.ini");
  // The target keeps its comment line, with the new music value in place.
  EXPECT_EQ(target.rfind("; mine\n[sound]\nmusic = 77\n", 0), 0u) << target;
  EXPECT_EQ(ReadSettingsFile().settings, settings);
}

// True when this process may read and write files whatever their permissions say (the
// superuser), found by trying it on a file of no permissions.
bool PermissionsAreBypassed() {
  ScopedTempDir dir;
  WriteFile("probe", "x");
  // With every permission removed, the "r+" open (read and write) succeeds only when this process
  // ignores file permissions.
  fs::permissions("probe", fs::perms::none);
  std::FILE* file = std::fopen("probe", "r+");
  if (file != nullptr) std::fclose(file);
  return file != nullptr;
}

TEST(SettingsFile, AFileThatMayNotBeReadOrReplacedIsLeftAndReported) {
  const std::string kContent = "; keep me\n[sound]\nmusic = 5\n";
  const struct {
    const char* name;
    std::function<void()> make;
    bool needsPermissions;  // the case relies on permissions the superuser bypasses
    const char* readProblem;
    ViZav::FileFault writeFault;
    const char* writeProblem;
  } kCases[] = {
      {"read-only",
       [&] {
         WriteFile("settings.ini", kContent);
         // Still readable, so reading reports no problem. Without write permission, writing stops
         // with the read-only fault.
         fs::permissions("settings.ini", fs::perms::owner_read | fs::perms::group_read);
       },
       false, "", ViZav::kFileFaultReadOnly, "settings.ini cannot be written (read-only)"},
      {"not readable",
       [&] {
         WriteFile("settings.ini", kContent);
         // Write-only: the read fails, and the write refuses to replace a file it could not read.
         fs::permissions("settings.ini", fs::perms::owner_write);
       },
       true, "settings.ini cannot be read (no access rights); the defaults are used",
       ViZav::kFileFaultNoPermission,
       "settings.ini cannot be read, so it is not replaced (no access rights)"},
      {"a folder",
       [] {
         fs::create_directory("settings.ini");
         // A file inside keeps the folder non-empty.
         WriteFile("settings.ini/inside", "x");
       },
       false, "settings.ini cannot be read (a folder of that name); the defaults are used",
       ViZav::kFileFaultFolder,
       "settings.ini cannot be read, so it is not replaced (a folder of that name)"},
  };
  const bool bypassed = PermissionsAreBypassed();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // These cases are skipped with a printed notice, and the remaining cases still run.
    if (c.needsPermissions && bypassed) {
      std::printf("[ SKIPPED  ] %s: this user bypasses file permissions\n", c.name);
      continue;
    }
    ScopedTempDir dir;
    c.make();
    const SettingsReadResult read = ReadSettingsFile();
    EXPECT_EQ(read.problem, c.readProblem);
    GameSettings settings = DefaultGameSettings();
    settings.musicVolume = 200;
    const SettingsWriteResult written = WriteSettingsFile(settings);
    EXPECT_EQ(written.fault, c.writeFault);
    EXPECT_EQ(written.problem, c.writeProblem);
    // Nothing was replaced and no temporary file is left.
    if (fs::is_regular_file("settings.ini")) {
      fs::permissions("settings.ini", fs::perms::owner_all);
      EXPECT_EQ(ReadFileBytes("settings.ini"), kContent);
    }
    std::size_t entries = 0;
    // Not recursive: the folder case counts settings.ini once. Any leftover temporary file would
    // raise the count above one.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u);
  }
}

}  // namespace
