// Image fixtures made by the tests themselves: byte writers for BMP, TGA, DDS and raw BGRA
// files, PNG, JPEG and TIFF files written with libpng, libjpeg-turbo and libtiff, small files of
// every format whose header declares a size of our choosing, a scoped BaseImage, a loader over
// byte strings, and a measurement of the memory a piece of work needs at its peak (run in a
// forked child, POSIX). Header-only so every image test program, and the graphics tests, can
// use it.
#pragma once

#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <csetjmp>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "ViZav/Image.h"
#include "ViZav/Memory.h"

namespace image_fixtures {

using Bytes = std::vector<std::uint8_t>;

inline void Put8(Bytes& b, unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); }
inline void Put16(Bytes& b, unsigned v) {
  Put8(b, v & 0xFF);
  Put8(b, (v >> 8) & 0xFF);
}
inline void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void PutText(Bytes& b, const char* text) {
  while (*text) Put8(b, static_cast<unsigned char>(*text++));
}

// A BaseImage freed at the end of the scope.
struct ScopedImage {
  ViZav::BaseImage image{};
  ScopedImage() = default;
  ~ScopedImage() { ViZav::FreeBaseImage(&image); }
  ScopedImage(const ScopedImage&) = delete;
  ScopedImage& operator=(const ScopedImage&) = delete;
  ViZav::BaseImage* operator->() { return &image; }
  ViZav::BaseImage* get() { return &image; }
  const std::uint8_t* Row(int y) const {
    return static_cast<const std::uint8_t*>(image.pixels) + static_cast<std::ptrdiff_t>(y) * image.pitch;
  }
};

// Loads a byte string through the whole decoder chain (memory form).
inline int LoadBytes(const Bytes& bytes, ViZav::BaseImage* out, int headerOnly = 0) {
  ViZav::ImageLoadOptions options;
  ViZav::InitImageLoadOptions(&options);
  options.headerOnly = headerOnly;
  return ViZav::LoadBaseImage(&options, bytes.data(), bytes.size(), out);
}

// The colour of pixel (x, y) of the test pattern: every channel varies, alpha included.
struct Rgba {
  std::uint8_t r, g, b, a;
};
inline Rgba PatternColor(int x, int y) {
  return Rgba{static_cast<std::uint8_t>(x * 37 + y * 11), static_cast<std::uint8_t>(x * 5 + y * 53 + 7),
              static_cast<std::uint8_t>(x * 91 + y * 3 + 100), static_cast<std::uint8_t>(255 - x * 13 - y * 17)};
}

// Reads pixel (x, y) of a loaded image as (r, g, b, a) through ReadBaseImagePixel.
inline Rgba PixelOf(ViZav::BaseImage* image, int x, int y) {
  int r = -1, g = -1, b = -1, a = -1;
  ViZav::ReadBaseImagePixel(image, x, y, &r, &g, &b, &a);
  return Rgba{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b),
              static_cast<std::uint8_t>(a)};
}

// --- PNG through libpng.
struct PngParams {
  int width = 0;
  int height = 0;
  int colorType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<png_color> palette;     // PLTE
  std::vector<std::uint8_t> trnsAlpha;  // tRNS for palette images
  bool grayTrns = false;              // tRNS with a grey value
  std::uint16_t grayTrnsValue = 0;
  Bytes rows;  // height rows of raw PNG row bytes (without filter bytes)
};

