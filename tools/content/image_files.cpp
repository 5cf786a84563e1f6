// PNG and DDS files of the content. Depends on image_files.h, dxt.h and libpng.
#include "image_files.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dxt.h"

namespace kumipaz_content {

namespace {

// Writes and reads the content's PNG and DDS files. EncodePng streams rows into a byte vector
// through PngWriteToVector. On any libpng error, PngError stores libpng's message and long-jumps
// back to EncodePng's setjmp, which turns it into a Fail. EncodeDds gathers each 4 x 4 block,
// encodes it with dxt.h, decodes it straight back and tracks the worst BlockError, which in
// automatic mode decides between block data and 32-bit pixels. DdsHeader lays out the 128-byte
// header whose offsets DecodeDds reads back with Get32.
void PngWriteToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// libpng's flush callback has nothing to do, since the output already lives in the vector.
void PngFlush(png_structp) {}

// The error pointer is the failure string handed to png_create_write_struct; png_longjmp does not
// return.
[[noreturn]] void PngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<std::string*>(png_get_error_ptr(png));
  if (failure != nullptr) *failure = message;
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Little-endian, the byte order of every DDS field.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

// Reads 4 bytes at offset, little-endian, without a bounds check; callers make sure offset + 4
// fits, and DecodeDds checks for the 128-byte header first.
std::uint32_t Get32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) | (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

// Copies block (bx, by) row by row into 16 consecutive RGBA pixels, the layout dxt.h takes. Pixels
// bx * 4 + 3 and by * 4 + 3 must lie inside the picture.
void GatherBlock(const Picture& picture, int bx, int by, std::uint8_t block[64]) {
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) std::memcpy(block + (y * 4 + x) * 4, picture.At(bx * 4 + x, by * 4 + y), 4);
  }
}

// RMS difference of two blocks, colours weighted by their alpha as they show on screen.
double BlockError(const std::uint8_t a[64], const std::uint8_t b[64]) {
  double sum = 0;
  for (int i = 0; i < 16; ++i) {
    for (int k = 0; k < 3; ++k) {
      // Colour differences are compared after multiplying by alpha, so colour changes under
      // transparent pixels cost nothing while alpha errors count at full weight.
      const double d = a[i * 4 + k] * a[i * 4 + 3] / 255.0 - b[i * 4 + k] * b[i * 4 + 3] / 255.0;
      sum += d * d;
    }
    const double d = static_cast<double>(a[i * 4 + 3]) - b[i * 4 + 3];
    sum += d * d;
  }
  // The sum is averaged over 64 channel values. In an opaque block where every colour channel is
  // off by 5, the result is sqrt(48 * 25 / 64) = 4.33, just under kMaxInvisibleBlockError.
  return std::sqrt(sum / 64);
}

// Flag bits of the header, pixel-format and caps fields that DdsHeader writes and DecodeDds tests.
constexpr std::uint32_t kDdsCaps = 0x1, kDdsHeight = 0x2, kDdsWidth = 0x4, kDdsPitch = 0x8,
                        kDdsPixelFormat = 0x1000, kDdsLinearSize = 0x80000;
constexpr std::uint32_t kPfAlphaPixels = 0x1, kPfFourCC = 0x4, kPfRgb = 0x40;
constexpr std::uint32_t kCapsTexture = 0x1000;

