// Image decoding speed: the same PNG and JPEG pictures decoded through LoadBaseImage (memory
// stream, decoder chain, tracked allocation) and through plain libpng / libjpeg-turbo calls
// with the same transforms, side by side (their pixel block from malloc or, to separate the
// allocator's cost, from the tracked allocator); and DXT1 / DXT5 decompression in megapixels per
// second. The pictures are made here with libpng and libjpeg-turbo.
#include <benchmark/benchmark.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "ViZav/Image.h"
#include "ViZav/Memory.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// A photo-like picture: smooth gradients with a little deterministic noise.
Bytes PictureSamples(int channels) {
  Bytes samples(static_cast<std::size_t>(kWidth) * kHeight * channels);
  std::uint32_t noise = 12345;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int n = static_cast<int>((noise >> 16) & 7);
      std::uint8_t* p = samples.data() + (static_cast<std::size_t>(y) * kWidth + x) * channels;
      // Red rises one step every 4 pixels, so across 1024 pixels it covers 0 to 255; the noise can
      // push it past 255, and the mask wraps it (x = 1020 with n = 5 gives 260, stored as 4).
      p[0] = static_cast<std::uint8_t>((x / 4 + n) & 0xFF);
      if (channels > 1) p[1] = static_cast<std::uint8_t>((y / 3 + n) & 0xFF);
      if (channels > 2) p[2] = static_cast<std::uint8_t>(((x + y) / 8 + n) & 0xFF);
      // Alpha is left without noise and falls from 255 at x = 0 to 128 at x = 1023.
      if (channels > 3) p[3] = static_cast<std::uint8_t>(255 - (x / 8));
    }
  }
  return samples;
}

// libpng write callback: it appends each chunk of encoded output to the vector registered through
// png_set_write_fn.
void AppendPng(png_structp png, png_bytep data, png_size_t length) {
  Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// The output goes to memory, so flushing has nothing to do.
void FlushPng(png_structp) {}

const Bytes& PngFile() {
  // The static local is encoded once, on first use. Each benchmark calls this before its timed
  // loop, so the encoding is never measured.
  static const Bytes file = [] {
    const Bytes samples = PictureSamples(4);
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, AppendPng, FlushPng);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kHeight; ++y) {
      // Each row is kWidth * 4 = 4096 bytes of interleaved RGBA taken straight from the sample
      // block.
      png_write_row(png, const_cast<png_bytep>(samples.data() + static_cast<std::size_t>(y) * kWidth * 4));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
  }();
  return file;
}

