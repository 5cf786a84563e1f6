// Kumipaz's settings file: the defaults, the line-by-line reading of "settings.ini" with a default
// for every missing or damaged entry, and the rewrite that keeps the file's own lines in place.
// Depends on settings_file.h, key_names.h, keys.h (today's key codes) and the engine's kept
// files (ViZav/KeptFile.h).
#include "settings_file.h"

#include <cstdio>
#include <iterator>
#include <exception>
#include <string_view>
#include <vector>

#include "key_names.h"
#include "keys.h"

namespace {

constexpr const char* kActionIds[] = {
    "move_left",   "move_right", "soft_drop",   "rotate_clockwise", "rotate_anticlockwise",
    "pause",       "give_up",    "half_size",   "quieter",          "louder",
    "quit",        "full_screen", "menu_up",    "menu_down",        "menu_choose",
    "menu_back",
};
static_assert(std::size(kActionIds) == kActionCount);

// The full screen key (F11) and Enter on the numeric keypad, by their engine key codes.
constexpr int kDefaultFullScreenKey = 87;

// The entries the game knows, in the file's order: four values, then one per action.
enum Field : int {
  kFieldMusic,
  kFieldEffects,
  kFieldHalfSize,
  kFieldFullScreen,
  kFieldFirstAction,
  kFieldCount = kFieldFirstAction + kActionCount
};

constexpr const char* kSections[] = {"sound", "window", "keys"};
constexpr int kSectionCount = static_cast<int>(std::size(kSections));

int FieldSection(int field) {
  if (field <= kFieldEffects) return 0;
  if (field <= kFieldFullScreen) return 1;
  return 2;
}

const char* FieldName(int field) {
  static constexpr const char* kValueNames[] = {"music", "effects", "half_size", "full_screen"};
  if (field < kFieldFirstAction) return kValueNames[field];
  return kActionIds[field - kFieldFirstAction];
}

constexpr char kNewFileHeader[] =
    "; Kumipaz settings: sound volumes, the window and the key bindings.\n"
    "; The game rewrites this file when they change; it keeps comments and entries it does not\n"
    "; know. Volumes are 0 to 255, half_size and full_screen 0 or 1. Each action takes one or two\n"
    "; keys (names as on an English PC keyboard: Left, Enter, Space, F11, Keypad 0, ...) or pad\n"
    "; inputs (pad:dpad_up, pad:stick_left, pad:south, pad:start, ...), separated by a comma;\n"
    "; an empty value leaves the action unbound.\n";

bool StartsIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Well-formed UTF-8 without NUL: no overlong forms, surrogates or values past U+10FFFF.
bool IsUtf8Text(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead == 0) return false;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    int more = 0;
    unsigned int low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (text.size() - i <= static_cast<std::size_t>(more)) return false;
    for (int k = 1; k <= more; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if (k == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) return false;
    }
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

// A piece of the file's text quoted in a problem line: short, whole characters, no controls.
std::string Quote(std::string_view text) {
  constexpr std::size_t kMostBytes = 32;
  std::string quoted = "\"";
  std::size_t end = text.size();
  bool cut = false;
  if (end > kMostBytes) {
    end = kMostBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    cut = true;
  }
  for (std::size_t i = 0; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    quoted += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  }
  if (cut) quoted += "...";
  quoted += '"';
  return quoted;
}

const char* FaultReason(ViZav::FileFault fault) {
  switch (fault) {
    case ViZav::kFileFaultNoPermission:
      return "no access rights";
    case ViZav::kFileFaultReadOnly:
      return "read-only";
    case ViZav::kFileFaultDiskFull:
      return "disk full";
    case ViZav::kFileFaultFolder:
      return "a folder of that name";
    default:
      return "a read or write error";
  }
}

// One line of the file, classified.
struct Line {
  enum Kind { kBlank, kComment, kHeader, kEntry, kBad };
  Kind kind = kBad;
  std::string_view text;     // the line without its end (and without a CR before the LF)
  std::string_view name;     // a header's section or an entry's name, trimmed
  std::string_view value;    // an entry's value, trimmed
  int section = -1;          // the known section the line is in (kSections), or -1
  int field = -1;            // the known entry this line sets, or -1
  bool duplicate = false;    // a known entry set again after its first line
};

struct ParsedFile {
  std::vector<Line> lines;
  bool cut = false;  // the file was longer than the read limit
};

int KnownSection(std::string_view name) {
  for (int s = 0; s < kSectionCount; ++s) {
    if (EqualIgnoringCase(name, kSections[s])) return s;
  }
  return -1;
}

int KnownField(int section, std::string_view name) {
  if (section < 0) return -1;
  for (int field = 0; field < kFieldCount; ++field) {
    if (FieldSection(field) == section && EqualIgnoringCase(name, FieldName(field))) return field;
  }
  return -1;
}

Line ClassifyLine(std::string_view text) {
  Line line;
  line.text = text;
  if (!IsUtf8Text(text)) return line;
  const std::string_view trimmed = Trim(text);
  if (trimmed.empty()) {
    line.kind = Line::kBlank;
  } else if (trimmed.front() == ';' || trimmed.front() == '#') {
    line.kind = Line::kComment;
  } else if (trimmed.front() == '[') {
    if (trimmed.size() < 2 || trimmed.back() != ']') return line;
    const std::string_view inner = Trim(trimmed.substr(1, trimmed.size() - 2));
    if (!inner.empty() && inner.find_first_of("[]") == std::string_view::npos) {
      line.kind = Line::kHeader;
      line.name = inner;
    }
  } else if (const std::size_t equals = trimmed.find('='); equals != std::string_view::npos) {
    const std::string_view name = Trim(trimmed.substr(0, equals));
    if (!name.empty()) {
      line.kind = Line::kEntry;
      line.name = name;
      line.value = Trim(trimmed.substr(equals + 1));
    }
  }
  return line;
}

// Splits `bytes` (at most the read limit and one byte more) into classified lines. The lines
// view `bytes`, which must outlive the result.
ParsedFile ParseSettingsText(std::string_view bytes) {
  ParsedFile parsed;
  if (bytes.size() > kSettingsFileReadLimit) {
    parsed.cut = true;
    bytes = bytes.substr(0, kSettingsFileReadLimit);
    // The line the limit cuts is left out whole.
    const std::size_t lastEnd = bytes.rfind('\n');
    bytes = lastEnd == std::string_view::npos ? std::string_view() : bytes.substr(0, lastEnd + 1);
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);

  int section = -1;
  bool seen[kFieldCount] = {};
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    std::string_view text = bytes.substr(0, end);
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    if (text.ends_with('\r')) text.remove_suffix(1);

    Line line = ClassifyLine(text);
    if (line.kind == Line::kHeader) section = KnownSection(line.name);
    line.section = section;
    if (line.kind == Line::kEntry) {
      line.field = KnownField(section, line.name);
      if (line.field >= 0) {
        line.duplicate = seen[line.field];
        seen[line.field] = true;
      }
    }
    parsed.lines.push_back(line);
  }
  return parsed;
}

