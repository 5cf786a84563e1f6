// The message box drawn by the engine: the picture (mark, text, OK button) is composed in memory
// with glyphs of one face from the glyph rasteriser (a sans-serif face that covers Japanese, so
// Japanese and Latin come out in the same face and size), shown in a small SDL window through
// its window surface (no OpenGL, so the engine's context is left alone), centred on the owner
// window or on the display, and waited on in a loop that handles the box's own events only: the
// events of every other window are kept and put back in the queue, in order, when the box
// closes. Main thread. Depends on SDL2 and the glyph rasteriser seam (font_rasterizer.h).
#include "platform/message_box_window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/font_rasterizer.h"

namespace ViZav {
namespace {

// The box's layout, in pixels.
constexpr int kMargin = 20;             // around the mark and the text
constexpr int kMarkSize = 32;           // the error or information mark
constexpr int kMarkGap = 14;            // between the mark and the text
constexpr int kLineGap = 3;             // added to the face's text height between lines
constexpr int kMinimumWidth = 300;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 28;
constexpr int kButtonStripHeight = 48;  // the grey strip at the bottom that holds the button
constexpr int kTabColumns = 4;          // a tab advances like this many spaces

constexpr std::uint32_t kTextBackground = 0xFFFFFFFF;
constexpr std::uint32_t kStripBackground = 0xFFF0F0F0;
constexpr std::uint32_t kTextColour = 0xFF000000;
constexpr std::uint32_t kButtonFace = 0xFFE1E1E1;
constexpr std::uint32_t kButtonBorder = 0xFF0078D7;  // the default button's ring
constexpr std::uint32_t kErrorMark = 0xFFD32F2F;
constexpr std::uint32_t kInformationMark = 0xFF1565C0;
constexpr std::uint32_t kMarkSymbol = 0xFFFFFFFF;

// The pause between two looks at the event queue while the box waits. SDL's own waiting is not
// used: while a thread waits, SDL wakes it with messages sent to the newest shown window (the
// box) over a second connection to the X server, and one still in flight when the box is
// destroyed is refused by the server, an error that ends the process.
constexpr Uint32 kPollMilliseconds = 10;

// One line of the text as code points.
using Line = std::u32string;

std::vector<Line> SplitLines(const char16_t* text) {
  std::vector<Line> lines(1);
  for (std::size_t i = 0; text != nullptr && text[i] != 0; ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c == u'\r') continue;
    if (c == u'\n') {
      lines.emplace_back();
      continue;
    }
    lines.back().push_back(c);
  }
  return lines;
}

// A picture of 0xAARRGGBB pixels.
struct Canvas {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  void Fill(int x0, int y0, int x1, int y1, std::uint32_t colour) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width);
    y1 = std::min(y1, height);
    for (int y = y0; y < y1; ++y) {
      std::fill(pixels.begin() + y * width + x0, pixels.begin() + y * width + x1, colour);
    }
  }
  // Mixes `colour` into the pixel with a coverage of 0-255.
  void Blend(int x, int y, std::uint32_t colour, int coverage) {
    if (x < 0 || y < 0 || x >= width || y >= height || coverage <= 0) return;
    std::uint32_t& p = pixels[static_cast<std::size_t>(y) * width + x];
    const int a = std::min(coverage, 255);
    std::uint32_t out = 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
      const int d = static_cast<int>((p >> shift) & 0xFF);
      const int s = static_cast<int>((colour >> shift) & 0xFF);
      out |= static_cast<std::uint32_t>((s * a + d * (255 - a) + 127) / 255) << shift;
    }
    p = out;
  }
};

// Advance of one character, tabs counted as spaces.
int Advance(FontFace* face, std::uint32_t code) {
  GlyphBitmap glyph{};
  if (code == u'\t') return kTabColumns * Advance(face, u' ');
  return PlatformRenderGlyph(face, code, 0, kGlyphGrey65, &glyph) == 0 ? glyph.advance : 0;
}

