// The window icon: the picture behind icon id 101, which the program registers with the engine
// before start-up (Linux has no icon resources in the executable). Drawn in code: a falling pair
// of two animal blocks, a pig-pink one above a chick-yellow one, each with an ink outline and
// eyes, anti-aliased. The same drawing scales to any size: the content tools write it as the
// desktop's icons. Depends on nothing but the standard library.
#pragma once

#include <cstdint>

inline constexpr int kWindowIconSide = 48;

// Fills `pixels` (kWindowIconSide x kWindowIconSide, 0xAARRGGBB, row after row) with the icon.
void DrawWindowIcon(std::uint32_t* pixels);

// The icon's geometry is laid out on a grid of this many units a side.
inline constexpr int kIconDesignSide = 48;

// Fills `pixels` (side x side, 0xAARRGGBB, row after row) with the icon scaled from its design
// grid to `side` pixels (side >= 1). At kIconDesignSide it gives DrawWindowIcon's pixels.
void DrawKumipazIcon(int side, std::uint32_t* pixels);