const Bytes& JpegFile() {
  static const Bytes file = [] {
    const Bytes samples = PictureSamples(3);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg-turbo allocates and grows `buffer` itself and sets `size` when compression finishes.
    // The bytes are copied out and the buffer is then freed with std::free.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so the input description must be filled in before
    // this call.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // The library advances next_scanline after each row it accepts, which ends the loop after
    // kHeight rows.
    while (cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW row = const_cast<JSAMPROW>(samples.data() + static_cast<std::size_t>(cinfo.next_scanline) * kWidth * 3);
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
  }();
  return file;
}

// The options are set up once, outside the loop. Each iteration times a full load plus
// FreeBaseImage, so the engine's allocation and release are both counted.
void DecodeThroughEngine(benchmark::State& state, const Bytes& file) {
  ViZav::ImageLoadOptions options;
  ViZav::InitImageLoadOptions(&options);
  for (auto _ : state) {
    ViZav::BaseImage image{};
    if (ViZav::LoadBaseImage(&options, file.data(), file.size(), &image) != 0) {
      state.SkipWithError("load failed");
      break;
    }
    benchmark::DoNotOptimize(image.pixels);
    ViZav::FreeBaseImage(&image);
  }
  // kIsIterationInvariantRate multiplies the value by the iteration count and divides by the
  // elapsed time. For example, 0.786432 megapixels per decode at 10 ms per decode reports about
  // 78.6 MPix/s.
  state.counters["MPix/s"] =
      benchmark::Counter(static_cast<double>(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Png_LoadBaseImage(benchmark::State& state) { DecodeThroughEngine(state, PngFile()); }
void BM_Jpeg_LoadBaseImage(benchmark::State& state) { DecodeThroughEngine(state, JpegFile()); }

// Read cursor over the in-memory PNG file, handed to libpng as its I/O pointer.
struct PngReader {
  const Bytes* file;
  std::size_t position;
};

void ReadPngMemory(png_structp png, png_bytep data, png_size_t length) {
  PngReader* reader = static_cast<PngReader*>(png_get_io_ptr(png));
  // A read past the end is reported through png_error instead of copying beyond the file.
  if (reader->position + length > reader->file->size()) png_error(png, "end of data");
  std::memcpy(data, reader->file->data() + reader->position, length);
  reader->position += length;
}

// The pixel block of the plain decodes: from malloc, or (argument 1) from the engine's tracked
// allocator, which separates the decoding layer's cost from the allocator's.
std::uint8_t* AllocBlock(const benchmark::State& state, std::size_t bytes) {
  // Argument 0 selects malloc and argument 1 selects VZ_ALLOC. FreeBlock must be given the same
  // state, so each block goes back to the allocator it came from.
  return static_cast<std::uint8_t*>(state.range(0) ? VZ_ALLOC(bytes) : std::malloc(bytes));
}
void FreeBlock(const benchmark::State& state, std::uint8_t* block) {
  if (state.range(0)) {
    VZ_FREE(block);
  } else {
    std::free(block);
  }
}

// The same transforms as the engine's decoder, straight into one block.
void BM_Png_PlainLibpng(benchmark::State& state) {
  const Bytes& file = PngFile();
  for (auto _ : state) {
    PngReader reader{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &reader, ReadPngMemory);
    png_read_info(png, info);
    // For this 8-bit, non-interlaced RGBA file, only png_set_bgr changes the pixels. The other
    // transforms act only on 16-bit, sub-byte or interlaced images.
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_packswap(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    // The transforms are applied to the info only after this call, so png_get_rowbytes then
    // returns the row size of the output.
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // 4096 bytes per row × 768 rows gives one 3,145,728-byte block per decode.
    std::uint8_t* pixels = AllocBlock(state, rowBytes * height);
    // The row-pointer vector is rebuilt on every iteration, so its allocation is part of the plain
    // decode's time.
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels + rowBytes * y;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(pixels);
    FreeBlock(state, pixels);
  }
  state.counters["MPix/s"] =
      benchmark::Counter(static_cast<double>(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Jpeg_PlainLibjpeg(benchmark::State& state) {
  const Bytes& file = JpegFile();
  for (auto _ : state) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    // JCS_EXT_BGR is a libjpeg-turbo output order. It has to be set between reading the header and
    // starting decompression.
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    // The output is 3 bytes per pixel: 1024 × 3 = 3072 bytes per row, with no padding.
    const std::size_t pitch = static_cast<std::size_t>(cinfo.output_width) * 3;
    std::uint8_t* pixels = AllocBlock(state, pitch * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = pixels + pitch * cinfo.output_scanline;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_abort_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(pixels);
    FreeBlock(state, pixels);
  }
  state.counters["MPix/s"] =
      benchmark::Counter(static_cast<double>(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Decompresses a 1024 x 1024 image of pseudo-random blocks of the given DXT format.
void BM_DecompressDxt(benchmark::State& state) {
  // The registered arguments are 1, 3 and 5.
  const int format = static_cast<int>(state.range(0));
  constexpr int kSide = 1024;
  // A 1024 × 1024 image holds 256 × 256 blocks of 4 × 4 pixels. At 8 bytes per block for format 1
  // that is 524,288 bytes; at 16 bytes for formats 3 and 5 it is 1,048,576 bytes.
  const std::size_t bytes = static_cast<std::size_t>(kSide / 4) * (kSide / 4) * (format == 1 ? 8 : 16);
  Bytes blocks(bytes);
  std::uint32_t seed = 99;
  for (auto& b : blocks) {
    // Fixed seed: every run decompresses the same pseudo-random blocks.
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  for (auto _ : state) {
    // Building the image and copying the blocks are kept outside the timing. Each iteration copies
    // the input anew, so every pass starts from the same compressed data.
    state.PauseTiming();
    ViZav::BaseImage image{};
    ViZav::SetArgb8ColorData(&image.colorData);
    // The format set here overrides the one SetArgb8ColorData wrote, which marks the pixels as DXT
    // data.
    image.colorData.format = static_cast<std::uint8_t>(format);
    image.width = kSide;
    image.height = kSide;
    // The block comes from the engine's allocator because FreeBaseImage later releases it.
    image.pixels = VZ_ALLOC(bytes);
    std::memcpy(image.pixels, blocks.data(), bytes);
    state.ResumeTiming();
    if (ViZav::DecompressBaseImage(&image, 1) != 0) {
      state.SkipWithError("decompress failed");
      break;
    }
    benchmark::DoNotOptimize(image.pixels);
    state.PauseTiming();
    ViZav::FreeBaseImage(&image);
    state.ResumeTiming();
  }
  // 1,048,576 pixels per iteration, reported as a rate the same way as in the image decodes.
  state.counters["MPix/s"] =
      benchmark::Counter(static_cast<double>(kSide) * kSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_Png_LoadBaseImage)->Unit(benchmark::kMillisecond);
// Each plain decode runs twice, labelled tracked = 0 (malloc) and tracked = 1 (the engine's
// allocator).
BENCHMARK(BM_Png_PlainLibpng)->ArgName("tracked")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg_LoadBaseImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg_PlainLibjpeg)->ArgName("tracked")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// One run per DXT format argument.
BENCHMARK(BM_DecompressDxt)->Arg(1)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