// The magic plus a 124-byte header make 128 bytes, where DecodeDds expects the data. Height is at
// byte 12, width at 16, pixel flags at 80, FourCC at 84, and bit count and the R, G, B, A masks at
// 88-104. pitchOrSize is the total block bytes when compressed and the row pitch otherwise.
std::vector<std::uint8_t> DdsHeader(int width, int height, bool compressed, std::uint32_t fourCC,
                                    std::uint32_t pitchOrSize) {
  std::vector<std::uint8_t> out = {'D', 'D', 'S', ' '};
  Put32(out, 124);
  Put32(out, kDdsCaps | kDdsHeight | kDdsWidth | kDdsPixelFormat | (compressed ? kDdsLinearSize : kDdsPitch));
  Put32(out, static_cast<std::uint32_t>(height));
  Put32(out, static_cast<std::uint32_t>(width));
  Put32(out, pitchOrSize);
  Put32(out, 0);  // depth
  Put32(out, 0);  // mip-map count
  for (int i = 0; i < 11; ++i) Put32(out, 0);
  Put32(out, 32);  // pixel format size
  Put32(out, compressed ? kPfFourCC : (kPfRgb | kPfAlphaPixels));
  Put32(out, compressed ? fourCC : 0);
  Put32(out, compressed ? 0 : 32);
  // These masks match pixels stored as B, G, R, A bytes: read as a little-endian 32-bit word, red
  // lands in bits 16-23 and alpha in bits 24-31.
  Put32(out, compressed ? 0 : 0x00FF0000u);
  Put32(out, compressed ? 0 : 0x0000FF00u);
  Put32(out, compressed ? 0 : 0x000000FFu);
  Put32(out, compressed ? 0 : 0xFF000000u);
  Put32(out, kCapsTexture);
  for (int i = 0; i < 4; ++i) Put32(out, 0);  // caps 2 to 4, reserved
  return out;
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const Picture& picture) {
  std::vector<std::uint8_t> out;
  std::string failure;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, PngError, PngWarning);
  if (png == nullptr) Fail("", "libpng cannot start");
  png_infop info = png_create_info_struct(png);
  // setjmp returns nonzero when PngError jumps back here; the write struct is destroyed before
  // Fail.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    Fail("", "PNG writing failed: " + failure);
  }
  png_set_write_fn(png, &out, PngWriteToVector, PngFlush);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y) {
    // Each row is handed over as width RGBA bytes starting at At(0, y).
    png_write_row(png, const_cast<png_bytep>(picture.At(0, y)));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Picture DecodePng(const std::vector<std::uint8_t>& bytes, const std::string& where) {
  png_image image;
  // The simplified libpng API needs a zeroed png_image with its version set before begin_read.
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    Fail(where, std::string("not a readable PNG: ") + image.message);
  }
  // Set after the header is read, so finish_read converts any colour type and bit depth to 8-bit
  // RGBA.
  image.format = PNG_FORMAT_RGBA;
  if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
    png_image_free(&image);
    Fail(where, "PNG size out of range");
  }
  Picture picture(static_cast<int>(image.width), static_cast<int>(image.height));
  // A row stride of 0 lets libpng pack rows at width * 4 bytes, matching picture.rgba.
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    Fail(where, std::string("damaged PNG: ") + image.message);
  }
  return picture;
}

DdsResult EncodeDds(const Picture& picture, DdsFormat format, const std::string& where) {
  if (picture.width % 4 != 0 || picture.height % 4 != 0 || picture.width <= 0 || picture.height <= 0) {
    Fail(where, "DDS pictures need sizes that are multiples of 4");
  }
  bool opaque = true;
  // Any alpha below 255 makes the whole picture DXT5 with 16-byte blocks; otherwise it is DXT1
  // with 8-byte blocks.
  for (std::size_t i = 3; i < picture.rgba.size(); i += 4) opaque = opaque && picture.rgba[i] == 255;
  DdsResult result;
  result.worstBlockError = 0;
  // kArgb skips the block attempt, and kBlock keeps the blocks whatever their error. kAuto keeps
  // them only when the worst block is within kMaxInvisibleBlockError; otherwise it falls through
  // to 32-bit pixels, and worstBlockError still reports the rejected blocks.
  if (format != DdsFormat::kArgb) {
    const int bw = picture.width / 4, bh = picture.height / 4;
    const std::size_t blockBytes = opaque ? 8 : 16;
    std::vector<std::uint8_t> blocks(static_cast<std::size_t>(bw) * bh * blockBytes);
    std::uint8_t source[64], decoded[64];
    for (int by = 0; by < bh; ++by) {
      for (int bx = 0; bx < bw; ++bx) {
        GatherBlock(picture, bx, by, source);
        // Blocks are stored row by row of blocks, in the order DecodeDds reads them back.
        std::uint8_t* block = &blocks[(static_cast<std::size_t>(by) * bw + bx) * blockBytes];
        if (opaque) EncodeDxt1Block(source, block);
        else EncodeDxt5Block(source, block);
        // Each block is decoded right after encoding, so the error is measured on what a reader of
        // the file gets.
        DecodeDxtBlock(block, opaque, decoded);
        result.worstBlockError = std::max(result.worstBlockError, BlockError(source, decoded));
      }
    }
    if (format == DdsFormat::kBlock || result.worstBlockError <= kMaxInvisibleBlockError) {
      const std::uint32_t fourCC = opaque ? 0x31545844u : 0x35545844u;  // "DXT1", "DXT5"
      result.bytes = DdsHeader(picture.width, picture.height, true, fourCC, static_cast<std::uint32_t>(blocks.size()));
      result.bytes.insert(result.bytes.end(), blocks.begin(), blocks.end());
      result.format = opaque ? "DXT1" : "DXT5";
      return result;
    }
  }
  // 32-bit fallback: the pitch is width * 4, and pixels are written as B, G, R, A to match the
  // masks in DdsHeader.
  result.bytes = DdsHeader(picture.width, picture.height, false, 0, static_cast<std::uint32_t>(picture.width) * 4);
  result.bytes.reserve(result.bytes.size() + picture.rgba.size());
  for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
    result.bytes.push_back(picture.rgba[i + 2]);
    result.bytes.push_back(picture.rgba[i + 1]);
    result.bytes.push_back(picture.rgba[i]);
    result.bytes.push_back(picture.rgba[i + 3]);
  }
  result.format = "A8R8G8B8";
  return result;
}