int LineWidth(FontFace* face, const Line& line) {
  int width = 0;
  for (std::uint32_t c : line) width += Advance(face, c);
  return width;
}

// Draws a line with its baseline at `baseline`, starting at pen position `x`.
void DrawLine(Canvas* canvas, FontFace* face, const Line& line, int x, int baseline,
              std::uint32_t colour) {
  for (std::uint32_t c : line) {
    if (c == u'\t') {
      x += Advance(face, c);
      continue;
    }
    GlyphBitmap glyph{};
    if (PlatformRenderGlyph(face, c, 0, kGlyphGrey65, &glyph) != 0) continue;
    for (int row = 0; row < glyph.height; ++row) {
      const std::uint8_t* bits = glyph.bits + static_cast<std::ptrdiff_t>(row) * glyph.pitch;
      for (int col = 0; col < glyph.width; ++col) {
        canvas->Blend(x + glyph.originX + col, baseline - glyph.originY + row, colour,
                      bits[col] * 255 / 64);
      }
    }
    x += glyph.advance;
  }
}

float SegmentDistance(float px, float py, float ax, float ay, float bx, float by) {
  const float dx = bx - ax, dy = by - ay;
  float t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
  t = std::clamp(t, 0.0f, 1.0f);
  const float ex = px - (ax + t * dx), ey = py - (ay + t * dy);
  return std::sqrt(ex * ex + ey * ey);
}

// The mark: a filled disc with a white cross (error) or a white "i" (information), smoothed by
// sampling each pixel 4 x 4 times.
void DrawMark(Canvas* canvas, int left, int top, bool error) {
  const float r = kMarkSize / 2.0f;
  for (int y = 0; y < kMarkSize; ++y) {
    for (int x = 0; x < kMarkSize; ++x) {
      int disc = 0, symbol = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          const float px = x + (sx + 0.5f) / 4.0f - r;
          const float py = y + (sy + 0.5f) / 4.0f - r;
          if (px * px + py * py > r * r) continue;
          ++disc;
          bool in = false;
          if (error) {
            const float arm = r * 0.42f;
            in = SegmentDistance(px, py, -arm, -arm, arm, arm) <= 1.9f ||
                 SegmentDistance(px, py, -arm, arm, arm, -arm) <= 1.9f;
          } else {
            in = SegmentDistance(px, py, 0.0f, -r * 0.05f, 0.0f, r * 0.5f) <= 1.9f ||
                 std::sqrt(px * px + (py + r * 0.45f) * (py + r * 0.45f)) <= 2.4f;
          }
          symbol += in ? 1 : 0;
        }
      }
      canvas->Blend(left + x, top + y, error ? kErrorMark : kInformationMark, disc * 255 / 16);
      canvas->Blend(left + x, top + y, kMarkSymbol, symbol * 255 / 16);
    }
  }
}

struct Layout {
  int width = 0, height = 0;
  int markLeft = 0, markTop = 0;
  int textLeft = 0, textTop = 0, lineHeight = 0;
  SDL_Rect button{};
};

Layout ComputeLayout(FontFace* face, const FontFaceMetrics& metrics,
                     const std::vector<Line>& lines) {
  Layout l;
  int textWidth = 0;
  for (const Line& line : lines) textWidth = std::max(textWidth, LineWidth(face, line));
  l.lineHeight = metrics.textHeight + kLineGap;
  const int textHeight = static_cast<int>(lines.size()) * l.lineHeight - kLineGap;
  const int contentHeight = std::max(textHeight, kMarkSize);
  l.width = std::max(kMinimumWidth, kMargin + kMarkSize + kMarkGap + textWidth + kMargin);
  l.height = kMargin + contentHeight + kMargin + kButtonStripHeight;
  l.markLeft = kMargin;
  l.markTop = kMargin + (contentHeight - kMarkSize) / 2;
  l.textLeft = kMargin + kMarkSize + kMarkGap;
  l.textTop = kMargin + (contentHeight - textHeight) / 2;
  l.button = SDL_Rect{l.width - kMargin - kButtonWidth,
                      l.height - kButtonStripHeight + (kButtonStripHeight - kButtonHeight) / 2,
                      kButtonWidth, kButtonHeight};
  return l;
}

