// Contact sheets of the built content. Depends on contact_sheets.h, image_files.h,
// content_common.h and cairo.
#include "contact_sheets.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "content_common.h"
#include "image_files.h"
#include "shapes.h"

namespace kumipaz_content {

namespace fs = std::filesystem;

namespace {

using SurfacePtr = std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)>;
using ContextPtr = std::unique_ptr<cairo_t, void (*)(cairo_t*)>;

// An ARGB32 image surface whose deleter destroys it when the pointer goes.
SurfacePtr MakeSurface(int width, int height) {
  return SurfacePtr(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), cairo_surface_destroy);
}

// A cairo surface (premultiplied) holding the picture.
SurfacePtr ToSurface(const Picture& picture) {
  SurfacePtr surface = MakeSurface(picture.width, picture.height);
  // Cairo requires a flush before its pixel data is written directly and mark_dirty afterwards;
  // without them cairo may use stale contents.
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < picture.height; ++y) {
    // Rows are addressed by the stride, which may exceed width times 4.
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < picture.width; ++x) {
      const std::uint8_t* p = picture.At(x, y);
      const unsigned a = p[3];
      // Premultiplies with rounding. For c = 200 and a = 128, (25600 + 127) / 255 = 100. The pixel
      // is packed as a native 32-bit word with alpha in the top byte and p[0] as red.
      const auto pre = [a](unsigned c) { return (c * a + 127) / 255; };
      row[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

// The picture as a red-green colour-blind (deuteranope) viewer sees it.
Picture SimulateDeuteranopia(const Picture& picture) {
  // The matrix works in linear light: each channel is decoded from sRGB, mixed, then re-encoded.
  // Alpha is carried over unchanged because `out` starts as a copy and only the three colour bytes
  // are overwritten.
  static const double kMatrix[3][3] = {{0.367322, 0.860646, -0.227968},
                                       {0.280085, 0.672501, 0.047413},
                                       {-0.011820, 0.042940, 0.968881}};
  const auto toLinear = [](double c) { c /= 255; return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  const auto toSrgb = [](double c) {
    // The negative coefficients can push a mix outside 0 to 1, so it is clamped before encoding.
    c = std::clamp(c, 0.0, 1.0);
    c = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(c * 255));
  };
  Picture out = picture;
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
    const double rgb[3] = {toLinear(picture.rgba[i]), toLinear(picture.rgba[i + 1]), toLinear(picture.rgba[i + 2])};
    for (int k = 0; k < 3; ++k) {
      out.rgba[i + static_cast<std::size_t>(k)] =
          toSrgb(kMatrix[k][0] * rgb[0] + kMatrix[k][1] * rgb[1] + kMatrix[k][2] * rgb[2]);
    }
  }
  return out;
}

// Alternating grey 8-pixel cells. The clip keeps partial cells at the right and bottom edges
// inside the rectangle, and save/restore removes the clip afterwards.
void Checkerboard(cairo_t* cr, double x, double y, double w, double h) {
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  const double cell = 8;
  for (int j = 0; j * cell < h; ++j) {
    for (int i = 0; i * cell < w; ++i) {
      const double grey = (i + j) % 2 == 0 ? 0.80 : 0.62;
      cairo_set_source_rgb(cr, grey, grey, grey);
      cairo_rectangle(cr, x + i * cell, y + j * cell, cell, cell);
      cairo_fill(cr);
    }
  }
  cairo_restore(cr);
}

void Label(cairo_t* cr, double x, double y, double size, const std::string& text) {
  cairo_save(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.15);
  // The text's baseline, not its top, sits at y.
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text.c_str());
  cairo_restore(cr);
}

// Draws the picture (or its part) scaled at (x, y).
void Place(cairo_t* cr, cairo_surface_t* source, double x, double y, double scale,
           cairo_filter_t filter = CAIRO_FILTER_NEAREST, double sx = 0, double sy = 0, double sw = -1,
           double sh = -1) {
  // A negative width or height selects the whole source surface.
  if (sw < 0) sw = cairo_image_surface_get_width(source);
  if (sh < 0) sh = cairo_image_surface_get_height(source);
  cairo_save(cr);
  // The clip is the scaled source region at (x, y). The translate and scale, with the source
  // offset by (-sx, -sy), put source point (sx, sy) there. For tile 3 at scale 2, sx = 192 and sw
  // = 64 fill 128 by 128 pixels.
  cairo_rectangle(cr, x, y, sw * scale, sh * scale);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, source, -sx, -sy);
  cairo_pattern_set_filter(cairo_get_source(cr), filter);
  cairo_paint(cr);
  cairo_restore(cr);
}

