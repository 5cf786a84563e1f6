// End-to-end harness: an Xvfb per test, the program's process started from a copied run folder
// (or from a given path and working directory, with extra environment), XTest keys, screenshots
// with XGetImage, the cursor image through XFixes, message boxes found as second top-level
// windows, and reaping with deadlines. Depends on Xlib, XTest, XFixes (its library loaded with
// dlopen when present, so that the tests do not need it), libpng, POSIX (fork, exec, waitpid,
// poll, dlopen), Linux's prctl and GoogleTest (the current test's name for kept screenshots).
#include "e2e_harness.h"

// GoogleTest comes before Xlib, whose macros (None, Bool) clash with its names.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// The test process's environment, which ChildEnvironment copies and filters for the started
// program.
extern char** environ;

namespace kumipaz_e2e {
namespace {

namespace fs = std::filesystem;

// X errors (a window that went away between listing and reading it) are expected while a
// program starts and ends; they are ignored, never fatal to the test process.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

void SleepFor(Milliseconds duration) { std::this_thread::sleep_for(duration); }

// A file that cannot be opened yields an empty string.
std::string ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Environment entries for the program: the test's own, with the given names replaced.
std::vector<std::string> ChildEnvironment(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  // Each entry's name is the text before its first '='. An entry whose name is among the overrides
  // is dropped and every override is appended at the end: DISPLAY=:0 in the test's environment
  // with {DISPLAY, ":5"} leaves only DISPLAY=:5.
  std::vector<std::string> result;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [key, value] : overrides) replaced = replaced || key == name;
    if (!replaced) result.push_back(text);
  }
  for (const auto& [key, value] : overrides) result.push_back(key + "=" + value);
  return result;
}

// The pointers point into the strings' own buffers, so texts must outlive them and keep their
// sizes; the final null ends the list as execve requires.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reaps `pid` if it has ended; the status when it has.
std::optional<ExitStatus> TryReap(pid_t pid) {
  int status = 0;
  // WNOHANG returns at once; any result but pid (0 while it runs, -1 on error) is taken as not
  // ended.
  const pid_t done = waitpid(pid, &status, WNOHANG);
  if (done != pid) return std::nullopt;
  ExitStatus result;
  if (WIFEXITED(status)) {
    result.exited = true;
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // After a signal, exited stays false and code holds the signal number, which Describe shows as
    // "signal N".
    result.code = WTERMSIG(status);
  }
  return result;
}

// In a child just forked from `parent`: killed when the test process ends, however it ends (a
// test runner's time-out kills it), so that no game or X server runs on into later tests.
void DieWithParent(pid_t parent) {
  // Exits with 125 when the parent has already gone, so the child never outlives it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(125);  // the parent ended before the line above
}

void KillAndReap(pid_t pid) {
  // Kills the child's whole process group (it made itself leader with setpgid), then the child
  // itself in case the group was not set yet; the blocking waitpid reaps it so no zombie is left.
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

// With KUMIPAZ_E2E_TRACE naming a folder, every capture of a scene wait is kept there, numbered,
// to follow a failing run frame by frame.
void Trace(const Screenshot& shot, const std::string& name) {
  // The static counter and start time are shared by every trace in the process, so the names sort
  // in capture order: the fifth capture, 1234 ms in, of scene "title" is
  // "00004-0001234-title.png".
  static int sequence = 0;
  static const auto start = Clock::now();
  const char* folder = std::getenv("KUMIPAZ_E2E_TRACE");
  if (folder == nullptr || *folder == '\0') return;
  char prefix[64];
  const long long ms = std::chrono::duration_cast<Milliseconds>(Clock::now() - start).count();
  std::snprintf(prefix, sizeof prefix, "%05d-%07lld-", sequence++, ms);
  shot.SavePng(fs::path(folder) / (prefix + name + ".png"));
}

std::string CurrentTestName() {
  // Outside a running test there is no test info.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info == nullptr) return "no-test";
  return std::string(info->test_suite_name()) + "." + info->name();
}

}  // namespace

