// Argument packing of load requests: every kind of record comes back as it was packed, the
// measuring pass gives the size the real pass fills, and damaged or oversized records fail
// instead of reading or writing out of bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "loader/loader.h"

namespace {

using namespace ViZav;

// Packs the same seven records in the same order on every call, so the measuring pass and the real
// pass over one request must reach the same offset.
void PackAll(AsyncArgPacker* p, const std::u16string& text, const std::vector<unsigned char>& block) {
  PackInt(p, -123456);
  PackBytes(p, block.data(), static_cast<int>(block.size()));
  PackText(p, text.c_str());
  PackInt64(p, 0x0123456789ABCDEFll);
  PackText(p, nullptr);
  PackPointer(p, &block);
  PackInt(p, 7);
}

struct PackCase {
  const char* name;
  std::u16string text;
  std::vector<unsigned char> block;
};

class AsyncArgsTest : public ::testing::TestWithParam<PackCase> {};

TEST_P(AsyncArgsTest, RecordsComeBackInPackingOrder) {
  const PackCase& c = GetParam();
  // A packer with no area only advances its offset, which then serves as the size of the request's
  // argument area.
  AsyncArgPacker measure{nullptr, 0, 0, 0};
  PackAll(&measure, c.text, c.block);
  ASSERT_EQ(measure.failed, 0);
  AsyncLoadRequest* request = CreateAsyncLoadRequest([](AsyncLoadRequest*) {}, measure.offset);
  ASSERT_NE(request, nullptr);
  // The argument area is expected to start on a 16-byte boundary.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(GetAsyncLoadArguments(request)) % 16, 0u);
  AsyncArgPacker pack{GetAsyncLoadArguments(request), request->argumentBytes, 0, 0};
  PackAll(&pack, c.text, c.block);
  ASSERT_EQ(pack.failed, 0);
  // The real pass must fill exactly the measured size; a mismatch would leave bytes unused or
  // overrun the area.
  EXPECT_EQ(pack.offset, measure.offset);

  AsyncArgReader r = MakeAsyncArgReader(request);
  EXPECT_EQ(UnpackInt(&r), -123456);
  int bytes = -1;
  const void* block = UnpackBytes(&r, &bytes);
  ASSERT_EQ(bytes, static_cast<int>(c.block.size()));
  // An empty block may come back with any pointer, so only its length is compared.
  if (!c.block.empty()) {
    EXPECT_EQ(std::memcmp(block, c.block.data(), c.block.size()), 0);
  }
  const char16_t* text = UnpackText(&r);
  if (c.text.empty()) {
    // An empty text is a record of its terminator.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], 0);
  } else {
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), c.text);
    // The text is read in place, so after the five-byte block of the OddBlock case its pointer
    // must still be aligned for char16_t.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(text) % alignof(char16_t), 0u);
  }
  EXPECT_EQ(UnpackInt64(&r), 0x0123456789ABCDEFll);
  // A packed null comes back as null, unlike an empty text, which comes back as its terminator.
  EXPECT_EQ(UnpackText(&r), nullptr);  // no text
  EXPECT_EQ(UnpackPointer(&r), &c.block);
  EXPECT_EQ(UnpackInt(&r), 7);
  EXPECT_EQ(r.failed, 0);
  // Past the end: a failure, never a read out of the area.
  EXPECT_EQ(UnpackInt(&r), 0);
  EXPECT_EQ(r.failed, 1);
  FreeAsyncLoadRequest(request);
}

INSTANTIATE_TEST_SUITE_P(
    Records, AsyncArgsTest,
    ::testing::Values(PackCase{"Path", u"Data\\Texture\\TitleLogo.dds", {1, 2, 3}},
                      PackCase{"Empty", u"", {}},
                      // An odd block is followed by a text that must still be readable in place.
                      PackCase{"OddBlock", u"動物", {9, 8, 7, 6, 5}},
                      PackCase{"Long", std::u16string(2000, u'x'),
                               std::vector<unsigned char>(999, 0xAB)}),
    [](const ::testing::TestParamInfo<PackCase>& info) { return std::string(info.param.name); });

// 40000 characters take 80000 bytes and the block takes 70000 bytes, both more than one record can
// hold, so measuring alone already fails.
TEST(AsyncArgsLimits, RecordsTooLongForTheirSizeFail) {
  std::u16string longText(40000, u'y');
  AsyncArgPacker p{nullptr, 0, 0, 0};
  PackText(&p, longText.c_str());
  EXPECT_EQ(p.failed, 1);
  std::vector<unsigned char> big(70000);
  AsyncArgPacker q{nullptr, 0, 0, 0};
  PackBytes(&q, big.data(), static_cast<int>(big.size()));
  EXPECT_EQ(q.failed, 1);
  AsyncArgPacker n{nullptr, 0, 0, 0};
  // A null block with a positive size fails, and so does a negative size.
  PackBytes(&n, nullptr, 4);
  EXPECT_EQ(n.failed, 1);
  AsyncArgPacker m{nullptr, 0, 0, 0};
  PackBytes(&m, big.data(), -1);
  EXPECT_EQ(m.failed, 1);
}

// One int record fills all six bytes here, going by the damaged cases below, where a record starts
// with a two-byte size that counts its own field, so the second int has no room.
TEST(AsyncArgsLimits, PackingIntoTooSmallAnAreaFails) {
  unsigned char area[6];
  AsyncArgPacker p{area, sizeof area, 0, 0};
  PackInt(&p, 1);
  EXPECT_EQ(p.failed, 0);
  PackInt(&p, 2);
  EXPECT_EQ(p.failed, 1);
}

TEST(AsyncArgsLimits, DamagedRecordsFailToUnpack) {
  struct Damage {
    const char* name;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"size beyond the area", {0x10, 0x00, 'a', 0}},
      {"size below its own field", {0x01, 0x00}},
      {"text without terminator", {0x06, 0x00, 'a', 0, 'b', 0}},
      {"odd text size", {0x05, 0x00, 'a', 0, 0}},
      {"truncated size field", {0x04}},
  };
  // Each damaged buffer is copied into an area of exactly its own length, so any size beyond those
  // bytes runs past the end.
  for (const Damage& d : cases) {
    AsyncLoadRequest* request =
        CreateAsyncLoadRequest([](AsyncLoadRequest*) {}, static_cast<int>(d.bytes.size()));
    ASSERT_NE(request, nullptr);
    std::memcpy(GetAsyncLoadArguments(request), d.bytes.data(), d.bytes.size());
    AsyncArgReader r = MakeAsyncArgReader(request);
    EXPECT_EQ(UnpackText(&r), nullptr) << d.name;
    EXPECT_EQ(r.failed, 1) << d.name;
    FreeAsyncLoadRequest(request);
  }
  // A negative argument size yields no request, and a reader made from a null request fails on its
  // first read.
  EXPECT_EQ(CreateAsyncLoadRequest([](AsyncLoadRequest*) {}, -1), nullptr);
  AsyncArgReader none = MakeAsyncArgReader(nullptr);
  EXPECT_EQ(UnpackInt(&none), 0);
  EXPECT_EQ(none.failed, 1);
}

}  // namespace
