// Kumipaz animal list: reads "Animal\list.txt" into gAnimalCatalogue and checks every listed
// folder. Depends on animal_catalogue.h, program_exit.h, the engine's File API and character
// code conversion, and std::filesystem for the current directory and the folder check.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "ViZav/File.h"
#include "animal_catalogue.h"
#include "program_exit.h"
#include "utf_text.h"

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;
constexpr char16_t kCarriageReturn = 0x000D;
constexpr char16_t kLineFeed = 0x000A;
constexpr char16_t kSpace = 0x0020;
// Counting stops here: 6 sets, more than the catalogue takes.
constexpr int kMaxLineEnds = 12;
constexpr int kNameMaxUnits = kAnimalNameUnits - 1;

// The list file's UTF-16 units, read in blocks from the start of the file: a long file costs one
// engine read per block, not a seek and a read per unit. A final odd byte is no unit.
struct UnitReader {
  ViZav::Handle file;
  unsigned char block[4096];
  int size;  // bytes held in block
  int next;  // next unread byte in block
  bool ended;
};

void RestartUnits(UnitReader& reader, ViZav::Handle file) {
  reader.file = file;
  reader.size = 0;
  reader.next = 0;
  reader.ended = ViZav::FileSeek(file, 0, 0) != 0;
}

bool NextUnit(UnitReader& reader, char16_t& unit) {
  while (reader.size - reader.next < 2) {
    if (reader.ended) return false;
    const int left = reader.size - reader.next;
    if (left > 0) reader.block[0] = reader.block[reader.next];
    const std::int64_t wanted = static_cast<std::int64_t>(sizeof reader.block) - left;
    const std::int64_t got = ViZav::FileRead(reader.block + left, static_cast<std::size_t>(wanted),
                                             reader.file);
    if (got < wanted) reader.ended = true;
    reader.size = left + (got > 0 ? static_cast<int>(got) : 0);
    reader.next = 0;
  }
  unit = static_cast<char16_t>(reader.block[reader.next] | (reader.block[reader.next + 1] << 8));
  reader.next += 2;
  return true;
}

bool IsNameEnd(char16_t unit) {
  return unit == kSpace || unit == kCarriageReturn || unit == kLineFeed;
}

// The number of CR LF pairs among neighbouring units after the byte-order mark, at most 12.
int CountLineEnds(UnitReader& reader) {
  int count = 0;
  char16_t previous = 0;
  char16_t unit = 0;
  while (count < kMaxLineEnds && NextUnit(reader, unit)) {
    if (previous == kCarriageReturn && unit == kLineFeed) ++count;
    previous = unit;
  }
  return count;
}

// Reads one name: skips spaces and line breaks, takes the units up to the next space or line
// break, then skips the rest of that line, so that a name holding a space does not shift the
// lines after it. At most 255 units are stored (a surrogate pair is never split); `length` is the
// name's whole length.
void ReadName(UnitReader& reader, char16_t (&name)[kAnimalNameUnits], int& length) {
  length = 0;
  char16_t unit = 0;
  bool more = NextUnit(reader, unit);
  while (more && IsNameEnd(unit)) more = NextUnit(reader, unit);
  int stored = 0;
  while (more && !IsNameEnd(unit)) {
    if (stored < kNameMaxUnits) name[stored++] = unit;
    ++length;
    more = NextUnit(reader, unit);
  }
  if (length > kNameMaxUnits && name[stored - 1] >= 0xD800 && name[stored - 1] <= 0xDBFF) {
    --stored;
  }
  name[stored] = 0;
  while (more && unit != kLineFeed) more = NextUnit(reader, unit);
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

  UnitReader reader;
  RestartUnits(reader, file);
  char16_t mark = 0;
  if (!NextUnit(reader, mark) || mark != kByteOrderMark) FailList(1);

  const int lineEnds = CountLineEnds(reader);
  if (lineEnds == 0) FailList(2);
  if (lineEnds % 2 != 0) FailList(3);
  catalogue.count = lineEnds / 2 < kAnimalSetCapacity ? lineEnds / 2 : kAnimalSetCapacity;

  RestartUnits(reader, file);
  NextUnit(reader, mark);
  bool folderTooLong[kAnimalSetCapacity] = {};
  for (int i = 0; i < catalogue.count; ++i) {
    AnimalSetRecord& set = catalogue.sets[i];
    int folderLength = 0;
    int displayLength = 0;
    ReadName(reader, set.folderName, folderLength);
    ReadName(reader, set.displayName, displayLength);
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