// The paths and key come from macros set at build time; an empty program path makes
// GameTest::SetUp skip.
fs::path ProgramPath() { return fs::path(KUMIPAZ_E2E_PROGRAM); }
fs::path BuiltGameDir() { return fs::path(KUMIPAZ_E2E_GAME_DIR); }
std::string ArchiveKey() { return KUMIPAZ_E2E_ARCHIVE_KEY; }

std::string Describe(const Rgb& c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// Each channel separately, bounds included: with tolerance 2, (10, 10, 10) is near (12, 8, 10) but
// not (13, 10, 10).
bool Near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

std::string Describe(const ExitStatus& status) {
  return status.exited ? "exit status " + std::to_string(status.code)
                       : "signal " + std::to_string(status.code);
}

// --- Screenshot ----------------------------------------------------------------------------

Rgb Screenshot::At(int x, int y) const {
  // Pixels are stored row by row as 0xRRGGBB; a point outside the picture gives a default-made
  // Rgb.
  if (x < 0 || y < 0 || x >= width || y >= height) return {};
  const std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
  return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
          static_cast<int>(p & 0xFF)};
}

// Averages with integer division over the pixels Count visits; the visitor only sums, and a region
// with no pixels gives a default Rgb instead of dividing by zero.
Rgb Screenshot::Mean(int x0, int y0, int x1, int y1) const {
  long long r = 0, g = 0, b = 0, n = 0;
  Count(x0, y0, x1, y1, [&](const Rgb& c) {
    r += c.r;
    g += c.g;
    b += c.b;
    ++n;
    return false;
  });
  if (n == 0) return {};
  return {static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n)};
}

int Screenshot::CountNear(int x0, int y0, int x1, int y1, const Rgb& colour, int tolerance) const {
  return Count(x0, y0, x1, y1, [&](const Rgb& c) { return Near(c, colour, tolerance); });
}

int Screenshot::CountDifferent(const Screenshot& other, int x0, int y0, int x1, int y1,
                               int tolerance) const {
  // Pictures of different sizes differ everywhere in the region: a full check of a 1280 x 720
  // capture against an empty one gives 921600.
  if (other.width != width || other.height != height) return (x1 - x0) * (y1 - y0);
  int count = 0;
  // The region is clamped to the picture; x1 and y1 are exclusive.
  for (int y = std::max(y0, 0); y < std::min(y1, height); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) {
      count += Near(At(x, y), other.At(x, y), tolerance) ? 0 : 1;
    }
  }
  return count;
}

// Writes 8-bit RGB rows. libpng reports an error by a longjmp back to the setjmp, where ok stays
// false; the struct is destroyed and the file closed after the if either way.
bool Screenshot::SavePng(const fs::path& file) const {
  if (empty()) return false;
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, out);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const Rgb c = At(x, y);
        row[x * 3] = static_cast<png_byte>(c.r);
        row[x * 3 + 1] = static_cast<png_byte>(c.g);
        row[x * 3 + 2] = static_cast<png_byte>(c.b);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(out);
  return ok;
}

// Saved in the temporary folder as "<suite>.<test>-<name>.png", with '/' made '_' so that no
// subfolder is needed; a second shot of the same name in one test replaces the first. The path, or
// "(no screenshot)", goes into failure messages.
std::string KeepForReport(const Screenshot& shot, const std::string& name) {
  std::error_code ignored;
  const fs::path folder = fs::temp_directory_path() / "kumipaz-e2e-shots";
  fs::create_directories(folder, ignored);
  std::string base = CurrentTestName() + "-" + name;
  std::replace(base.begin(), base.end(), '/', '_');
  const fs::path file = folder / (base + ".png");
  if (!shot.SavePng(file)) return "(no screenshot)";
  return file.string();
}

// --- XServer -------------------------------------------------------------------------------

XServer::~XServer() {
  // Closes the connection first, then asks Xvfb to end with SIGTERM and reaps it for up to 3 s;
  // kill with signal 0 only tests whether the process still exists, and then it is killed
  // outright.
  if (display_ != nullptr) XCloseDisplay(display_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + Milliseconds(3000);
    while (!TryReap(pid_) && Clock::now() < deadline) SleepFor(Milliseconds(10));
    if (kill(pid_, 0) == 0) KillAndReap(pid_);
  }
}

