// The system report: the machine described in the log at start-up, and the record of its facts.
// Depends on the log, GetTickMs / GetMicroCounter, the character-code conversion (for the kernel
// name), the build's version and the platform's processor, kernel and time-stamp-counter queries.
#include "runtime/system_report.h"

#include <cstdint>

#include "ViZav/CharCode.h"
#include "ViZav/Log.h"
#include "ViZav/Time.h"
#include "ViZav/Version.h"
#include "platform/platform.h"

namespace ViZav {
namespace {

constexpr char16_t kEngineVersion[] = u"3.16b";
// This library's own version, as the build set it.
constexpr char16_t kLibraryVersion[] = u"" VIZAV_VERSION_STRING;
// The time-stamp counter's rate is measured over at least this many milliseconds.
constexpr int kTscMeasureMs = 100;

SystemInfo gSystemInfo;

// Copies ASCII text into UTF-16; any other byte becomes '?'. For cpuid's vendor and brand.
void WidenAscii(const char* text, char16_t* out, int units) {
  int i = 0;
  for (; text[i] != 0 && i < units - 1; ++i) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    out[i] = byte < 0x80 ? static_cast<char16_t>(byte) : u'?';
  }
  out[i] = 0;
}

// The start of the time-stamp counter's measurement: the counter and both clocks read together.
struct TscMark {
  int started = 0;
  int tick = 0;
  std::uint64_t micro = 0;
  std::uint64_t tsc = 0;
};
TscMark gTscStart;

TscMark ReadTscMark() {
  TscMark mark;
  mark.started = 1;
  mark.tick = GetTickMs();
  mark.micro = GetMicroCounter();
  mark.tsc = PlatformReadTimeStampCounter();
  return mark;
}

// Time-stamp counter ticks per second, measured against GetTickMs over at least 100 ms from
// the mark BeginSystemReport set (or from now). Sleeps for what is left of the 100 ms.
double MeasureTscRate() {
  const TscMark start = gTscStart.started ? gTscStart : ReadTscMark();
  gTscStart = TscMark{};
  while (((static_cast<unsigned>(GetTickMs()) - static_cast<unsigned>(start.tick)) & 0x7FFFFFFFu) <
         static_cast<unsigned>(kTscMeasureMs)) {
    PlatformSleepMs(1);
  }
  std::uint64_t tsc = PlatformReadTimeStampCounter();
  std::uint64_t micro = GetMicroCounter();
  if (micro <= start.micro || tsc <= start.tsc) return 0.0;
  return static_cast<double>(tsc - start.tsc) * 1.0e6 / static_cast<double>(micro - start.micro);
}

}  // namespace

void BeginSystemReport() {
  if (PlatformCpuInfo().hasTimeStampCounter) gTscStart = ReadTscMark();
}

int SystemReport() {
  LogAdd(u"システムの情報を出力します\n");
  LogIndent();

  LogFormat(u"RAravav Ver%s", kEngineVersion);
  LogFormat(u"ViZav %s", kLibraryVersion);

  gSystemInfo.processorCount = PlatformLogicalProcessorCount();
  LogFormat(u"論理プロセッサの数 : %d", gSystemInfo.processorCount);

  char osName[256];
  PlatformOperatingSystemName(osName, sizeof osName);
  char16_t osNameWide[256];
  if (ConvertStringCharCode(osName, kCodePageUtf8, osNameWide, sizeof osNameWide,
                            kCodePageUtf16LE) <= 0) {
    WidenAscii(osName, osNameWide, 256);
  }
  LogAdd(u"ＯＳ  ");
  LogAdd(osNameWide);
  LogAdd(u"\n");
  gSystemInfo.osCode = kOsCodeWindows10;

  // The timer's resolution is already its finest (1 ms) on this platform: nothing to raise.

  CpuInfo cpu = PlatformCpuInfo();
  if (cpu.hasTimeStampCounter) {
    LogFormat(u"現時点のＣＰＵ動作速度：大体%.2fGHz", MeasureTscRate() / 1.0e9);
  }
  gSystemInfo.mmx = gSystemInfo.sse = gSystemInfo.sse2 = 0;
  if (!cpu.hasCpuid) {
    LogAdd(u"ＣＰＵＩＤ命令は使えません\n");
  } else if (!cpu.hasMmx) {
    LogAdd(u"ＭＭＸは使えません\n");
  } else {
    LogAdd(u"ＭＭＸ命令を使用します\n");
    gSystemInfo.mmx = 1;
    if (cpu.hasSse) {
      LogAdd(u"ＳＳＥ命令が使用可能です\n");
      gSystemInfo.sse = 1;
      if (cpu.hasSse2) {
        LogAdd(u"ＳＳＥ２命令が使用可能です\n");
        gSystemInfo.sse2 = 1;
      }
    }
  }

  if (cpu.hasCpuid && cpu.vendor[0] != 0) {
    char16_t text[64];
    WidenAscii(cpu.vendor, text, 64);
    LogAdd(u"ＣＰＵベンダ：");
    LogAdd(text);
    LogAdd(u"\n");
  }
  if (cpu.brand[0] != 0) {
    char16_t text[64];
    WidenAscii(cpu.brand, text, 64);
    LogFormat(u"ＣＰＵ名：%s", text);
  }

  LogUnindent();
  return 0;
}

const SystemInfo& GetSystemInfo() { return gSystemInfo; }

int GetProcessorCount() {
  return gSystemInfo.processorCount > 0 ? gSystemInfo.processorCount
                                        : PlatformLogicalProcessorCount();
}

int GetOsCode() { return gSystemInfo.osCode; }
int GetMmxFlag() { return gSystemInfo.mmx; }
int GetSseFlag() { return gSystemInfo.sse; }
int GetSse2Flag() { return gSystemInfo.sse2; }

}  // namespace ViZav
