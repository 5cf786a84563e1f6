// Kumipaz's save file on disk: the engine's kept files (ViZav/KeptFile.h) under the names the
// game's ranking code and texts use. Opening it for reading with what stands in the way of
// replacing it, and replacing it durably through a temporary file of its own.
#pragma once

#include "ViZav/KeptFile.h"

// Why the ranking cannot be kept, in the few kinds a player can act on.
using SaveFault = ViZav::FileFault;
inline constexpr SaveFault SaveFaultNone = ViZav::kFileFaultNone;
inline constexpr SaveFault SaveFaultNoPermission = ViZav::kFileFaultNoPermission;
inline constexpr SaveFault SaveFaultReadOnly = ViZav::kFileFaultReadOnly;
inline constexpr SaveFault SaveFaultDiskFull = ViZav::kFileFaultDiskFull;
inline constexpr SaveFault SaveFaultFolder = ViZav::kFileFaultFolder;
inline constexpr SaveFault SaveFaultIo = ViZav::kFileFaultIo;

using SaveFileOpening = ViZav::KeptFileOpening;
using SaveFileWriter = ViZav::KeptFileWriter;

inline SaveFileOpening OpenSaveFileForReading(const char* name) {
  return ViZav::OpenKeptFileForReading(name);
}
inline SaveFault SaveFileReadFault(std::FILE* file) { return ViZav::KeptFileReadFault(file); }
inline SaveFault ReplaceSaveFile(const char* name, SaveFileWriter write, void* context) {
  return ViZav::ReplaceKeptFile(name, write, context);
}