void WriteSurface(cairo_surface_t* surface, const fs::path& file) {
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  // Reads the surface's premultiplied data back into a Picture and stores it as PNG.
  const Picture picture =
      PictureFromCairo(cairo_image_surface_get_data(surface), width, height, cairo_image_surface_get_stride(surface));
  WriteFileBytes(file, EncodePng(picture));
}

struct ListedSet {
  std::string folder;
  std::string displayName;
};

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate followed by another unit is combined with it: D83D DE00 becomes 0x1F600 and
    // is written as four bytes.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::vector<ListedSet> ReadList(const fs::path& file) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(file);
  // The file must start with the bytes FF FE and have an even length.
  if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE || bytes.size() % 2 != 0) {
    Fail(file.string(), "not UTF-16 little-endian with a byte-order mark");
  }
  std::vector<std::string> lines;
  std::u16string line;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    // Carriage returns are dropped and each line feed ends a line. Text after the last line feed
    // is not added.
    if (unit == u'\r') continue;
    if (unit == u'\n') {
      lines.push_back(Utf16ToUtf8(line));
      line.clear();
    } else {
      line += unit;
    }
  }
  std::vector<ListedSet> sets;
  // Lines pair up as folder then display name. An odd last line has no partner and is skipped.
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) sets.push_back({lines[i], lines[i + 1]});
  return sets;
}

// Captions of the twelve 64-pixel tiles along Parts.png; tile t starts at x = t * 64.
const char* const kTileNames[12] = {"0 empty", "1", "2", "3", "4", "5 sweep", "6 sweep", "7 sweep",
                                    "8 sweep", "9 fixed", "10 bonus", "11 halo"};

// A small well: a few rows of animals on white with a bonus animal under its halo.
void DrawSampleWell(cairo_t* cr, cairo_surface_t* parts, double x, double y, double scale) {
  // Each value is a tile index in Parts.png, and 0 leaves the cell empty.
  static const int kRows[5][10] = {{0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
                                   {0, 2, 0, 1, 3, 0, 0, 4, 0, 0},
                                   {5, 2, 3, 10, 3, 4, 9, 4, 1, 0},
                                   {1, 1, 4, 2, 2, 4, 6, 3, 7, 8},
                                   {2, 3, 4, 1, 9, 1, 2, 3, 4, 1}};
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, scale, scale);
  cairo_set_source_rgb(cr, 1, 1, 1);
  // The 640 by 320 well is ten columns by five rows of 64-pixel cells.
  cairo_rectangle(cr, 0, 0, 640, 320);
  cairo_fill(cr);
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 10; ++c) {
      const int v = kRows[r][c];
      if (v != 0) Place(cr, parts, c * 64, r * 64, 1.0, CAIRO_FILTER_NEAREST, v * 64, 0, 64, 64);
    }
  }
  // Runs after every animal is drawn so that the halo multiplies over the neighbours too. Tile 11
  // (source x 704) is tripled to 192 pixels and centred on the bonus cell, 96 pixels each way from
  // its centre, and it is clipped to the well.
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 10; ++c) {
      if (kRows[r][c] != 10) continue;
      cairo_save(cr);
      cairo_rectangle(cr, 0, 0, 640, 320);
      cairo_clip(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
      cairo_translate(cr, c * 64 + 32 - 96, r * 64 + 32 - 96);
      cairo_scale(cr, 3, 3);
      cairo_rectangle(cr, 0, 0, 64, 64);
      cairo_clip(cr);
      cairo_set_source_surface(cr, parts, -704, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
      cairo_paint(cr);
      cairo_restore(cr);
    }
  }
  cairo_restore(cr);
}

