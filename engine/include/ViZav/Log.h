/// \file
/// ViZav log: "Log.txt" in the current directory, UTF-16 little-endian with a byte-order mark and
/// CR LF line breaks, each line stamped with the milliseconds since the log was opened and
/// indented by nesting level. The file is opened, appended to and closed on every call.
/// Not locked: lines from two threads may interleave.
#pragma once

#include "ViZav/Export.h"

VIZAV_API_BEGIN
namespace ViZav {

/// 1 writes the log (the default), 0 switches it off: nothing is then created or touched.
/// \return 0.
int SetLogOutputFlag(int flag);

/// Appends UTF-16 `text` to the log as it is: no line feed is added, and text that starts a line
/// is stamped and indented first.
void LogAdd(const char16_t* text);
/// As LogAdd, for Shift_JIS text.
void LogAddNarrow(const char* text);
/// Formats with the engine formatter into 1024 UTF-16 units, appends a line feed and logs.
void LogFormat(const char16_t* format, ...);
/// As LogFormat, for a Shift_JIS format, formatted into 2048 bytes.
void LogFormatNarrow(const char* format, ...);

/// Indents the lines started from now on by one more level.
/// \return 0.
int LogIndent();
/// Indents the lines started from now on by one level less (never below none).
/// \return 0.
int LogUnindent();

}  // namespace ViZav
VIZAV_API_END
