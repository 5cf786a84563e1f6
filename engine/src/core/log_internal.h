// Engine-internal side of the log: opening it at start-up, and a reset that puts the log back
// into the state of a freshly started process (for tests that need a "second run").
// Depends on nothing beyond the log unit itself (log.cpp).
#pragma once

namespace ViZav {

// Creates "Log.txt" afresh in the current directory (deleting an old one) and writes the
// byte-order mark, unless output is off or the log is already open in this run. Returns 0.
int OpenLog();

// Forgets that the log was opened, its indentation and any open line, as in a new process. The
// output flag is kept. For tests only.
void ResetLogForTest();

}  // namespace ViZav
