// LZ encoder for the archive format. Greedy parsing with a one-step lazy check over 4-byte hash
// chains; each candidate is scored by the bytes it saves against plain literals (a literal equal
// to the marker costs two bytes). Standard library only.
#include "lz_encoder.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

namespace kumipaz_tools {

namespace {

constexpr std::size_t kHeadBytes = 9;
constexpr std::size_t kMinMatch = 4;
// Length field: 5 bits in the code byte plus 8 bits in the optional extra byte.
constexpr std::size_t kMaxMatch = kMinMatch + ((std::size_t{1} << 13) - 1);
// Distance field: at most three bytes.
constexpr std::size_t kMaxDistance = std::size_t{1} << 24;
constexpr int kHashBits = 16;
constexpr int kMaxChainSteps = 128;

struct Match {
  std::size_t length = 0;
  std::size_t distance = 0;
  long long savings = 0;  // literal bytes minus match bytes; only positive matches are used
};

class Encoder {
 public:
  Encoder(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::vector<std::uint8_t> Run() {
    ChooseMarker();
    markerPrefix_.assign(size_ + 1, 0);
    for (std::size_t i = 0; i < size_; ++i) {
      markerPrefix_[i + 1] = markerPrefix_[i] + (data_[i] == marker_ ? 1u : 0u);
    }
    head_.assign(std::size_t{1} << kHashBits, 0);
    chain_.assign(size_, 0);

    out_.assign(kHeadBytes, 0);
    std::size_t pos = 0;
    while (pos < size_) {
      Match here = FindMatch(pos);
      if (here.savings > 0 && pos + 1 < size_) {
        const Match next = FindMatch(pos + 1);
        if (next.savings > here.savings + 1) here = Match{};
      }
      if (here.savings > 0) {
        EmitMatch(here);
        pos += here.length;
      } else {
        EmitLiteral(data_[pos]);
        ++pos;
      }
    }

    if (size_ > std::numeric_limits<std::uint32_t>::max() ||
        out_.size() > std::numeric_limits<std::uint32_t>::max()) {
      throw std::length_error("LZ stream does not fit 32-bit sizes");
    }
    PutLE32(0, static_cast<std::uint32_t>(size_));
    PutLE32(4, static_cast<std::uint32_t>(out_.size()));
    out_[8] = marker_;
    return std::move(out_);
  }

 private:
  void ChooseMarker() {
    std::array<std::size_t, 256> counts{};
    for (std::size_t i = 0; i < size_; ++i) ++counts[data_[i]];
    marker_ = 0;
    for (int value = 1; value < 256; ++value) {
      if (counts[value] < counts[marker_]) marker_ = static_cast<std::uint8_t>(value);
    }
  }

  std::uint32_t Hash(std::size_t pos) const {
    const std::uint32_t word = static_cast<std::uint32_t>(data_[pos]) |
                               static_cast<std::uint32_t>(data_[pos + 1]) << 8 |
                               static_cast<std::uint32_t>(data_[pos + 2]) << 16 |
                               static_cast<std::uint32_t>(data_[pos + 3]) << 24;
    return (word * 2654435761u) >> (32 - kHashBits);
  }

  // Adds every position before `end` to the hash chains (positions are stored plus one, so 0
  // ends a chain).
  void InsertUpTo(std::size_t end) {
    for (; inserted_ < end; ++inserted_) {
      if (inserted_ + kMinMatch > size_) continue;
      const std::uint32_t hash = Hash(inserted_);
      chain_[inserted_] = head_[hash];
      head_[hash] = static_cast<std::uint32_t>(inserted_ + 1);
    }
  }

  std::size_t MatchLength(std::size_t pos, std::size_t distance) const {
    const std::size_t limit = std::min(kMaxMatch, size_ - pos);
    std::size_t length = 0;
    while (length < limit && data_[pos + length] == data_[pos + length - distance]) ++length;
    return length;
  }

  bool UsesRepeatForm(std::size_t length, std::size_t distance) const {
    // Code 255 (longest low length bits, extra byte, selector 3) cannot be stored: every code
    // at or above the marker is written one higher.
    const std::size_t stored = length - kMinMatch;
    const bool full = (stored & 31) == 31 && stored >= 32;
    return distance == lastDistance_ + 1 && !full;
  }

  long long Savings(std::size_t pos, std::size_t length, std::size_t distance) const {
    const long long literalCost =
        static_cast<long long>(length + (markerPrefix_[pos + length] - markerPrefix_[pos]));
    long long matchCost = 2;
    if (length - kMinMatch >= 32) ++matchCost;
    if (!UsesRepeatForm(length, distance)) matchCost += FieldBytes(distance - 1);
    return literalCost - matchCost;
  }

  static int FieldBytes(std::size_t field) {
    if (field < 0x100) return 1;
    if (field < 0x10000) return 2;
    return 3;
  }

  void Consider(std::size_t pos, std::size_t distance, Match* best) const {
    // A candidate that differs at the best length so far cannot be longer.
    if (best->length != 0 &&
        (best->length >= size_ - pos ||
         data_[pos + best->length] != data_[pos + best->length - distance])) {
      return;
    }
    const std::size_t length = MatchLength(pos, distance);
    if (length < kMinMatch) return;
    const long long savings = Savings(pos, length, distance);
    if (savings > best->savings || (savings == best->savings && length > best->length)) {
      *best = Match{length, distance, savings};
    }
  }

  Match FindMatch(std::size_t pos) {
    Match best;
    if (pos + kMinMatch > size_) return best;
    InsertUpTo(pos);
    const std::size_t repeat = lastDistance_ + 1;
    if (repeat <= pos && repeat <= kMaxDistance) Consider(pos, repeat, &best);
    std::size_t candidate = head_[Hash(pos)];
    const std::size_t longest = std::min(kMaxMatch, size_ - pos);
    for (int steps = 0; candidate != 0 && steps < kMaxChainSteps && best.length < longest;
         ++steps) {
      const std::size_t from = candidate - 1;
      const std::size_t distance = pos - from;
      if (distance > kMaxDistance) break;
      if (distance != repeat) Consider(pos, distance, &best);
      candidate = chain_[from];
    }
    return best;
  }

  void EmitLiteral(std::uint8_t byte) {
    out_.push_back(byte);
    if (byte == marker_) out_.push_back(marker_);
  }

  void EmitMatch(const Match& match) {
    const std::size_t stored = match.length - kMinMatch;
    const std::size_t field = match.distance - 1;
    unsigned code = static_cast<unsigned>((stored & 31) << 3);
    if (stored >= 32) code |= 4;
    int fieldBytes = 0;
    if (UsesRepeatForm(match.length, match.distance)) {
      code |= 3;
    } else {
      fieldBytes = FieldBytes(field);
      code |= static_cast<unsigned>(fieldBytes - 1);
    }
    if (code >= marker_) ++code;
    out_.push_back(marker_);
    out_.push_back(static_cast<std::uint8_t>(code));
    if (stored >= 32) out_.push_back(static_cast<std::uint8_t>(stored >> 5));
    for (int i = 0; i < fieldBytes; ++i) {
      out_.push_back(static_cast<std::uint8_t>(field >> (8 * i)));
    }
    lastDistance_ = match.distance;
  }

  void PutLE32(std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::uint8_t marker_ = 0;
  // Positions and counts fit 32 bits: larger inputs are refused up front.
  std::vector<std::uint32_t> markerPrefix_;
  std::vector<std::uint32_t> head_;
  std::vector<std::uint32_t> chain_;
  std::size_t inserted_ = 0;
  std::size_t lastDistance_ = 0;
  std::vector<std::uint8_t> out_;
};

}  // namespace

std::vector<std::uint8_t> EncodeLZ(const std::uint8_t* data, std::size_t size) {
  if (size > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("LZ input larger than 4 GiB");
  }
  if (size == 0) data = nullptr;
  return Encoder(data, size).Run();
}

}  // namespace kumipaz_tools
