// The scanf-like reader of UTF-16 text files behind FileScanFormat. Depends on ViZav/File.h.
#pragma once

#include <cstdarg>

#include "ViZav/File.h"

namespace ViZav {

// Reads the stream as little-endian UTF-16 units (skipping a leading byte-order mark at position
// 0) under `format` and stores through the pointers in `arguments`. Returns the number of values
// stored, or -1 when the end of the stream was reached before anything was stored.
int ScanStreamFormat(const FileAccessOps* ops, void* stream, const char16_t* format,
                     va_list arguments);

}  // namespace ViZav
