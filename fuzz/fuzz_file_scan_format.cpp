// Fuzz target for FileScanFormat over a UTF-16 text file. The first input byte chooses the
// format: one of the fixed formats below (the game's and the engine's usual shapes, and every
// conversion with widths, sizes and sets), or, for values from 0x80 on, a format of up to 64
// units taken from the input itself (cut before its seventeenth "%", since every directive may
// store one value and sixteen destinations are passed). Bit 6 of the second byte opens the file
// for asynchronous reading, the low bits say how many scans follow one another on the handle.
// The rest of the input is the file, written into a private temporary folder and opened by its
// absolute path. Every destination is large enough for the longest token (1023 units, or two
// bytes a unit for "%S"), so an overrun is a finding.
// Depends on the engine's File API, the log switch and fuzz_support.h.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ViZav/File.h"
#include "ViZav/Log.h"
#include "fuzz_support.h"

namespace {

const char16_t* const kFormats[] = {
    u"%s,%s",
    u"%s %s",
    u"%d %d %d",
    u"%d,%d\r\n%s",
    u"%I64d %I64x %hd %ld",
    u"%i %i %i %o %x %X %u",
    u"%f %lf %g %LG %F",
    u"%3d%2s%c%5c",
    u"%*d %*s %d %s",
    u"%[a-z]%[^,],%[0-9A-F]",
    u"%[^\r\n]\r\n%[^\r\n]",
    u"%S %S",
    u"x%%y %d%% %s",
    u"%1023s%s",
    u"%127d%127f%0s",
    u"%[",
    u"%q %d",
    u"literal %d tail %s",
};
constexpr int kFormatCount = sizeof kFormats / sizeof kFormats[0];
constexpr int kDestinations = 16;
constexpr int kMaxFormatUnits = 64;

// Room for 1023 units and a terminator, or 2047 Shift_JIS bytes and a terminator.
union Destination {
  char16_t units[1024];
  char bytes[2048];
  std::int64_t wide;
  double real;
};

const fuzz_support::PrivateFolder& Folder() {
  static const fuzz_support::PrivateFolder folder("scan");
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ViZav::SetLogOutputFlag(0);
  Folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::InputReader input(data, size);
  const int choice = input.Byte();
  const int flags = input.Byte();
  char16_t format[kMaxFormatUnits + 1];
  if (choice < 0x80) {
    const char16_t* fixed = kFormats[choice % kFormatCount];
    std::size_t length = 0;
    while (fixed[length] != 0) ++length;
    std::memcpy(format, fixed, (length + 1) * sizeof(char16_t));
  } else {
    const int units = (choice - 0x80) % (kMaxFormatUnits + 1);
    int percents = 0;
    int length = 0;
    for (; length < units; ++length) {
      const char16_t unit = input.Word();
      if (unit == 0 || (unit == u'%' && ++percents > kDestinations)) break;
      format[length] = unit;
    }
    format[length] = 0;
  }

  const fuzz_support::PrivateFolder& folder = Folder();
  if (!folder.Write("scan.txt", input.rest(), input.restSize())) return 0;
  const std::u16string path = folder.EnginePath("scan.txt");
  const ViZav::Handle file = ViZav::FileOpenRead(path.c_str(), (flags & 0x40) != 0 ? 1 : 0);
  if (file <= 0) __builtin_trap();  // the file was just written
  static Destination destinations[kDestinations];
  const int scans = 1 + (flags & 3);
  for (int i = 0; i < scans; ++i) {
    Destination* d = destinations;
    const int stored =
        ViZav::FileScanFormat(file, format, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6],
                              &d[7], &d[8], &d[9], &d[10], &d[11], &d[12], &d[13], &d[14], &d[15]);
    if (stored < -1 || stored > kDestinations) __builtin_trap();
    if (stored == -1) break;
  }
  ViZav::FileAtEnd(file);
  if (ViZav::FileClose(file) != 0) __builtin_trap();
  return 0;
}
