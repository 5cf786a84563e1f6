// ViZav log: "Log.txt" in the current directory, UTF-16LE with a byte-order mark and CR LF line
// breaks, each line stamped with the milliseconds since opening and indented with tabs.
// Depends on the clock (GetTickMs), the character-code conversions, the formatter, the tracked
// allocator (only for long Shift_JIS texts) and the platform's current directory and path form.
//
// The file is opened, appended to and closed on every call, so it is complete at every moment
// and a crash loses nothing. The text is streamed through a small stack buffer, so the log never
// allocates for UTF-16 text and has no length limit. There is no lock: the state words are
// atomics only so that concurrent callers are not undefined behaviour; their lines may still
// interleave. This platform has no debugger output, so nothing is mirrored.
#include "ViZav/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "ViZav/CharCode.h"
#include "ViZav/Format.h"
#include "ViZav/Memory.h"
#include "ViZav/Time.h"
#include "core/log_internal.h"
#include "platform/platform.h"

namespace ViZav {
namespace {

constexpr char16_t kLogFileName[] = u"Log.txt";
// Longest current directory the log handles, in UTF-16 units (the platform's path limit).
constexpr int kDirectoryUnits = 4096;
// Room for that directory, a separator and the file name, in UTF-8 (3 bytes per unit at most).
constexpr int kPathBytes = (kDirectoryUnits + 16) * 3;
// LogFormat's and LogFormatNarrow's buffers, terminator included.
constexpr int kFormatUnits = 1024;
constexpr int kFormatNarrowBytes = 2048;
// Shift_JIS texts that convert into this many UTF-16 units or fewer need no allocation.
constexpr int kNarrowStackUnits = 1024;

struct LogState {
  std::atomic<int> outputOn{1};
  std::atomic<int> opened{0};
  std::atomic<int> startTime{0};
  std::atomic<int> indentation{0};
  std::atomic<int> lineOpen{0};
};

LogState gLog;

// The log file's path in the platform's form: the current directory at this moment, "\" and the
// file name. False when the directory cannot be read or the path does not fit.
bool BuildLogPath(char* path, std::size_t bytes) {
  char16_t enginePath[kDirectoryUnits + 16];
  int length = PlatformCurrentDirectory(enginePath, kDirectoryUnits);
  if (length < 0) return false;
  if (length == 0 || enginePath[length - 1] != u'\\') enginePath[length++] = u'\\';
  std::memcpy(enginePath + length, kLogFileName, sizeof kLogFileName);
  return PlatformPathFromEngine(enginePath, path, bytes) >= 0;
}

// Collects UTF-16 units as little-endian bytes and appends them to the open file in blocks.
// A missing file (it could not be opened) swallows the output silently.
class UnitWriter {
 public:
  explicit UnitWriter(std::FILE* file) : file_(file) {}
  ~UnitWriter() { Flush(); }
  UnitWriter(const UnitWriter&) = delete;
  UnitWriter& operator=(const UnitWriter&) = delete;

  void Put(char16_t unit) {
    if (used_ + 2 > sizeof bytes_) Flush();
    bytes_[used_++] = static_cast<unsigned char>(unit & 0xFF);
    bytes_[used_++] = static_cast<unsigned char>(unit >> 8);
  }
  void Flush() {
    if (file_ != nullptr && used_ > 0) std::fwrite(bytes_, 1, used_, file_);
    used_ = 0;
  }

