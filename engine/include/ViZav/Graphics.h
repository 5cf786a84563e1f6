/// \file
/// ViZav graphics: "Graph" handles naming drawable pictures made from image files, the 2D draw
/// state (target, clip, blend mode, brightness, sampling), the drawing operations on the screen
/// and the once-per-frame presentation. Depends on Handle.h and Image.h. Main thread, except
/// where an operation says otherwise.
#pragma once

#include <cstdint>

#include "ViZav/Export.h"
#include "ViZav/Handle.h"
#include "ViZav/Image.h"

VIZAV_API_BEGIN
namespace ViZav {

/// \name Screen targets
/// Screen targets of SelectDrawTarget: the back buffer and the front screen (-3 and -5 are
/// accepted too and act as the back buffer).
///@{

/// The back buffer, which PresentScreen shows.
inline constexpr int kDrawTargetBackBuffer = -2;
/// The front screen.
inline constexpr int kDrawTargetFrontScreen = -4;

///@}

/// \name Graphic handles
///@{

/// Decodes an image file (and its "_a" alpha-mask companion) into a new graphic. With
/// asynchronous loading on, the handle comes back at once and the picture arrives later.
/// `flag` is accepted and has no effect.
/// \return A handle, or -1.
Handle LoadImageFile(const char16_t* fileName, int flag);
/// The size of a graphic. Handles -2 and -4 (the screen targets) give the screen size; either
/// out pointer may be null. A graphic still loading reports its size once it is known. Any
/// thread.
/// \return 0 or -1.
int GetImageSize(Handle handle, int* width, int* height);
/// Deletes a graphic (waiting for its load when one is running).
/// \return 0 or -1.
int DeleteGraph(Handle handle);
/// The colour that graphics created from now on treat as transparent (black until set).
/// Nothing changes on an 8-bit screen.
/// \return 0.
int SetTransparentColor(int red, int green, int blue);

///@}

/// \name Draw state
/// All return 0, or -1 on failure.
///@{

/// Chooses where drawing goes: -2, -4, -3 or -5.
int SelectDrawTarget(int target);
/// The clip rectangle (right and bottom exclusive); the corners are ordered and clamped to the
/// target. An empty clip makes every draw return 0 without drawing.
int SetDrawClipRect(int x1, int y1, int x2, int y2);
/// Sets the blend mode. Mode: a row of the blend table (0 none, 1 alpha, 2 add, ..., 22); param
/// 0-255 (clamped).
int SetBlendMode(int mode, int param);
/// Sets the draw brightness: multipliers for red, green and blue, each clamped to 0-255.
int SetDrawBright(int red, int green, int blue);
/// The sampling of scaled pictures: 0 nearest texel, 1 bilinear, 2 anisotropic (bilinear here).
int SetSamplingMode(int mode);
/// Clears the rectangle (left, top, right, bottom), or the whole target when `rect` is null or
/// its left or top is negative, to black.
int ClearDrawTarget(const ImageRect* rect);

///@}

/// The colour code of (red, green, blue) for the current screen.
std::uint32_t MakeColor(int red, int green, int blue);

/// \name Drawing
/// 0 drawn (or nothing to draw), -1 on failure.
///@{

/// Filled (fill != 0) or one-pixel frame rectangle; right and bottom exclusive.
int DrawRect(int x1, int y1, int x2, int y2, std::uint32_t color, int fill);
/// The whole picture with its top-left at (x, y); transparent != 0 honours its alpha.
int DrawImage(int x, int y, Handle graphic, int transparent);
/// The picture's rectangle (sx, sy, width, height) at (x, y); turn mirrors it horizontally.
int DrawImageRect(int x, int y, int sx, int sy, int width, int height, Handle graphic,
                  int transparent, int turn);
/// The picture centred at (x, y), scaled, turned clockwise by `angle` radians, mirrored by turn.
int DrawImageRotated(int x, int y, double scale, double angle, Handle graphic, int transparent,
                     int turn);
/// The picture's rectangle (sx, sy, width, height), centred at (x, y) as DrawImageRotated.
int DrawImageRectRotated(int x, int y, int sx, int sy, int width, int height, double scale,
                         double angle, Handle graphic, int transparent, int turn);

///@}

/// \name Presentation
///@{

/// Shows the back buffer in the window (scaled by the window scale, centred, black borders).
/// \return 0, or -1 when graphics are not started or the engine's end was requested.
int PresentScreen();
/// Saves the screen target (the back buffer at the screen size, as drawn so far) as an 8-bit RGB
/// PNG file; a screenshot. The path is an engine path (UTF-16, `/` or `\` separators); an
/// existing file is replaced. Main thread.
/// \return 0, or -1 when graphics are not started, the name is null or the file cannot be
///         written (nothing is left behind then).
int SaveScreenToPng(const char16_t* fileName);

///@}

}  // namespace ViZav
VIZAV_API_END