// Counts the problems of one reading and keeps the description of the first.
class ProblemNotes {
 public:
  explicit ProblemNotes(const char* path) : path_(path) {}

  void NoteLine(std::size_t lineIndex, const std::string& what) {
    Note(path_ + " line " + std::to_string(lineIndex + 1) + ": " + what);
  }
  void Note(const std::string& line) {
    if (count_++ == 0) first_ = line;
  }
  std::string Summary() const {
    if (count_ <= 1) return first_;
    return first_ + " (" + std::to_string(count_) + " problems in all)";
  }

 private:
  std::string path_;
  std::string first_;
  int count_ = 0;
};

// A whole number within 0..highest, in decimal digits only.
bool ParseNumber(std::string_view text, int highest, int* value) {
  if (text.empty()) return false;
  int number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
    if (number > highest) return false;
  }
  *value = number;
  return true;
}

// One binding: a key name, "key:<code>" or "pad:<name>". False when it names nothing.
bool ParseBinding(std::string_view text, InputBinding* binding) {
  if (StartsIgnoringCase(text, "pad:")) {
    const int control = PadControlFromName(Trim(text.substr(4)));
    if (control < 0) return false;
    *binding = InputBinding::Pad(control);
    return true;
  }
  if (StartsIgnoringCase(text, "key:")) {
    int code = 0;
    if (!ParseNumber(Trim(text.substr(4)), ViZav::kKeyStateArraySize - 1, &code) || code == 0) {
      return false;
    }
    *binding = InputBinding::Key(code);
    return true;
  }
  const int code = KeyCodeFromName(text);
  if (code < 0) return false;
  *binding = InputBinding::Key(code);
  return true;
}