// Takes effect only in a later Start, which builds Xvfb's -screen argument from it.
void XServer::SetScreenSize(int width, int height) {
  screenWidth_ = width;
  screenHeight_ = height;
}

// With -displayfd, Xvfb writes its display number and a newline to descriptor 3, which the parent
// reads for up to 20 s. O_CLOEXEC keeps both pipe ends out of other started programs.
bool XServer::Start(std::string* error) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = "pipe failed";
    return false;
  }
  // Made before the fork: the child only execs.
  const std::string screen =
      std::to_string(screenWidth_) + "x" + std::to_string(screenHeight_) + "x24";
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) {
    *error = "fork failed";
    return false;
  }
  if (pid_ == 0) {
    DieWithParent(parent);
    // Its own process group, so a group kill reaches Xvfb and never the test process.
    setpgid(0, 0);
    dup2(fds[1], 3);  // dup2 leaves the copy open across exec
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // Leaves only the standard streams and descriptor 3 open in Xvfb.
    closefrom(4);
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    // 127 tells that exec failed, for example when Xvfb is not installed.
    _exit(127);
  }
  // With the parent's write end closed, a read returns 0 and ends the loop if Xvfb exits without
  // writing.
  close(fds[1]);
  std::string number;
  const auto deadline = Clock::now() + Milliseconds(20000);
  while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    // The 100 ms poll lets the deadline be checked even while nothing arrives.
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[32];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    *error = "Xvfb did not report a display number within 20 s (is Xvfb installed?)";
    return false;
  }
  // "5\n" gives ":5".
  displayName_ = ":" + number.substr(0, number.find('\n'));
  // Installed before connecting, so errors about windows that vanished never end the test process.
  XSetErrorHandler(IgnoreXError);
  display_ = XOpenDisplay(displayName_.c_str());
  if (display_ == nullptr) {
    *error = "cannot connect to " + displayName_;
    return false;
  }
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor)) {
    *error = "the X server " + displayName_ + " has no XTest extension";
    return false;
  }
  return true;
}

std::vector<XWindow> XServer::ViewableTopLevels() const {
  std::vector<XWindow> result;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  XSync(display_, False);
  // XSync first makes the server finish earlier requests; only direct children of the root, the
  // top-level windows, are listed.
  if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) {
    return result;
  }
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, children[i], &attributes) != 0 &&
        attributes.map_state == IsViewable && attributes.c_class == InputOutput) {
      result.push_back(children[i]);
    }
  }
  if (children != nullptr) XFree(children);
  return result;
}

// Prefers the UTF-8 _NET_WM_NAME (up to 1024 32-bit units) and falls back to WM_NAME through
// XFetchName; empty when neither is set.
std::string XServer::WindowName(XWindow window) const {
  const Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(display_, window, netName, 0, 1024, False, utf8, &type, &format, &items,
                         &after, &data) == Success &&
      data != nullptr && type == utf8 && format == 8) {
    name.assign(reinterpret_cast<const char*>(data), items);
  }
  if (data != nullptr) XFree(data);
  if (!name.empty()) return name;
  char* plain = nullptr;
  if (XFetchName(display_, window, &plain) != 0 && plain != nullptr) {
    name = plain;
    XFree(plain);
  }
  return name;
}

