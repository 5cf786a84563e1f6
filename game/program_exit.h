// Kumipaz's way out on a fatal problem: the error box (caption "Kumipaz", error icon) and the end
// of the process. Both go through here so that the window layer can supply the real box and tests
// can catch the exit. Depends on game_text.h and the engine's lifecycle (EngineEnd).
#pragma once

// Shows `text` in an error box. Until the window layer supplies the box, the text goes to standard
// error as UTF-8.
void ShowErrorBox(const char16_t* text);

// Called instead of ending the process; a test's hook typically throws to unwind to the test.
using ExitProgramHook = void (*)(int exitCode);
// Installs `hook` (nullptr restores the default) and returns the previous one.
ExitProgramHook SetExitProgramHook(ExitProgramHook hook);

// Ends the engine and the process with `exitCode`, or hands over to the installed hook. Should
// the hook return, the process ends all the same.
[[noreturn]] void ExitProgram(int exitCode);
