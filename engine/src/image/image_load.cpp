// Loading image files: the fixed chain of decoders (BMP, JPEG, PNG, TGA, DDS, TIFF, raw BGRA)
// tried in turn over a stream, the loaders over files (plain or archived, opened through the
// engine's FileAccessOps) and over memory blocks (MemoryStream), the "_a" alpha-mask companion
// rule, and the exact stream reads the decoders share. Depends on ViZav/Stream.h, ViZav/File.h
// and the library-backed decoders declared in platform/image_codecs.h.
#include <cstring>

#include "ViZav/File.h"
#include "ViZav/Image.h"
#include "ViZav/Stream.h"
#include "image/image_internal.h"
#include "platform/image_codecs.h"

namespace ViZav {
namespace {

using Decoder = int (*)(const StreamOps*, void*, BaseImage*, int);

// In the order tried; the first that accepts the data wins.
constexpr Decoder kDecoders[] = {
    DecodeBmpImage, DecodeJpegImage, DecodePngImage, DecodeTgaImage,
    DecodeDdsImage, DecodeTiffImage, DecodeBgraImage,
};

// Returns the caller's options, or fills `local` with the defaults from InitImageLoadOptions and
// returns that. The result refers into `local` in that case, so `local` must outlive every use of
// the returned reference.
const ImageLoadOptions& OptionsOrDefault(const ImageLoadOptions* options, ImageLoadOptions* local) {
  if (options != nullptr) return *options;
  InitImageLoadOptions(local);
  return *local;
}

// Zeroes `out` before any check, so an early -1 still leaves an empty image. The memory block is
// wrapped in a stream, run through the decoder chain, and the stream is closed whatever the
// result.
int LoadFromMemory(const ImageLoadOptions& options, const void* data, std::size_t size,
                   BaseImage* out) {
  std::memset(out, 0, sizeof(*out));
  if (data == nullptr || size == 0) return -1;
  const StreamOps* ops = options.memoryStreamOps ? options.memoryStreamOps : GetMemoryStreamOps();
  void* stream = CreateMemoryStream(data, size);
  if (stream == nullptr) return -1;
  const int result = LoadBaseImageFromStream(ops, stream, out, options.headerOnly);
  ops->Close(stream);
  return result;
}

// Like LoadFromMemory, `out` is zeroed first. The stream comes from the engine's file access Open
// and is given back to its Close, not to the stream ops used for reading.
int LoadFromFile(const ImageLoadOptions& options, const char16_t* fileName, BaseImage* out) {
  std::memset(out, 0, sizeof(*out));
  if (fileName == nullptr) return -1;
  const FileAccessOps* files = GetFileAccessOps();
  if (files == nullptr || files->Open == nullptr) return -1;
  void* stream = files->Open(fileName, 0, 1, 0);
  if (stream == nullptr) return -1;
  const StreamOps* ops = options.fileStreamOps ? options.fileStreamOps : GetFileStreamOps();
  const int result = LoadBaseImageFromStream(ops, stream, out, options.headerOnly);
  files->Close(stream);
  return result;
}

}  // namespace

bool StreamReadExact(const StreamOps* ops, void* stream, void* buffer, std::size_t bytes) {
  // A zero-byte read succeeds without calling Read. Otherwise Read uses 1-byte items, so its item
  // count equals the byte count and a short read fails.
  if (bytes == 0) return true;
  return ops->Read(buffer, 1, bytes, stream) == bytes;
}

std::size_t StreamReadSome(const StreamOps* ops, void* stream, void* buffer, std::size_t bytes) {
  if (bytes == 0) return 0;
  return ops->Read(buffer, 1, bytes, stream);
}

// Tell, seek to the end, Tell again, then seek back to the first position. The Seek results are
// not checked here.
std::uint64_t StreamSize(const StreamOps* ops, void* stream) {
  const std::uint64_t position = ops->Tell(stream);
  ops->Seek(stream, 0, kSeekEnd);
  const std::uint64_t size = ops->Tell(stream);
  ops->Seek(stream, static_cast<std::int64_t>(position), kSeekSet);
  return size;
}

bool StreamSeekTo(const StreamOps* ops, void* stream, std::uint64_t position) {
  // Positions above INT64_MAX cannot be passed to the signed Seek. The final Tell check counts a
  // seek that lands anywhere other than `position` as a failure.
  if (position > static_cast<std::uint64_t>(INT64_MAX)) return false;
  if (ops->Seek(stream, static_cast<std::int64_t>(position), kSeekSet) != 0) return false;
  return ops->Tell(stream) == position;
}

void InitImageLoadOptions(ImageLoadOptions* out) {
  out->fileStreamOps = GetFileStreamOps();
  out->memoryStreamOps = GetMemoryStreamOps();
  out->headerOnly = 0;
}

int LoadBaseImageFromStream(const StreamOps* ops, void* stream, BaseImage* out, int headerOnly) {
  if (out == nullptr) return -1;
  std::memset(out, 0, sizeof(*out));
  if (ops == nullptr || stream == nullptr) return -1;
  // Every decoder starts at offset 0 with a zeroed image, because a decoder that refused the data
  // may have moved the stream or set fields. The first decoder that returns 0 wins.
  for (Decoder decoder : kDecoders) {
    ops->Seek(stream, 0, kSeekSet);
    std::memset(out, 0, sizeof(*out));
    if (decoder(ops, stream, out, headerOnly) == 0) return 0;
  }
  std::memset(out, 0, sizeof(*out));
  return -1;
}

int LoadBaseImage(const ImageLoadOptions* options, const char16_t* fileName, BaseImage* out) {
  if (out == nullptr) return -1;
  ImageLoadOptions local;
  return LoadFromFile(OptionsOrDefault(options, &local), fileName, out);
}

int LoadBaseImage(const ImageLoadOptions* options, const void* data, std::size_t size,
                  BaseImage* out) {
  if (out == nullptr) return -1;
  ImageLoadOptions local;
  return LoadFromMemory(OptionsOrDefault(options, &local), data, size, out);
}

// Inserts "_a" before the extension of the last path part: "tex/wall.png" becomes
// "tex/wall_a.png". A dot only in a folder name is not an extension, so "a.b/file" becomes
// "a.b/file_a".
int MakeAlphaMaskFileName(const char16_t* fileName, char16_t* buffer, int units) {
  if (fileName == nullptr || buffer == nullptr || units <= 0) return -1;
  int length = 0;
  int dot = -1;
  while (fileName[length] != 0) {
    const char16_t c = fileName[length];
    if (c == u'.') dot = length;
    if (c == u'\\' || c == u'/') dot = -1;  // a dot in a folder name is no extension
    ++length;
  }
  // The result needs length + 2 units plus a terminator. A 12-unit name therefore needs `units` of
  // at least 15.
  if (length + 3 > units) return -1;
  const int split = dot < 0 ? length : dot;
  std::memcpy(buffer, fileName, static_cast<std::size_t>(split) * sizeof(char16_t));
  buffer[split] = u'_';
  buffer[split + 1] = u'a';
  std::memcpy(buffer + split + 2, fileName + split, static_cast<std::size_t>(length - split) * sizeof(char16_t));
  buffer[length + 2] = 0;
  return 0;
}

// Returns -1 when the main image fails. Returns 1 when the main image loaded but the mask name did
// not fit or the mask did not load; `alphaOut` is then left zeroed by LoadFromFile. Returns 0 when
// both images loaded.
int LoadBaseImageWithAlphaMask(const ImageLoadOptions* options, const char16_t* fileName,
                               BaseImage* out, BaseImage* alphaOut) {
  if (out == nullptr || alphaOut == nullptr) return -1;
  std::memset(alphaOut, 0, sizeof(*alphaOut));
  ImageLoadOptions local;
  const ImageLoadOptions& o = OptionsOrDefault(options, &local);
  if (LoadFromFile(o, fileName, out) != 0) return -1;
  char16_t maskName[2048];
  if (MakeAlphaMaskFileName(fileName, maskName, 2048) != 0) return 1;
  return LoadFromFile(o, maskName, alphaOut) == 0 ? 0 : 1;
}

int LoadBaseImageWithAlphaMask(const ImageLoadOptions* options, const void* data,
                               std::size_t size, const void* alphaData, std::size_t alphaSize,
                               BaseImage* out, BaseImage* alphaOut) {
  if (out == nullptr || alphaOut == nullptr) return -1;
  std::memset(alphaOut, 0, sizeof(*alphaOut));
  ImageLoadOptions local;
  const ImageLoadOptions& o = OptionsOrDefault(options, &local);
  if (LoadFromMemory(o, data, size, out) != 0) return -1;
  // With no mask data the main image stays loaded and 1 is returned, the same as a mask that
  // failed to decode.
  if (alphaData == nullptr || alphaSize == 0) return 1;
  return LoadFromMemory(o, alphaData, alphaSize, alphaOut) == 0 ? 0 : 1;
}

}  // namespace ViZav
