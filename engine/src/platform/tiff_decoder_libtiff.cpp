// TIFF decoder through libtiff: the file is opened on the engine's stream with client
// callbacks, strips are read as RGBA rasters and stored as A8R8G8B8, top row first. libtiff's
// messages are silenced per handle. Pixel blocks come from the tracked allocator.
#include <tiffio.h>

#include <cstring>

#include "ViZav/Memory.h"
#include "image/image_internal.h"
#include "platform/image_codecs.h"

namespace ViZav {
namespace {

// Largest single block libtiff may allocate for one file.
constexpr tmsize_t kMaxLibraryAllocation = 256 << 20;

// The handle libtiff passes back to every callback; it lives on DecodeTiffImage's stack for as
// long as the TIFF handle is open.
struct TiffSource {
  const StreamOps* ops;
  void* stream;
};

// May return fewer bytes than asked near the end of the data; libtiff treats a short count as a
// failed read.
tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
  if (size <= 0) return 0;
  TiffSource* source = static_cast<TiffSource*>(handle);
  return static_cast<tmsize_t>(StreamReadSome(source->ops, source->stream, buffer, static_cast<std::size_t>(size)));
}

// The handle is opened with "r", so writing is refused.
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }

// The new position comes from Tell whatever Seek returned, so libtiff can see for itself where the
// stream really is.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  TiffSource* source = static_cast<TiffSource*>(handle);
  // SEEK_SET, SEEK_CUR and SEEK_END are the stream's origins 0, 1 and 2.
  source->ops->Seek(source->stream, static_cast<std::int64_t>(offset), whence);
  return source->ops->Tell(source->stream);
}

int CloseProc(thandle_t) { return 0; }  // the stream's owner closes it

toff_t SizeProc(thandle_t handle) {
  TiffSource* source = static_cast<TiffSource*>(handle);
  return StreamSize(source->ops, source->stream);
}

// Returning 0 means the file cannot be mapped, so libtiff reads every byte through ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// Returning 1 marks the message as handled, so libtiff prints nothing.
int IgnoreMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Sets the size and format in `out`; when `headerOnly` is set it stops there and allocates
// nothing. On success `out` owns the pixel block; on failure no block is left allocated.
int ReadTiff(TIFF* tiff, BaseImage* out, int headerOnly) {
  std::uint32_t width = 0, height = 0, rowsPerStrip = 0;
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height)) {
    return -1;
  }
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  // A result of 0 is taken as an image that cannot be held.
  const std::uint64_t total = CheckedImageBytes(width, height, 4);
  if (total == 0) return -1;
  SetArgb8ColorData(&out->colorData);
  out->width = static_cast<std::int32_t>(width);
  out->height = static_cast<std::int32_t>(height);
  if (headerOnly) return 0;
  // With 0 rows per strip, or more than the height, the image is read as one strip. Otherwise, for
  // height 100 and 32 rows per strip, reads start at rows 0, 32, 64 and 96.
  if (rowsPerStrip == 0 || rowsPerStrip > height) rowsPerStrip = height;
  char message[1024];
  // Rejects images that libtiff's RGBA interface cannot convert; the reason it writes into
  // `message` is dropped.
  if (!TIFFRGBAImageOK(tiff, message)) return -1;

  std::uint8_t* pixels = static_cast<std::uint8_t*>(AllocPixelBlock(total));
  std::uint32_t* raster = static_cast<std::uint32_t*>(
      AllocPixelBlock(static_cast<std::uint64_t>(width) * rowsPerStrip * 4));
  if (pixels == nullptr || raster == nullptr) {
    VZ_FREE(raster);
    VZ_FREE(pixels);
    return -1;
  }
  const std::size_t pitch = static_cast<std::size_t>(width) * 4;
  for (std::uint32_t top = 0; top < height; top += rowsPerStrip) {
    if (!TIFFReadRGBAStrip(tiff, top, raster)) {
      VZ_FREE(raster);
      VZ_FREE(pixels);
      return -1;
    }
    // Only the last strip can be shorter; in the example above it has 4 rows.
    const std::uint32_t rows = height - top < rowsPerStrip ? height - top : rowsPerStrip;
    // The strip's rows arrive bottom row first.
    for (std::uint32_t i = 0; i < rows; ++i) {
      const std::uint32_t* s = raster + static_cast<std::size_t>(i) * width;
      // The rows of each strip are flipped into place: with top 96 and 4 rows, raster row 0 goes
      // to image row 99.
      std::uint8_t* d = pixels + pitch * (top + rows - 1 - i);
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint32_t p = s[x];
        // Bytes B, G, R, A, which read as one little-endian 32-bit word give A8R8G8B8.
        d[x * 4 + 0] = static_cast<std::uint8_t>(TIFFGetB(p));
        d[x * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(p));
        d[x * 4 + 2] = static_cast<std::uint8_t>(TIFFGetR(p));
        d[x * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(p));
      }
    }
  }
  VZ_FREE(raster);
  out->pitch = static_cast<std::int32_t>(pitch);
  out->pixels = pixels;
  return 0;
}

}  // namespace

// Only streams whose first two bytes read "II" or "MM" reach libtiff. The stream is then put back
// to offset 0, where libtiff expects the header.
int DecodeTiffImage(const StreamOps* ops, void* stream, BaseImage* out, int headerOnly) {
  std::uint8_t order[2];
  if (!StreamReadExact(ops, stream, order, sizeof(order))) return -1;
  if (!((order[0] == 'I' && order[1] == 'I') || (order[0] == 'M' && order[1] == 'M'))) return -1;
  if (ops->Seek(stream, 0, kSeekSet) != 0) return -1;

  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return -1;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxLibraryAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options, IgnoreMessage, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreMessage, nullptr);
  TiffSource source{ops, stream};
  TIFF* tiff = TIFFClientOpenExt("Read", "r", &source, ReadProc, WriteProc, SeekProc, CloseProc,
                                 SizeProc, MapProc, UnmapProc, options);
  // The options are needed only by the open call, so they are freed right after it, whatever it
  // returned.
  TIFFOpenOptionsFree(options);
  if (tiff == nullptr) return -1;
  const int result = ReadTiff(tiff, out, headerOnly);
  // This calls CloseProc, which leaves the stream open for its owner.
  TIFFClose(tiff);
  return result;
}

}  // namespace ViZav
