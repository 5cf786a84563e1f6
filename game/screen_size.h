// Kumipaz screen size: the screen the game asks the engine for and draws on (the back buffer), in
// pixels. Full-screen fills, clips and centring use it. No dependencies.
#pragma once

inline constexpr int kScreenWidth = 1280;
inline constexpr int kScreenHeight = 720;
