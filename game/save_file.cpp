// The save file over the engine's kept files: the game's fault kinds are the engine's, under the
// names the game's texts are keyed by. Depends on save_file.h and ViZav/KeptFile.h.
#include "save_file.h"

#include "ViZav/KeptFile.h"

// The two lists are the same, in the same order.
static_assert(int{SaveFaultNone} == int{ViZav::kFileFaultNone} &&
              int{SaveFaultNoPermission} == int{ViZav::kFileFaultNoPermission} &&
              int{SaveFaultReadOnly} == int{ViZav::kFileFaultReadOnly} &&
              int{SaveFaultDiskFull} == int{ViZav::kFileFaultDiskFull} &&
              int{SaveFaultFolder} == int{ViZav::kFileFaultFolder} &&
              int{SaveFaultIo} == int{ViZav::kFileFaultIo});

namespace {

SaveFault AsSaveFault(ViZav::FileFault fault) { return static_cast<SaveFault>(fault); }

}  // namespace

SaveFileOpening OpenSaveFileForReading(const char* name) {
  const ViZav::KeptFileOpening opening = ViZav::OpenKeptFileForReading(name);
  return SaveFileOpening{opening.file, opening.missing, AsSaveFault(opening.fault)};
}

SaveFault SaveFileReadFault(std::FILE* file) {
  return AsSaveFault(ViZav::KeptFileReadFault(file));
}

SaveFault ReplaceSaveFile(const char* name, SaveFileWriter write, void* context) {
  return AsSaveFault(ViZav::ReplaceKeptFile(name, write, context));
}
