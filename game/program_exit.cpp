// Kumipaz's way out on a fatal problem: the error box and the end of the process, with the hook
// that tests install. Depends on game_text.h (the caption), the engine's message box and its
// lifecycle.
#include "program_exit.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ViZav/Engine.h"
#include "ViZav/Window.h"
#include "game_text.h"

namespace {

ExitProgramHook gExitHook = nullptr;


}  // namespace

std::string ToUtf8(const char16_t* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char16_t* p = text; *p != 0; ++p) {
    std::uint32_t code = *p;
    if (code >= 0xD800 && code <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

void ShowErrorBox(const char16_t* text) {
  const char16_t* caption = gGameText[TextTitle] != nullptr ? gGameText[TextTitle] : u"Kumipaz";
  std::string message = ToUtf8(caption) + ": " + ToUtf8(text) + "\n";
  std::fputs(message.c_str(), stderr);
  std::fflush(stderr);
  if (gExitHook != nullptr) return;
  constexpr int kErrorIcon = 16;
  ViZav::ShowMessageBox(caption, text, kErrorIcon);
}

ExitProgramHook SetExitProgramHook(ExitProgramHook hook) {
  ExitProgramHook previous = gExitHook;
  gExitHook = hook;
  return previous;
}

void ExitProgram(int exitCode) {
  if (gExitHook != nullptr) gExitHook(exitCode);
  ViZav::EngineEnd();  // does nothing when the engine is not running
  std::exit(exitCode);
}
