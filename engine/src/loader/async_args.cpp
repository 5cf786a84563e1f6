// Argument packing of asynchronous load requests: ints, 64-bit ints, pointers, UTF-16 texts and
// byte blocks written one after another into the request's arguments area, and read back in the
// same order. Texts and blocks carry a 16-bit record size in front. Every read and write is
// checked against the area, so a damaged or mismatched record fails instead of overrunning.
// Depends on nothing but the loader's header.
#include <cstring>

#include "loader/loader.h"

namespace ViZav {
namespace {

// Largest record a 16-bit size can describe.
inline constexpr int kMaxRecordBytes = 0xFFFF;

void Put(AsyncArgPacker* packer, const void* data, int bytes) {
  if (packer == nullptr || packer->failed) return;
  if (bytes > 0x7FFFFFFF - packer->offset) {
    packer->failed = 1;
    return;
  }
  if (packer->buffer != nullptr) {
    if (packer->offset + bytes > packer->capacity) {
      packer->failed = 1;
      return;
    }
    if (bytes > 0) std::memcpy(packer->buffer + packer->offset, data, static_cast<std::size_t>(bytes));
  }
  packer->offset += bytes;
}

// Records start at even offsets so that texts can be read in place as UTF-16.
void PadToEven(AsyncArgPacker* packer) {
  if (packer != nullptr && !packer->failed && (packer->offset & 1) != 0) {
    const unsigned char zero = 0;
    Put(packer, &zero, 1);
  }
}

bool Take(AsyncArgReader* reader, void* out, int bytes) {
  if (reader == nullptr || reader->failed || bytes < 0 || reader->offset > reader->size ||
      bytes > reader->size - reader->offset) {
    if (reader != nullptr) reader->failed = 1;
    return false;
  }
  if (out != nullptr && bytes > 0) {
    std::memcpy(out, reader->buffer + reader->offset, static_cast<std::size_t>(bytes));
  }
  reader->offset += bytes;
  return true;
}

void SkipToEven(AsyncArgReader* reader) {
  if (reader != nullptr && !reader->failed && (reader->offset & 1) != 0) Take(reader, nullptr, 1);
}

}  // namespace

void PackInt(AsyncArgPacker* packer, int value) { Put(packer, &value, 4); }

void PackInt64(AsyncArgPacker* packer, std::int64_t value) {
  // Low word first.
  std::uint32_t words[2] = {static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)),
                            static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) >> 32)};
  Put(packer, words, 8);
}

void PackPointer(AsyncArgPacker* packer, const void* pointer) {
  Put(packer, &pointer, static_cast<int>(sizeof pointer));
}

void PackText(AsyncArgPacker* packer, const char16_t* text) {
  if (packer == nullptr || packer->failed) return;
  PadToEven(packer);
  int units = 0;
  if (text != nullptr) {
    while (text[units] != 0) {
      ++units;
      if (units > kMaxRecordBytes) {
        packer->failed = 1;
        return;
      }
    }
  }
  int record = text == nullptr ? 2 : 2 + (units + 1) * 2;
  if (record > kMaxRecordBytes) {
    packer->failed = 1;
    return;
  }
  std::uint16_t size = static_cast<std::uint16_t>(record);
  Put(packer, &size, 2);
  if (text != nullptr) Put(packer, text, record - 2);
}

void PackBytes(AsyncArgPacker* packer, const void* data, int bytes) {
  if (packer == nullptr || packer->failed) return;
  if (bytes < 0 || bytes > kMaxRecordBytes - 2 || (bytes > 0 && data == nullptr)) {
    packer->failed = 1;
    return;
  }
  PadToEven(packer);
  std::uint16_t size = static_cast<std::uint16_t>(bytes + 2);
  Put(packer, &size, 2);
  Put(packer, data, bytes);
}

AsyncArgReader MakeAsyncArgReader(AsyncLoadRequest* request) {
  if (request == nullptr) return AsyncArgReader{nullptr, 0, 0, 1};
  return AsyncArgReader{GetAsyncLoadArguments(request), request->argumentBytes, 0, 0};
}

int UnpackInt(AsyncArgReader* reader) {
  int value = 0;
  return Take(reader, &value, 4) ? value : 0;
}

std::int64_t UnpackInt64(AsyncArgReader* reader) {
  std::uint32_t words[2] = {0, 0};
  if (!Take(reader, words, 8)) return 0;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(words[0]) |
                                   (static_cast<std::uint64_t>(words[1]) << 32));
}

void* UnpackPointer(AsyncArgReader* reader) {
  void* pointer = nullptr;
  return Take(reader, &pointer, static_cast<int>(sizeof pointer)) ? pointer : nullptr;
}

const char16_t* UnpackText(AsyncArgReader* reader) {
  SkipToEven(reader);
  std::uint16_t size = 0;
  if (!Take(reader, &size, 2)) return nullptr;
  if (size < 2 || (size & 1) != 0) {
    reader->failed = 1;
    return nullptr;
  }
  if (size == 2) return nullptr;
  const unsigned char* start = reader->buffer + reader->offset;
  if (!Take(reader, nullptr, size - 2)) return nullptr;
  const char16_t* text = reinterpret_cast<const char16_t*>(start);
  // The record must end with its terminator.
  if (text[(size - 2) / 2 - 1] != 0) {
    reader->failed = 1;
    return nullptr;
  }
  return text;
}

const void* UnpackBytes(AsyncArgReader* reader, int* bytes) {
  if (bytes != nullptr) *bytes = 0;
  SkipToEven(reader);
  std::uint16_t size = 0;
  if (!Take(reader, &size, 2)) return nullptr;
  if (size < 2) {
    reader->failed = 1;
    return nullptr;
  }
  const unsigned char* start = reader->buffer + reader->offset;
  if (!Take(reader, nullptr, size - 2)) return nullptr;
  if (bytes != nullptr) *bytes = size - 2;
  return start;
}

}  // namespace ViZav
