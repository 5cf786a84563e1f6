// JPEG decoder through libjpeg-turbo's jpeglib interface: a source manager reads the engine's
// stream, error exits jump back here and become a failed load, messages are dropped. Grey
// images become 8-bit grey, colour images 24-bit blue-green-red, Adobe CMYK is converted to
// 24-bit colour. Pixel blocks come from the tracked allocator.
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "ViZav/Memory.h"
#include "image/image_internal.h"
#include "platform/image_codecs.h"

namespace ViZav {
namespace {

constexpr std::size_t kSourceBufferBytes = 16384;
// A progressive file with more scans than this is damaged or hostile; each scan costs a pass.
constexpr int kMaxScans = 256;
// Ceiling for libjpeg's own working memory (coefficient buffers of progressive images).
constexpr long kMaxLibraryMemory = 256L << 20;

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

struct JpegSource {
  jpeg_source_mgr manager;
  const StreamOps* ops;
  void* stream;
  JOCTET buffer[kSourceBufferBytes];
};

// Everything that must be released when libjpeg jumps back with an error.
struct JpegState {
  std::uint8_t* pixels;
  std::uint8_t* row;
};

[[noreturn]] void OnErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
void OnEmitMessage(j_common_ptr, int) {}
void OnOutputMessage(j_common_ptr) {}

void OnProgress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
    OnErrorExit(cinfo);
  }
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  JpegSource* source = reinterpret_cast<JpegSource*>(cinfo->src);
  std::size_t bytes = StreamReadSome(source->ops, source->stream, source->buffer, sizeof(source->buffer));
  if (bytes == 0) {
    // Out of data: an end-of-image marker lets libjpeg finish the picture with what it has.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    source->buffer[0] = 0xFF;
    source->buffer[1] = JPEG_EOI;
    bytes = 2;
  }
  source->manager.next_input_byte = source->buffer;
  source->manager.bytes_in_buffer = bytes;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  JpegSource* source = reinterpret_cast<JpegSource*>(cinfo->src);
  if (count <= 0) return;
  const std::size_t skip = static_cast<std::size_t>(count);
  if (skip <= source->manager.bytes_in_buffer) {
    source->manager.next_input_byte += skip;
    source->manager.bytes_in_buffer -= skip;
    return;
  }
  const std::size_t beyond = skip - source->manager.bytes_in_buffer;
  source->manager.bytes_in_buffer = 0;
  source->manager.next_input_byte = source->buffer;
  source->ops->Seek(source->stream, static_cast<std::int64_t>(beyond), kSeekCurrent);
}