Picture DecodeDds(const std::vector<std::uint8_t>& bytes, const std::string& where) {
  if (bytes.size() < 128 || std::memcmp(bytes.data(), "DDS ", 4) != 0 || Get32(bytes, 4) != 124) {
    Fail(where, "not a DDS file");
  }
  const std::uint32_t height = Get32(bytes, 12), width = Get32(bytes, 16);
  // With both sides at most 16384, width * height * 4 stays at 2^30, which fits size_t even at 32
  // bits.
  if (width == 0 || height == 0 || width > 16384 || height > 16384) Fail(where, "DDS size out of range");
  const std::uint32_t pixelFlags = Get32(bytes, 80), fourCC = Get32(bytes, 84);
  Picture picture(static_cast<int>(width), static_cast<int>(height));
  // With the FourCC flag set, only the two FourCC values EncodeDds writes are accepted.
  if ((pixelFlags & kPfFourCC) != 0) {
    const bool dxt1 = fourCC == 0x31545844u;
    if (!dxt1 && fourCC != 0x35545844u) Fail(where, "DDS block format other than DXT1 or DXT5");
    if (width % 4 != 0 || height % 4 != 0) Fail(where, "DDS block picture size not a multiple of 4");
    const std::size_t blockBytes = dxt1 ? 8 : 16;
    const std::size_t bw = width / 4, bh = height / 4;
    if (bytes.size() < 128 + bw * bh * blockBytes) Fail(where, "DDS file cut short");
    std::uint8_t decoded[64];
    for (std::size_t by = 0; by < bh; ++by) {
      for (std::size_t bx = 0; bx < bw; ++bx) {
        DecodeDxtBlock(&bytes[128 + (by * bw + bx) * blockBytes], dxt1, decoded);
        for (int y = 0; y < 4; ++y) {
          for (int x = 0; x < 4; ++x) {
            std::memcpy(picture.At(static_cast<int>(bx * 4) + x, static_cast<int>(by * 4) + y), decoded + (y * 4 + x) * 4, 4);
          }
        }
      }
    }
    return picture;
  }
  // Other files must be 32-bit with exactly the R, G, B masks EncodeDds writes. An alpha mask of
  // 0xFF000000 is read; any other alpha mask decodes as opaque.
  if ((pixelFlags & kPfRgb) == 0 || Get32(bytes, 88) != 32 || Get32(bytes, 92) != 0x00FF0000u ||
      Get32(bytes, 96) != 0x0000FF00u || Get32(bytes, 100) != 0x000000FFu) {
    Fail(where, "DDS pixel format other than 32-bit ARGB");
  }
  const std::uint32_t alphaMask = Get32(bytes, 104);
  if (bytes.size() < 128 + static_cast<std::size_t>(width) * height * 4) Fail(where, "DDS file cut short");
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
    const std::uint8_t* p = &bytes[128 + i * 4];
    std::uint8_t* out = &picture.rgba[i * 4];
    out[0] = p[2];
    out[1] = p[1];
    out[2] = p[0];
    out[3] = alphaMask == 0xFF000000u ? p[3] : 255;
  }
  return picture;
}

}  // namespace kumipaz_content
