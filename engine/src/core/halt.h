// The engine's immediate stop for programming errors it cannot recover from (a damaged heap, a
// wrong pointer): the message goes to the log and to standard error, and the process ends with
// exit code -1 at once, without shutting the engine down.
#pragma once

namespace ViZav {

[[noreturn]] void HaltProgram(const char16_t* message);

}  // namespace ViZav
