// End-to-end harness: runs the real Kumipaz program from a copy of its folder (or from any path,
// in any working directory) under an X server of its own (Xvfb), sends it key events through
// XTest, takes screenshots of its window (or of the whole screen), reads the pointer's cursor
// image, answers its message boxes and reaps it. Every wait polls against a deadline and reports
// what it waited for. Depends on Xlib, XTest, libpng (screenshots kept for failure reports),
// POSIX process control and the test support's temporary folder.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.h"

// Xlib's display record, kept opaque here so that Xlib's macros (None, Status, Bool...) stay out
// of the tests.
struct _XDisplay;

namespace kumipaz_e2e {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;
using XWindow = unsigned long;

// The built program, or an empty path when the build has none yet.
std::filesystem::path ProgramPath();
// The built run folder that holds Data.bin, the staged Data folder and Animal/.
std::filesystem::path BuiltGameDir();
// The key string the build packs Data.bin with.
std::string ArchiveKey();

struct Rgb {
  int r = 0, g = 0, b = 0;
};
std::string Describe(const Rgb& c);
// Every channel within `tolerance` of the other's.
bool Near(const Rgb& a, const Rgb& b, int tolerance);

// One capture of the program's window, 0xRRGGBB per pixel.
struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  bool empty() const { return pixels.empty(); }
  Rgb At(int x, int y) const;
  // Mean colour of the rectangle [x0, x1) x [y0, y1), clipped to the picture.
  Rgb Mean(int x0, int y0, int x1, int y1) const;
  // Pixels of the rectangle whose colour is within `tolerance` of `colour`.
  int CountNear(int x0, int y0, int x1, int y1, const Rgb& colour, int tolerance) const;
  // Pixels of the rectangle (clipped to the picture) for which `test(Rgb)` holds.
  template <class Test>
  int Count(int x0, int y0, int x1, int y1, const Test& test) const {
    int count = 0;
    for (int y = y0 < 0 ? 0 : y0; y < (y1 < height ? y1 : height); ++y) {
      const std::uint32_t* row = pixels.data() + static_cast<std::size_t>(y) * width;
      for (int x = x0 < 0 ? 0 : x0; x < (x1 < width ? x1 : width); ++x) {
        const std::uint32_t p = row[x];
        count += test(Rgb{static_cast<int>(p >> 16) & 0xFF, static_cast<int>(p >> 8) & 0xFF,
                          static_cast<int>(p & 0xFF)})
                     ? 1
                     : 0;
      }
    }
    return count;
  }
  // Pixels of the rectangle that differ from `other` by more than `tolerance` in some channel.
  int CountDifferent(const Screenshot& other, int x0, int y0, int x1, int y1, int tolerance) const;
  bool SavePng(const std::filesystem::path& file) const;
};

// Keeps a screenshot under the system's temporary folder for a failure report; returns its path.
std::string KeepForReport(const Screenshot& shot, const std::string& name);

// An Xvfb of the test's own, with one client connection of the test.
class XServer {
 public:
  XServer() = default;
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // The size of the server's screen; takes effect at Start (1920 x 1080 unless set).
  void SetScreenSize(int width, int height);
  // Starts the server ("-displayfd"), waits for its display number and connects. On failure
  // returns false with the reason.
  bool Start(std::string* error);
  const std::string& DisplayName() const { return displayName_; }

  // Mapped children of the root window, bottom to top.
  std::vector<XWindow> ViewableTopLevels() const;
  // The window's caption: _NET_WM_NAME (UTF-8) or, failing that, WM_NAME.
  std::string WindowName(XWindow window) const;
  bool WindowSize(XWindow window, int* width, int* height) const;
  // The window's first _NET_WM_ICON picture as 0xAARRGGBB pixels, row after row; empty when the
  // window has none.
  Screenshot WindowIcon(XWindow window) const;
  // Gives the keyboard focus to the window (there is no window manager to do it) and raises it.
  void Focus(XWindow window) const;
  XWindow FocusedWindow() const;
  // Presses or releases the key of an X key symbol; the focused window receives it.
  void SendKey(unsigned long keysym, bool down) const;
  Screenshot Capture(XWindow window) const;
  // The root window: its size is the screen's, and its capture shows the whole screen.
  XWindow Root() const;
  // Whether the cursor the pointer shows now has any visible pixel, read through the XFixes
  // extension; nothing when the extension (or its library) is not there to read it.
  std::optional<bool> CursorVisible() const;
  // Sends WM_DELETE_WINDOW, as a window manager does for the close button.
  void SendClose(XWindow window) const;

 private:
  pid_t pid_ = -1;
  int screenWidth_ = 1920;
  int screenHeight_ = 1080;
  std::string displayName_;
  _XDisplay* display_ = nullptr;
};