// Decodes after the decompressor is set up; libjpeg errors jump out of it.
int ReadJpeg(jpeg_decompress_struct* cinfo, JpegState* state, BaseImage* out, int headerOnly) {
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return -1;
  if (cinfo->image_width > static_cast<JDIMENSION>(kMaxImageDimension) ||
      cinfo->image_height > static_cast<JDIMENSION>(kMaxImageDimension) ||
      CheckImageSize(cinfo->image_width, cinfo->image_height) != 0) {
    return -1;
  }
  ColorData& c = out->colorData;
  if (cinfo->out_color_space == JCS_GRAYSCALE) {
    SetGray8ColorData(&c);
  } else if (cinfo->out_color_space == JCS_RGB || cinfo->out_color_space == JCS_CMYK) {
    SetRgb24ColorData(&c);
    // Ask for the stored blue-green-red order directly.
    if (cinfo->out_color_space == JCS_RGB) cinfo->out_color_space = JCS_EXT_BGR;
  } else {
    return -1;
  }
  if (headerOnly) {
    out->width = static_cast<std::int32_t>(cinfo->image_width);
    out->height = static_cast<std::int32_t>(cinfo->image_height);
    return 0;
  }
  cinfo->mem->max_memory_to_use = kMaxLibraryMemory;
  if (!jpeg_start_decompress(cinfo)) return -1;
  const int components = cinfo->output_components;
  const int bytes = components == 4 ? 3 : components;
  if (bytes != c.bytesPerPixel) return -1;
  const JDIMENSION width = cinfo->output_width;
  const JDIMENSION height = cinfo->output_height;
  const std::uint64_t total = CheckedImageBytes(width, height, bytes);
  if (total == 0) return -1;
  const std::size_t pitch = static_cast<std::size_t>(width) * bytes;
  state->pixels = static_cast<std::uint8_t*>(AllocPixelBlock(total));
  if (state->pixels == nullptr) return -1;
  if (components == 4) {
    state->row = static_cast<std::uint8_t*>(VZ_ALLOC(static_cast<std::size_t>(width) * 4));
    if (state->row == nullptr) return -1;
  }
  while (cinfo->output_scanline < height) {
    const JDIMENSION y = cinfo->output_scanline;
    std::uint8_t* target = state->pixels + pitch * y;
    JSAMPROW row = components == 4 ? state->row : target;
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return -1;
    if (components == 4) {
      // Adobe CMYK is stored inverted: each value is already 255 minus the ink.
      for (JDIMENSION x = 0; x < width; ++x) {
        const unsigned cyan = row[x * 4], magenta = row[x * 4 + 1], yellow = row[x * 4 + 2],
                       black = row[x * 4 + 3];
        target[x * 3 + 0] = static_cast<std::uint8_t>(yellow * black / 255);
        target[x * 3 + 1] = static_cast<std::uint8_t>(magenta * black / 255);
        target[x * 3 + 2] = static_cast<std::uint8_t>(cyan * black / 255);
      }
    }
  }
  out->width = static_cast<std::int32_t>(width);
  out->height = static_cast<std::int32_t>(height);
  out->pitch = static_cast<std::int32_t>(pitch);
  return 0;
}

}  // namespace

int DecodeJpegImage(const StreamOps* ops, void* stream, BaseImage* out, int headerOnly) {
  std::uint8_t first = 0;
  if (!StreamReadExact(ops, stream, &first, 1) || first != 0xFF) return -1;
  if (ops->Seek(stream, 0, kSeekSet) != 0) return -1;

  jpeg_decompress_struct cinfo;
  JpegError error;
  JpegSource* source = static_cast<JpegSource*>(VZ_ALLOC(sizeof(JpegSource)));
  if (source == nullptr) return -1;
  JpegState state{nullptr, nullptr};
  JpegState* volatile held = &state;
  jpeg_progress_mgr progress;
  std::memset(&progress, 0, sizeof(progress));
  progress.progress_monitor = OnProgress;

  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnErrorExit;
  error.manager.emit_message = OnEmitMessage;
  error.manager.output_message = OnOutputMessage;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    VZ_FREE(held->row);
    VZ_FREE(held->pixels);
    VZ_FREE(source);
    std::memset(out, 0, sizeof(*out));
    return -1;
  }
  jpeg_create_decompress(&cinfo);
  source->manager.init_source = InitSource;
  source->manager.fill_input_buffer = FillInputBuffer;
  source->manager.skip_input_data = SkipInputData;
  source->manager.resync_to_restart = jpeg_resync_to_restart;
  source->manager.term_source = TermSource;
  source->manager.bytes_in_buffer = 0;
  source->manager.next_input_byte = nullptr;
  source->ops = ops;
  source->stream = stream;
  cinfo.src = &source->manager;
  cinfo.progress = &progress;

  const int result = ReadJpeg(&cinfo, held, out, headerOnly);
  jpeg_destroy_decompress(&cinfo);
  VZ_FREE(state.row);
  VZ_FREE(source);
  if (result != 0) {
    VZ_FREE(state.pixels);
    std::memset(out, 0, sizeof(*out));
    return -1;
  }
  out->pixels = state.pixels;
  return 0;
}

}  // namespace ViZav
