// Picture files of the content: PNG through libpng (fixed settings, no time stamp, so the bytes
// depend on the pixels only) and DDS, written block-compressed (DXT1 when opaque, DXT5 with
// alpha) where that costs no visible quality and as 32-bit A8R8G8B8 otherwise. Both are read
// back for the contact sheets and the checks. Depends on content_common.h, dxt.h and libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content_common.h"

namespace kumipaz_content {

std::vector<std::uint8_t> EncodePng(const Picture& picture);
// Any PNG libpng reads, as 8-bit RGBA. Damaged data is a ContentError.
Picture DecodePng(const std::vector<std::uint8_t>& bytes, const std::string& where);

enum class DdsFormat { kAuto, kBlock, kArgb };

struct DdsResult {
  std::vector<std::uint8_t> bytes;
  std::string format;        // "DXT1", "DXT5" or "A8R8G8B8"
  double worstBlockError;    // RMS error of the worst 4 x 4 block, 0 to 255 scale
};

// The largest RMS error of a 4 x 4 block (premultiplied colour and alpha together) that block
// compression may cause before the automatic choice keeps 32-bit pixels.
inline constexpr double kMaxInvisibleBlockError = 5.0;

// Width and height must be multiples of 4.
DdsResult EncodeDds(const Picture& picture, DdsFormat format, const std::string& where);
// Reads the DDS files EncodeDds writes (DXT1, DXT5, 32-bit masks).
Picture DecodeDds(const std::vector<std::uint8_t>& bytes, const std::string& where);

}  // namespace kumipaz_content