// Key symbols the tests use (X key symbols, turned into key codes with XKeysymToKeycode).
namespace keys {
inline constexpr unsigned long kEscape = 0xff1b;
inline constexpr unsigned long kTab = 0xff09;
inline constexpr unsigned long kReturn = 0xff0d;
inline constexpr unsigned long kLeft = 0xff51;
inline constexpr unsigned long kUp = 0xff52;
inline constexpr unsigned long kRight = 0xff53;
inline constexpr unsigned long kDown = 0xff54;
inline constexpr unsigned long kA = 'a';
inline constexpr unsigned long kP = 'p';
inline constexpr unsigned long kQ = 'q';
inline constexpr unsigned long kS = 's';
inline constexpr unsigned long kX = 'x';
inline constexpr unsigned long kZ = 'z';
inline constexpr unsigned long kF11 = 0xffc8;
inline constexpr unsigned long kLeftAlt = 0xffe9;
inline constexpr unsigned long kRightAlt = 0xffea;
}  // namespace keys

// How an ended program ended.
struct ExitStatus {
  bool exited = false;  // ended by exit (not by a signal)
  int code = 0;         // exit status (255 for -1), or the signal number
};
std::string Describe(const ExitStatus& status);

// A message box of the program: a second top-level window.
struct MessageBox {
  XWindow window = 0;
  std::string caption;
};

// A copy of the game's run folder (program, Data.bin, Animal/) in a temporary folder, and the
// program started from it; or a program started from anywhere, its output kept in a temporary
// folder.
class Game {
 public:
  explicit Game(XServer& server);
  ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  // Copies the built folder into a fresh temporary one (the program is not started yet).
  // With `subfolder`, the copy goes into that folder below the temporary one (made as needed),
  // for a run folder at a path of a given depth.
  bool Prepare(std::string* error, const std::filesystem::path& subfolder = {});
  const std::filesystem::path& folder() const { return folder_; }

  // Starts the program in the folder, `environment` added to (or replacing entries of) the usual
  // environment; standard error and output go to files there.
  bool Start(std::string* error,
             const std::vector<std::pair<std::string, std::string>>& environment = {});

  // A fresh temporary folder for what the harness keeps of a program started from elsewhere
  // (standard error and output, the engine's runtime folder), with no copy of the game in it.
  bool PrepareOutputFolder(std::string* error);
  // Starts `program` in `workingDirectory` with the usual environment, to which `environment`
  // adds (or in which it replaces) entries; standard error and output go to files in folder().
  bool StartProgram(const std::filesystem::path& program,
                    const std::filesystem::path& workingDirectory,
                    const std::vector<std::pair<std::string, std::string>>& environment,
                    std::string* error);
  bool Running();

  // Waits for the program's mapped window named "Kumipaz" and focuses it; polls every
  // `pollEvery`, so that a test can act within moments of the window's appearance.
  bool WaitForWindow(Milliseconds timeout, std::string* error,
                     Milliseconds pollEvery = Milliseconds(20));
  XWindow window() const { return window_; }
  bool WindowSize(int* width, int* height) const;
  Screenshot WindowIcon() const;

  // Holds a key for `hold`, then leaves it up for `gap`: the game samples the keys once per
  // frame, so both must span a few frames for it to see one press edge.
  void Press(unsigned long keysym, Milliseconds hold = Milliseconds(120),
             Milliseconds gap = Milliseconds(120));
  void KeyDown(unsigned long keysym);
  void KeyUp(unsigned long keysym);
  // Releases every key still held.
  void ReleaseAll();

  Screenshot Capture() const;
  // Captures until `check` returns an empty text (the scene is there) or the time is up. On
  // failure `report` says what the last capture showed and where it was kept.
  bool WaitForScene(const std::string& name,
                    const std::function<std::string(const Screenshot&)>& check,
                    Milliseconds timeout, std::string* report, Screenshot* last = nullptr);

  // Waits for a top-level window other than the game's own: its message box.
  std::optional<MessageBox> WaitForMessageBox(Milliseconds timeout, std::string* error);
  // Focuses the box and presses Return until it closes; false when it stays.
  bool Dismiss(const MessageBox& box, Milliseconds timeout);

  void SendClose();

  // Waits for the end of the process; on timeout kills it and returns nothing.
  std::optional<ExitStatus> WaitForExit(Milliseconds timeout);
  // What the program wrote to standard error so far.
  std::string Stderr() const;
  // Waits until standard error holds `text`.
  bool WaitForStderr(const std::string& text, Milliseconds timeout);

 private:
  void Kill();

  XServer& server_;
  std::unique_ptr<kumipaz_test::ScopedTempDir> temp_;
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  XWindow window_ = 0;
  std::vector<unsigned long> held_;
};

// Polls `done` every `every` until it is true or `timeout` has passed; returns its last value.
bool WaitUntil(const std::function<bool()>& done, Milliseconds timeout,
               Milliseconds every = Milliseconds(20));

bool WriteFile(const std::filesystem::path& file, const std::string& bytes);
// A UTF-16LE text with the byte-order mark in front.
std::string Utf16LeWithMark(const std::u16string& text);
// Writes an opaque RGB PNG of the given size.
bool WritePng(const std::filesystem::path& file, int width, int height);

}  // namespace kumipaz_e2e
