// The virtual pad feed (see virtual_pad_feed.h for its commands): a test aid through which a
// process outside the engine's plugs in, drives and pulls out game controllers of the engine's
// own process, for end-to-end tests of the built program. The feed is the file or FIFO that
// VIZAV_VIRTUAL_PAD_FEED names, opened non-blocking at input start and read once per frame
// without waiting (a FIFO with no writer reads as empty, and a writer may come and go). Each
// "plug" attaches an SDL virtual joystick with the standard controller layout, which SDL maps as
// a game controller and announces like any other: the controllers' own handling opens it and
// reads it, and detaching it is a controller pulled out. The feed watches SDL's list of open
// game controllers to note when its pad was taken up and when it was let go. Its notes go to
// the log and to standard error, which a test can read even when the program keeps no log.
// Without the variable nothing is opened, noted or logged. Main thread. Depends on SDL2's
// joystick and game-controller subsystems (started by the controllers), the C standard error
// stream and POSIX file access.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/virtual_pad_feed.h"

namespace ViZav {
namespace {

inline constexpr char kFeedVariable[] = "VIZAV_VIRTUAL_PAD_FEED";
inline constexpr char kDefaultName[] = "Virtual Pad";
inline constexpr int kFeedPadMax = 8;
inline constexpr int kLineMax = 256;  // longer lines are skipped whole
// Reads of up to 512 bytes per frame at most, so that a flood of lines cannot hold a frame up.
inline constexpr int kReadsPerFrame = 8;

struct FeedPad {
  SDL_Joystick* joystick;  // the feed's own handle; nullptr once pulled out
  SDL_JoystickID id;
  int taken;  // the controllers have it open
  char name[kLineMax + 1];
};

struct FeedRecord {
  int fd = -1;
  void (*log)(const char* textUtf8) = nullptr;
  char line[kLineMax + 1];
  int length = 0;
  int overlong = 0;  // the line being read outgrew `line`
  // Oldest first: the ones plugged in, and the ones pulled out that the controllers have not let
  // go of yet. Commands drive the newest one plugged in.
  FeedPad pads[kFeedPadMax];
  int padCount = 0;
};

FeedRecord gFeed;

struct Named {
  const char* name;
  int index;  // the virtual joystick's button or axis (SDL's standard controller order)
};

constexpr Named kButtons[] = {
    {"south", SDL_CONTROLLER_BUTTON_A},
    {"east", SDL_CONTROLLER_BUTTON_B},
    {"west", SDL_CONTROLLER_BUTTON_X},
    {"north", SDL_CONTROLLER_BUTTON_Y},
    {"back", SDL_CONTROLLER_BUTTON_BACK},
    {"guide", SDL_CONTROLLER_BUTTON_GUIDE},
    {"start", SDL_CONTROLLER_BUTTON_START},
    {"leftstick", SDL_CONTROLLER_BUTTON_LEFTSTICK},
    {"rightstick", SDL_CONTROLLER_BUTTON_RIGHTSTICK},
    {"leftshoulder", SDL_CONTROLLER_BUTTON_LEFTSHOULDER},
    {"rightshoulder", SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
    {"up", SDL_CONTROLLER_BUTTON_DPAD_UP},
    {"down", SDL_CONTROLLER_BUTTON_DPAD_DOWN},
    {"left", SDL_CONTROLLER_BUTTON_DPAD_LEFT},
    {"right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
};

constexpr Named kAxes[] = {
    {"leftx", SDL_CONTROLLER_AXIS_LEFTX},
    {"lefty", SDL_CONTROLLER_AXIS_LEFTY},
    {"rightx", SDL_CONTROLLER_AXIS_RIGHTX},
    {"righty", SDL_CONTROLLER_AXIS_RIGHTY},
    {"lefttrigger", SDL_CONTROLLER_AXIS_TRIGGERLEFT},
    {"righttrigger", SDL_CONTROLLER_AXIS_TRIGGERRIGHT},
};

template <int N>
int Find(const Named (&table)[N], const char* name) {
  for (const Named& entry : table) {
    if (std::strcmp(entry.name, name) == 0) return entry.index;
  }
  return -1;
}

// One note, into the log and onto standard error.
void Note(const char* format, const char* a, const char* b = "") {
  char text[kLineMax + 256];
  std::snprintf(text, sizeof text, format, a, b);
  if (gFeed.log != nullptr) gFeed.log(text);
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
}

// The newest pad still plugged in; nullptr when there is none.
FeedPad* Driven() {
  for (int i = gFeed.padCount - 1; i >= 0; --i) {
    if (gFeed.pads[i].joystick != nullptr) return &gFeed.pads[i];
  }
  return nullptr;
}

// Splits off the next word of `*rest` (words are separated by spaces and tabs, which are
// overwritten with 0). nullptr when none is left.
char* NextWord(char** rest) {
  char* at = *rest;
  while (*at == ' ' || *at == '\t') ++at;
  if (*at == 0) return nullptr;
  char* word = at;
  while (*at != 0 && *at != ' ' && *at != '\t') ++at;
  if (*at != 0) *at++ = 0;
  *rest = at;
  return word;
}

// An axis value: a whole decimal number that fits the raw axis.
int ParseAxisValue(const char* text, int* value) {
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != 0) return 0;
  if (parsed < SDL_JOYSTICK_AXIS_MIN || parsed > SDL_JOYSTICK_AXIS_MAX) return 0;
  *value = static_cast<int>(parsed);
  return 1;
}

// Attaches a virtual joystick with the standard controller layout and opens it for driving.
// 1 plugged in, 0 when SDL refused (noted).
int Plug(const char* name) {
  if (gFeed.padCount == kFeedPadMax) {
    Note("仮想パッドはこれ以上接続できません : %s", name);
    return 0;
  }
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
  desc.name = name;
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  SDL_Joystick* joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
  if (joystick == nullptr) {
    Note("仮想パッドを接続できません : %s (%s)", name, SDL_GetError());
    if (index >= 0) SDL_JoystickDetachVirtual(index);
    return 0;
  }
  // Triggers rest at the low end of their raw axis (its middle is a half-pulled trigger).
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_JOYSTICK_AXIS_MIN);
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MIN);
  FeedPad& pad = gFeed.pads[gFeed.padCount++];
  pad = FeedPad{joystick, SDL_JoystickInstanceID(joystick), 0, {}};
  std::snprintf(pad.name, sizeof pad.name, "%s", name);
  Note("仮想パッドを接続しました : %s", pad.name);
  return 1;
}

// Detaches a pad: SDL announces it gone, and the controllers' handling lets it go.
void Unplug(FeedPad* pad) {
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == pad->id) {
      SDL_JoystickDetachVirtual(i);
      break;
    }
  }
  SDL_JoystickClose(pad->joystick);
  pad->joystick = nullptr;
  Note("仮想パッドを外しました : %s", pad->name);
}