 private:
  std::FILE* file_;
  unsigned char bytes_[1024];
  std::size_t used_ = 0;
};

// Writes `text` into the log as one call of LogAdd does.
void WriteLogText(const char16_t* text) {
  char path[kPathBytes];
  std::FILE* file = BuildLogPath(path, sizeof path) ? std::fopen(path, "ab") : nullptr;
  bool wroteAnything = false;
  char16_t last = 0;
  {
    UnitWriter out(file);
    if (gLog.lineOpen.load(std::memory_order_relaxed) == 0) {
      // The stamp counts 31-bit milliseconds, so the difference is taken modulo 2^31: it stays
      // right when the clock wraps during a long run.
      unsigned elapsed = (static_cast<unsigned>(GetTickMs()) -
                          static_cast<unsigned>(gLog.startTime.load(std::memory_order_relaxed))) &
                         0x7FFFFFFFu;
      char16_t digits[12];
      int count = 0;
      do {
        digits[count++] = static_cast<char16_t>(u'0' + elapsed % 10);
        elapsed /= 10;
      } while (elapsed != 0);
      while (count > 0) out.Put(digits[--count]);
      out.Put(u':');
      last = u':';
      for (int i = gLog.indentation.load(std::memory_order_relaxed); i > 0; --i) {
        out.Put(u'\t');
        last = u'\t';
      }
      wroteAnything = true;
    }
    // Line feeds become CR LF until the text shows a CR LF of its own; from there on the text
    // is taken to be formatted already and goes out unchanged.
    bool verbatim = false;
    char16_t previous = 0;
    for (const char16_t* p = text; *p != 0; ++p) {
      char16_t unit = *p;
      if (!verbatim && unit == u'\n') {
        if (previous == u'\r') {
          verbatim = true;
        } else {
          out.Put(u'\r');
        }
      }
      out.Put(unit);
      previous = unit;
      last = unit;
      wroteAnything = true;
    }
  }
  if (file != nullptr) std::fclose(file);
  if (wroteAnything) gLog.lineOpen.store(last != u'\n' ? 1 : 0, std::memory_order_relaxed);
}

}  // namespace

int OpenLog() {
  if (gLog.outputOn.load(std::memory_order_relaxed) == 0) return 0;
  if (gLog.opened.exchange(1, std::memory_order_relaxed) != 0) return 0;
  char path[kPathBytes];
  if (BuildLogPath(path, sizeof path)) {
    std::remove(path);
    if (std::FILE* file = std::fopen(path, "wb")) {
      static const unsigned char kByteOrderMark[2] = {0xFF, 0xFE};
      std::fwrite(kByteOrderMark, 1, sizeof kByteOrderMark, file);
      std::fclose(file);
    }
  }
  gLog.indentation.store(0, std::memory_order_relaxed);
  gLog.lineOpen.store(0, std::memory_order_relaxed);
  gLog.startTime.store(GetTickMs(), std::memory_order_relaxed);
  return 0;
}

void ResetLogForTest() {
  gLog.opened.store(0, std::memory_order_relaxed);
  gLog.indentation.store(0, std::memory_order_relaxed);
  gLog.lineOpen.store(0, std::memory_order_relaxed);
  gLog.startTime.store(0, std::memory_order_relaxed);
}

int SetLogOutputFlag(int flag) {
  gLog.outputOn.store(flag != 0 ? 1 : 0, std::memory_order_relaxed);
  return 0;
}

void LogAdd(const char16_t* text) {
  if (gLog.outputOn.load(std::memory_order_relaxed) == 0 || text == nullptr) return;
  OpenLog();
  WriteLogText(text);
}

void LogAddNarrow(const char* text) {
  if (gLog.outputOn.load(std::memory_order_relaxed) == 0 || text == nullptr) return;
  int needed = ConvertStringCharCode(text, kCodePageShiftJis, nullptr, 0, kCodePageUtf16LE);
  if (needed <= 0) return;
  char16_t local[kNarrowStackUnits];
  char16_t* wide = local;
  std::size_t bytes = static_cast<std::size_t>(needed);
  if (bytes > sizeof local) {
    wide = static_cast<char16_t*>(VZ_ALLOC(bytes));
    if (wide == nullptr) return;
  }
  if (ConvertStringCharCode(text, kCodePageShiftJis, wide, bytes, kCodePageUtf16LE) > 0) {
    LogAdd(wide);
  }
  if (wide != local) VZ_FREE(wide);
}

void LogFormat(const char16_t* format, ...) {
  if (gLog.outputOn.load(std::memory_order_relaxed) == 0 || format == nullptr) return;
  // One unit more than the format buffer, so that the line feed fits even after a cut text.
  char16_t text[kFormatUnits + 1];
  text[0] = 0;
  std::va_list arguments;
  va_start(arguments, format);
  FormatTextWideV(text, kFormatUnits, format, arguments);
  va_end(arguments);
  text[kFormatUnits - 1] = 0;
  const std::size_t length = std::char_traits<char16_t>::length(text);
  text[length] = u'\n';
  text[length + 1] = 0;
  LogAdd(text);
}

void LogFormatNarrow(const char* format, ...) {
  if (gLog.outputOn.load(std::memory_order_relaxed) == 0 || format == nullptr) return;
  char text[kFormatNarrowBytes + 1];
  text[0] = 0;
  std::va_list arguments;
  va_start(arguments, format);
  FormatTextNarrowV(text, kFormatNarrowBytes, format, arguments);
  va_end(arguments);
  text[kFormatNarrowBytes - 1] = 0;
  std::size_t length = std::strlen(text);
  text[length] = '\n';
  text[length + 1] = 0;
  LogAddNarrow(text);
}

int LogIndent() {
  if (gLog.outputOn.load(std::memory_order_relaxed) == 0) return 0;
  gLog.indentation.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

int LogUnindent() {
  if (gLog.outputOn.load(std::memory_order_relaxed) == 0) return 0;
  int level = gLog.indentation.load(std::memory_order_relaxed);
  while (level > 0 && !gLog.indentation.compare_exchange_weak(level, level - 1,
                                                              std::memory_order_relaxed)) {
  }
  return 0;
}

}  // namespace ViZav
