// The include rules that keep the engine layered, checked over the source tree (engine/src and
// game/): only engine/src/platform/ includes library and operating-system headers, and portable
// code reaches it through seam headers that include none; core/ stands on itself, the platform
// seams, the public API and the standard library; runtime/ is included by nobody else; the game
// uses the public API only. Also: the Platform* seams are declared in platform headers only.
// Each broken rule lists every offending file and line. Depends on the source tree
// (KUMIPAZ_SOURCE_DIR) and the standard library.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = fs::path(KUMIPAZ_SOURCE_DIR).lexically_normal();

// One #include directive.
struct Include {
  std::string file;  // the including file, relative to the source root
  int line;
  std::string text;  // the directive as written
  char delimiter;    // '<', '"', or 0 for a macro (a computed include)
  std::string name;  // between the delimiters, or the macro's name
  std::string resolved;  // the project file it names, relative to the root; empty for others
};

// The C++ standard library, its C headers and the C library's own headers. <csignal> and
// <signal.h> are left out: on this system they are the operating system's signals.
const std::set<std::string> kStandardHeaders = {
    "algorithm", "any", "array", "atomic", "barrier", "bit", "bitset", "charconv", "chrono",
    "compare", "complex", "concepts", "condition_variable", "coroutine", "deque", "exception",
    "execution", "filesystem", "format", "forward_list", "fstream", "functional", "future",
    "initializer_list", "iomanip", "ios", "iosfwd", "iostream", "istream", "iterator", "latch",
    "limits", "list", "locale", "map", "memory", "memory_resource", "mutex", "new", "numbers",
    "numeric", "optional", "ostream", "queue", "random", "ranges", "ratio", "regex",
    "scoped_allocator", "semaphore", "set", "shared_mutex", "source_location", "span", "sstream",
    "stack", "stdexcept", "stop_token", "streambuf", "string", "string_view", "syncstream",
    "system_error", "thread", "tuple", "type_traits", "typeindex", "typeinfo", "unordered_map",
    "unordered_set", "utility", "valarray", "variant", "vector", "version",
    "cassert", "cctype", "cerrno", "cfenv", "cfloat", "cinttypes", "climits", "clocale", "cmath",
    "csetjmp", "cstdarg", "cstddef", "cstdint", "cstdio", "cstdlib", "cstring", "ctime", "cuchar",
    "cwchar", "cwctype",
    "assert.h", "ctype.h", "errno.h", "fenv.h", "float.h", "inttypes.h", "iso646.h", "limits.h",
    "locale.h", "math.h", "setjmp.h", "stdalign.h", "stdarg.h", "stdbool.h", "stddef.h",
    "stdint.h", "stdio.h", "stdlib.h", "string.h", "time.h", "uchar.h", "wchar.h", "wctype.h"};

// The compiler's vector arithmetic (used behind __SSE2__ with a plain path beside it). Processor
// identification and counters (<cpuid.h>, <x86intrin.h>) are the platform's.
const std::set<std::string> kVectorHeaders = {"mmintrin.h", "xmmintrin.h", "emmintrin.h",
                                              "pmmintrin.h", "tmmintrin.h", "smmintrin.h",
                                              "nmmintrin.h", "immintrin.h", "arm_neon.h"};

