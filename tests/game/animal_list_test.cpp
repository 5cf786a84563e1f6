// Tests of the animal list reader over real list files in a temporary folder: the sets it takes,
// the seven-code error boxes it ends with (codes 0 to 4 here), the folder check with its path box,
// names longer than their buffers, and large or odd-sized files.
// Depends on the game library, the engine's file layer and the test support (temporary folders).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "animal_catalogue.h"
#include "game_text.h"
#include "program_exit.h"
#include "temp_dir.h"

namespace {

// Exception that carries the code handed to the exit hook, so a test can catch the point where the
// program would have ended.
struct ProgramExit {
  int code;
};

// Installed as the exit hook in SetUp; throwing unwinds out of LoadAnimalList, so the test process
// keeps running.
void ThrowExit(int code) { throw ProgramExit{code}; }

// Copies up to the first zero unit, so a fixed name buffer compares as the text stored before its
// terminator.
std::u16string Utf16(const char16_t* text) { return std::u16string(text); }

// UTF-16 little-endian bytes, with the byte-order mark unless `mark` is false.
std::string ListBytes(const std::u16string& text, bool mark = true) {
  std::string bytes;
  // FF FE is the little-endian byte-order mark the reader expects at the start of a UTF-16 list.
  if (mark) bytes += "\xFF\xFE";
  for (char16_t unit : text) {
    // Low byte first, then high byte: u'あ' (0x3042) gives 0x42 then 0x30; a surrogate pair is
    // written as its two units in turn.
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// Exact text of the box for `code`, with the newline each box ends with on standard error.
std::string ErrorBox(int code) {
  return "Kumipaz: アニマルデータの読み込みに失敗しました。\nエラー コード" + std::to_string(code) +
         "\n";
}

struct ListResult {
  int errorCode = -1;  // -1: returned normally
  std::string boxes;   // every box's text, as written to standard error
};

class AnimalListTest : public testing::Test {
 protected:
  // The catalogue is reset so sets from an earlier test cannot satisfy a later one; the hook it
  // replaces is kept for TearDown; "Animal" is made relative to the current directory, where
  // WriteList and MakeSet also work.
  void SetUp() override {
    InitGameText();
    gAnimalCatalogue = AnimalCatalogueRecord{};
    previousHook_ = SetExitProgramHook(&ThrowExit);
    std::filesystem::create_directory("Animal");
  }
  // Puts back the exit behaviour that was in force before SetUp.
  void TearDown() override { SetExitProgramHook(previousHook_); }

  static void WriteList(const std::string& bytes) {
    // Binary mode keeps every byte as given, with no line-end translation; trunc makes each write
    // replace the previous list whole.
    std::ofstream out("Animal/list.txt", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static void MakeSet(const std::u16string& folder) {
    // The folder is made under its UTF-8 name, which is the entry the reader's folder check looks
    // for.
    std::filesystem::create_directory("Animal/" + ToUtf8(folder.c_str()));
  }

  // A normal return leaves errorCode at -1; an exit through the hook takes the code from
  // gAnimalDataError, and the captured standard error must end with that code's box.
  static ListResult Load() {
    ListResult result;
    testing::internal::CaptureStderr();
    try {
      LoadAnimalList();
    } catch (const ProgramExit& exit) {
      // The hook itself always receives -1; the list's error code is only in gAnimalDataError.
      EXPECT_EQ(exit.code, -1);
      result.errorCode = gAnimalDataError;
    }
    result.boxes = testing::internal::GetCapturedStderr();
    // Only an exit has a code box to look for; a normal return may still have written nothing at
    // all.
    if (result.errorCode >= 0) {
      const std::string last = ErrorBox(result.errorCode);
      EXPECT_TRUE(result.boxes.size() >= last.size() &&
                  result.boxes.compare(result.boxes.size() - last.size(), last.size(), last) == 0)
          << "the box of the code comes last: " << result.boxes;
    }
    return result;
  }

  static std::string AnimalFolderShown() {
    // Prefix of the path in the missing-folder box; the folder name from the list follows it
    // directly.
    return std::filesystem::current_path().string() + "/Animal/";
  }

  // As a member it is built before SetUp and destroyed after TearDown, so it spans the whole test.
  kumipaz_test::ScopedTempDir dir_;
  ExitProgramHook previousHook_ = nullptr;
};

// Expected entries come in pairs, so the set count is expected.size() / 2.
struct GoodListCase {
  const char* what;
  std::u16string text;
  std::vector<std::u16string> folders;   // made before reading
  std::vector<std::u16string> expected;  // folder, display name, folder, display name, ...
};

TEST_F(AnimalListTest, ReadsTheSetsOfAWellFormedList) {
  // The emoji is one surrogate pair, two units, followed by two more units.
  const std::u16string cat = u"\U0001F431ねこ";  // a surrogate pair and Japanese
  const GoodListCase cases[] = {
      {"two lines give one set", u"Land\r\n動物たち\r\n", {u"Land"}, {u"Land", u"動物たち"}},
      {"a comma joins no names", u"Land,Sea\r\nName\r\n", {u"Land,Sea"}, {u"Land,Sea", u"Name"}},
      {"a display name ends at its space and the next set stays on its lines",
       u"Land\r\nMy Name\r\nSea\r\nOcean\r\n", {u"Land", u"Sea"},
       {u"Land", u"My", u"Sea", u"Ocean"}},
      {"a folder name ends at its space", u"Land extra\r\nName\r\n", {u"Land"}, {u"Land", u"Name"}},
      {"three sets", u"A\r\n1\r\nB\r\n2\r\nC\r\n" + cat + u"\r\n", {u"A", u"B", u"C"},
       {u"A", u"1", u"B", u"2", u"C", cat}},
      {"six sets are all taken",
       u"A\r\n1\r\nB\r\n2\r\nC\r\n3\r\nD\r\n4\r\nE\r\n5\r\nF\r\n6\r\n",
       {u"A", u"B", u"C", u"D", u"E", u"F"},
       {u"A", u"1", u"B", u"2", u"C", u"3", u"D", u"4", u"E", u"5", u"F", u"6"}},
      {"LF alone ends a line too", u"A\n1\r\nB\n2\n", {u"A", u"B"}, {u"A", u"1", u"B", u"2"}},
      {"CR CR LF is one line end; leading spaces are skipped", u"  A\r\r\n 1 \r\n", {u"A"},
       {u"A", u"1"}},
  };
  // The folder and the catalogue are shared by all cases: folders made for earlier cases remain,
  // and each Load must replace the count and sets left by the previous case.
  for (const GoodListCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::u16string& folder : c.folders) MakeSet(folder);
    WriteList(ListBytes(c.text));
    const ListResult result = Load();
    ASSERT_EQ(result.errorCode, -1) << result.boxes;
    EXPECT_EQ(result.boxes, "");
    ASSERT_EQ(gAnimalCatalogue.count, static_cast<int>(c.expected.size() / 2));
    for (int i = 0; i < gAnimalCatalogue.count; ++i) {
      const AnimalSetRecord& set = gAnimalCatalogue.sets[i];
      EXPECT_EQ(Utf16(set.folderName), c.expected[2 * i]);
      EXPECT_EQ(Utf16(set.displayName), c.expected[2 * i + 1]);
      // Backslashes separate the parts: folder "Land" gives Animal\Land\Parts.png.
      EXPECT_EQ(Utf16(set.partsPath), u"Animal\\" + c.expected[2 * i] + u"\\Parts.png");
    }
  }
}

struct BadListCase {
  const char* what;
  std::string bytes;
  int code;
};

TEST_F(AnimalListTest, EndsWithTheCodeOfABrokenList) {
  // Only Land exists, and "three line ends" names Sea yet expects 3, so each code here comes from
  // the file's form before any folder is checked.
  MakeSet(u"Land");
  const BadListCase cases[] = {
      {"no final line end", ListBytes(u"Land\r\nName"), 3},
      {"three line ends", ListBytes(u"Land\r\nName\r\nSea\r\n"), 3},
      {"UTF-8 that is not UTF-8 (an overlong slash)", "Land\xC0\xAF\nName\n", 1},
      {"UTF-8 cut inside a character", "Land\nName\xE3\x81", 1},
      {"UTF-8 with a 0 byte", std::string("Land\n\0Name\n", 12), 1},
      {"UTF-8 with an odd number of line ends", "Land\nName\nSea\n", 3},
      {"only the UTF-8 mark", "\xEF\xBB\xBF", 2},
      {"UTF-16 without its mark", ListBytes(u"Land\r\nName\r\n", false), 1},
      {"big-endian mark", "\xFE\xFF" + ListBytes(u"Land\r\nName\r\n", false), 1},
      {"an empty file", "", 1},
      {"one byte", "\xFF", 1},
      {"only the mark", ListBytes(u""), 2},
      {"no line end at all", ListBytes(u"Land"), 2},
      {"CR and LF split over an odd final byte", ListBytes(u"Land\r") + "\x0A", 2},
  };
  for (const BadListCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteList(c.bytes);
    const ListResult result = Load();
    EXPECT_EQ(result.errorCode, c.code);
    // Each broken list writes exactly one box, with no path box before it.
    EXPECT_EQ(result.boxes, ErrorBox(c.code));
  }
}

// Besides UTF-16 with its mark, the list may be UTF-8, with or without its mark, with CR LF or LF
// line ends (as a text editor writes it); the sets read are the same.
TEST_F(AnimalListTest, ReadsAUtf8ListWithEitherLineEnd) {
  MakeSet(u"Land");
  MakeSet(u"Sea");
  // One pair of sets per encoding; the same two folders serve all three cases.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"UTF-8 with its mark, CR LF", "\xEF\xBB\xBFLand\r\n動物たち\r\nSea\r\n海\r\n"},
      {"UTF-8 without a mark, LF", "Land\n動物たち\nSea\n海\n"},
      {"UTF-16, LF", ListBytes(u"Land\n動物たち\nSea\n海\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteList(c.bytes);
    const ListResult result = Load();
    ASSERT_EQ(result.errorCode, -1) << result.boxes;
    ASSERT_EQ(gAnimalCatalogue.count, 2);
    EXPECT_EQ(Utf16(gAnimalCatalogue.sets[0].folderName), u"Land");
    EXPECT_EQ(Utf16(gAnimalCatalogue.sets[0].displayName), u"動物たち");
    EXPECT_EQ(Utf16(gAnimalCatalogue.sets[1].folderName), u"Sea");
    EXPECT_EQ(Utf16(gAnimalCatalogue.sets[1].displayName), u"海");
  }
}

// A list longer than the catalogue's room gives its first sets, as many as fit.
TEST_F(AnimalListTest, ALongListFillsTheCatalogue) {
  // The file is UTF-8 with no mark and LF ends; every folder is made, so only the capacity limits
  // the count.
  std::string list;
  for (int i = 0; i < kAnimalSetCapacity + 5; ++i) {
    const std::string folder = "Set" + std::to_string(i);
    std::filesystem::create_directory("Animal/" + folder);
    list += folder + "\nName" + std::to_string(i) + "\n";
  }
  WriteList(list);
  const ListResult result = Load();
  ASSERT_EQ(result.errorCode, -1) << result.boxes;
  ASSERT_EQ(gAnimalCatalogue.count, kAnimalSetCapacity);
  // The last kept set is index kAnimalSetCapacity - 1, spelled with two digits from / 10 and % 10;
  // with a capacity of 40 it expects Name39.
  EXPECT_EQ(Utf16(gAnimalCatalogue.sets[kAnimalSetCapacity - 1].displayName),
            u"Name" + std::u16string(1, u'0' + (kAnimalSetCapacity - 1) / 10) +
                std::u16string(1, u'0' + (kAnimalSetCapacity - 1) % 10));
}

TEST_F(AnimalListTest, AMissingListFileIsCodeZero) {
  // No list was written, so Animal/list.txt does not exist.
  const ListResult result = Load();
  EXPECT_EQ(result.errorCode, 0);
  EXPECT_EQ(result.boxes, ErrorBox(0));
}

TEST_F(AnimalListTest, AnOddTrailingByteIsNoUnit) {
  MakeSet(u"Land");
  // The extra 0x41 makes the size odd; the lone byte forms no unit and the list reads as if it
  // were absent.
  WriteList(ListBytes(u"Land\r\nName\r\n") + "\x41");
  const ListResult result = Load();
  ASSERT_EQ(result.errorCode, -1) << result.boxes;
  EXPECT_EQ(Utf16(gAnimalCatalogue.sets[0].displayName), u"Name");
}

TEST_F(AnimalListTest, AMissingFolderShowsItsFullPathThenCodeFour) {
  MakeSet(u"Land");
  // Land passes the check and the second set's folder is absent, so a path box comes before the
  // box of code 4.
  WriteList(ListBytes(u"Land\r\nName\r\nどこにもない\r\nNowhere\r\n"));
  const ListResult result = Load();
  EXPECT_EQ(result.errorCode, 4);
  EXPECT_EQ(result.boxes, "Kumipaz: " + AnimalFolderShown() + "どこにもない\n" + ErrorBox(4));
}

TEST_F(AnimalListTest, AFileInPlaceOfTheFolderPassesTheListCheck) {
  // Animal/Flat is a plain file; the list check takes it, so the check does not require a folder.
  std::ofstream("Animal/Flat") << "not a folder";
  WriteList(ListBytes(u"Flat\r\nName\r\n"));
  EXPECT_EQ(Load().errorCode, -1);
}

TEST_F(AnimalListTest, AnEmptyFolderNameNamesNoSet) {
  // With an empty folder name the shown path ends at "/Animal/".
  WriteList(ListBytes(u"\r\n\r\n"));
  const ListResult result = Load();
  EXPECT_EQ(result.errorCode, 4);
  EXPECT_EQ(result.boxes, "Kumipaz: " + AnimalFolderShown() + "\n" + ErrorBox(4));
}

TEST_F(AnimalListTest, ADisplayNameLongerThanItsBufferIsCut) {
  MakeSet(u"Land");
  // 300 units against a 255-unit limit: 255 are kept.
  const std::u16string longName(300, u'名');
  // 254 units, then a surrogate pair across the 255-unit limit: the pair is not split.
  const std::u16string pairAtLimit = std::u16string(254, u'a') + u"\U0001F431" + u"bbb";
  // Both sets name Land; the same folder may appear twice in the list.
  WriteList(ListBytes(u"Land\r\n" + longName + u"\r\nLand\r\n" + pairAtLimit + u"\r\n"));
  const ListResult result = Load();
  ASSERT_EQ(result.errorCode, -1) << result.boxes;
  ASSERT_EQ(gAnimalCatalogue.count, 2);
  EXPECT_EQ(Utf16(gAnimalCatalogue.sets[0].displayName), std::u16string(255, u'名'));
  // The pair would occupy units 255 and 256, so it is dropped whole, and "bbb" after it is lost as
  // well.
  EXPECT_EQ(Utf16(gAnimalCatalogue.sets[1].displayName), std::u16string(254, u'a'));
  EXPECT_EQ(Utf16(gAnimalCatalogue.sets[1].folderName), u"Land");
}

TEST_F(AnimalListTest, AFolderNameLongerThanItsBufferIsAMissingFolder) {
  MakeSet(u"Land");
  // 259 units: 255 are kept, and the box shows those 255 followed by "...".
  const std::u16string longFolder = std::u16string(255, u'x') + u"yyyy";
  WriteList(ListBytes(u"Land\r\nName\r\n" + longFolder + u"\r\nLong\r\n"));
  const ListResult result = Load();
  EXPECT_EQ(result.errorCode, 4);
  EXPECT_EQ(result.boxes, "Kumipaz: " + AnimalFolderShown() + std::string(255, 'x') + "...\n" +
                              ErrorBox(4));
  // The set before it was read whole and the names stay inside their buffers.
  EXPECT_EQ(Utf16(gAnimalCatalogue.sets[0].folderName), u"Land");
  EXPECT_EQ(Utf16(gAnimalCatalogue.sets[1].folderName), std::u16string(255, u'x'));
  EXPECT_EQ(Utf16(gAnimalCatalogue.sets[1].displayName), u"Long");
}

TEST_F(AnimalListTest, AFolderNameOfExactly255UnitsIsTakenWhole) {
  // 255 units is exactly the limit, so the whole name reaches partsPath.
  const std::u16string folder(255, u'f');
  MakeSet(folder);
  WriteList(ListBytes(folder + u"\r\nName\r\n"));
  const ListResult result = Load();
  ASSERT_EQ(result.errorCode, -1) << result.boxes;
  EXPECT_EQ(Utf16(gAnimalCatalogue.sets[0].partsPath), u"Animal\\" + folder + u"\\Parts.png");
}

TEST_F(AnimalListTest, AHugeListWithoutLineEndsIsCodeTwo) {
  // Four million units, about 8 MiB, with no line end anywhere give code 2.
  WriteList(ListBytes(std::u16string(4 * 1024 * 1024, u'a')));
  EXPECT_EQ(Load().errorCode, 2);
}

TEST_F(AnimalListTest, AHugeLineIsReadToItsEnd) {
  MakeSet(u"Land");
  // A million-unit display name is read through to its line end, of which 255 units are kept.
  WriteList(ListBytes(u"Land\r\n" + std::u16string(1024 * 1024, u'n') + u"\r\n"));
  const ListResult result = Load();
  ASSERT_EQ(result.errorCode, -1) << result.boxes;
  EXPECT_EQ(Utf16(gAnimalCatalogue.sets[0].displayName), std::u16string(255, u'n'));
}

TEST_F(AnimalListTest, ListsAddedLaterAreReadAfresh) {
  MakeSet(u"Land");
  MakeSet(u"Sea");
  WriteList(ListBytes(u"Land\r\nOne\r\n"));
  ASSERT_EQ(Load().errorCode, -1);
  // The second load replaces the first: two sets, in the new file's order.
  WriteList(ListBytes(u"Sea\r\nTwo\r\nLand\r\nOne\r\n"));
  ASSERT_EQ(Load().errorCode, -1);
  ASSERT_EQ(gAnimalCatalogue.count, 2);
  EXPECT_EQ(Utf16(gAnimalCatalogue.sets[0].folderName), u"Sea");
  EXPECT_EQ(Utf16(gAnimalCatalogue.sets[1].displayName), u"One");
}

}  // namespace