// Notes the pads the controllers took up or let go of since the last look, and forgets the
// pulled-out ones that are let go.
void WatchControllers() {
  int kept = 0;
  for (int i = 0; i < gFeed.padCount; ++i) {
    FeedPad& pad = gFeed.pads[i];
    const int open = SDL_GameControllerFromInstanceID(pad.id) != nullptr;
    if (open && !pad.taken) Note("仮想パッドが入力装置として開かれました : %s", pad.name);
    if (!open && pad.taken) Note("仮想パッドの入力装置が閉じられました : %s", pad.name);
    pad.taken = open;
    if (pad.joystick == nullptr && !open) continue;
    gFeed.pads[kept++] = pad;
  }
  gFeed.padCount = kept;
}

// Carries out one complete line: 1 done (or an empty line), 0 when it is not a command that can
// be carried out now, -1 when a plug failed (noted already).
int RunLine(char* line) {
  char* rest = line;
  const char* command = NextWord(&rest);
  if (command == nullptr) return 1;  // an empty line
  if (std::strcmp(command, "plug") == 0) {
    while (*rest == ' ' || *rest == '\t') ++rest;
    return Plug(*rest != 0 ? rest : kDefaultName) ? 1 : -1;
  }
  FeedPad* driven = Driven();
  SDL_Joystick* pad = driven != nullptr ? driven->joystick : nullptr;
  if (std::strcmp(command, "unplug") == 0) {
    if (pad == nullptr || NextWord(&rest) != nullptr) return 0;
    Unplug(driven);
    return 1;
  }
  if (std::strcmp(command, "press") == 0 || std::strcmp(command, "release") == 0) {
    const char* name = NextWord(&rest);
    const int button = name != nullptr ? Find(kButtons, name) : -1;
    if (pad == nullptr || button < 0 || NextWord(&rest) != nullptr) return 0;
    SDL_JoystickSetVirtualButton(pad, button, command[0] == 'p' ? SDL_PRESSED : SDL_RELEASED);
    return 1;
  }
  if (std::strcmp(command, "axis") == 0) {
    const char* name = NextWord(&rest);
    const char* valueText = NextWord(&rest);
    const int axis = name != nullptr ? Find(kAxes, name) : -1;
    int value = 0;
    if (pad == nullptr || axis < 0 || valueText == nullptr || !ParseAxisValue(valueText, &value) ||
        NextWord(&rest) != nullptr) {
      return 0;
    }
    SDL_JoystickSetVirtualAxis(pad, axis, static_cast<Sint16>(value));
    return 1;
  }
  return 0;
}