void WriteSetSheet(const fs::path& game, const ListedSet& set, const fs::path& file) {
  const Picture parts = DecodePng(ReadFileBytes(game / "Animal" / set.folder / "Parts.png"), set.folder);
  SurfacePtr partsSurface = ToSurface(parts);
  SurfacePtr blindSurface = ToSurface(SimulateDeuteranopia(parts));
  const int margin = 24, tile = 128;
  // 24 * 2 + 12 * 128 + 11 * 8 = 1672 pixels wide: twelve doubled tiles with 8-pixel gaps.
  const int width = margin * 2 + 12 * tile + 11 * 8;
  const int height = 1060;
  SurfacePtr sheet = MakeSurface(width, height);
  ContextPtr cr(cairo_create(sheet.get()), cairo_destroy);
  cairo_set_source_rgb(cr.get(), 0.95, 0.94, 0.90);
  cairo_paint(cr.get());
  Label(cr.get(), margin, 40, 26, "Animal set " + set.folder + "  \xE2\x80\x94  " + set.displayName +
                                      "  (Parts.png " + std::to_string(parts.width) + " x " + std::to_string(parts.height) + ")");
  double y = 64;
  Label(cr.get(), margin, y + 18, 16, "Tiles at twice their size, on a checkerboard:");
  y += 28;
  for (int t = 0; t < 12; ++t) {
    const double x = margin + t * (tile + 8);
    Checkerboard(cr.get(), x, y, tile, tile);
    Place(cr.get(), partsSurface.get(), x, y, 2.0, CAIRO_FILTER_NEAREST, t * 64, 0, 64, 64);
    Label(cr.get(), x + 4, y + tile + 18, 15, kTileNames[t]);
  }
  y += tile + 40;
  Label(cr.get(), margin, y + 18, 16, "As a red-green colour-blind player sees them (deuteranopia):");
  y += 28;
  for (int t = 0; t < 12; ++t) {
    const double x = margin + t * (tile + 8);
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_rectangle(cr.get(), x, y, tile, tile);
    cairo_fill(cr.get());
    Place(cr.get(), blindSurface.get(), x, y, 2.0, CAIRO_FILTER_NEAREST, t * 64, 0, 64, 64);
  }
  y += tile + 24;
  Label(cr.get(), margin, y + 18, 16, "At game size on the well's white:");
  y += 28;
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  // 768 pixels is the whole twelve-tile strip at scale 1.
  cairo_rectangle(cr.get(), margin, y, 768, 64);
  cairo_fill(cr.get());
  Place(cr.get(), partsSurface.get(), margin, y, 1.0);
  y += 64 + 24;
  Label(cr.get(), margin, y + 18, 16, "In the well, the halo multiplied over a bonus animal and its neighbours:");
  y += 28;
  DrawSampleWell(cr.get(), partsSurface.get(), margin, y, 1.0);
  WriteSurface(sheet.get(), file);
}

std::string DdsFormatName(const std::vector<std::uint8_t>& bytes) {
  // Files shorter than the 128-byte DDS header give "?". Byte 80 holds the pixel-format flags.
  // When the FourCC bit 0x4 is set, the four characters at byte 84 name the format; otherwise the
  // name is A8R8G8B8.
  if (bytes.size() < 128) return "?";
  if ((bytes[80] & 0x4) != 0) return std::string(reinterpret_cast<const char*>(&bytes[84]), 4);
  return "A8R8G8B8";
}

// The texts, the next pair and the well of the play screen, where a frame must leave them
// visible; drawn under the frame so that anything it covers shows as hidden.
void DrawMockPlayScreen(cairo_t* cr, cairo_surface_t* parts) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  static const int kWell[3][10] = {{0, 0, 2, 0, 0, 0, 0, 0, 3, 0},
                                   {1, 0, 2, 3, 0, 10, 0, 4, 3, 0},
                                   {1, 2, 3, 4, 1, 2, 3, 4, 1, 2}};
  // Without parts only the texts are drawn. Well row r sits at y = 680 - (3 - r) * 64, so the
  // bottom row is at 616.
  if (parts != nullptr) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 10; ++c) {
        const int v = kWell[r][c];
        if (v != 0) Place(cr, parts, 32 + c * 64, 680 - (3 - r) * 64, 1.0, CAIRO_FILTER_NEAREST, v * 64, 0, 64, 64);
      }
    }
    Place(cr, parts, 288, 0, 1.0, CAIRO_FILTER_NEAREST, 64, 0, 64, 64);
    Place(cr, parts, 352, 0, 1.0, CAIRO_FILTER_NEAREST, 128, 0, 64, 64);
    Place(cr, parts, 758, 400, 1.0, CAIRO_FILTER_NEAREST, 192, 0, 64, 64);
    Place(cr, parts, 822, 400, 1.0, CAIRO_FILTER_NEAREST, 256, 0, 64, 64);
  }
  struct Text {
    double x, y;
    const char* text;
  };
  static const Text kTexts[] = {{876, 48, "HIGH SCORE"}, {750, 96, "0000000000123456"},
                                {912, 188, "SCORE"},      {750, 236, "0000000000004321"},
                                {726, 350, "NEXT"},       {1000, 350, "LEVEL"},
                                {1000, 400, "NORMAL"}};
  cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 33);
  for (const Text& t : kTexts) {
    // Each text path is stroked 6 pixels wide in black and then filled white. The baseline is 30
    // below the entry's y.
    cairo_move_to(cr, t.x, t.y + 30);
    cairo_text_path(cr, t.text);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 6);
    cairo_stroke_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
  }
}

