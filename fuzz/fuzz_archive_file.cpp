// Fuzz target for an archive opened from a file, the way the game reads "Data.bin": each input
// is written as "Data.bin" in a private temporary folder, the archive extension and key string
// are the game's, and files under "<folder>/Data/" are opened by absolute path through the
// engine's archive-aware file table: some of the game's own file names, then whatever a
// directory search over the archive finds (folders walked a few levels deep). Every file is read
// to its end through a File handle, directly or through the asynchronous stream, seeked and read
// again, and closed; the archive cache is emptied after each input. A file left open or an
// archive left cached is a finding (the run traps), as is any crash, overrun or hang.
// Depends on the engine's File API and file layer internals, the log switch and fuzz_support.h.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ViZav/File.h"
#include "ViZav/Log.h"
#include "ViZav/Stream.h"
#include "file/archive_lookup.h"
#include "file/file_internal.h"
#include "fuzz_support.h"

namespace {

// Files the game opens in its archive, and names that differ in case, walk up and down, or
// name a folder. Each is opened one way: File handle, direct, or asynchronous stream.
const char* const kGameNames[] = {
    "Texture/TitleLogo.dds", "Se/Select1.mp3",        "Bgm/Title.mp3",
    "texture/frame2.DDS",    "Texture/../Se/Get.mp3", "Se/./Spout.wav",
    "Texture",               "A/B/C/D/E/F.txt",
};

// Bounds the work of one input.
struct Budget {
  int files = 48;
  std::uint64_t bytes = 8u << 20;
};

const fuzz_support::PrivateFolder& Folder() {
  static const fuzz_support::PrivateFolder folder("archive-file");
  return folder;
}

std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Reads the stream of the engine's file table to its end, then once more from a few places.
void ReadStream(void* stream, Budget& budget) {
  const ViZav::FileAccessOps* ops = ViZav::GetFileAccessOps();
  unsigned char buffer[4096];
  std::size_t got;
  while (budget.bytes > 0 && (got = ops->Read(buffer, 1, sizeof buffer, stream)) > 0) {
    budget.bytes -= got < budget.bytes ? got : budget.bytes;
  }
  ops->IdleCheck(stream);
  ops->AtEnd(stream);
  const std::uint64_t end = ops->Tell(stream);
  ops->Seek(stream, -3, ViZav::kSeekEnd);
  ops->Read(buffer, 2, 5, stream);
  ops->Seek(stream, static_cast<std::int64_t>(end / 2), ViZav::kSeekSet);
  ops->Read(buffer, 1, 100, stream);
  ops->Seek(stream, INT64_MIN, ViZav::kSeekCurrent);
  ops->Read(buffer, 1, 7, stream);
}

void OpenAndRead(const std::u16string& path, int asyncFlag, Budget& budget) {
  if (budget.files <= 0) return;
  --budget.files;
  const ViZav::FileAccessOps* ops = ViZav::GetFileAccessOps();
  void* stream = ops->Open(path.c_str(), 0, 1, asyncFlag);
  if (stream == nullptr) return;
  ReadStream(stream, budget);
  if (ops->Close(stream) != 0) __builtin_trap();
}

// The game's File handle calls on one file.
void ReadThroughHandle(const std::u16string& path, Budget& budget) {
  if (budget.files <= 0) return;
  --budget.files;
  ViZav::GetFileSizeByName(path.c_str());
  const ViZav::Handle file = ViZav::FileOpenRead(path.c_str(), 0);
  if (file <= 0) return;
  unsigned char buffer[1000];
  std::int64_t got;
  while (budget.bytes > 0 && (got = ViZav::FileRead(buffer, sizeof buffer, file)) > 0) {
    budget.bytes -= static_cast<std::uint64_t>(got) < budget.bytes ? got : budget.bytes;
  }
  ViZav::FileAtEnd(file);
  ViZav::FileSeek(file, 1, ViZav::kSeekSet);
  char16_t word[1024];
  ViZav::FileScanFormat(file, u"%1000s", word);
  if (ViZav::FileClose(file) != 0) __builtin_trap();
}

bool UsableName(const char16_t* name) {
  if (name[0] == 0) return false;
  if (name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0))) return false;
  for (const char16_t* p = name; *p != 0; ++p) {
    if (*p == u'\\' || *p == u'/' || *p == u':' || *p == u'*' || *p == u'?') return false;
  }
  return true;
}

// Searches `folder` (an engine path ending in a separator) and reads what it finds.
void Walk(const std::u16string& folder, int depth, Budget& budget) {
  const ViZav::FileAccessOps* ops = ViZav::GetFileAccessOps();
  ViZav::FileFindInfo info;
  const std::u16string pattern = folder + u"*";
  const std::intptr_t search = ops->FindFirst(pattern.c_str(), &info);
  if (search == -1) return;
  int entries = 0;
  do {
    if (++entries > 64 || budget.files <= 0) break;
    if (!UsableName(info.name)) continue;
    const std::u16string path = folder + info.name;
    if (info.isDirectory) {
      if (depth < 3) Walk(path + u"/", depth + 1, budget);
    } else {
      OpenAndRead(path, entries & 1, budget);
    }
  } while (ops->FindNext(search, &info) == 0);
  ops->FindClose(search);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ViZav::SetLogOutputFlag(0);
  ViZav::SetArchiveExtension(u"bin");
  ViZav::SetArchiveKeyString(u"" KUMIPAZ_ARCHIVE_KEY);
  Folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz_support::PrivateFolder& folder = Folder();
  if (!folder.Write("Data.bin", data, size)) return 0;
  const std::u16string root = Widen(folder.path() + "/Data/");
  Budget budget;
  int way = 0;
  for (const char* name : kGameNames) {
    const std::u16string path = root + Widen(name);
    if (way % 3 == 0) {
      ReadThroughHandle(path, budget);
    } else {
      OpenAndRead(path, way % 3 - 1, budget);
    }
    ++way;
  }
  Walk(root, 0, budget);
  if (ViZav::GetOpenFileCount() != 0) __builtin_trap();
  ViZav::StopFileLayer();
  if (ViZav::GetCachedArchiveCount() != 0) __builtin_trap();
  return 0;
}
