// Start-up's timer test: which clock source GetMicroCounter reads. The two sources are read
// alternately and their changes counted; the high-resolution counter stays in use unless it
// changed less often than the millisecond timer. Depends on the log and the two clock sources.
#include <cstdint>

#include "ViZav/Log.h"
#include "time/time_internal.h"

namespace ViZav {
namespace {

// The test ends when either source has changed this often...
constexpr int kChangesWanted = 60;
// ...or when the millisecond timer has advanced by more than this.
constexpr std::uint32_t kLongestTestMs = 999;

}  // namespace

int CheckTimerPrecision() {
  if (GetPerformanceCounterInUse() == 0) return 0;
  LogAdd(u"タイマーの精度を検査します\n");

  std::uint32_t timerStart = ReadMultimediaTimer();
  std::uint32_t timerLast = timerStart;
  std::uint64_t counterLast = ReadPerformanceCounter();
  int timerChanges = 0;
  int counterChanges = 0;
  while (timerChanges < kChangesWanted && counterChanges < kChangesWanted &&
         static_cast<std::uint32_t>(timerLast - timerStart) <= kLongestTestMs) {
    std::uint32_t timer = ReadMultimediaTimer();
    if (timer != timerLast) {
      ++timerChanges;
      timerLast = timer;
    }
    std::uint64_t counter = ReadPerformanceCounter();
    if (counter != counterLast) {
      ++counterChanges;
      counterLast = counter;
    }
  }

  LogFormat(u"精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d",
            timerChanges, counterChanges);
  LogAdd(u" ");
  if (counterChanges < timerChanges) {
    SetPerformanceCounterInUse(0);
    LogFormat(u"Multi Media Timer を使用します Timer 精度 : %d.00 ms ", kTimerFinestPeriodMs);
  } else {
    LogFormat(u"パフォーマンスカウンターを使用します タイマー精度 : %lf KHz ",
              static_cast<double>(kPerformanceFrequency) / 1000.0);
  }
  LogAdd(u" ");
  return 0;
}

}  // namespace ViZav
