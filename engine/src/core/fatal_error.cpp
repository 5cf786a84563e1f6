// FatalError: the engine's stop for states it cannot continue from. Writes the message to the
// log and to standard error, shuts the engine down when called on the main thread, and ends the
// process with exit code -1. Depends on the log, the formatter, the character-code conversion, the
// main-thread record and the shutdown the runtime registers.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "ViZav/CharCode.h"
#include "ViZav/Engine.h"
#include "ViZav/Format.h"
#include "ViZav/Log.h"
#include "core/halt.h"
#include "core/main_thread.h"

namespace ViZav {
namespace {

std::atomic<int> gFatalRunning{0};
std::atomic<void (*)()> gFatalShutdown{nullptr};

}  // namespace

void SetFatalErrorShutdown(void (*shutdown)()) { gFatalShutdown.store(shutdown); }

void FatalError(const char16_t* text) {
  if (text == nullptr) text = u"";
  LogAdd(text);
  LogAdd(u"\n");
  char utf8[4096];
  if (ConvertStringCharCode(text, kCodePageUtf16LE, utf8, sizeof utf8, kCodePageUtf8) > 0) {
    std::fprintf(stderr, "%s\n", utf8);
  }
  std::fflush(stderr);
  // Only the main thread can take the engine down (shutdown joins the other threads), and only
  // once: a fatal error inside the shutdown itself ends the process at once.
  if (gFatalRunning.exchange(1) == 0 && IsEngineMainThread()) {
    if (void (*shutdown)() = gFatalShutdown.load()) shutdown();
  }
  std::_Exit(-1);
}

void FatalErrorFormat(const char16_t* format, ...) {
  char16_t text[2048];
  text[0] = 0;
  if (format != nullptr) {
    std::va_list arguments;
    va_start(arguments, format);
    FormatTextWideV(text, 2048, format, arguments);
    va_end(arguments);
  }
  text[2047] = 0;
  FatalError(text);
}

}  // namespace ViZav