// A line is complete: runs it, or notes it as skipped (a failed plug has been noted already).
void EndLine() {
  gFeed.line[gFeed.length] = 0;
  if (gFeed.length > 0 && gFeed.line[gFeed.length - 1] == '\r') gFeed.line[--gFeed.length] = 0;
  char copy[kLineMax + 1];
  std::memcpy(copy, gFeed.line, static_cast<std::size_t>(gFeed.length) + 1);
  if (gFeed.overlong) {
    Note("仮想パッドの入力の行を読み飛ばしました (長すぎます) : %s...", copy);
  } else if (RunLine(gFeed.line) == 0) {
    Note("仮想パッドの入力の行を読み飛ばしました : %s", copy);
  }
  gFeed.length = 0;
  gFeed.overlong = 0;
}

}  // namespace

void PlatformOpenVirtualPadFeed(void (*log)(const char* textUtf8)) {
  const char* path = std::getenv(kFeedVariable);
  if (path == nullptr || gFeed.fd >= 0) return;
  gFeed.log = log;
  gFeed.length = 0;
  gFeed.overlong = 0;
  gFeed.fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (gFeed.fd < 0) {
    Note("仮想パッドの入力を開けません : %s (%s)", path, std::strerror(errno));
    return;
  }
  Note("仮想パッドの入力を開きました : %s", path);
}

void PlatformServiceVirtualPadFeed() {
  if (gFeed.fd < 0) return;
  WatchControllers();
  char bytes[512];
  for (int pass = 0; pass < kReadsPerFrame; ++pass) {
    const ssize_t count = ::read(gFeed.fd, bytes, sizeof bytes);
    // Nothing more for now (EAGAIN), no writer or the file's end (0), or interrupted: the next
    // frame tries again.
    if (count <= 0) break;
    for (ssize_t i = 0; i < count; ++i) {
      if (bytes[i] == '\n') {
        EndLine();
      } else if (gFeed.length < kLineMax) {
        gFeed.line[gFeed.length++] = bytes[i];
      } else {
        gFeed.overlong = 1;
      }
    }
    if (count < static_cast<ssize_t>(sizeof bytes)) break;
  }
}

void PlatformCloseVirtualPadFeed() {
  for (int i = 0; i < gFeed.padCount; ++i) {
    if (gFeed.pads[i].joystick != nullptr) Unplug(&gFeed.pads[i]);
  }
  gFeed.padCount = 0;
  if (gFeed.fd >= 0) close(gFeed.fd);
  gFeed.fd = -1;
  gFeed.length = 0;
  gFeed.overlong = 0;
}

}  // namespace ViZav