inline void PngWriteToBytes(png_structp png, png_bytep data, png_size_t length) {
  Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
inline void PngFlush(png_structp) {}

inline std::size_t PngRowBytes(const PngParams& params) {
  int channels = 1;
  switch (params.colorType) {
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    default: channels = 1; break;
  }
  return (static_cast<std::size_t>(params.width) * channels * params.bitDepth + 7) / 8;
}

inline Bytes EncodePng(const PngParams& params) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return Bytes();
  }
  png_set_write_fn(png, &out, PngWriteToBytes, PngFlush);
  png_set_IHDR(png, info, params.width, params.height, params.bitDepth, params.colorType,
               params.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!params.palette.empty()) {
    png_set_PLTE(png, info, params.palette.data(), static_cast<int>(params.palette.size()));
  }
  if (!params.trnsAlpha.empty()) {
    png_set_tRNS(png, info, params.trnsAlpha.data(), static_cast<int>(params.trnsAlpha.size()), nullptr);
  }
  png_color_16 grayKey{};
  if (params.grayTrns) {
    grayKey.gray = params.grayTrnsValue;
    png_set_tRNS(png, info, nullptr, 0, &grayKey);
  }
  png_write_info(png, info);
  const std::size_t rowBytes = PngRowBytes(params);
  std::vector<png_bytep> rows(params.height);
  Bytes copy = params.rows;
  for (int y = 0; y < params.height; ++y) rows[y] = copy.data() + rowBytes * y;
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// --- JPEG through libjpeg-turbo.
inline Bytes EncodeJpeg(int width, int height, int components, J_COLOR_SPACE space, const Bytes& samples,
                        int quality, bool progressive = false) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  jpeg_set_defaults(&cinfo);
  if (space == JCS_CMYK) jpeg_set_colorspace(&cinfo, JCS_CMYK);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + static_cast<std::size_t>(cinfo.next_scanline) * width * components);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// Decodes with plain libjpeg calls into rows of output_components samples (the reference).
inline Bytes DecodeJpegPlain(const Bytes& file, J_COLOR_SPACE outSpace, int* width, int* height, int* components) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = outSpace;
  jpeg_start_decompress(&cinfo);
  *width = static_cast<int>(cinfo.output_width);
  *height = static_cast<int>(cinfo.output_height);
  *components = cinfo.output_components;
  Bytes out(static_cast<std::size_t>(*width) * *height * *components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.data() + static_cast<std::size_t>(cinfo.output_scanline) * *width * *components;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

// --- TIFF through libtiff, written into memory.
struct TiffMemory {
  Bytes data;
  std::size_t position = 0;
};
inline tmsize_t TiffMemRead(thandle_t h, void* buffer, tmsize_t size) {
  TiffMemory* m = static_cast<TiffMemory*>(h);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), m->data.size() - std::min(m->position, m->data.size()));
  std::memcpy(buffer, m->data.data() + m->position, n);
  m->position += n;
  return static_cast<tmsize_t>(n);
}
inline tmsize_t TiffMemWrite(thandle_t h, void* buffer, tmsize_t size) {
  TiffMemory* m = static_cast<TiffMemory*>(h);
  if (m->position + size > m->data.size()) m->data.resize(m->position + size);
  std::memcpy(m->data.data() + m->position, buffer, static_cast<std::size_t>(size));
  m->position += size;
  return size;
}
inline toff_t TiffMemSeek(thandle_t h, toff_t offset, int whence) {
  TiffMemory* m = static_cast<TiffMemory*>(h);
  if (whence == SEEK_SET) m->position = offset;
  if (whence == SEEK_CUR) m->position += offset;
  if (whence == SEEK_END) m->position = m->data.size() + offset;
  return m->position;
}
inline int TiffMemClose(thandle_t) { return 0; }
inline toff_t TiffMemSize(thandle_t h) { return static_cast<TiffMemory*>(h)->data.size(); }
inline int TiffMemMap(thandle_t, void**, toff_t*) { return 0; }
inline void TiffMemUnmap(thandle_t, void*, toff_t) {}

// An 8-bit RGB (3 samples) or RGBA (4 samples, associated alpha) TIFF; `samples` are rows top
// first. `bigEndian` writes an "MM" file.
inline Bytes EncodeTiff(int width, int height, int samplesPerPixel, const Bytes& samples, int rowsPerStrip,
                        std::uint16_t compression = COMPRESSION_NONE, bool bigEndian = false) {
  TiffMemory memory;
  TIFF* tiff = TIFFClientOpen("fixture", bigEndian ? "wb" : "wl", &memory, TiffMemRead, TiffMemWrite, TiffMemSeek,
                              TiffMemClose, TiffMemSize, TiffMemMap, TiffMemUnmap);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samplesPerPixel);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
  if (samplesPerPixel == 4) {
    std::uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  for (int y = 0; y < height; ++y) {
    TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(samples.data() + static_cast<std::size_t>(y) * width * samplesPerPixel), y, 0);
  }
  TIFFClose(tiff);
  return memory.data;
}