// Sets `field` of `settings` from an entry's value; false with `what` set when the value is
// damaged, and the field is left as it was.
bool ApplyEntry(int field, std::string_view value, GameSettings* settings, std::string* what) {
  const std::string name = FieldName(field);
  if (field < kFieldFirstAction) {
    const bool isVolume = field == kFieldMusic || field == kFieldEffects;
    int number = 0;
    if (!ParseNumber(value, isVolume ? 255 : 1, &number)) {
      *what = name + (isVolume ? " must be a whole number from 0 to 255, not "
                               : " must be 0 or 1, not ") +
              Quote(value);
      return false;
    }
    int* targets[] = {&settings->musicVolume, &settings->effectVolume, &settings->halfSize,
                      &settings->fullScreen};
    *targets[field] = number;
    return true;
  }

  ActionBindings bindings{};
  int count = 0;
  if (!value.empty()) {
    std::string_view rest = value;
    while (true) {
      const std::size_t comma = rest.find(',');
      const std::string_view item = Trim(rest.substr(0, comma));
      if (count == kBindingsPerAction) {
        *what = name + " has more than " + std::to_string(kBindingsPerAction) + " bindings";
        return false;
      }
      if (!ParseBinding(item, &bindings[count])) {
        *what = name + ": unknown key " + Quote(item);
        return false;
      }
      ++count;
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma + 1);
    }
  }
  settings->bindings[field - kFieldFirstAction] = bindings;
  return true;
}

// The value of a known entry as the file writes it; out-of-range values are brought into range
// and bindings that name nothing are left out.
std::string FieldValue(int field, const GameSettings& settings) {
  auto clamp = [](int value, int highest) { return value < 0 ? 0 : value > highest ? highest : value; };
  switch (field) {
    case kFieldMusic:
      return std::to_string(clamp(settings.musicVolume, 255));
    case kFieldEffects:
      return std::to_string(clamp(settings.effectVolume, 255));
    case kFieldHalfSize:
      return std::to_string(clamp(settings.halfSize, 1));
    case kFieldFullScreen:
      return std::to_string(clamp(settings.fullScreen, 1));
    default:
      break;
  }
  std::string value;
  for (const InputBinding& binding : settings.bindings[field - kFieldFirstAction]) {
    std::string item;
    if (binding.kind == InputBinding::kKey) {
      if (const char* name = KeyName(binding.code)) {
        item = name;
      } else if (binding.code > 0 && binding.code < ViZav::kKeyStateArraySize) {
        item = "key:" + std::to_string(binding.code);
      }
    } else if (binding.kind == InputBinding::kPad) {
      if (const char* name = PadControlName(binding.code)) item = std::string("pad:") + name;
    }
    if (item.empty()) continue;
    if (!value.empty()) value += ", ";
    value += item;
  }
  return value;
}

void AppendEntry(int field, const GameSettings& settings, std::string* out) {
  const std::string value = FieldValue(field, settings);
  *out += FieldName(field);
  *out += value.empty() ? " =\n" : " = " + value + "\n";
}

void AppendSection(int section, const GameSettings& settings, const bool* present,
                   std::string* out) {
  *out += "[";
  *out += kSections[section];
  *out += "]\n";
  for (int field = 0; field < kFieldCount; ++field) {
    if (FieldSection(field) == section && !present[field]) AppendEntry(field, settings, out);
  }
}

