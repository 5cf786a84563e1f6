// libFuzzer target over the archive LZ decoder: arbitrary bytes as a stream, as they come and
// with the head's compressed size set to the input's length (so the body is reached more often),
// decoded into a destination of the size the head claims (capped) and into one a byte smaller,
// so that every bounds check on both buffers is exercised under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "file/lz_decode.h"

namespace {

void DecodeOnce(const std::uint8_t* data, std::size_t size) {
  const std::int64_t claimed = ViZav::DecodeLZ(data, size, nullptr, 0);
  if (claimed < 0 || claimed > (1 << 16)) return;
  const auto capacity = static_cast<std::size_t>(claimed);
  // Exactly sized (at least one byte, so the pointer is never null).
  std::vector<std::uint8_t> destination(capacity > 0 ? capacity : 1);
  const std::int64_t result = ViZav::DecodeLZ(data, size, destination.data(), capacity);
  if (result >= 0 && result != claimed) __builtin_trap();
  // A stream that decodes must be refused by a destination one byte short of its size.
  if (result > 0) {
    std::vector<std::uint8_t> smaller(capacity - 1 > 0 ? capacity - 1 : 1);
    if (ViZav::DecodeLZ(data, size, smaller.data(), capacity - 1) != -1) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DecodeOnce(data, size);
  if (size >= 9) {
    std::vector<std::uint8_t> patched(data, data + size);
    for (int i = 0; i < 4; ++i) patched[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    DecodeOnce(patched.data(), patched.size());
  }
  return 0;
}
