// The shape language of the picture sources (*.shapes) and its renderer. A source names colours
// and sprites; a sprite is a list of drawing commands in its own design units (circles, ellipses,
// rounded rectangles, polygons, smooth closed blobs, smooth and straight strokes, arcs, stars,
// other sprites, letters, scattered sprites, the next pair's flight corridor), each with a style
// (fill, gradients, outline, soft shading, stroke, compositing operator). Rendering goes through
// cairo and yields a straight-alpha Picture. Depends on content_common.h and cairo.
//
// Syntax, one command per line:
//   colour NAME VALUE          VALUE: #RRGGBB, #RRGGBBAA or a colour name, each optionally
//                              followed by modifiers *F (darken to F), ^F (mix F toward white),
//                              @F (alpha times F), e.g. fur*0.6 or white@0.5
//   sprite NAME WIDTH HEIGHT   starts a sprite; "end" closes it
//   set KEY=VALUE ...          style defaults for the rest of the sprite
//   circle CX CY R | ellipse CX CY RX RY | rect X Y W H | poly X Y ... | blob X Y ... |
//   star CX CY R1 R2 N | pie CX CY R A0 A1          closed shapes
//   curve X Y ... | line X Y ... | arc CX CY R A0 A1  open strokes (angles in degrees,
//                                                     clockwise on screen, 0 pointing right)
//   use NAME [at=X,Y] [s=S or s=SX,SY] [rot=DEG] [flip=1] [let=NAME:COLOUR ...] [style...]
//       draws another sprite: without "at" its top-left sits at the origin, with "at" its
//       centre sits there; style keys given here override every command inside it
//   text X Y SIZE WORD [gap=G]  the glyph sprites "glyph_C" laid out from (X, Y), SIZE high
//   scatter NAMES COUNT SEED X0 Y0 X1 Y1 SMIN SMAX [rot=DEG]  sprites (comma-separated
//       names) at reproducible pseudo-random places
//   flight X0 Y0 X1 Y1 KX KY SIZE  the corridor swept by a SIZE square sliding from (X0, Y0)
//       toward (X1, Y1), each step closing KX and KY of the remaining distance
//   push X Y [S] [ROT] / pop     a translated (scaled, rotated) group
//   unclip                       ends the clip of the last shape drawn with clip=1
// Style keys: fill=COLOUR|none, grad=COLOUR (vertical gradient to it), hgrad=COLOUR,
//   rgrad=COLOUR (radial from the centre), vstops=POS:COLOUR,... and rstops=POS:COLOUR,...
//   (vertical and radial gradients of several stops), ow=WIDTH ink=COLOUR (outline), shade=0..1 (soft
//   light from above), col=COLOUR w=WIDTH (stroke), alpha=0..1, op=over|clear|atop|multiply|
//   add|screen, cap=round|butt|square, join=round|miter|bevel, dash=LENGTH, t=TENSION (blobs),
//   rot=DEG (ellipse, star, rect), r=RADIUS (rect corners), clip=1.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "content_common.h"

namespace kumipaz_content {

struct ShapeCommand {
  std::string op;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> options;
  std::string where;
};

struct Sprite {
  std::string name;
  double width = 0;
  double height = 0;
  std::vector<ShapeCommand> commands;
  std::string where;
};

// Colours and sprites of one or more sources. Lookups fall back to the parent library; names
// "LIB.SPRITE" reach an imported library (registered with AddLibrary).
class ShapeLibrary {
 public:
  explicit ShapeLibrary(std::string name, const ShapeLibrary* parent = nullptr)
      : name_(std::move(name)), parent_(parent) {}

  void LoadFile(const std::filesystem::path& file);
  void LoadLines(const std::vector<SourceLine>& lines);
  // Makes `library` reachable as "NAME.sprite" from this library and its children.
  void AddLibrary(const ShapeLibrary* library);

  const std::string& name() const { return name_; }
  const Sprite* FindSprite(const std::string& name) const;
  const std::string* FindColour(const std::string& name) const;
  const ShapeLibrary* FindLibrary(const std::string& name) const;
  const std::map<std::string, Sprite>& sprites() const { return sprites_; }

 private:
  std::string name_;
  const ShapeLibrary* parent_;
  std::map<std::string, std::string> colours_;
  std::map<std::string, Sprite> sprites_;
  std::map<std::string, const ShapeLibrary*> libraries_;
};

struct Rgba {
  double r = 0, g = 0, b = 0, a = 1;
};

// Resolves a colour expression in the library (no bindings).
Rgba ResolveColour(const ShapeLibrary& library, const std::string& expression,
                   const std::string& where);

// Draws the sprite scaled to width x height pixels.
Picture RenderSprite(const ShapeLibrary& library, const std::string& sprite, int width,
                     int height);

// Un-premultiplies a cairo ARGB32 buffer into a Picture.
Picture PictureFromCairo(const unsigned char* data, int width, int height, int stride);

// Gives fully transparent pixels the colour of their opaque neighbours (a few pixels deep), so
// that filtering and block compression see no dark fringes. Alpha stays as it is.
void PadTransparentColours(Picture& picture, int passes);

}  // namespace kumipaz_content
