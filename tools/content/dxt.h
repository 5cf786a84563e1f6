// Block compression of 4 x 4 pixel blocks: a deterministic DXT1 / DXT5 encoder (principal-axis
// endpoints refined by least squares, colour fitted with the pixels' alpha as weights) and the
// matching decoder, which expands colours exactly as the engine's decoder does. Depends on the
// C++ standard library only.
#pragma once

#include <cstdint>

namespace kumipaz_content {

// `rgba`: 16 pixels, row by row, 4 bytes each (straight alpha).
void EncodeDxt1Block(const std::uint8_t rgba[64], std::uint8_t out[8]);
void EncodeDxt5Block(const std::uint8_t rgba[64], std::uint8_t out[16]);

// Decodes one block into 16 RGBA pixels. `dxt1` false reads a DXT5 block (alpha block first).
void DecodeDxtBlock(const std::uint8_t* block, bool dxt1, std::uint8_t rgba[64]);

}  // namespace kumipaz_content
