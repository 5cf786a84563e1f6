// Helpers shared by the character code units and the formatter: one code unit of a page read or
// written in the page's byte order. Callers pass a known code page.
#pragma once

#include <cstdint>

namespace ViZav {

std::uint32_t ReadCodeUnit(const void* text, int codePage);
void WriteCodeUnit(void* text, int codePage, std::uint32_t unit);

}  // namespace ViZav