void WriteTextureSheet(const fs::path& game, cairo_surface_t* parts, const fs::path& file) {
  std::vector<fs::path> textures = SortedFiles(game / "Data" / "Texture", ".dds");
  struct Entry {
    std::string name, format;
    Picture picture;
  };
  std::vector<Entry> entries;
  for (const fs::path& path : textures) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    entries.push_back({path.filename().string(), DdsFormatName(bytes), DecodeDds(bytes, path.string())});
  }
  const int margin = 24, cellWidth = 660, cellHeight = 420;
  int frameCount = 0;
  for (const Entry& e : entries) frameCount += e.name.rfind("Frame", 0) == 0 ? 1 : 0;
  // Each texture whose name starts with "Frame" takes a second cell. For example, five textures
  // including two frames need (5 + 2 + 1) / 2 = 4 rows of two cells.
  const int rows = static_cast<int>((entries.size() + frameCount + 1) / 2);
  SurfacePtr sheet = MakeSurface(margin * 2 + cellWidth * 2, 60 + rows * cellHeight);
  ContextPtr cr(cairo_create(sheet.get()), cairo_destroy);
  cairo_set_source_rgb(cr.get(), 0.95, 0.94, 0.90);
  cairo_paint(cr.get());
  Label(cr.get(), margin, 40, 26, "Textures (Data/Texture), as decoded from the built DDS files");
  int cell = 0;
  // Hands out cells left to right and top to bottom, two per row. Both loops share `cell`, so the
  // frame previews follow the textures.
  const auto next = [&](double* x, double* y) {
    *x = margin + (cell % 2) * cellWidth;
    *y = 60 + (cell / 2) * cellHeight;
    ++cell;
  };
  for (const Entry& e : entries) {
    double x, y;
    next(&x, &y);
    SurfacePtr surface = ToSurface(e.picture);
    // Fits the picture into 620 by 360 without enlarging it, then doubles pictures 240 or fewer
    // pixels wide. A 1280 by 720 picture gets min(1, 0.484, 0.5) = 0.484; a 200 by 100 picture
    // gets 2. A scale below 1 switches to the smoothing filter.
    const double scale = std::min({1.0, 620.0 / e.picture.width, 360.0 / e.picture.height}) *
                         (e.picture.width <= 240 ? 2.0 : 1.0);
    Label(cr.get(), x, y + 20, 16, e.name + "  " + std::to_string(e.picture.width) + " x " +
                                       std::to_string(e.picture.height) + "  " + e.format);
    Checkerboard(cr.get(), x, y + 30, e.picture.width * scale, e.picture.height * scale);
    Place(cr.get(), surface.get(), x, y + 30, scale, scale >= 1 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    if (e.name == "Tobelin.dds") {
      // The runner's six pictures apart, as the loading screen cuts them.
      for (int f = 0; f < 6; ++f) {
        // Six 40 by 80 cuts at source x = f * 40, each doubled to 80 by 160 and placed 100 apart
        // below the picture.
        const double fx = x + f * 100, fy = y + 30 + e.picture.height * scale + 16;
        Checkerboard(cr.get(), fx, fy, 80, 160);
        Place(cr.get(), surface.get(), fx, fy, 2.0, CAIRO_FILTER_NEAREST, f * 40, 0, 40, 80);
      }
    }
  }
  for (const Entry& e : entries) {
    if (e.name.rfind("Frame", 0) != 0) continue;
    double x, y;
    next(&x, &y);
    Label(cr.get(), x, y + 20, 16, e.name + " over a mock play screen (texts, next pair, well)");
    SurfacePtr screen = MakeSurface(1280, 720);
    ContextPtr screenContext(cairo_create(screen.get()), cairo_destroy);
    DrawMockPlayScreen(screenContext.get(), parts);
    SurfacePtr frame = ToSurface(e.picture);
    // The frame is painted over the full 1280 by 720 mock screen with its own alpha, so whatever
    // it covers is hidden. The result is then placed at half size.
    cairo_set_source_surface(screenContext.get(), frame.get(), 0, 0);
    cairo_paint(screenContext.get());
    Place(cr.get(), screen.get(), x, y + 30, 0.5, CAIRO_FILTER_GOOD);
  }
  WriteSurface(sheet.get(), file);
}

}  // namespace

// Writes one sheet per listed set, then the texture sheet. The texture sheet uses the first set's
// Parts.png for its mock screens; with no sets, `parts` stays null and the screens show only
// texts.
void WriteContactSheets(const fs::path& game, const fs::path& out, std::ostream& log) {
  fs::create_directories(out);
  const std::vector<ListedSet> sets = ReadList(game / "Animal" / "list.txt");
  for (const ListedSet& set : sets) {
    const fs::path file = out / ("sheet_" + set.folder + ".png");
    WriteSetSheet(game, set, file);
    log << "  " << file.string() << "\n";
  }
  SurfacePtr parts(nullptr, cairo_surface_destroy);
  if (!sets.empty()) {
    parts = ToSurface(DecodePng(ReadFileBytes(game / "Animal" / sets[0].folder / "Parts.png"), sets[0].folder));
  }
  const fs::path file = out / "sheet_textures.png";
  WriteTextureSheet(game, parts.get(), file);
  log << "  " << file.string() << "\n";
}

}  // namespace kumipaz_content
