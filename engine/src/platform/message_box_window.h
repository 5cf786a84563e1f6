// The message box the engine draws itself: a small window of its own, titled with the caption,
// holding an error or information mark, the text in one face that covers Japanese and Latin, and
// an OK button; centred on its owner window, or on the display when there is none. Implemented
// with SDL2 and the glyph rasteriser seam in message_box_window_sdl.cpp. No platform headers
// here.
#pragma once

namespace ViZav {

// Ascent plus descent of the box's text face, in pixels.
inline constexpr int kMessageBoxTextCellHeight = 22;
// The face the box asks the glyph rasteriser for: a sans-serif face that covers Japanese.
inline constexpr const char16_t* kMessageBoxFaceFamily = u"sans-serif";
inline constexpr const char* kMessageBoxFaceLanguage = "ja";

// Shows the box with `text` (UTF-16, lines already broken) and waits until it is dismissed with
// Return, Enter, Space, Escape, its button or its close. Only the box's own events are handled
// while it waits; every other event is put back in the queue, in order, when it closes. Starts
// SDL's video for the box when nothing else has (and stops it again); without an owner the glyph
// rasteriser's libraries are released again afterwards. 0 once dismissed; -1 when
// the box cannot be made (no face, no video, no window), so that the caller can fall back. Main
// thread.
int ShowDrawnMessageBox(const char* captionUtf8, const char16_t* text, int errorIcon,
                        void* owner);

}  // namespace ViZav
