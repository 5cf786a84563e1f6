// Threads meeting the code page tables for the first time together: each page is unpacked once
// while several threads convert through it, and every thread sees the whole table.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ViZav/CharCode.h"
#include "ViZav/Format.h"

namespace {

struct Sample {
  int codePage;
  std::u16string text;
  std::string encoded;
};

const Sample kSamples[] = {
    {932, u"日本語", "\x93\xfa\x96\x7b\x8c\xea"},
    {936, u"中文", "\xd6\xd0\xce\xc4"},
    {949, u"한국어", "\xc7\xd1\xb1\xb9\xbe\xee"},
    {950, u"繁體", "\xc1\x63\xc5\xe9"},
    {1252, u"€½", "\x80\xbd"},
    {32764, u"Мир", "\xcc\xe8\xf0"},
};

}  // namespace

TEST(CodeTablesThreadsTest, FirstUseFromManyThreadsAtOnce) {
  constexpr int kThreads = 6;
  std::atomic<int> waiting{kThreads};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 6; ++i) {
          // Each thread starts with a different page, so first uses overlap across pages too.
          const Sample& sample = kSamples[(i + t) % 6];
          char encoded[32] = {};
          ViZav::ConvertStringCharCode(sample.text.c_str(), ViZav::kCodePageUtf16LE, encoded,
                                       sizeof(encoded), sample.codePage);
          char16_t back[16] = {};
          ViZav::ConvertStringCharCode(sample.encoded.c_str(), sample.codePage, back,
                                       sizeof(back), ViZav::kCodePageUtf16LE);
          if (sample.encoded != encoded || sample.text != back) failures.fetch_add(1);
        }
        char16_t line[32];
        ViZav::FormatTextWide(line, 32, u"%S %d", "\x93\xfa", t);
        if (std::u16string(line) != u"日 " + std::u16string(1, static_cast<char16_t>(u'0' + t))) {
          failures.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}