// --- DDS files.
struct DdsParams {
  int width = 0;
  int height = 0;
  std::uint32_t flags = 0x1007;  // caps, height, width, pixel format
  std::uint32_t pitch = 0;
  std::uint32_t mipMapCount = 0;
  std::uint32_t pixelFlags = 0;
  std::uint32_t fourCC = 0;
  std::uint32_t rgbBits = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};
  std::uint32_t caps = 0x1000;
  std::uint32_t caps2 = 0;
  std::uint32_t headerSize = 124;
};

inline std::uint32_t FourCC(const char* text) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24);
}

inline Bytes EncodeDds(const DdsParams& params, const Bytes& data) {
  Bytes b;
  PutText(b, "DDS ");
  Put32(b, params.headerSize);
  Put32(b, params.flags);
  Put32(b, params.height);
  Put32(b, params.width);
  Put32(b, params.pitch);
  Put32(b, 0);  // depth
  Put32(b, params.mipMapCount);
  for (int i = 0; i < 11; ++i) Put32(b, 0);
  Put32(b, 32);  // pixel format size
  Put32(b, params.pixelFlags);
  Put32(b, params.fourCC);
  Put32(b, params.rgbBits);
  for (std::uint32_t m : params.masks) Put32(b, m);
  Put32(b, params.caps);
  Put32(b, params.caps2);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  while (b.size() < 4 + static_cast<std::size_t>(params.headerSize)) Put8(b, 0);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// --- TGA files.
struct TgaParams {
  int idLength = 0;
  int mapType = 0;
  int imageType = 2;
  int mapFirst = 0;
  int mapLength = 0;
  int mapEntryBits = 0;
  int xOrigin = 0;
  int yOrigin = 0;
  int width = 0;
  int height = 0;
  int pixelDepth = 24;
  int descriptor = 0x20;  // top row first
};

inline Bytes EncodeTgaHeader(const TgaParams& s) {
  Bytes b;
  Put8(b, s.idLength);
  Put8(b, s.mapType);
  Put8(b, s.imageType);
  Put16(b, s.mapFirst);
  Put16(b, s.mapLength);
  Put8(b, s.mapEntryBits);
  Put16(b, s.xOrigin);
  Put16(b, s.yOrigin);
  Put16(b, s.width);
  Put16(b, s.height);
  Put8(b, s.pixelDepth);
  Put8(b, s.descriptor);
  for (int i = 0; i < s.idLength; ++i) Put8(b, 0xA5);
  return b;
}

inline void AppendTgaFooter(Bytes& b) {
  Put32(b, 0);
  Put32(b, 0);
  PutText(b, "TRUEVISION-XFILE.");
  Put8(b, 0);
}

// --- BMP files.
struct BmpParams {
  int width = 0;
  int height = 0;  // negative: top-down
  int bits = 24;
  std::uint32_t compression = 0;
  std::uint32_t colorsUsed = 0;
  std::uint32_t infoSize = 40;
  std::vector<std::uint32_t> palette;  // 0x00RRGGBB entries
  std::uint32_t masks[3] = {0, 0, 0};  // bit fields
};

// `pixelData` is the data as stored (rows in file order, padded).
inline Bytes EncodeBmp(const BmpParams& s, const Bytes& pixelData) {
  Bytes info;
  Put32(info, s.infoSize);
  Put32(info, static_cast<std::uint32_t>(s.width));
  Put32(info, static_cast<std::uint32_t>(s.height));
  Put16(info, 1);
  Put16(info, s.bits);
  Put32(info, s.compression);
  Put32(info, static_cast<std::uint32_t>(pixelData.size()));
  Put32(info, 2835);
  Put32(info, 2835);
  Put32(info, s.colorsUsed);
  Put32(info, 0);
  if (s.compression == 3) {
    for (std::uint32_t m : s.masks) Put32(info, m);
  }
  while (info.size() < s.infoSize) Put8(info, 0);
  for (std::uint32_t p : s.palette) Put32(info, p);
  Bytes b;
  PutText(b, "BM");
  Put32(b, static_cast<std::uint32_t>(14 + info.size() + pixelData.size()));
  Put32(b, 0);
  Put32(b, static_cast<std::uint32_t>(14 + info.size()));
  b.insert(b.end(), info.begin(), info.end());
  b.insert(b.end(), pixelData.begin(), pixelData.end());
  return b;
}

// --- Raw BGRA files.
inline Bytes EncodeBgra(int width, int height, std::uint32_t widths, const Bytes& pixels) {
  Bytes b;
  PutText(b, "BGRA");
  Put32(b, widths);
  Put32(b, static_cast<std::uint32_t>(width));
  Put32(b, static_cast<std::uint32_t>(height));
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// --- Small files that declare a size of our choosing. The pixel data is missing or tiny, except
// where said; only the header is believable.

inline void PutBig32(Bytes& b, std::uint32_t v) {
  Put8(b, v >> 24);
  Put8(b, (v >> 16) & 0xFF);
  Put8(b, (v >> 8) & 0xFF);
  Put8(b, v & 0xFF);
}

// One PNG chunk with its length and CRC.
inline void PutPngChunk(Bytes& b, const char* type, const Bytes& data) {
  PutBig32(b, static_cast<std::uint32_t>(data.size()));
  Bytes typed;
  PutText(typed, type);
  typed.insert(typed.end(), data.begin(), data.end());
  b.insert(b.end(), typed.begin(), typed.end());
  PutBig32(b, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// A PNG of `bitDepth`-bit samples of `colorType` whose image data is `rows` rows of zeros
// (filter bytes included), deflated: all of them for a complete file, a few for one cut short.
// A complete 1-bit picture of 16384 x 8192 takes about 16 KB.
inline Bytes PngDeclaring(int width, int height, int bitDepth, int colorType, int rows) {
  int channels = 1;
  if (colorType == PNG_COLOR_TYPE_RGB) channels = 3;
  if (colorType == PNG_COLOR_TYPE_RGB_ALPHA) channels = 4;
  if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) channels = 2;
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * channels * bitDepth + 7) / 8;
  const Bytes raw(static_cast<std::size_t>(rows) * (rowBytes + 1), 0);
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(packedSize);
  compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9);
  packed.resize(packedSize);
  Bytes header;
  PutBig32(header, static_cast<std::uint32_t>(width));
  PutBig32(header, static_cast<std::uint32_t>(height));
  Put8(header, static_cast<unsigned>(bitDepth));
  Put8(header, static_cast<unsigned>(colorType));
  Put8(header, 0);  // deflate
  Put8(header, 0);  // adaptive filtering
  Put8(header, 0);  // not interlaced
  Bytes b{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  PutPngChunk(b, "IHDR", header);
  PutPngChunk(b, "IDAT", packed);
  PutPngChunk(b, "IEND", Bytes());
  return b;
}

// A small grey JPEG whose frame header is changed to declare width x height; the scan that
// follows covers only a corner.
inline Bytes JpegDeclaring(int width, int height) {
  Bytes file = EncodeJpeg(16, 16, 1, JCS_GRAYSCALE, Bytes(256, 128), 90);
  for (std::size_t i = 2; i + 9 < file.size(); ++i) {
    if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2)) {
      file[i + 5] = static_cast<std::uint8_t>(height >> 8);
      file[i + 6] = static_cast<std::uint8_t>(height);
      file[i + 7] = static_cast<std::uint8_t>(width >> 8);
      file[i + 8] = static_cast<std::uint8_t>(width);
      break;
    }
  }
  return file;
}