Canvas DrawBox(FontFace* face, const FontFaceMetrics& metrics, const std::vector<Line>& lines,
               const Layout& l, bool error) {
  Canvas c;
  c.width = l.width;
  c.height = l.height;
  c.pixels.assign(static_cast<std::size_t>(l.width) * l.height, kTextBackground);
  c.Fill(0, l.height - kButtonStripHeight, l.width, l.height, kStripBackground);
  DrawMark(&c, l.markLeft, l.markTop, error);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int baseline = l.textTop + static_cast<int>(i) * l.lineHeight + metrics.ascent;
    DrawLine(&c, face, lines[i], l.textLeft, baseline, kTextColour);
  }
  const SDL_Rect& b = l.button;
  c.Fill(b.x, b.y, b.x + b.w, b.y + b.h, kButtonBorder);
  c.Fill(b.x + 2, b.y + 2, b.x + b.w - 2, b.y + b.h - 2, kButtonFace);
  const Line ok = U"OK";
  const int labelX = b.x + (b.w - LineWidth(face, ok)) / 2;
  const int labelBaseline = b.y + (b.h - metrics.textHeight) / 2 + metrics.ascent;
  DrawLine(&c, face, ok, labelX, labelBaseline, kTextColour);
  return c;
}

// The window an event belongs to; 0 for events of no window.
Uint32 EventWindowId(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT:
      return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return e.key.windowID;
    case SDL_TEXTEDITING:
      return e.edit.windowID;
    case SDL_TEXTINPUT:
      return e.text.windowID;
    case SDL_MOUSEMOTION:
      return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return e.button.windowID;
    case SDL_MOUSEWHEEL:
      return e.wheel.windowID;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE:
      return e.drop.windowID;
    default:
      return 0;
  }
}

bool IsDismissKey(SDL_Scancode key) {
  return key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_RETURN2 ||
         key == SDL_SCANCODE_KP_ENTER || key == SDL_SCANCODE_SPACE ||
         key == SDL_SCANCODE_ESCAPE;
}

bool InRect(const SDL_Rect& r, int x, int y) {
  return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
}

// Where the box goes: centred on the owner (kept on the owner's display), else on the first
// display.
void PlaceBox(SDL_Window* owner, int width, int height, int* x, int* y) {
  SDL_Rect display{0, 0, 0, 0};
  const int index = owner != nullptr ? SDL_GetWindowDisplayIndex(owner) : 0;
  if (SDL_GetDisplayBounds(index >= 0 ? index : 0, &display) != 0) display = SDL_Rect{0, 0, 0, 0};
  SDL_Rect centre = display;
  if (owner != nullptr) {
    SDL_GetWindowPosition(owner, &centre.x, &centre.y);
    SDL_GetWindowSize(owner, &centre.w, &centre.h);
  }
  *x = centre.x + (centre.w - width) / 2;
  *y = centre.y + (centre.h - height) / 2;
  if (display.w > 0 && display.h > 0) {
    *x = std::clamp(*x, display.x, std::max(display.x, display.x + display.w - width));
    *y = std::clamp(*y, display.y, std::max(display.y, display.y + display.h - height));
  }
}

// Copies the picture into the window's surface and shows it. false when the window has none.
bool Present(SDL_Window* window, const Canvas& canvas) {
  SDL_Surface* target = SDL_GetWindowSurface(window);
  if (target == nullptr) return false;
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<std::uint32_t*>(canvas.pixels.data()), canvas.width, canvas.height, 32,
      canvas.width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (source == nullptr) return false;
  const bool blitted = SDL_BlitSurface(source, nullptr, target, nullptr) == 0;
  SDL_FreeSurface(source);
  return blitted && SDL_UpdateWindowSurface(window) == 0;
}

