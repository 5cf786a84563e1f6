// Kumipaz animal list: reads "Animal\list.txt" (UTF-16 with its mark, or UTF-8; CR LF or LF
// line ends) into gAnimalCatalogue and checks every listed folder. Depends on
// animal_catalogue.h, program_exit.h, utf_text.h, the engine's File API, and std::filesystem
// for the current directory and the folder check.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "ViZav/File.h"
#include "animal_catalogue.h"
#include "program_exit.h"
#include "utf_text.h"

namespace {

constexpr char16_t kCarriageReturn = 0x000D;
constexpr char16_t kLineFeed = 0x000A;
constexpr char16_t kSpace = 0x0020;
constexpr int kNameMaxUnits = kAnimalNameUnits - 1;
// The most of a list file that is read: far more than the sets the catalogue takes, with room
// for names of any length (each is cut to 255 units anyway).
constexpr std::size_t kListReadLimit = 16 << 20;

// The list file's bytes, up to the limit.
std::string ReadListBytes(ViZav::Handle file) {
  std::string bytes;
  char block[4096];
  while (bytes.size() < kListReadLimit) {
    const std::int64_t got = ViZav::FileRead(block, sizeof block, file);
    if (got <= 0) break;
    bytes.append(block, static_cast<std::size_t>(got));
    if (got < static_cast<std::int64_t>(sizeof block)) break;
  }
  if (bytes.size() > kListReadLimit) bytes.resize(kListReadLimit);
  return bytes;
}

// The list's text as UTF-16 units: UTF-16 little-endian after its byte-order mark (a final odd
// byte is no unit), or UTF-8 with or without its mark. False for anything else (an empty file
// included).
bool ListUnits(const std::string& bytes, std::u16string* units) {
  units->clear();
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      units->push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return true;
  }
  std::string_view text(bytes);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    text.remove_prefix(3);
  } else if (text.empty()) {
    return false;
  }
  return DecodeUtf8Text(text, units);
}

bool IsNameEnd(char16_t unit) {
  return unit == kSpace || unit == kCarriageReturn || unit == kLineFeed;
}

// The number of line ends: each LF, with or without a CR before it.
int CountLineEnds(const std::u16string& units) {
  int count = 0;
  for (char16_t unit : units) count += unit == kLineFeed ? 1 : 0;
  return count;
}

// Reads one name from `units` at `*at`: skips spaces and line breaks, takes the units up to the
// next space or line break, then skips the rest of that line, so that a name holding a space does
// not shift the lines after it. At most 255 units are stored (a surrogate pair is never split);
// `length` is the name's whole length.
void ReadName(const std::u16string& units, std::size_t* at, char16_t (&name)[kAnimalNameUnits],
              int& length) {
  std::size_t i = *at;
  length = 0;
  while (i < units.size() && IsNameEnd(units[i])) ++i;
  int stored = 0;
  while (i < units.size() && !IsNameEnd(units[i])) {
    if (stored < kNameMaxUnits) name[stored++] = units[i];
    ++length;
    ++i;
  }
  if (length > kNameMaxUnits && name[stored - 1] >= 0xD800 && name[stored - 1] <= 0xDBFF) {
    --stored;
  }
  name[stored] = 0;
  while (i < units.size() && units[i] != kLineFeed) ++i;
  if (i < units.size()) ++i;
  *at = i;
}

[[noreturn]] void FailList(int code) {
  if (gAnimalCatalogue.listFileHandle > 0) ViZav::FileClose(gAnimalCatalogue.listFileHandle);
  gAnimalCatalogue.listFileHandle = 0;
  gAnimalDataError = code;
  FailAnimalData();
}

// Error 4 after the box that shows the folder's full path.
[[noreturn]] void FailMissingFolder(const std::u16string& fullPath) {
  ShowErrorBox(fullPath.c_str());
  FailList(4);
}

// Appends `source` to the parts path from unit `at` on, cut to fit; returns the new length.
int AppendUnits(char16_t (&path)[kAnimalPartsPathUnits], int at, const char16_t* source) {
  while (*source != 0 && at < kAnimalPartsPathUnits - 1) path[at++] = *source++;
  path[at] = 0;
  return at;
}

}  // namespace

void LoadAnimalList() {
  AnimalCatalogueRecord& catalogue = gAnimalCatalogue;
  const ViZav::Handle file = ViZav::FileOpenRead(u"Animal\\list.txt", 0);
  catalogue.listFileHandle = file > 0 ? file : 0;
  if (file <= 0) FailList(0);

  std::u16string units;
  if (!ListUnits(ReadListBytes(file), &units)) FailList(1);

  const int lineEnds = CountLineEnds(units);
  if (lineEnds == 0) FailList(2);
  if (lineEnds % 2 != 0) FailList(3);
  catalogue.count = lineEnds / 2 < kAnimalSetCapacity ? lineEnds / 2 : kAnimalSetCapacity;

  std::size_t at = 0;
  bool folderTooLong[kAnimalSetCapacity] = {};
  for (int i = 0; i < catalogue.count; ++i) {
    AnimalSetRecord& set = catalogue.sets[i];
    int folderLength = 0;
    int displayLength = 0;
    ReadName(units, &at, set.folderName, folderLength);
    ReadName(units, &at, set.displayName, displayLength);
    folderTooLong[i] = folderLength > kNameMaxUnits;
    set.partsPath[0] = 0;
  }
  ViZav::FileClose(file);
  catalogue.listFileHandle = 0;

  std::error_code error;
  const std::string currentDirectory = std::filesystem::current_path(error).string();
  const bool haveDirectory = !error;
  const std::u16string shownDirectory = Utf8ToUtf16(currentDirectory) + u"/Animal/";
  for (int i = 0; i < catalogue.count; ++i) {
    AnimalSetRecord& set = catalogue.sets[i];
    // A name over 255 units is longer than any folder name the file system takes.
    if (folderTooLong[i]) FailMissingFolder(shownDirectory + set.folderName + u"...");
    const std::u16string fullPath = shownDirectory + set.folderName;
    if (set.folderName[0] == 0) FailMissingFolder(fullPath);
    const std::filesystem::path folder(currentDirectory + "/Animal/" +
                                       Utf16ToUtf8(set.folderName));
    if (!haveDirectory || !std::filesystem::exists(folder, error)) FailMissingFolder(fullPath);
    int length = AppendUnits(set.partsPath, 0, u"Animal\\");
    length = AppendUnits(set.partsPath, length, set.folderName);
    AppendUnits(set.partsPath, length, u"\\Parts.png");
  }
}