// A little-endian 8-bit grey TIFF of one strip whose 16 bytes of data are all there is.
inline Bytes TiffDeclaring(int width, int height) {
  Bytes b;
  PutText(b, "II");
  Put16(b, 42);
  Put32(b, 8);  // first directory
  struct Entry {
    unsigned tag, type;
    std::uint32_t value;
  };
  constexpr unsigned kShort = 3, kLong = 4;
  const Entry entries[] = {
      {256, kLong, static_cast<std::uint32_t>(width)},
      {257, kLong, static_cast<std::uint32_t>(height)},
      {258, kShort, 8},    // bits per sample
      {259, kShort, 1},    // no compression
      {262, kShort, 1},    // black is zero
      {273, kLong, 0},     // strip offset, set below
      {277, kShort, 1},    // samples per pixel
      {278, kLong, static_cast<std::uint32_t>(height)},  // rows per strip
      {279, kLong, 16},    // strip bytes
  };
  const std::uint32_t count = sizeof(entries) / sizeof(entries[0]);
  const std::uint32_t dataOffset = 8 + 2 + count * 12 + 4;
  Put16(b, count);
  for (const Entry& e : entries) {
    Put16(b, e.tag);
    Put16(b, e.type);
    Put32(b, 1);
    const std::uint32_t value = e.tag == 273 ? dataOffset : e.value;
    if (e.type == kShort) {
      Put16(b, value);
      Put16(b, 0);
    } else {
      Put32(b, value);
    }
  }
  Put32(b, 0);  // no further directory
  b.resize(b.size() + 16, 0x40);
  return b;
}