// Waits until the box is dismissed. Events of other windows (and of none) go to `kept`.
void RunBox(SDL_Window* window, const Canvas& canvas, const SDL_Rect& button,
            std::vector<SDL_Event>* kept) {
  const Uint32 id = SDL_GetWindowID(window);
  bool buttonHeld = false;
  bool focusAsked = false;
  for (;;) {
    SDL_Event e;
    if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0) {
      SDL_PumpEvents();
      if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0) {
        SDL_Delay(kPollMilliseconds);
        continue;
      }
    }
    if (e.type == SDL_POLLSENTINEL) continue;
    if (EventWindowId(e) != id) {
      kept->push_back(e);
      continue;
    }
    switch (e.type) {
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) return;
        if (e.window.event == SDL_WINDOWEVENT_SHOWN && !focusAsked) {
          // Without a window manager nobody gives a new window the keyboard: take it, as the
          // box is what the player has to answer now.
          focusAsked = true;
          SDL_SetWindowInputFocus(window);
        }
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
            e.window.event == SDL_WINDOWEVENT_SHOWN) {
          Present(window, canvas);
        }
        break;
      case SDL_KEYDOWN:
        if (e.key.repeat == 0 && IsDismissKey(e.key.keysym.scancode)) return;
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) buttonHeld = InRect(button, e.button.x, e.button.y);
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT && buttonHeld &&
            InRect(button, e.button.x, e.button.y)) {
          return;
        }
        buttonHeld = false;
        break;
      default:
        break;
    }
  }
}

// Puts the kept events back in front of those that came in since, dropping the box's own.
void RestoreEvents(Uint32 boxId, std::vector<SDL_Event>* kept) {
  SDL_Event chunk[64];
  for (;;) {
    const int n = SDL_PeepEvents(chunk, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (n <= 0) break;
    kept->insert(kept->end(), chunk, chunk + n);
  }
  kept->erase(std::remove_if(kept->begin(), kept->end(),
                             [boxId](const SDL_Event& e) {
                               return EventWindowId(e) == boxId || e.type == SDL_POLLSENTINEL;
                             }),
              kept->end());
  if (!kept->empty()) {
    SDL_PeepEvents(kept->data(), static_cast<int>(kept->size()), SDL_ADDEVENT, SDL_FIRSTEVENT,
                   SDL_LASTEVENT);
  }
}

// Opens the box's face and checks that it draws Japanese as well as Latin. nullptr when none
// does.
FontFace* OpenBoxFace() {
  const FontFaceRequest request{kMessageBoxFaceFamily, kMessageBoxFaceLanguage, 400, 0,
                                kMessageBoxTextCellHeight};
  FontFace* face = PlatformOpenFontFace(request);
  if (face == nullptr) return nullptr;
  if (PlatformGetGlyphIndex(face, U'あ') == 0 || PlatformGetGlyphIndex(face, U'漢') == 0 ||
      PlatformGetGlyphIndex(face, U'A') == 0) {
    PlatformCloseFontFace(face);
    return nullptr;
  }
  return face;
}

// Whether SDL's video runs on a desktop a person sees (X11 or Wayland).
bool OnDesktop() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr &&
         (SDL_strcasecmp(driver, "x11") == 0 || SDL_strcasecmp(driver, "wayland") == 0);
}

