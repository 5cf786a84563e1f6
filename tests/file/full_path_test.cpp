// Tests of ConvertFullPath: each way a path may start (relative, one separator, two, a drive
// run), "." and "..", separators turned into "\", the current directory taken from the file
// layer, and refusals of paths that do not fit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ViZav/File.h"
#include "temp_dir.h"

namespace {

struct PathCase {
  const char16_t* source;
  const char16_t* current;
  const char16_t* expected;
};

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

class FullPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(FullPath, MakesThePathAbsolute) {
  const PathCase& c = GetParam();
  char16_t result[1536];
  ASSERT_EQ(ViZav::ConvertFullPath(c.source, result, sizeof result, c.current), 0);
  EXPECT_EQ(Narrow(result), Narrow(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullPath,
    ::testing::Values(
        PathCase{u"Data\\Texture\\a.png", u"\\home\\kp", u"\\home\\kp\\Data\\Texture\\a.png"},
        PathCase{u"a/./b/../c", u"\\home\\kp", u"\\home\\kp\\a\\c"},
        PathCase{u"a//b", u"\\home\\kp", u"\\home\\kp\\a\\b"},
        PathCase{u"a\\", u"\\home\\kp\\", u"\\home\\kp\\a"},
        PathCase{u"", u"\\home\\kp", u"\\home\\kp"},
        PathCase{u"..\\..\\..\\x", u"\\a", u"\\x"},
        PathCase{u"x", u"", u"\\x"},
        // One separator: from the root (and the drive, when the current directory has one).
        PathCase{u"\\etc\\conf", u"\\home\\kp", u"\\etc\\conf"},
        PathCase{u"/etc/conf", u"C:\\work", u"C:\\etc\\conf"},
        // Two separators: a network path keeps its double backslash.
        PathCase{u"\\\\server\\share\\f.txt", u"\\home", u"\\\\server\\share\\f.txt"},
        PathCase{u"//server/share/../x", u"\\home", u"\\\\server\\x"},
        // A drive run and ":" stay; ".." stops at the ":".
        PathCase{u"D:\\x\\..\\..\\y", u"\\home", u"D:\\y"},
        PathCase{u"D:rel", u"\\home", u"D:\\rel"}));

TEST(FullPathCurrentDirectory, NullSourceGivesTheCurrentDirectory) {
  kumipaz_test::ScopedTempDir dir;
  char16_t result[1536];
  ASSERT_EQ(ViZav::ConvertFullPath(nullptr, result, sizeof result, u"\\given"), 0);
  EXPECT_EQ(Narrow(result), "\\given");

  std::string expected = std::filesystem::current_path().string();
  for (char& c : expected) {
    if (c == '/') c = '\\';
  }
  ASSERT_EQ(ViZav::ConvertFullPath(u"sub\\f.txt", result, sizeof result, nullptr), 0);
  EXPECT_EQ(Narrow(result), expected + "\\sub\\f.txt");
}

TEST(FullPathLimits, RefusesWhatDoesNotFit) {
  char16_t result[1536];
  // A component of 1535 units fits; one of 1536 does not.
  std::u16string longest(1535, u'a');
  char16_t big[4096];
  ASSERT_EQ(ViZav::ConvertFullPath(longest.c_str(), big, sizeof big, u""), 0);
  EXPECT_EQ(std::u16string(big).size(), 1536u);
  std::u16string tooLong(1536, u'a');
  EXPECT_EQ(ViZav::ConvertFullPath(tooLong.c_str(), big, sizeof big, u""), -1);
  // A destination too small for the result is left empty.
  char16_t small[8];
  EXPECT_EQ(ViZav::ConvertFullPath(u"abcdefghij", small, sizeof small, u""), -1);
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(ViZav::ConvertFullPath(u"a", result, 0, u""), -1);
}

}  // namespace
