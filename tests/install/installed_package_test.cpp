// The engine's example programs as a newcomer meets them: built in this tree, and built by a
// program of someone else's on the installed engine, through its CMake package and through
// pkg-config. Every example runs a few frames under an X server of the test's own (Xvfb) and
// saves its last frame; the picture must show what the example draws. The programs built on the
// installed engine must carry nothing of the game. Depends on Xvfb, POSIX process control, libpng
// (reading the pictures back), the test support's temporary folder and archive key, and the
// build's settings handed in by tests/install/CMakeLists.txt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "build_archive_key.h"
#include "temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path kExamplesSource = KUMIPAZ_EXAMPLES_SOURCE_DIR;
const std::string kSanitize = KUMIPAZ_SANITIZE;
// Where the build installs the library and the headers, relative to the prefix.
const fs::path kLibDir = KUMIPAZ_INSTALL_LIBDIR;
const fs::path kIncludeDir = KUMIPAZ_INSTALL_INCLUDEDIR;

// ---- Running programs.

using Environment = std::vector<std::pair<std::string, std::string>>;

struct Outcome {
  int exitCode = -1;  // -1 when the program did not end by itself
  std::string output;
  std::string errors;
  std::string Describe() const {
    return "exit code " + std::to_string(exitCode) + "\n--- output\n" + output + "\n--- errors\n" +
           errors;
  }
};

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `argv` (an absolute program path first) in `folder` with the test's environment and
// `extra` on top, and waits until it ends. Its output goes to files in `folder`; a program left
// behind by a killed test ends with it.
Outcome RunProgram(const std::vector<std::string>& argv, const fs::path& folder,
                   const Environment& extra = {}) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const auto& [name, value] : extra) replaced = replaced || text.rfind(name + "=", 0) == 0;
    if (!replaced) environment.push_back(text);
  }
  for (const auto& [name, value] : extra) environment.push_back(name + "=" + value);
  std::vector<char*> envp, args;
  for (std::string& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> argvCopy = argv;
  for (std::string& text : argvCopy) args.push_back(text.data());
  args.push_back(nullptr);
  const std::string dir = folder.string();
  const std::string outPath = (folder / "run-output.txt").string();
  const std::string errPath = (folder / "run-errors.txt").string();

  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (chdir(dir.c_str()) != 0 || in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    closefrom(3);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  Outcome outcome;
  if (pid < 0) {
    outcome.errors = "fork failed";
    return outcome;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return outcome;
  }
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  outcome.output = ReadText(outPath);
  outcome.errors = ReadText(errPath);
  if (WIFSIGNALED(status))
    outcome.errors += "\nended by signal " + std::to_string(WTERMSIG(status));
  return outcome;
}

// An X server of the test's own (Xvfb). On a display shared with other tests a window can lose
// the focus to another test's window, and the engine then waits until it comes back.
class ScopedXServer {
 public:
  ScopedXServer() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(126);
      // Xvfb writes its display number to descriptor 3 once it takes connections.
      if (fds[1] == 3)
        fcntl(3, F_SETFD, 0);
      else
        dup2(fds[1], 3);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      closefrom(4);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // The number ends with a line feed; the pipe ends early when Xvfb fails.
    std::string number;
    for (char c; read(fds[0], &c, 1) == 1 && c != '\n';) number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~ScopedXServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  ScopedXServer(const ScopedXServer&) = delete;
  ScopedXServer& operator=(const ScopedXServer&) = delete;

  // ":N", or empty when the server did not start.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// ---- Pictures.

struct Rgb {
  int r = 0, g = 0, b = 0;
};

std::string ToText(const Rgb& c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  Rgb At(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// The picture as 8-bit RGB; empty when the file cannot be read as a PNG.
Picture ReadPng(const fs::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  Picture picture;
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return {};
  }
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  return picture;
}

// ---- What each example draws, and how it is run.

// A pixel that must have a colour (each channel within 12).
struct Spot {
  int x, y;
  Rgb colour;
  const char* what;
};
// A rectangle [x0, x1) x [y0, y1) where a line of text stands: some pixels in it are light.
struct TextBand {
  int x0, y0, x1, y1;
  const char* what;
};

struct ExampleCase {
  const char* name;
  std::vector<Spot> spots;
  TextBand text;
};

// Test names and messages show the example's name.
void PrintTo(const ExampleCase& example, std::ostream* out) { *out << example.name; }

constexpr Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255};

const std::vector<ExampleCase>& Examples() {
  static const std::vector<ExampleCase> examples = {
      // picture.png (64 x 64: red, green, blue and yellow quarters in a white frame) at
      // (288, 150), the greeting centred below it.
      {"hello_window",
       {{304, 166, {220, 40, 40}, "the picture's red quarter"},
        {335, 166, {40, 200, 60}, "the picture's green quarter"},
        {304, 197, {40, 80, 230}, "the picture's blue quarter"},
        {335, 197, {240, 220, 40}, "the picture's yellow quarter"},
        {288, 150, kWhite, "the picture's top left corner"},
        {351, 213, kWhite, "the picture's bottom right corner"},
        {287, 150, kBlack, "left of the picture"},
        {352, 213, kBlack, "right of the picture"}},
       {0, 250, 640, 300, "the greeting"}},
      // The progress bar (frame 40..600 x 400..430) full, and the three pictures side by side.
      {"async_loading",
       {{42, 415, {40, 200, 80}, "the bar's fill at its left end"},
        {597, 415, {40, 200, 80}, "the bar's fill at its right end"},
        {40, 400, kWhite, "the bar's frame"},
        {76, 136, {220, 40, 40}, "picture.png"},
        {245, 136, {0, 40, 40}, "stripes.png's first stripe"},
        {330, 136, {0, 250, 250}, "stripes.png's last stripe"},
        {461, 143, {250, 150, 30}, "ring.png's ring"},
        {443, 143, kBlack, "ring.png's transparent middle"}},
       {60, 250, 600, 290, "the loaded files' names"}},
      // The square (300..340 x 220..260) where it starts, no key having been pressed.
      {"game_loop",
       {{300, 220, {255, 160, 0}, "the square's top left corner"},
        {339, 259, {255, 160, 0}, "the square's bottom right corner"},
        {299, 220, kBlack, "left of the square"},
        {300, 219, kBlack, "above the square"},
        {340, 259, kBlack, "right of the square"},
        {339, 260, kBlack, "below the square"}},
       {0, 10, 640, 30, "the help line"}},
  };
  return examples;
}

bool Near(const Rgb& a, const Rgb& b) {
  return std::abs(a.r - b.r) <= 12 && std::abs(a.g - b.g) <= 12 && std::abs(a.b - b.b) <= 12;
}

void ExpectPicture(const ExampleCase& example, const Picture& picture) {
  ASSERT_EQ(640, picture.width) << example.name;
  ASSERT_EQ(480, picture.height) << example.name;
  for (const Spot& spot : example.spots) {
    const Rgb seen = picture.At(spot.x, spot.y);
    EXPECT_TRUE(Near(seen, spot.colour))
        << example.name << ": " << spot.what << " at (" << spot.x << ", " << spot.y << ") is "
        << ToText(seen) << ", expected " << ToText(spot.colour);
  }
  int light = 0;
  for (int y = example.text.y0; y < example.text.y1; ++y) {
    for (int x = example.text.x0; x < example.text.x1; ++x) {
      const Rgb c = picture.At(x, y);
      light += c.r > 180 && c.g > 180 && c.b > 180 ? 1 : 0;
    }
  }
  EXPECT_GE(light, 20) << example.name << ": no text where " << example.text.what << " stands";
}

// The environment of an example run: the test's X server, its own runtime folder (the engine's
// single-instance lock lives there, so runs of other tests never meet it), SDL's silent sound
// driver, and under the leak checker the suppression of SDL's D-Bus buffers, which that library
// keeps to the end.
Environment ExampleEnvironment(const ScopedXServer& server, const fs::path& folder) {
  Environment environment = {{"DISPLAY", server.display()},
                             {"SDL_VIDEODRIVER", "x11"},
                             {"XDG_RUNTIME_DIR", folder.string()},
                             {"SDL_AUDIODRIVER", "dummy"}};
  const char* lsan = std::getenv("LSAN_OPTIONS");
  const std::string options = lsan != nullptr ? lsan : "";
  if (options.find("suppressions=") == std::string::npos) {
    const fs::path suppressions = folder / "lsan-suppressions.txt";
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    environment.emplace_back("LSAN_OPTIONS", (options.empty() ? "" : options + ":") +
                                                 "suppressions=" + suppressions.string() +
                                                 ":print_suppressions=0");
  }
  return environment;
}

// Runs the example `program` for three frames on `server`, in a folder of its own under
// `folder`, and checks the picture it saves. `assets` empty: the program finds its assets itself.
void RunAndCheckExample(const ScopedXServer& server, const ExampleCase& example,
                        const fs::path& program, const fs::path& assets, const fs::path& folder) {
  SCOPED_TRACE(program.string());
  const fs::path runFolder = folder / (std::string("run-") + example.name);
  fs::create_directories(runFolder);
  const fs::path capture = runFolder / "capture.png";
  std::vector<std::string> argv = {program.string(), "--frames", "3", "--capture",
                                   capture.string()};
  if (!assets.empty()) {
    argv.push_back("--assets");
    argv.push_back(assets.string());
  }
  const Outcome outcome = RunProgram(argv, runFolder, ExampleEnvironment(server, runFolder));
  ASSERT_EQ(0, outcome.exitCode) << outcome.Describe();
  const Picture picture = ReadPng(capture);
  ASSERT_FALSE(picture.rgb.empty()) << "no picture saved at " << capture;
  ExpectPicture(example, picture);
}

// Neither the game's archive key nor the name of its archive, as text or as UTF-16.
void ExpectNothingOfTheGame(const fs::path& binary) {
  const std::string bytes = ReadText(binary);
  ASSERT_FALSE(bytes.empty()) << "cannot read " << binary;
  std::string key;
  for (const char16_t* unit = kumipaz_test::BuildArchiveKey(); *unit != 0; ++unit) {
    key += static_cast<char>(*unit);
  }
  for (const std::string& text : {key, std::string("Data.bin")}) {
    std::string wide;
    for (char c : text) wide += std::string{c, '\0'};
    EXPECT_EQ(bytes.find(text), std::string::npos) << binary << " holds \"" << text << "\"";
    EXPECT_EQ(bytes.find(wide), std::string::npos)
        << binary << " holds \"" << text << "\" as UTF-16";
  }
}

// Installs the engine's development files from this build into `prefix`.
void InstallEngine(const fs::path& prefix, const fs::path& folder) {
  const Outcome install = RunProgram({KUMIPAZ_CMAKE_COMMAND, "--install", KUMIPAZ_BUILD_DIR,
                                      "--prefix", prefix.string(), "--component", "dev"},
                                     folder);
  ASSERT_EQ(0, install.exitCode) << install.Describe();
  for (const fs::path& file :
       {kIncludeDir / "ViZav/Engine.h", kIncludeDir / "ViZav/Version.h", kLibDir / "libvizav.a",
        kLibDir / "cmake/ViZav/ViZavConfig.cmake", kLibDir / "cmake/ViZav/ViZavConfigVersion.cmake",
        kLibDir / "cmake/ViZav/ViZavTargets.cmake", kLibDir / "pkgconfig/vizav.pc"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix / file)) << "not installed: " << file;
  }
}

// ---- The examples built in this tree.

class BuiltExample : public ::testing::TestWithParam<ExampleCase> {};

TEST_P(BuiltExample, DrawsItsPictureAndEnds) {
  const fs::path built = KUMIPAZ_EXAMPLES_BUILT_DIR;
  if (built.empty()) GTEST_SKIP() << "the build has no examples (KUMIPAZ_EXAMPLES is off)";
  ScopedXServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  kumipaz_test::ScopedTempDir temp;
  RunAndCheckExample(server, GetParam(), built / GetParam().name, fs::path(), temp.path());
}

INSTANTIATE_TEST_SUITE_P(Examples, BuiltExample, ::testing::ValuesIn(Examples()),
                         [](const ::testing::TestParamInfo<ExampleCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- The installed engine, used by a program of someone else's.

// find_package(ViZav 1.0) in tests/install/consumer finds the installed package, and the three
// examples built from it run.
TEST(InstalledEngine, CMakePackageBuildsTheExamples) {
  ScopedXServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  kumipaz_test::ScopedTempDir temp;
  const fs::path prefix = temp.path() / "prefix";
  ASSERT_NO_FATAL_FAILURE(InstallEngine(prefix, temp.path()));

  const fs::path build = temp.path() / "consumer-build";
  // This build's compiler and generator, the installed package and the examples' sources.
  std::vector<std::string> configure = {KUMIPAZ_CMAKE_COMMAND, "-S", KUMIPAZ_CONSUMER_SOURCE_DIR,
                                        "-B", build.string(), "-G", KUMIPAZ_CMAKE_GENERATOR};
  configure.insert(configure.end(), {"-DCMAKE_MAKE_PROGRAM=" KUMIPAZ_MAKE_PROGRAM,
                                     "-DCMAKE_CXX_COMPILER=" KUMIPAZ_CXX_COMPILER,
                                     "-DCMAKE_BUILD_TYPE=Debug",
                                     "-DCMAKE_PREFIX_PATH=" + prefix.string(),
                                     "-DEXAMPLES_DIR=" + kExamplesSource.string()});
  if (!kSanitize.empty()) {
    // The installed library was compiled with the sanitizers: its users link their run-times.
    configure.push_back("-DCMAKE_CXX_FLAGS=-fsanitize=" + kSanitize);
    configure.push_back("-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=" + kSanitize);
  }
  const Outcome configured = RunProgram(configure, temp.path());
  ASSERT_EQ(0, configured.exitCode) << configured.Describe();
  // The package found is the installed one.
  EXPECT_NE(std::string::npos,
            ReadText(build / "CMakeCache.txt")
                .find("ViZav_DIR:PATH=" + (prefix / kLibDir / "cmake/ViZav").string()));
  const Outcome built = RunProgram(
      {KUMIPAZ_CMAKE_COMMAND, "--build", build.string(), "--parallel", "2"}, temp.path());
  ASSERT_EQ(0, built.exitCode) << built.Describe();

  for (const ExampleCase& example : Examples()) {
    ExpectNothingOfTheGame(build / example.name);
    RunAndCheckExample(server, example, build / example.name, kExamplesSource / "assets",
                       temp.path());
  }
}

// pkg-config --static gives all that a compiler needs to build hello_window on the installed
// engine.
TEST(InstalledEngine, PkgConfigBuildsHelloWindow) {
  ScopedXServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  kumipaz_test::ScopedTempDir temp;
  const fs::path prefix = temp.path() / "prefix";
  ASSERT_NO_FATAL_FAILURE(InstallEngine(prefix, temp.path()));

  const Environment pkgConfigPath = {
      {"PKG_CONFIG_PATH", (prefix / kLibDir / "pkgconfig").string()}};
  const Outcome flags = RunProgram({KUMIPAZ_PKG_CONFIG, "--cflags", "--libs", "--static", "vizav"},
                                   temp.path(), pkgConfigPath);
  ASSERT_EQ(0, flags.exitCode) << flags.Describe();
  EXPECT_NE(std::string::npos, flags.output.find("-I" + prefix.string())) << flags.output;

  const fs::path program = temp.path() / "hello_window";
  std::vector<std::string> compile = {KUMIPAZ_CXX_COMPILER, "-std=c++20"};
  if (!kSanitize.empty()) compile.push_back("-fsanitize=" + kSanitize);
  compile.push_back((kExamplesSource / "hello_window" / "hello_window.cpp").string());
  std::istringstream words(flags.output);
  for (std::string word; words >> word;) compile.push_back(word);
  compile.insert(compile.end(), {"-o", program.string()});
  const Outcome compiled = RunProgram(compile, temp.path());
  ASSERT_EQ(0, compiled.exitCode) << compiled.Describe();

  ExpectNothingOfTheGame(program);
  const ExampleCase& helloWindow = Examples().front();
  RunAndCheckExample(server, helloWindow, program, kExamplesSource / "assets", temp.path());
}

}  // namespace