bool IsLibraryOrOsHeader(const Include& include) {
  if (include.delimiter == 0) return true;  // FreeType's FT_* and the like
  if (!include.resolved.empty()) return false;
  return kStandardHeaders.count(include.name) == 0 && kVectorHeaders.count(include.name) == 0;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool IsSourceFile(const fs::path& path) {
  static const std::set<std::string> kExtensions = {".cpp", ".cc", ".h", ".hpp", ".inl", ".inc"};
  return kExtensions.count(path.extension().string()) != 0;
}

// The project file an include names, searched as the compiler does: beside the including file
// (quoted form only), then in the engine's include directories. A name that is not there yet
// but starts with an engine folder (an area of engine/src, or ViZav/) still counts as that
// folder's, so a moved header is judged by where it was asked for.
std::string Resolve(const fs::path& includer, char delimiter, const std::string& name) {
  if (name.empty()) return {};
  std::vector<fs::path> candidates;
  if (delimiter == '"') candidates.push_back(includer.parent_path() / name);
  candidates.push_back(kRoot / "engine/include" / name);
  candidates.push_back(kRoot / "engine/src" / name);
  for (const fs::path& candidate : candidates) {
    if (fs::is_regular_file(candidate)) {
      return candidate.lexically_normal().lexically_relative(kRoot).generic_string();
    }
  }
  const std::string first = fs::path(name).begin()->string();
  if (first == "ViZav") return "engine/include/" + name;
  if (name.find('/') != std::string::npos && fs::is_directory(kRoot / "engine/src" / first)) {
    return "engine/src/" + name;
  }
  if (first == "runtime") return "engine/src/" + name;  // an area that may not exist yet
  return {};
}

// Reads one line as an #include directive into `out` (delimiter, name, text). False for other
// lines.
bool ParseDirective(const std::string& line, Include* out) {
  static const std::regex kDirective(
      R"re(^\s*#\s*include\s*(?:<([^>]*)>|"([^"]*)"|([A-Za-z_][A-Za-z0-9_]*)))re");
  std::smatch match;
  if (!std::regex_search(line, match, kDirective)) return false;
  const int group = match[1].matched ? 1 : match[2].matched ? 2 : 3;
  out->delimiter = group == 1 ? '<' : group == 2 ? '"' : 0;
  out->name = match.str(group);
  out->text = match.str(0);
  return true;
}

std::vector<Include> ReadIncludes(const fs::path& path) {
  std::vector<Include> includes;
  std::ifstream in(path);
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    Include include{};
    if (!ParseDirective(text, &include)) continue;
    include.file = path.lexically_relative(kRoot).generic_string();
    include.line = line;
    if (include.delimiter != 0) include.resolved = Resolve(path, include.delimiter, include.name);
    includes.push_back(include);
  }
  return includes;
}

// Every include of the source files under `folder` (relative to the root), in path order.
std::vector<Include> ScanTree(const std::string& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(kRoot / folder)) {
    if (entry.is_regular_file() && IsSourceFile(entry.path())) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<Include> includes;
  for (const fs::path& file : files) {
    std::vector<Include> found = ReadIncludes(file);
    includes.insert(includes.end(), found.begin(), found.end());
  }
  return includes;
}

const std::vector<Include>& EngineIncludes() {
  static const std::vector<Include> includes = ScanTree("engine/src");
  return includes;
}

const std::vector<Include>& GameIncludes() {
  static const std::vector<Include> includes = ScanTree("game");
  return includes;
}

// The area of a path under engine/src ("core", "platform", ...), empty elsewhere.
std::string AreaOf(const std::string& path) {
  if (!StartsWith(path, "engine/src/")) return {};
  const std::string rest = path.substr(std::string("engine/src/").size());
  const std::size_t slash = rest.find('/');
  return slash == std::string::npos ? std::string() : rest.substr(0, slash);
}

// Platform headers that include a library or OS header themselves (gl_functions.h brings in
// the GL declarations), with the first such include: not seams, for platform code only.
std::map<std::string, std::string> PlatformHeadersWithLibraries() {
  std::map<std::string, std::string> headers;
  for (const Include& include : EngineIncludes()) {
    if (AreaOf(include.file) == "platform" && fs::path(include.file).extension() == ".h" &&
        IsLibraryOrOsHeader(include) && headers.count(include.file) == 0) {
      headers[include.file] = include.text;
    }
  }
  return headers;
}

class Report {
 public:
  void Add(const std::string& file, int line, const std::string& text,
           const std::string& reason) {
    text_ += "  " + file + ":" + std::to_string(line) + ": " + text + "  (" + reason + ")\n";
    ++count_;
  }
  void Add(const Include& include, const std::string& reason) {
    Add(include.file, include.line, include.text, reason);
  }
  bool Empty() const { return count_ == 0; }
  std::string Text() const { return std::to_string(count_) + " offending lines:\n" + text_; }

 private:
  std::string text_;
  int count_ = 0;
};

// (a) Outside engine/src/platform/, no library or OS header, directly or through a platform
// header that includes one.
Report CheckLibraryIncludes(const std::vector<Include>& includes) {
  const std::map<std::string, std::string> notSeams = PlatformHeadersWithLibraries();
  Report report;
  for (const Include& include : includes) {
    if (AreaOf(include.file) == "platform") continue;
    if (IsLibraryOrOsHeader(include)) {
      report.Add(include, "a library or OS header; only engine/src/platform/ may include one");
    } else if (auto found = notSeams.find(include.resolved); found != notSeams.end()) {
      report.Add(include, "not a seam header: it includes " + found->second);
    }
  }
  return report;
}

// (b) core/ includes only core/, platform seam headers, the public API and the standard library.
Report CheckCoreIncludes(const std::vector<Include>& includes) {
  const std::map<std::string, std::string> notSeams = PlatformHeadersWithLibraries();
  Report report;
  for (const Include& include : includes) {
    if (AreaOf(include.file) != "core") continue;
    if (include.resolved.empty()) {
      if (include.delimiter == 0 || kStandardHeaders.count(include.name) == 0) {
        report.Add(include, "not the standard library");
      }
      continue;
    }
    const std::string area = AreaOf(include.resolved);
    if (area == "core" || StartsWith(include.resolved, "engine/include/ViZav/")) continue;
    if (area == "platform" && notSeams.count(include.resolved) == 0) continue;
    report.Add(include, area.empty()           ? "outside the engine"
                        : area == "platform" ? "a platform header that is not a seam"
                                             : "a header of " + area + "/");
  }
  return report;
}

// (c) runtime/ sits on top: no other area includes its headers.
Report CheckRuntimeIncludes(const std::vector<Include>& includes) {
  Report report;
  for (const Include& include : includes) {
    const std::string area = AreaOf(include.file);
    if (!area.empty() && area != "runtime" && AreaOf(include.resolved) == "runtime") {
      report.Add(include, "a runtime/ header in " + area + "/");
    }
  }
  return report;
}

// (d) The game uses the engine through its public API (engine/include/ViZav/) only.
Report CheckGameIncludes(const std::vector<Include>& includes) {
  Report report;
  for (const Include& include : includes) {
    if (StartsWith(include.file, "game/") && StartsWith(include.resolved, "engine/src/")) {
      report.Add(include, "an engine internal header; the game uses the public API in ViZav/");
    }
  }
  return report;
}

// One directive as if it were written in `file` (relative to the root).
Include IncludeIn(const std::string& file, const std::string& directive) {
  Include include{};
  include.file = file;
  include.line = 1;
  if (ParseDirective(directive, &include) && include.delimiter != 0) {
    include.resolved = Resolve(kRoot / file, include.delimiter, include.name);
  }
  return include;
}

// Each rule on single directives, so that a rule that stopped seeing anything cannot pass
// unnoticed: the headers named as library or OS headers, the standard library and the vector
// intrinsics that are not, and one line on each side of rules (b) to (d).
TEST(IncludeRules, EachRuleFlagsWhatItForbids) {
  enum Rule { kLibrary, kCore, kRuntime, kGame };
  struct Case {
    Rule rule;
    const char* file;
    const char* directive;
    bool offends;
  };
  const char* const core = "engine/src/core/log.cpp";
  const char* const graphics = "engine/src/graphics/draw_ops.cpp";
  const char* const game = "game/program.cpp";
  const Case cases[] = {
      {kLibrary, core, "#include <SDL.h>", true},
      {kLibrary, graphics, "#include <SDL2/SDL_video.h>", true},
      {kLibrary, core, "#include \"SDL.h\"", true},
      {kLibrary, core, "#include <GL/glcorearb.h>", true},
      {kLibrary, core, "#include <ft2build.h>", true},
      {kLibrary, core, "#include FT_FREETYPE_H", true},
      {kLibrary, core, "#include <freetype/freetype.h>", true},
      {kLibrary, core, "#include <fontconfig/fontconfig.h>", true},
      {kLibrary, core, "#include <png.h>", true},
      {kLibrary, core, "#include <jpeglib.h>", true},
      {kLibrary, core, "#include <tiffio.h>", true},
      {kLibrary, core, "#include <zlib.h>", true},
      {kLibrary, core, "#include <mpg123.h>", true},
      {kLibrary, core, "#include <vorbis/vorbisfile.h>", true},
      {kLibrary, core, "#include <opus/opusfile.h>", true},
      {kLibrary, core, "#include <opusfile.h>", true},
      {kLibrary, core, "#include <ogg/ogg.h>", true},
      {kLibrary, core, "#include <unistd.h>", true},
      {kLibrary, core, "#include <pthread.h>", true},
      {kLibrary, core, "#include <sys/stat.h>", true},
      {kLibrary, core, "#include <fcntl.h>", true},
      {kLibrary, core, "#include <dirent.h>", true},
      {kLibrary, core, "#include <dlfcn.h>", true},
      {kLibrary, core, "#include <sched.h>", true},
      {kLibrary, core, "#include <signal.h>", true},
      {kLibrary, core, "#include <csignal>", true},
      {kLibrary, core, "#include <poll.h>", true},
      {kLibrary, core, "#include <x86intrin.h>", true},
      {kLibrary, core, "#include <cpuid.h>", true},
      {kLibrary, game, "  #  include <link.h>", true},
      {kLibrary, graphics, "#include \"platform/gl_functions.h\"", true},
      {kLibrary, "engine/src/platform/window_sdl.cpp", "#include <SDL.h>", false},
      {kLibrary, core, "#include <cstring>", false},
      {kLibrary, core, "#include <atomic>", false},
      {kLibrary, core, "#include <time.h>", false},
      {kLibrary, graphics, "#include <emmintrin.h>", false},
      {kLibrary, core, "#include \"ViZav/Image.h\"", false},
      {kLibrary, core, "#include \"platform/platform.h\"", false},
      {kCore, core, "#include \"graphics/graphics_internal.h\"", true},
      {kCore, core, "#include \"runtime/runtime.h\"", true},
      {kCore, core, "#include \"platform/gl_functions.h\"", true},
      {kCore, core, "#include <emmintrin.h>", true},
      {kCore, core, "#include \"core/tlsf_heap.h\"", false},
      {kCore, core, "#include \"log_internal.h\"", false},
      {kCore, core, "#include \"platform/platform.h\"", false},
      {kCore, core, "#include \"ViZav/Log.h\"", false},
      {kCore, core, "#include <cstdint>", false},
      {kCore, graphics, "#include \"graphics/graphics_internal.h\"", false},
      {kRuntime, graphics, "#include \"runtime/runtime.h\"", true},
      {kRuntime, "engine/src/platform/window_sdl.cpp", "#include \"runtime/main_window.h\"", true},
      {kRuntime, "engine/src/runtime/lifecycle.cpp", "#include \"runtime/runtime.h\"", false},
      {kRuntime, graphics, "#include \"core/halt.h\"", false},
      {kGame, game, "#include \"core/handle_manager.h\"", true},
      {kGame, game, "#include \"platform/window.h\"", true},
      {kGame, game, "#include \"runtime/runtime.h\"", true},
      {kGame, game, "#include \"ViZav/Engine.h\"", false},
      {kGame, game, "#include \"program.h\"", false},
  };
  for (const Case& c : cases) {
    const std::vector<Include> includes = {IncludeIn(c.file, c.directive)};
    ASSERT_FALSE(includes[0].text.empty()) << c.directive << " is not read as a directive";
    const Report report = c.rule == kLibrary ? CheckLibraryIncludes(includes)
                          : c.rule == kCore  ? CheckCoreIncludes(includes)
                          : c.rule == kRuntime ? CheckRuntimeIncludes(includes)
                                               : CheckGameIncludes(includes);
    EXPECT_EQ(!report.Empty(), c.offends) << c.file << ": " << c.directive;
  }
}

// (a) in the engine. The platform's own library includes are seen, so the scan is not empty.
TEST(IncludeRules, OnlyPlatformIncludesLibraryOrOsHeadersInEngine) {
  const std::vector<Include>& includes = EngineIncludes();
  ASSERT_TRUE(std::any_of(includes.begin(), includes.end(), [](const Include& include) {
    return AreaOf(include.file) == "platform" && include.name == "SDL.h";
  })) << "the scan of " << (kRoot / "engine/src") << " did not see the platform's <SDL.h>";
  const Report report = CheckLibraryIncludes(includes);
  EXPECT_TRUE(report.Empty()) << report.Text();
}

// (a) in the game.
TEST(IncludeRules, GameIncludesNoLibraryOrOsHeader) {
  const std::vector<Include>& includes = GameIncludes();
  ASSERT_FALSE(includes.empty()) << "no includes found under " << (kRoot / "game");
  const Report report = CheckLibraryIncludes(includes);
  EXPECT_TRUE(report.Empty()) << report.Text();
}

TEST(IncludeRules, CoreIncludesOnlyCorePlatformSeamsPublicApiAndStandardLibrary) {
  const Report report = CheckCoreIncludes(EngineIncludes());
  EXPECT_TRUE(report.Empty()) << report.Text();
}

TEST(IncludeRules, NoOtherAreaIncludesRuntime) {
  const Report report = CheckRuntimeIncludes(EngineIncludes());
  EXPECT_TRUE(report.Empty()) << report.Text();
}

TEST(IncludeRules, GameIncludesNoEngineInternalHeader) {
  const Report report = CheckGameIncludes(GameIncludes());
  EXPECT_TRUE(report.Empty()) << report.Text();
}

// The platform seams (functions and types named Platform*) are declared in the platform's own
// headers, so that a portable header never holds what the platform implements. Declarations
// stand at the start of a line in this code; calls in inline functions are indented.
TEST(PlatformSeams, DeclaredOnlyInPlatformHeaders) {
  static const std::regex kDeclaration(
      R"re(^(?:(?:struct|enum|class)\s+Platform[A-Z]\w*|using\s+Platform[A-Z]\w*\s*=|)re"
      R"re([A-Za-z_][\w:<>,*& ]*[ *&]Platform[A-Z]\w*\s*\())re");
  Report report;
  int inPlatform = 0;
  for (const char* folder : {"engine/src", "engine/include", "game"}) {
    for (const auto& entry : fs::recursive_directory_iterator(kRoot / folder)) {
      const fs::path& path = entry.path();
      if (!entry.is_regular_file() || (path.extension() != ".h" && path.extension() != ".hpp")) {
        continue;
      }
      const std::string file = path.lexically_relative(kRoot).generic_string();
      std::ifstream in(path);
      std::string text;
      int line = 0;
      while (std::getline(in, text)) {
        ++line;
        if (!std::regex_search(text, kDeclaration)) continue;
        if (AreaOf(file) == "platform") {
          ++inPlatform;
        } else {
          report.Add(file, line, text, "a platform seam; declare it in engine/src/platform/");
        }
      }
    }
  }
  ASSERT_GT(inPlatform, 0) << "no Platform* declaration seen in engine/src/platform/";
  EXPECT_TRUE(report.Empty()) << report.Text();
}

}  // namespace
