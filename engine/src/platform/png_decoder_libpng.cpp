// PNG decoder through libpng: reads through StreamOps with a custom read callback, strips 16-bit
// samples to 8, unpacks sub-byte samples, expands grey images, stores blue-green-red order and
// turns the result into a BaseImage (palette, grey, RGB, ARGB). libpng's errors come back here
// through longjmp and become a failed load; its messages are dropped. Pixel blocks come from
// the tracked allocator.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "ViZav/Memory.h"
#include "image/image_internal.h"
#include "platform/image_codecs.h"

namespace ViZav {
namespace {

// The library version this decoder was written against; libpng accepts any 1.6 release for it.
constexpr char kPngVersion[] = "1.6.12";

// Everything that must be released when libpng jumps back with an error. Its address is handed
// to libpng and to the helpers, so it lives in memory across the jump.
struct PngState {
  const StreamOps* ops;
  void* stream;
  std::uint8_t* pixels;
  png_bytep* rows;
};

void ReadFromStream(png_structp png, png_bytep data, png_size_t length) {
  PngState* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (!StreamReadExact(state->ops, state->stream, data, length)) png_error(png, "read past end");
}

void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

// Grey-plus-alpha rows (2 bytes a pixel at the start of each row) widened in place to
// A8R8G8B8, right to left so that nothing is overwritten before it is read.
void GreyAlphaToArgb(std::uint8_t* pixels, std::size_t pitch, int width, int height) {
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = pixels + pitch * y;
    for (int x = width - 1; x >= 0; --x) {
      const std::uint8_t grey = row[x * 2];
      const std::uint8_t alpha = row[x * 2 + 1];
      row[x * 4 + 0] = grey;
      row[x * 4 + 1] = grey;
      row[x * 4 + 2] = grey;
      row[x * 4 + 3] = alpha;
    }
  }
}

// Reads the image after the header; returns -1 for layouts it does not take. libpng errors
// jump out of it.
int ReadPng(png_structp png, png_infop info, PngState* state, BaseImage* out, int headerOnly) {
  png_set_read_fn(png, state, ReadFromStream);
  png_set_user_limits(png, kMaxImageDimension, kMaxImageDimension);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
  if (CheckImageSize(width, height) != 0) return -1;
  // Row bytes as stored, before the transformations below.
  const std::uint64_t storedRowBytes = png_get_rowbytes(png, info);

  png_set_strip_16(png);
  png_set_packing(png);
  png_set_packswap(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth <= 8) png_set_expand(png);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);

  // Grey with two bytes a pixel carries the transparency chunk as alpha; it is stored like grey
  // with alpha.
  bool toArgb = colorType == PNG_COLOR_TYPE_GRAY_ALPHA ||
                (colorType == PNG_COLOR_TYPE_GRAY && rowBytes / 2 >= width);
  ColorData& c = out->colorData;
  if (toArgb) {
    SetArgb8ColorData(&c);
  } else if (colorType == PNG_COLOR_TYPE_PALETTE) {
    SetPalette8ColorData(&c);
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &palette, &entries) == PNG_INFO_PLTE && palette != nullptr) {
      if (entries > 256) entries = 256;
      for (int i = 0; i < entries; ++i) {
        c.palette[i] = PaletteEntry{palette[i].blue, palette[i].green, palette[i].red, 0};
      }
    }
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    if (png_get_valid(png, info, PNG_INFO_tRNS) &&
        png_get_tRNS(png, info, &alphas, &alphaCount, nullptr) != 0 && alphas != nullptr) {
      for (int i = 0; i < 256; ++i) c.palette[i].alpha = i < alphaCount ? alphas[i] : 255;
      c.alphaMask = 0xFF000000u;
      c.alphaLocation = 24;
      c.alphaWidth = 8;
      c.spareMask = 0;
    }
  } else if (colorType == PNG_COLOR_TYPE_GRAY) {
    SetGray8ColorData(&c);
  } else if (colorType == PNG_COLOR_TYPE_RGB) {
    SetRgb24ColorData(&c);
  } else if (colorType == PNG_COLOR_TYPE_RGB_ALPHA) {
    SetArgb8ColorData(&c);
  } else {
    return -1;
  }
  out->width = static_cast<std::int32_t>(width);
  out->height = static_cast<std::int32_t>(height);
  if (headerOnly) return 0;

  // Deflate expands one byte into at most 1032, so a stream too short to hold the rows (a filter
  // byte and the stored row each) is damaged: refused before the pixel block is made.
  const std::uint64_t position = state->ops->Tell(state->stream);
  const std::uint64_t size = StreamSize(state->ops, state->stream);
  const std::uint64_t remaining = size > position ? size - position : 0;
  if (remaining * 1032 < (storedRowBytes + 1) * height) return -1;

  const std::size_t pitch = toArgb ? static_cast<std::size_t>(width) * 4 : rowBytes;
  if (rowBytes > pitch) return -1;
  const std::uint64_t bytes = CheckedBlockBytes(pitch, height);
  if (bytes == 0 || pitch > INT32_MAX) return -1;
  state->pixels = static_cast<std::uint8_t*>(AllocPixelBlock(bytes));
  state->rows = static_cast<png_bytep*>(VZ_ALLOC(sizeof(png_bytep) * height));
  if (state->pixels == nullptr || state->rows == nullptr) return -1;
  for (png_uint_32 y = 0; y < height; ++y) state->rows[y] = state->pixels + pitch * y;
  png_read_image(png, state->rows);
  png_read_end(png, nullptr);
  if (toArgb) GreyAlphaToArgb(state->pixels, pitch, static_cast<int>(width), static_cast<int>(height));
  out->pitch = static_cast<std::int32_t>(pitch);
  return 0;
}

}  // namespace

int DecodePngImage(const StreamOps* ops, void* stream, BaseImage* out, int headerOnly) {
  std::uint8_t signature[8];
  if (!StreamReadExact(ops, stream, signature, sizeof(signature))) return -1;
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (std::memcmp(signature, kSignature, sizeof(kSignature)) != 0) return -1;
  if (ops->Seek(stream, 0, kSeekSet) != 0) return -1;

  png_structp png = png_create_read_struct(kPngVersion, nullptr, OnPngError, OnPngWarning);
  if (png == nullptr) return -1;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return -1;
  }
  PngState state{ops, stream, nullptr, nullptr};
  PngState* volatile held = &state;
  if (setjmp(png_jmpbuf(png)) != 0) {
    VZ_FREE(held->rows);
    VZ_FREE(held->pixels);
    png_destroy_read_struct(&png, &info, nullptr);
    return -1;
  }
  const int result = ReadPng(png, info, held, out, headerOnly);
  VZ_FREE(state.rows);
  if (result != 0) {
    VZ_FREE(state.pixels);
    state.pixels = nullptr;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (result == 0) out->pixels = state.pixels;
  return result;
}

}  // namespace ViZav
