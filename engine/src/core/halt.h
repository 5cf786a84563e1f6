// The engine's immediate stop for programming errors it cannot recover from (a damaged heap, a
// wrong pointer): the message goes to the log and to standard error, and the process ends with
// exit code -1 at once, without shutting the engine down. Also the hook through which FatalError
// (fatal_error.cpp) shuts the engine down first: the runtime registers its shutdown there.
#pragma once

namespace ViZav {

[[noreturn]] void HaltProgram(const char16_t* message);

// The shutdown FatalError runs on the main thread before the process ends (nullptr: none).
void SetFatalErrorShutdown(void (*shutdown)());

}  // namespace ViZav
