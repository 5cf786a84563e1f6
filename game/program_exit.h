// Kumipaz's way out on a fatal problem: the error box (caption "Kumipaz", error icon) and the end
// of the process. Both go through here so that tests can catch the exit and read the box's text.
// Depends on game_text.h, the engine's message box and its lifecycle (EngineEnd).
#pragma once

#include <string>

// A NUL-terminated UTF-16 text as UTF-8 (an unpaired surrogate becomes U+FFFD); empty for null.
std::string ToUtf8(const char16_t* text);

// Writes "Kumipaz: " + `text` and a line break to standard error as UTF-8, then shows `text` in
// the engine's message box (owned by the main window, error icon) and waits until it is
// dismissed. While an exit hook is installed (a test) only the standard error line is written,
// so that no box waits for a person.
void ShowErrorBox(const char16_t* text);

// Called instead of ending the process; a test's hook typically throws to unwind to the test.
using ExitProgramHook = void (*)(int exitCode);
// Installs `hook` (nullptr restores the default) and returns the previous one.
ExitProgramHook SetExitProgramHook(ExitProgramHook hook);

// Ends the engine and the process with `exitCode`, or hands over to the installed hook. Should
// the hook return, the process ends all the same.
[[noreturn]] void ExitProgram(int exitCode);