Screenshot XServer::WindowIcon(XWindow window) const {
  Screenshot icon;
  const Atom netIcon = XInternAtom(display_, "_NET_WM_ICON", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  XSync(display_, False);
  // Reads at most 65536 items; the first icon is used only when each side is between 1 and 1024
  // and the items read hold all its pixels.
  if (XGetWindowProperty(display_, window, netIcon, 0, 1 << 16, False, XA_CARDINAL, &type, &format,
                         &items, &after, &data) == Success &&
      data != nullptr && format == 32 && items >= 2) {
    // Xlib hands 32-bit items over as longs: width, height, then the pixels.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    const unsigned long width = values[0], height = values[1];
    if (width > 0 && height > 0 && width <= 1024 && height <= 1024 &&
        items - 2 >= width * height) {
      icon.width = static_cast<int>(width);
      icon.height = static_cast<int>(height);
      for (unsigned long i = 0; i < width * height; ++i) {
        // Each value is kept as ARGB; At reads only its colour bytes.
        icon.pixels.push_back(static_cast<std::uint32_t>(values[2 + i]));
      }
    }
  }
  if (data != nullptr) XFree(data);
  return icon;
}

bool XServer::WindowSize(XWindow window, int* width, int* height) const {
  XWindowAttributes attributes{};
  XSync(display_, False);
  if (XGetWindowAttributes(display_, window, &attributes) == 0) return false;
  *width = attributes.width;
  *height = attributes.height;
  return true;
}

void XServer::Focus(XWindow window) const {
  XRaiseWindow(display_, window);
  // Raised first so it is on top; input goes to it until focus moves.
  XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
  XSync(display_, False);
}

XWindow XServer::FocusedWindow() const {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  return focus;
}

void XServer::SendKey(unsigned long keysym, bool down) const {
  // A keysym with no keycode on the server is dropped without a sound; XSync makes the event reach
  // the server before the caller sleeps.
  const KeyCode code = XKeysymToKeycode(display_, keysym);
  if (code == 0) return;
  XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
  XSync(display_, False);
}

Screenshot XServer::Capture(XWindow window) const {
  Screenshot shot;
  int width = 0, height = 0;
  // An empty Screenshot when the size cannot be read or the image cannot be fetched.
  if (!WindowSize(window, &width, &height) || width <= 0 || height <= 0) return shot;
  XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return shot;
  shot.width = width;
  shot.height = height;
  shot.pixels.resize(static_cast<std::size_t>(width) * height);
  // The fast path copies rows directly when pixels are 32-bit little-endian 0xRRGGBB;
  // bytes_per_line can exceed width × 4, so each row starts at its own offset, and the top byte is
  // cleared. Any other layout goes pixel by pixel through XGetPixel.
  const bool plain = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 &&
                     image->green_mask == 0xFF00 && image->blue_mask == 0xFF &&
                     image->byte_order == LSBFirst;
  for (int y = 0; y < height; ++y) {
    std::uint32_t* row = shot.pixels.data() + static_cast<std::size_t>(y) * width;
    if (plain) {
      std::memcpy(row, image->data + static_cast<std::size_t>(y) * image->bytes_per_line,
                  static_cast<std::size_t>(width) * 4);
      for (int x = 0; x < width; ++x) row[x] &= 0xFFFFFF;
    } else {
      for (int x = 0; x < width; ++x) {
        row[x] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
      }
    }
  }
  XDestroyImage(image);
  return shot;
}

XWindow XServer::Root() const { return DefaultRootWindow(display_); }

std::optional<bool> XServer::CursorVisible() const {
  // Looked up once; the library stays loaded for the rest of the process.
  static void* const library = dlopen("libXfixes.so.3", RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) return std::nullopt;
  const auto queryExtension =
      reinterpret_cast<decltype(&XFixesQueryExtension)>(dlsym(library, "XFixesQueryExtension"));
  const auto queryVersion =
      reinterpret_cast<decltype(&XFixesQueryVersion)>(dlsym(library, "XFixesQueryVersion"));
  const auto cursorImage =
      reinterpret_cast<decltype(&XFixesGetCursorImage)>(dlsym(library, "XFixesGetCursorImage"));
  if (queryExtension == nullptr || queryVersion == nullptr || cursorImage == nullptr) {
    return std::nullopt;
  }
  // major and minor go in as the version asked for and come back as the server's; nothing when the
  // library, a symbol or the extension is missing.
  int eventBase = 0, errorBase = 0, major = 4, minor = 0;
  if (!queryExtension(display_, &eventBase, &errorBase) ||
      !queryVersion(display_, &major, &minor) || major < 1) {
    return std::nullopt;
  }
  XSync(display_, False);
  XFixesCursorImage* image = cursorImage(display_);
  if (image == nullptr) return std::nullopt;
  bool visible = false;
  const std::size_t count = static_cast<std::size_t>(image->width) * image->height;
  // The pixels are ARGB in longs; any alpha means something shows.
  for (std::size_t i = 0; i < count && !visible; ++i) {
    // The alpha is the top byte of each long.
    visible = (image->pixels[i] >> 24 & 0xFF) != 0;
  }
  XFree(image);
  return visible;
}

// The same WM_DELETE_WINDOW message a window manager sends when the close button is clicked.
void XServer::SendClose(XWindow window) const {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  XSync(display_, False);
}

// --- Game ----------------------------------------------------------------------------------

Game::Game(XServer& server) : server_(server) {}

// Lets go of held keys so none stays down on the server, then kills the program if it still runs.
Game::~Game() {
  ReleaseAll();
  Kill();
}

// Each call makes a new temporary folder in place of the last. The program, Data.bin and the
// Animal folder are copied in order, each only if the one before succeeded, so the error tells of
// the first failure; adding owner permissions lets the copy run, and its failure is not reported.
bool Game::Prepare(std::string* error, const fs::path& subfolder) {
  temp_ = std::make_unique<kumipaz_test::ScopedTempDir>();
  folder_ = subfolder.empty() ? temp_->path() : temp_->path() / subfolder;
  const fs::path built = BuiltGameDir();
  std::error_code failure;
  fs::create_directories(folder_, failure);
  fs::copy_file(ProgramPath(), folder_ / "Kumipaz", failure);
  if (!failure) fs::copy_file(built / "Data.bin", folder_ / "Data.bin", failure);
  if (!failure)
    fs::copy(built / "Animal", folder_ / "Animal", fs::copy_options::recursive, failure);
  if (failure) {
    *error = "cannot copy the game folder " + built.string() + ": " + failure.message();
    return false;
  }
  fs::permissions(folder_ / "Kumipaz", fs::perms::owner_all, fs::perm_options::add, failure);
  return true;
}

// A fresh, empty folder with no game files copied into it.
bool Game::PrepareOutputFolder(std::string* error) {
  temp_ = std::make_unique<kumipaz_test::ScopedTempDir>();
  folder_ = temp_->path();
  if (!fs::is_directory(folder_)) {
    *error = "cannot make a temporary folder";
    return false;
  }
  return true;
}

bool Game::Start(std::string* error,
                 const std::vector<std::pair<std::string, std::string>>& environment) {
  return StartProgram(folder_ / "Kumipaz", folder_, environment, error);
}

bool Game::StartProgram(const fs::path& programPath, const fs::path& workingDirectory,
                        const std::vector<std::pair<std::string, std::string>>& extra,
                        std::string* error) {
  // The caller's LSan options are kept; a suppressions file is added only when they name none:
  // "detect_leaks=1" becomes
  // "detect_leaks=1:suppressions=<folder>/lsan-suppressions.txt:print_suppressions=0".
  std::string lsan = std::getenv("LSAN_OPTIONS") != nullptr ? std::getenv("LSAN_OPTIONS") : "";
  if (lsan.find("suppressions=") == std::string::npos) {
    // SDL's video start opens a D-Bus connection whose library keeps buffers to the end.
    const fs::path suppressions = folder_ / "lsan-suppressions.txt";
    WriteFile(suppressions, "leak:libdbus-1.so\n");
    lsan = (lsan.empty() ? "" : lsan + ":") + "suppressions=" + suppressions.string() +
           ":print_suppressions=0";
  }
  // The runtime folder is the game folder (or the output folder): the engine's double-start lock
  // lives there, so games of different tests never see each other. Sound goes to SDL's silent
  // driver. The caller's entries come last and win.
  std::vector<std::pair<std::string, std::string>> overrides = {
      {"DISPLAY", server_.DisplayName()},
      {"XDG_RUNTIME_DIR", folder_.string()},
      {"SDL_VIDEODRIVER", "x11"},
      {"SDL_AUDIODRIVER", "dummy"},
      {"LSAN_OPTIONS", lsan}};
  // Each extra entry first removes any entry of the same name, so each name is passed once.
  for (const auto& entry : extra) {
    std::erase_if(overrides, [&](const auto& other) { return other.first == entry.first; });
    overrides.push_back(entry);
  }
  // Everything the child needs is built before the fork, so the child only sets up descriptors and
  // execs; envp points into environment, which lives past the execve.
  std::vector<std::string> environment = ChildEnvironment(overrides);
  std::vector<char*> envp = Pointers(environment);
  const std::string program = programPath.string();
  const std::string errPath = (folder_ / "stderr.txt").string();
  const std::string outPath = (folder_ / "stdout.txt").string();
  const std::string dir = workingDirectory.string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) {
    *error = "fork failed";
    return false;
  }
  if (pid_ == 0) {
    DieWithParent(parent);
    setpgid(0, 0);
    // 126 tells that setting up failed, 127 that exec failed.
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    closefrom(3);
    execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
  // Set in the parent as well, so the group exists whichever process runs first; status_ and
  // window_ start afresh for the new process.
  setpgid(pid_, pid_);
  status_.reset();
  window_ = 0;
  return true;
}

// Once reaped, the status is kept and Running stays false without calling waitpid again.
bool Game::Running() {
  if (pid_ <= 0 || status_) return false;
  status_ = TryReap(pid_);
  return !status_;
}

// Polls the top-level windows until one named "Kumipaz" has a game size, or the program ends; the
// screen's size counts because a window covering the screen takes it.
bool Game::WaitForWindow(Milliseconds timeout, std::string* error, Milliseconds pollEvery) {
  // The game's window opens at 1280 x 720, at half that size or covering the screen, as the
  // player's settings say; its message boxes share its caption but none of these sizes.
  int screenWidth = 0, screenHeight = 0;
  server_.WindowSize(server_.Root(), &screenWidth, &screenHeight);
  const auto isGameSize = [&](int width, int height) {
    return (width == 1280 && height == 720) || (width == 640 && height == 360) ||
           (width == screenWidth && height == screenHeight);
  };
  WaitUntil(
      [&] {
        for (XWindow w : server_.ViewableTopLevels()) {
          int width = 0, height = 0;
          if (server_.WindowName(w) == "Kumipaz" && server_.WindowSize(w, &width, &height) &&
              isGameSize(width, height)) {
            window_ = w;
            return true;
          }
        }
        return !Running();
      },
      timeout, pollEvery);
  // The error tells a window that never came from a program that ended, with its status and
  // standard error.
  if (window_ == 0) {
    *error = Running() ? "no game-sized window named \"Kumipaz\" appeared within " +
                             std::to_string(timeout.count()) + " ms"
                       : "the program ended (" + Describe(*status_) +
                             ") before its window appeared; stderr: " + Stderr();
    return false;
  }
  server_.Focus(window_);
  return true;
}

Screenshot Game::WindowIcon() const {
  return window_ != 0 ? server_.WindowIcon(window_) : Screenshot{};
}

bool Game::WindowSize(int* width, int* height) const {
  return window_ != 0 && server_.WindowSize(window_, width, height);
}

void Game::KeyDown(unsigned long keysym) {
  // Focus is taken back first when it has moved, since XTest keys go to the focused window. Every
  // press is recorded, repeats included.
  if (window_ != 0 && server_.FocusedWindow() != window_) server_.Focus(window_);
  server_.SendKey(keysym, true);
  held_.push_back(keysym);
}

void Game::KeyUp(unsigned long keysym) {
  server_.SendKey(keysym, false);
  // Removes every recorded copy of the key, so ReleaseAll's loop always shrinks and ends.
  held_.erase(std::remove(held_.begin(), held_.end(), keysym), held_.end());
}

void Game::ReleaseAll() {
  while (!held_.empty()) KeyUp(held_.back());
}

void Game::Press(unsigned long keysym, Milliseconds hold, Milliseconds gap) {
  KeyDown(keysym);
  SleepFor(hold);
  KeyUp(keysym);
  SleepFor(gap);
}

Screenshot Game::Capture() const { return window_ != 0 ? server_.Capture(window_) : Screenshot{}; }

// Captures every 60 ms until check returns an empty string. An empty capture does not end the
// wait; the program's end or the deadline does, and the last capture goes to last either way.
bool Game::WaitForScene(const std::string& name,
                        const std::function<std::string(const Screenshot&)>& check,
                        Milliseconds timeout, std::string* report, Screenshot* last) {
  std::string mismatch = "no capture of the window";
  Screenshot shot;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    shot = Capture();
    Trace(shot, name);
    if (!shot.empty()) {
      mismatch = check(shot);
      if (mismatch.empty()) break;
    }
    // The report holds the last mismatch, the program's status and standard error when it ended,
    // and the path of the kept capture.
    if (!Running() || Clock::now() >= deadline) {
      *report =
          "scene \"" + name + "\" not seen within " + std::to_string(timeout.count()) +
          " ms: " + mismatch +
          (Running() ? ""
                     : "; the program ended: " + Describe(*status_) + ", stderr: " + Stderr()) +
          "; last capture: " + KeepForReport(shot, name);
      if (last != nullptr) *last = shot;
      return false;
    }
    SleepFor(Milliseconds(60));  // captures take processor time from the game
  }
  if (last != nullptr) *last = shot;
  return true;
}

