// The image decoders that rest on outside libraries: JPEG through libjpeg-turbo's jpeglib, PNG
// through libpng, TIFF through libtiff. Each reads through StreamOps and fills a BaseImage whose
// pixel block comes from the tracked allocator. Also the PNG writer that saves screenshots.
// Declared without any library header; implemented in jpeg_decoder_libjpeg.cpp,
// png_decoder_libpng.cpp, png_encoder_libpng.cpp and tiff_decoder_libtiff.cpp. Any thread.
#pragma once

#include <cstdint>

#include "ViZav/Image.h"
#include "ViZav/Stream.h"

namespace ViZav {

// 0 when the data was accepted and decoded into `out` (header only: width, height and colour
// data, no pixels), else -1 with nothing left allocated. Library errors become -1; the
// libraries' messages are not shown.
int DecodeJpegImage(const StreamOps* ops, void* stream, BaseImage* out, int headerOnly);
int DecodePngImage(const StreamOps* ops, void* stream, BaseImage* out, int headerOnly);
int DecodeTiffImage(const StreamOps* ops, void* stream, BaseImage* out, int headerOnly);

// Writes `width` x `height` pixels (0x00RRGGBB, row after row) as an 8-bit RGB PNG file at
// `platformPath` (UTF-8). 0, or -1 when the file cannot be written (nothing is left then).
int EncodePngFile(const char* platformPath, const std::uint32_t* pixels, int width, int height);

}  // namespace ViZav