// An RLE8 BMP whose data is only the end-of-image code (every pixel index 0).
inline Bytes RleBmpDeclaring(int width, int height) {
  BmpParams params;
  params.width = width;
  params.height = height;
  params.bits = 8;
  params.compression = 1;
  params.palette.assign(256, 0x00808080u);
  return EncodeBmp(params, Bytes{0, 1});
}

// A run-length TGA of 32-bit pixels with a single run.
inline Bytes TgaDeclaring(int width, int height) {
  TgaParams params;
  params.imageType = 10;
  params.pixelDepth = 32;
  params.width = width;
  params.height = height;
  Bytes b = EncodeTgaHeader(params);
  for (std::uint8_t v : {0xFF, 1, 2, 3, 4}) b.push_back(v);
  return b;
}

// A DXT1 DDS with one block of data.
inline Bytes DdsDeclaring(int width, int height) {
  DdsParams params;
  params.width = width;
  params.height = height;
  params.pixelFlags = 4;
  params.fourCC = FourCC("DXT1");
  return EncodeDds(params, Bytes(8, 0));
}

inline Bytes BgraDeclaring(int width, int height) {
  return EncodeBgra(width, height, 0x08080808u, Bytes(64, 0));
}

// One small file of each format declaring width x height: the generators above by name.
struct DeclaredFile {
  const char* name;
  Bytes (*make)(int width, int height);
};
inline const DeclaredFile kDeclaredFiles[] = {
    {"png_rgba_cut_short",
     [](int w, int h) { return PngDeclaring(w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, 2); }},
    {"png_one_bit_complete",
     [](int w, int h) { return PngDeclaring(w, h, 1, PNG_COLOR_TYPE_GRAY, h); }},
    {"jpeg", JpegDeclaring},
    {"tiff", TiffDeclaring},
    {"bmp_rle8", RleBmpDeclaring},
    {"tga_rle", TgaDeclaring},
    {"dds_dxt1", DdsDeclaring},
    {"bgra", BgraDeclaring},
};

// --- Peak memory of a piece of work, measured in a forked child so that nothing the work leaves
// behind (or the allocator keeps) touches this process, and so that the child's resident-set
// high-water mark starts from the memory it shares with this process at the fork.
struct PeakGrowth {
  bool finished = false;       // the child reported and exited normally
  int result = -1;             // what the work returned
  std::int64_t tracked = 0;    // growth of the engine allocator's live bytes at their peak
  std::int64_t resident = 0;   // growth of the child's resident set at its peak, in bytes
};

// Runs `work` (returning an int, calling no test assertions) in a child process and reports how
// much memory it needed at its peak. The child ends with _exit: no exit handlers, no leak check.
template <typename Work>
PeakGrowth MeasurePeakGrowth(Work work) {
  PeakGrowth report;
  int fds[2];
  if (pipe(fds) != 0) return report;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return report;
  }
  if (child == 0) {
    close(fds[0]);
    ViZav::ResetPeakLiveByteTotal();
    const std::int64_t liveBefore = ViZav::GetLiveByteTotal();
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    PeakGrowth measured;
    measured.result = work();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    measured.finished = true;
    measured.tracked = ViZav::GetPeakLiveByteTotal() - liveBefore;
    measured.resident = (static_cast<std::int64_t>(after.ru_maxrss) - before.ru_maxrss) * 1024;
    const ssize_t written = write(fds[1], &measured, sizeof(measured));
    close(fds[1]);
    _exit(written == static_cast<ssize_t>(sizeof(measured)) ? 0 : 1);
  }
  close(fds[1]);
  PeakGrowth received;
  std::size_t got = 0;
  while (got < sizeof(received)) {
    const ssize_t n = read(fds[0], reinterpret_cast<char*>(&received) + got, sizeof(received) - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (got == sizeof(received) && WIFEXITED(status) && WEXITSTATUS(status) == 0) report = received;
  return report;
}

}  // namespace image_fixtures