// The new file: the present file's lines with the known entries updated, damaged lines and
// repeated known entries left out, and the missing entries added to their sections.
std::string SettingsFileText(const GameSettings& settings, std::string_view present) {
  ParsedFile parsed = ParseSettingsText(present);
  // The written file must be read whole again: the file's own lines are kept up to a budget
  // that leaves room for every known entry, and those past it are left out with the rest.
  constexpr std::size_t kKeptBytesLimit = kSettingsFileReadLimit - 4096;
  std::size_t keptBytes = 0;
  for (std::size_t i = 0; i < parsed.lines.size(); ++i) {
    const Line& line = parsed.lines[i];
    if (line.kind == Line::kBad || line.duplicate || line.field >= 0) continue;
    keptBytes += line.text.size() + 1;
    if (keptBytes > kKeptBytesLimit) {
      parsed.lines.resize(i);
      break;
    }
  }
  std::string out;
  // A file with nothing worth keeping is written as a new one.
  bool nothingKept = true;
  for (const Line& line : parsed.lines) {
    nothingKept = nothingKept && (line.kind == Line::kBlank || line.kind == Line::kBad);
  }
  if (nothingKept) {
    out = kNewFileHeader;
    bool none[kFieldCount] = {};
    for (int section = 0; section < kSectionCount; ++section) {
      out += "\n";
      AppendSection(section, settings, none, &out);
    }
    return out;
  }

  bool hasEntry[kFieldCount] = {};
  // Missing entries go after the last entry of the section's last appearance (or after its
  // header when it has none).
  std::size_t insertAfter[kSectionCount] = {};
  bool sectionSeen[kSectionCount] = {};
  for (std::size_t i = 0; i < parsed.lines.size(); ++i) {
    const Line& line = parsed.lines[i];
    if (line.field >= 0) hasEntry[line.field] = true;
    if (line.section < 0) continue;
    if (line.kind == Line::kHeader) {
      insertAfter[line.section] = i;
      sectionSeen[line.section] = true;
    } else if (line.kind == Line::kEntry && !line.duplicate) {
      insertAfter[line.section] = i;
    }
  }

  for (std::size_t i = 0; i < parsed.lines.size(); ++i) {
    const Line& line = parsed.lines[i];
    if (line.kind == Line::kBad || line.duplicate) continue;
    if (line.field >= 0) {
      AppendEntry(line.field, settings, &out);
    } else {
      out += line.text;
      out += "\n";
    }
    for (int section = 0; section < kSectionCount; ++section) {
      if (!sectionSeen[section] || insertAfter[section] != i) continue;
      for (int field = 0; field < kFieldCount; ++field) {
        if (FieldSection(field) == section && !hasEntry[field]) AppendEntry(field, settings, &out);
      }
    }
  }
  for (int section = 0; section < kSectionCount; ++section) {
    if (sectionSeen[section]) continue;
    if (!out.empty() && !out.ends_with("\n\n")) out += "\n";
    AppendSection(section, settings, hasEntry, &out);
  }
  return out;
}

struct FileBytes {
  bool missing = false;
  ViZav::FileFault fault = ViZav::kFileFaultNone;  // why the file could not be read
  std::string bytes;  // at most the read limit and one byte more
};

FileBytes ReadFileBytes(const char* path) {
  FileBytes result;
  const ViZav::KeptFileOpening opening = ViZav::OpenKeptFileForReading(path);
  if (opening.missing) {
    result.missing = true;
    return result;
  }
  if (opening.file == nullptr) {
    result.fault = opening.fault != ViZav::kFileFaultNone ? opening.fault : ViZav::kFileFaultIo;
    return result;
  }
  result.bytes.resize(kSettingsFileReadLimit + 1);
  std::size_t done = 0;
  while (done < result.bytes.size()) {
    const std::size_t got =
        std::fread(result.bytes.data() + done, 1, result.bytes.size() - done, opening.file);
    if (got == 0) break;
    done += got;
  }
  result.bytes.resize(done);
  result.fault = ViZav::KeptFileReadFault(opening.file);
  std::fclose(opening.file);
  if (result.fault != ViZav::kFileFaultNone) result.bytes.clear();
  return result;
}

bool WriteText(std::FILE* file, void* context) {
  const std::string& text = *static_cast<const std::string*>(context);
  return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

}  // namespace

const char* GameActionId(int action) {
  if (action < 0 || action >= kActionCount) return nullptr;
  return kActionIds[action];
}