// The first viewable top-level window other than the game's is taken as the box, its caption read
// then; before the game window is known, any window counts.
std::optional<MessageBox> Game::WaitForMessageBox(Milliseconds timeout, std::string* error) {
  std::optional<MessageBox> box;
  WaitUntil(
      [&] {
        for (XWindow w : server_.ViewableTopLevels()) {
          if (w != window_) {
            box = MessageBox{w, server_.WindowName(w)};
            return true;
          }
        }
        return !Running();
      },
      timeout);
  if (!box) {
    *error = Running() ? "no message box appeared within " + std::to_string(timeout.count()) +
                             " ms; stderr: " + Stderr()
                       : "the program ended (" + Describe(*status_) +
                             ") without showing a message box; stderr: " + Stderr();
  }
  return box;
}

// Each round holds Return for 60 ms and waits up to 1 s for the box to go, until timeout runs out.
bool Game::Dismiss(const MessageBox& box, Milliseconds timeout) {
  const auto gone = [&] {
    for (XWindow w : server_.ViewableTopLevels()) {
      if (w == box.window) return false;
    }
    return true;
  };
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    // The box may still be setting itself up: press again until it goes.
    server_.Focus(box.window);
    server_.SendKey(keys::kReturn, true);
    SleepFor(Milliseconds(60));
    server_.SendKey(keys::kReturn, false);
    if (WaitUntil(gone, Milliseconds(1000))) return true;
  }
  return false;
}