// Shows the box once video runs and the face is open.
int ShowWithFace(FontFace* face, const char* captionUtf8, const char16_t* text, int errorIcon,
                 SDL_Window* owner) {
  FontFaceMetrics metrics{};
  if (PlatformGetFontFaceMetrics(face, &metrics) != 0) return -1;
  const std::vector<Line> lines = SplitLines(text);
  const Layout layout = ComputeLayout(face, metrics, lines);
  const Canvas canvas = DrawBox(face, metrics, lines, layout, errorIcon != 0);
  int x = 0, y = 0;
  PlaceBox(owner, layout.width, layout.height, &x, &y);

  // The box draws into its window's surface; the engine's OpenGL context stays current as it
  // was, whatever SDL does for the surface.
  SDL_Window* glWindow = SDL_GL_GetCurrentWindow();
  SDL_GLContext glContext = SDL_GL_GetCurrentContext();
  const bool ownerFocused =
      owner != nullptr && (SDL_GetWindowFlags(owner) & SDL_WINDOW_INPUT_FOCUS) != 0;
  SDL_Window* window =
      SDL_CreateWindow(captionUtf8 != nullptr ? captionUtf8 : "", x, y, layout.width,
                       layout.height, SDL_WINDOW_HIDDEN | SDL_WINDOW_ALWAYS_ON_TOP);
  if (window == nullptr) return -1;
  if (owner != nullptr) SDL_SetWindowModalFor(window, owner);
  // A plain X11 surface: left to itself, SDL backs the first window surface of its video with an
  // OpenGL renderer (loading the driver and making a context current). The choice is made once,
  // at that first surface, so the hint is only needed around this one.
  const bool accelerationHinted = SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION) != nullptr;
  if (!accelerationHinted) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  const bool presented = Present(window, canvas);
  if (!accelerationHinted) SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
  if (!presented) {
    SDL_DestroyWindow(window);
    if (glContext != nullptr) SDL_GL_MakeCurrent(glWindow, glContext);
    return -1;
  }
  // Closing the box must not read as the program's quit when it is the only window.
  const char* quitHint = SDL_GetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE);
  const std::string oldQuitHint = quitHint != nullptr ? quitHint : "";
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_ShowWindow(window);
  SDL_RaiseWindow(window);
  std::vector<SDL_Event> kept;
  RunBox(window, canvas, layout.button, &kept);
  const Uint32 id = SDL_GetWindowID(window);
  SDL_DestroyWindow(window);
  if (quitHint != nullptr) {
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, oldQuitHint.c_str());
  } else {
    SDL_ResetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE);
  }
  // The owner gets the keyboard back, as it had it before the box.
  if (ownerFocused) SDL_SetWindowInputFocus(owner);
  RestoreEvents(id, &kept);
  if (glContext != nullptr && SDL_GL_GetCurrentContext() != glContext) {
    SDL_GL_MakeCurrent(glWindow, glContext);
  }
  return 0;
}

// The box with its face and, when nothing else runs it, SDL's video.
int ShowBoxWithVideo(const char* captionUtf8, const char16_t* text, int errorIcon, void* owner) {
  FontFace* face = OpenBoxFace();
  if (face == nullptr) return -1;
  // Video started here (nothing else of the program had it) is stopped again afterwards.
  const bool startedVideo = SDL_WasInit(SDL_INIT_VIDEO) == 0;
  if (startedVideo) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      PlatformCloseFontFace(face);
      return -1;
    }
  }
  // When no display answers, SDL may settle for a driver that shows nothing to anybody.
  const int result =
      OnDesktop() ? ShowWithFace(face, captionUtf8, text, errorIcon,
                                 startedVideo ? nullptr : static_cast<SDL_Window*>(owner))
                  : -1;
  PlatformCloseFontFace(face);
  if (startedVideo) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  }
  return result;
}

}  // namespace

int ShowDrawnMessageBox(const char* captionUtf8, const char16_t* text, int errorIcon,
                        void* owner) {
  const int result = ShowBoxWithVideo(captionUtf8, text, errorIcon, owner);
  // Without the engine's window, the rasteriser's libraries are released again as the engine's
  // shutdown does (the stop leaves them alone while any face is open).
  if (owner == nullptr) PlatformStopFontRasterizer();
  return result;
}

}  // namespace ViZav