GameSettings DefaultGameSettings() {
  GameSettings settings{};
  settings.musicVolume = 128;
  settings.effectVolume = 255;
  settings.halfSize = 0;
  settings.fullScreen = 0;
  auto key = [](int code) { return ActionBindings{InputBinding::Key(code), InputBinding{}}; };
  auto keyAndPad = [](int code, int padControl) {
    return ActionBindings{InputBinding::Key(code), InputBinding::Pad(padControl)};
  };
  auto& b = settings.bindings;
  b[kActionMoveLeft] = keyAndPad(kKeyLeft, kPadControlDpadLeft);
  b[kActionMoveRight] = keyAndPad(kKeyRight, kPadControlDpadRight);
  b[kActionSoftDrop] = keyAndPad(kKeyDown, kPadControlDpadDown);
  b[kActionRotateClockwise] = keyAndPad(kKeyX, kPadControlSouth);
  b[kActionRotateAnticlockwise] = keyAndPad(kKeyZ, kPadControlEast);
  b[kActionPause] = keyAndPad(kKeyTab, kPadControlStart);
  b[kActionGiveUp] = keyAndPad(kKeyP, kPadControlBack);
  b[kActionHalfSize] = key(kKeyQ);
  b[kActionQuieter] = key(kKeyA);
  b[kActionLouder] = key(kKeyS);
  b[kActionQuit] = key(kKeyEsc);
  b[kActionFullScreen] = key(kDefaultFullScreenKey);
  b[kActionMenuUp] = keyAndPad(kKeyUp, kPadControlDpadUp);
  b[kActionMenuDown] = keyAndPad(kKeyDown, kPadControlDpadDown);
  b[kActionMenuChoose] = keyAndPad(kKeyEnter, kPadControlSouth);
  b[kActionMenuBack] = keyAndPad(kKeyX, kPadControlEast);
  return settings;
}

SettingsReadResult ReadSettingsFile(const char* path) {
  SettingsReadResult result{DefaultGameSettings(), {}};
  try {
    const FileBytes file = ReadFileBytes(path);
    if (file.missing) return result;
    ProblemNotes notes(path);
    if (file.fault != ViZav::kFileFaultNone) {
      notes.Note(std::string(path) + " cannot be read (" + FaultReason(file.fault) +
                 "); the defaults are used");
      result.problem = notes.Summary();
      return result;
    }

    const ParsedFile parsed = ParseSettingsText(file.bytes);
    for (std::size_t i = 0; i < parsed.lines.size(); ++i) {
      const Line& line = parsed.lines[i];
      if (line.kind == Line::kBad) {
        notes.NoteLine(i, IsUtf8Text(line.text)
                              ? "neither a [section], a name = value entry nor a comment (left out)"
                              : "not UTF-8 text (left out)");
        continue;
      }
      if (line.field < 0) continue;
      if (line.duplicate) {
        notes.NoteLine(i, std::string(FieldName(line.field)) + " is set again (left out)");
        continue;
      }
      std::string what;
      if (!ApplyEntry(line.field, line.value, &result.settings, &what)) {
        notes.NoteLine(i, what + "; the default is used");
      }
    }
    if (parsed.cut) {
      notes.Note(std::string(path) + " is larger than " +
                 std::to_string(kSettingsFileReadLimit / 1024) + " KB; the rest is ignored");
    }
    result.problem = notes.Summary();
  } catch (const std::exception&) {
    result = SettingsReadResult{DefaultGameSettings(), "out of memory reading the settings"};
  }
  return result;
}

SettingsWriteResult WriteSettingsFile(const GameSettings& settings, const char* path) {
  try {
    const FileBytes file = ReadFileBytes(path);
    // What cannot be read cannot be kept: such a file is left as it is.
    if (file.fault != ViZav::kFileFaultNone) {
      return {file.fault, std::string(path) + " cannot be read, so it is not replaced (" +
                              FaultReason(file.fault) + ")"};
    }
    std::string text = SettingsFileText(settings, file.bytes);
    const ViZav::FileFault fault = ViZav::ReplaceKeptFile(path, &WriteText, &text);
    if (fault == ViZav::kFileFaultNone) return {fault, {}};
    return {fault, std::string(path) + " cannot be written (" + FaultReason(fault) + ")"};
  } catch (const std::exception&) {
    return {ViZav::kFileFaultIo, "out of memory writing the settings"};
  }
}