void Game::SendClose() {
  if (window_ != 0) server_.SendClose(window_);
}

// Polls every 5 ms; on time-out the program is killed and nothing returned, though status_ then
// records SIGKILL.
std::optional<ExitStatus> Game::WaitForExit(Milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  WaitUntil([&] { return !Running(); }, timeout, Milliseconds(5));
  if (!status_) {
    Kill();
    return std::nullopt;
  }
  return status_;
}

// A program already reaped is left alone; one killed here is recorded as ended by SIGKILL.
void Game::Kill() {
  if (pid_ > 0 && !status_) {
    KillAndReap(pid_);
    status_ = ExitStatus{false, SIGKILL};
  }
}

std::string Game::Stderr() const { return ReadWhole(folder_ / "stderr.txt"); }

bool Game::WaitForStderr(const std::string& text, Milliseconds timeout) {
  // Rereads the whole file at each poll.
  return WaitUntil([&] { return Stderr().find(text) != std::string::npos; }, timeout);
}

// --- Helpers -------------------------------------------------------------------------------

bool WaitUntil(const std::function<bool()>& done, Milliseconds timeout, Milliseconds every) {
  // done is checked before the deadline, so a zero timeout still checks once.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    SleepFor(every);
  }
}

// False when the file cannot be opened or written.
bool WriteFile(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string Utf16LeWithMark(const std::u16string& text) {
  // The byte-order mark FF FE, then each unit low byte first: u"A" gives FF FE 41 00.
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

bool WritePng(const fs::path& file, int width, int height) {
  Screenshot plain;
  plain.width = width;
  plain.height = height;
  // Every pixel gets the same colour.
  plain.pixels.assign(static_cast<std::size_t>(width) * height, 0x80C040);
  return plain.SavePng(file);
}

}  // namespace kumipaz_e2e
