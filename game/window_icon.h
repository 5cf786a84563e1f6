// The window icon: the picture behind icon id 101, which the program registers with the engine
// before start-up (Linux has no icon resources in the executable). Drawn in code: a falling pair
// of two animal blocks, a pig-pink one above a chick-yellow one, each with an ink outline and
// eyes, anti-aliased. Depends on nothing but the standard library.
#pragma once

#include <cstdint>

inline constexpr int kWindowIconSide = 48;

// Fills `pixels` (kWindowIconSide x kWindowIconSide, 0xAARRGGBB, row after row) with the icon.
void DrawWindowIcon(std::uint32_t* pixels);
