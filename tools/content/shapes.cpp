// The shape language: parsing of *.shapes sources into sprites and their rendering with cairo.
// Depends on shapes.h, content_common.h and cairo.
#include "shapes.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>

namespace kumipaz_content {

namespace {

// Parses the shape language and draws its sprites with cairo. ShapeLibrary::LoadLines reads colour
// definitions and sprite blocks, checks each command against kOps and StyleKeys, and stores it;
// lookups of sprites, colours and sub-libraries fall back through parent_. RenderSprite scales a
// sprite to the requested pixel size and hands it to Renderer. For each drawing command, Renderer
// builds a cairo path in BuildPath, which Paint fills and strokes. use, text and scatter recurse
// through DrawPlaced and DrawOne with a new Scope that carries colour bindings and style
// overrides, and ResolveIn resolves colour expressions through that Scope chain. PictureFromCairo
// reads the result back as straight-alpha pixels.
constexpr double kPi = 3.14159265358979323846;

struct OpArity {
  const char* name;
  int minArgs;
  int maxArgs;
  int pairsFrom;  // index from which the arguments are X Y pairs, -1 for none
};

// Minimum and maximum positional arguments, and the index from which they come in X Y pairs. poly
// and blob therefore need at least three points, curve and line two, and 4096 numbers is the only
// limit on point lists.
constexpr OpArity kOps[] = {
    {"set", 0, 0, -1},     {"circle", 3, 3, -1},   {"ellipse", 4, 4, -1}, {"rect", 4, 4, -1},
    {"poly", 6, 4096, 0},  {"blob", 6, 4096, 0},   {"star", 5, 5, -1},    {"pie", 5, 5, -1},
    {"curve", 4, 4096, 0}, {"line", 4, 4096, 0},   {"arc", 5, 5, -1},     {"use", 1, 1, -1},
    {"text", 4, 4, -1},    {"scatter", 9, 9, -1},  {"flight", 7, 7, -1},  {"push", 2, 4, -1},
    {"pop", 0, 0, -1},     {"unclip", 0, 0, -1},
};

// Every key=value token must use one of these keys; placement keys are included because use, text
// and scatter take them in the same form.
const std::set<std::string>& StyleKeys() {
  static const std::set<std::string> keys = {
      "fill", "grad", "hgrad", "rgrad", "vstops", "rstops", "ow", "ink", "shade", "col", "w", "alpha",
      "op",   "cap",  "join",  "dash",  "t",   "rot", "r",     "clip", "at", "s",
      "flip", "let",  "gap"};
  return keys;
}

// Options of `use`, `text` and `scatter` that place the sprite instead of styling it.
bool IsPlacementKey(const std::string& key) {
  return key == "at" || key == "s" || key == "rot" || key == "flip" || key == "let" ||
         key == "gap" || key == "clip";
}

const OpArity* FindOp(const std::string& name) {
  for (const OpArity& arity : kOps) {
    if (name == arity.name) return &arity;
  }
  return nullptr;
}

// Whether the positional argument at `index` of `op` is a name rather than a number.
bool IsNameArgument(const std::string& op, std::size_t index) {
  // These positions hold a sprite name, the text string or the comma-separated name list; every
  // other positional argument is parsed as a number at load time.
  return (op == "use" && index == 0) || (op == "text" && index == 3) ||
         (op == "scatter" && index == 0);
}

}  // namespace

void ShapeLibrary::LoadFile(const std::filesystem::path& file) { LoadLines(ReadSourceLines(file)); }

// Top-level lines are colour definitions and sprite headers, and every line between a sprite
// header and its end is a command. current points into sprites_ and stays valid, because entries
// are added only while no sprite is open.
void ShapeLibrary::LoadLines(const std::vector<SourceLine>& lines) {
  Sprite* current = nullptr;
  for (const SourceLine& line : lines) {
    const std::string where = line.Where();
    const std::string& op = line.tokens[0];
    if (current == nullptr) {
      if (op == "colour") {
        if (line.tokens.size() != 3) Fail(where, "colour takes a name and a value");
        // Redefining a colour within one library is an error, but a colour with a parent's name
        // hides the parent's through FindColour's lookup order.
        if (colours_.count(line.tokens[1]) != 0) Fail(where, "colour " + line.tokens[1] + " is defined twice");
        colours_[line.tokens[1]] = line.tokens[2];
      } else if (op == "sprite") {
        if (line.tokens.size() != 4) Fail(where, "sprite takes a name, a width and a height");
        const std::string& name = line.tokens[1];
        if (sprites_.count(name) != 0) Fail(where, "sprite " + name + " is defined twice");
        if (name.find('.') != std::string::npos) Fail(where, "sprite names hold no \".\"");
        Sprite sprite;
        sprite.name = name;
        // Width and height are in the sprite's own units; RenderSprite maps them onto the output
        // pixel size.
        sprite.width = ParseNumber(line.tokens[2], where);
        sprite.height = ParseNumber(line.tokens[3], where);
        if (sprite.width <= 0 || sprite.height <= 0) Fail(where, "a sprite needs a positive size");
        sprite.where = where;
        current = &(sprites_[name] = sprite);
      } else {
        Fail(where, "\"" + op + "\" outside a sprite");
      }
      continue;
    }
    if (op == "end") {
      if (line.tokens.size() != 1) Fail(where, "end takes nothing");
      current = nullptr;
      continue;
    }
    const OpArity* arity = FindOp(op);
    if (arity == nullptr) Fail(where, "unknown command \"" + op + "\"");
    ShapeCommand command;
    command.op = op;
    command.where = where;
    for (std::size_t i = 1; i < line.tokens.size(); ++i) {
      const std::string& token = line.tokens[i];
      // A token with '=' is an option and anything else is positional. Options keep their order,
      // which matters because later ones overwrite earlier ones in ApplyOption.
      const std::size_t equals = token.find('=');
      if (equals == std::string::npos) {
        command.args.push_back(token);
        continue;
      }
      const std::string key = token.substr(0, equals);
      if (StyleKeys().count(key) == 0) Fail(where, "unknown option \"" + key + "\"");
      command.options.emplace_back(key, token.substr(equals + 1));
    }
    const int count = static_cast<int>(command.args.size());
    // For example, line with 5 numbers passes this range check of 4 or more but fails the pair
    // check below.
    if (count < arity->minArgs || count > arity->maxArgs) {
      Fail(where, op + " takes " + std::to_string(arity->minArgs) +
                      (arity->maxArgs != arity->minArgs ? " or more" : "") + " arguments");
    }
    if (arity->pairsFrom >= 0 && (count - arity->pairsFrom) % 2 != 0) {
      Fail(where, op + " takes X Y pairs");
    }
    for (std::size_t i = 0; i < command.args.size(); ++i) {
      // Parsing here only reports bad numbers early with the line's location; the values are
      // parsed again when drawn.
      if (!IsNameArgument(op, i)) ParseNumber(command.args[i], where);
    }
    current->commands.push_back(std::move(command));
  }
  // A file that ends inside a sprite is reported at the sprite's header line.
  if (current != nullptr) Fail(current->where, "sprite " + current->name + " has no end");
}

// Libraries are keyed by name(), so a second one with the same name replaces the first. Only the
// pointer is kept, so the added library must outlive this one.
void ShapeLibrary::AddLibrary(const ShapeLibrary* library) { libraries_[library->name()] = library; }

// Looks in this library's own sprites first, then up the parent chain; returns nullptr when no
// library has the name.
const Sprite* ShapeLibrary::FindSprite(const std::string& name) const {
  const auto found = sprites_.find(name);
  if (found != sprites_.end()) return &found->second;
  return parent_ != nullptr ? parent_->FindSprite(name) : nullptr;
}

const std::string* ShapeLibrary::FindColour(const std::string& name) const {
  const auto found = colours_.find(name);
  if (found != colours_.end()) return &found->second;
  return parent_ != nullptr ? parent_->FindColour(name) : nullptr;
}

const ShapeLibrary* ShapeLibrary::FindLibrary(const std::string& name) const {
  const auto found = libraries_.find(name);
  if (found != libraries_.end()) return found->second;
  return parent_ != nullptr ? parent_->FindLibrary(name) : nullptr;
}

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

// Where a sprite is being drawn: its library, the colour bindings of the `use` that drew it, the
// style overrides handed down, and the scope it was drawn from.
struct Scope {
  // Library used for colour lookups and for nested sprite names.
  const ShapeLibrary* library = nullptr;
  // NAME:COLOUR bindings of the use that drew this sprite; their expressions were written in the
  // outer sprite.
  Options lets;
  // Options applied after each command's own options: the use's own first, then those inherited
  // from outer scopes.
  Options overrides;
  // The drawing scope, or null at the top; it lives on the caller's stack while the nested sprite
  // is drawn.
  const Scope* outer = nullptr;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Rgba ResolveIn(const ShapeLibrary& library, const Scope* scope, const std::string& expression,
               const std::string& where, int depth);

// A bare colour name: the nearest binding of a `use`, else the library's colour.
Rgba ResolveName(const ShapeLibrary& library, const Scope* scope, const std::string& name,
                 const std::string& where, int depth) {
  // Scopes are searched innermost first, and within a scope the last let first, so a later binding
  // of the same name wins. The bound expression is resolved in the outer scope and its library,
  // where it was written; at the top scope it falls back to library.
  for (const Scope* s = scope; s != nullptr; s = s->outer) {
    for (auto it = s->lets.rbegin(); it != s->lets.rend(); ++it) {
      if (it->first == name) {
        const ShapeLibrary& outerLibrary = s->outer != nullptr ? *s->outer->library : library;
        return ResolveIn(outerLibrary, s->outer, it->second, where, depth + 1);
      }
    }
  }
  const std::string* value = library.FindColour(name);
  if (value == nullptr) Fail(where, "unknown colour \"" + name + "\"");
  // Library colours are resolved with no scope, so their definitions see other library colours but
  // never let bindings.
  return ResolveIn(library, nullptr, *value, where, depth + 1);
}

Rgba ResolveIn(const ShapeLibrary& library, const Scope* scope, const std::string& expression,
               const std::string& where, int depth) {
  // depth grows with every name followed, so a chain of more than 16 names fails here, including a
  // colour defined through itself.
  if (depth > 16) Fail(where, "colour \"" + expression + "\" refers to itself");
  // An expression is a base (#RRGGBB, #RRGGBBAA or a name) followed by any number of modifiers,
  // applied left to right. *F multiplies RGB, ^F moves RGB towards white by F, and @F multiplies
  // alpha.
  std::size_t end = expression.find_first_of("*^@");
  const std::string base = expression.substr(0, end);
  Rgba colour;
  if (!base.empty() && base[0] == '#') {
    if (base.size() != 7 && base.size() != 9) Fail(where, "bad colour \"" + base + "\"");
    int channels[4] = {0, 0, 0, 255};
    // Two hex digits per channel; with 7 characters, alpha stays 255.
    for (std::size_t i = 1; i < base.size(); i += 2) {
      const int high = HexDigit(base[i]);
      const int low = HexDigit(base[i + 1]);
      if (high < 0 || low < 0) Fail(where, "bad colour \"" + base + "\"");
      channels[(i - 1) / 2] = high * 16 + low;
    }
    colour = {channels[0] / 255.0, channels[1] / 255.0, channels[2] / 255.0, channels[3] / 255.0};
  } else {
    if (base.empty()) Fail(where, "empty colour");
    colour = ResolveName(library, scope, base, where, depth);
  }
  while (end != std::string::npos) {
    const char modifier = expression[end];
    const std::size_t next = expression.find_first_of("*^@", end + 1);
    const double f = ParseNumber(expression.substr(end + 1, next == std::string::npos ? std::string::npos : next - end - 1), where);
    if (modifier == '*') {
      colour.r *= f;
      colour.g *= f;
      colour.b *= f;
    } else if (modifier == '^') {
      // For example, "#808080^0.5" starts at 128 / 255 = 0.502 and becomes 0.502 + 0.498 * 0.5 =
      // 0.751.
      colour.r += (1 - colour.r) * f;
      colour.g += (1 - colour.g) * f;
      colour.b += (1 - colour.b) * f;
    } else {
      colour.a *= f;
    }
    end = next;
  }
  // Clamping happens once, at the end, so an intermediate value above 1 survives: 0.8 under *2
  // then *0.5 ends at 0.8 again.
  colour.r = std::clamp(colour.r, 0.0, 1.0);
  colour.g = std::clamp(colour.g, 0.0, 1.0);
  colour.b = std::clamp(colour.b, 0.0, 1.0);
  colour.a = std::clamp(colour.a, 0.0, 1.0);
  return colour;
}

// fill "none" means no fill; ink is the outline colour (ow) and col the stroke colour (w). The
// defaults give no outline, no stroke, no shading, full alpha, tension 1 and square corners.
struct Style {
  std::string fill = "none";
  std::string grad, hgrad, rgrad, vstops, rstops;
  std::string ink = "ink";
  std::string col = "ink";
  std::string op = "over";
  std::string cap = "round";
  std::string join = "round";
  double ow = 0, shade = 0, alpha = 1, w = 0, dash = 0, t = 1, rot = 0, r = 0;
  bool clip = false;
};

// Keys with no branch here (at, s, flip, let, gap) leave the style unchanged; rot and clip act
// both as style and as placement keys.
void ApplyOption(Style& style, const std::string& key, const std::string& value,
                 const std::string& where) {
  if (key == "fill") style.fill = value;
  else if (key == "grad") style.grad = value;
  else if (key == "hgrad") style.hgrad = value;
  else if (key == "rgrad") style.rgrad = value;
  else if (key == "vstops") style.vstops = value;
  else if (key == "rstops") style.rstops = value;
  else if (key == "ink") style.ink = value;
  else if (key == "col") style.col = value;
  else if (key == "op") style.op = value;
  else if (key == "cap") style.cap = value;
  else if (key == "join") style.join = value;
  else if (key == "ow") style.ow = ParseNumber(value, where);
  else if (key == "shade") style.shade = ParseNumber(value, where);
  else if (key == "alpha") style.alpha = ParseNumber(value, where);
  else if (key == "w") style.w = ParseNumber(value, where);
  else if (key == "dash") style.dash = ParseNumber(value, where);
  else if (key == "t") style.t = ParseNumber(value, where);
  else if (key == "rot") style.rot = ParseNumber(value, where);
  else if (key == "r") style.r = ParseNumber(value, where);
  else if (key == "clip") style.clip = ParseNumber(value, where) != 0;
}

cairo_operator_t Operator(const std::string& name, const std::string& where) {
  if (name == "over") return CAIRO_OPERATOR_OVER;
  if (name == "clear") return CAIRO_OPERATOR_CLEAR;
  if (name == "atop") return CAIRO_OPERATOR_ATOP;
  if (name == "multiply") return CAIRO_OPERATOR_MULTIPLY;
  if (name == "add") return CAIRO_OPERATOR_ADD;
  if (name == "screen") return CAIRO_OPERATOR_SCREEN;
  Fail(where, "unknown operator \"" + name + "\"");
}

// Deterministic pseudo-random numbers in [0, 1) for `scatter`.
class Lcg {
 public:
  explicit Lcg(std::uint32_t seed) : state_(seed * 2654435761u + 12345u) {}
  double Next() {
    state_ = state_ * 1664525u + 1013904223u;
    // The top 24 bits of the state divided by 2^24 give a value in [0, 1).
    return static_cast<double>(state_ >> 8) / 16777216.0;
  }

 private:
  std::uint32_t state_;
};

struct Point {
  double x, y;
};

// Positive when o, a, b turn towards increasing angle, and zero when they are collinear.
double Cross(const Point& o, const Point& a, const Point& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Convex hull, one orientation for every call (so that hulls unite under the winding rule).
std::vector<Point> Hull(std::vector<Point> points) {
  // Monotone chain: the points are sorted by x then y, the lower hull is built left to right, then
  // the upper hull right to left. Cross <= 0 pops collinear points as well.
  std::sort(points.begin(), points.end(),
            [](const Point& a, const Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  std::vector<Point> hull(points.size() * 2);
  std::size_t k = 0;
  for (const Point& p : points) {
    while (k >= 2 && Cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  // lower marks the start of the upper half, so its popping never removes points of the lower
  // hull.
  for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    const Point& p = points[i];
    while (k >= lower && Cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  // The last point added repeats the first, so it is dropped.
  hull.resize(k > 1 ? k - 1 : k);
  return hull;
}

class Renderer {
 public:
  explicit Renderer(cairo_t* cr) : cr_(cr) {}

  // Each sprite starts from fresh defaults, and set changes them for later commands only.
  void DrawSprite(const Sprite& sprite, const Scope& scope, int depth) {
    // depth counts nested sprites, and more than 24 levels is taken as a sprite using itself.
    if (depth > 24) Fail(sprite.where, "sprites nest too deeply (a sprite uses itself?)");
    Style defaults;
    // saves counts the cairo_save calls opened by push and clip. The loop after the commands
    // restores whatever is left, so transforms and clips end with the sprite.
    int saves = 0;
    // Records the kind of each open save, so pop closes only a push and unclip only a clip,
    // innermost first.
    std::vector<bool> clipStack;  // true: clip, false: push
    for (const ShapeCommand& command : sprite.commands) {
      const std::string& op = command.op;
      if (op == "set") {
        for (const auto& [key, value] : command.options) ApplyOption(defaults, key, value, command.where);
        continue;
      }
      if (op == "push") {
        cairo_save(cr_);
        ++saves;
        clipStack.push_back(false);
        // Translates, then scales uniformly by the third argument and rotates by the fourth, in
        // degrees, when those are given.
        cairo_translate(cr_, Num(command, 0), Num(command, 1));
        if (command.args.size() > 2) cairo_scale(cr_, Num(command, 2), Num(command, 2));
        if (command.args.size() > 3) cairo_rotate(cr_, Num(command, 3) * kPi / 180);
        continue;
      }
      if (op == "pop" || op == "unclip") {
        if (clipStack.empty() || clipStack.back() != (op == "unclip")) {
          Fail(command.where, op == "pop" ? "pop without push" : "unclip without a clip");
        }
        clipStack.pop_back();
        cairo_restore(cr_);
        --saves;
        continue;
      }
      if (op == "use" || op == "text" || op == "scatter") {
        DrawPlaced(command, scope, depth);
        continue;
      }
      // Options apply in this order: sprite defaults, the command's own options, then the
      // overrides of the using scopes, which therefore win over the sprite's styling.
      Style style = defaults;
      for (const auto& [key, value] : command.options) ApplyOption(style, key, value, command.where);
      for (const auto& [key, value] : scope.overrides) ApplyOption(style, key, value, command.where);
      const bool closed = BuildPath(command, style);
      // A clip shape only sets the clip and is not painted; the clip stays until its unclip or the
      // end of the sprite.
      if (style.clip) {
        if (!closed) Fail(command.where, "only closed shapes clip");
        cairo_save(cr_);
        ++saves;
        clipStack.push_back(true);
        cairo_clip(cr_);
        continue;
      }
      Paint(command, style, scope, closed);
    }
    while (saves-- > 0) cairo_restore(cr_);
  }

 private:
  static double Num(const ShapeCommand& command, std::size_t index) {
    return ParseNumber(command.args[index], command.where);
  }

  Rgba Colour(const std::string& expression, const Scope& scope, const Style& style,
              const std::string& where) {
    // Resolves with the drawing scope so lets apply, then multiplies alpha by the style's alpha
    // clamped to 0..1.
    Rgba colour = ResolveIn(*scope.library, &scope, expression, where, 0);
    colour.a *= std::clamp(style.alpha, 0.0, 1.0);
    return colour;
  }

  // Sets the current path; returns whether the shape is closed.
  bool BuildPath(const ShapeCommand& c, const Style& style) {
    const std::string& op = c.op;
    cairo_new_path(cr_);
    if (op == "circle") {
      // Negative radii are taken as positive.
      cairo_arc(cr_, Num(c, 0), Num(c, 1), std::fabs(Num(c, 2)), 0, 2 * kPi);
      cairo_close_path(cr_);
      return true;
    }
    if (op == "ellipse") {
      const double rx = std::fabs(Num(c, 2)), ry = std::fabs(Num(c, 3));
      // A zero radius leaves an empty path that still counts as closed.
      if (rx <= 0 || ry <= 0) return true;
      // The transform is restored before returning. cairo keeps the path in device space, so the
      // ellipse keeps its shape while later strokes use the unscaled line width.
      cairo_save(cr_);
      cairo_translate(cr_, Num(c, 0), Num(c, 1));
      cairo_rotate(cr_, style.rot * kPi / 180);
      cairo_scale(cr_, rx, ry);
      cairo_arc(cr_, 0, 0, 1, 0, 2 * kPi);
      cairo_close_path(cr_);
      cairo_restore(cr_);
      return true;
    }
    if (op == "rect") {
      const double x = Num(c, 0), y = Num(c, 1), w = Num(c, 2), h = Num(c, 3);
      // The corner radius is clamped to half the shorter side. The rectangle is built around its
      // centre, so rot turns it about the centre; negative w or h are accepted.
      const double r = std::clamp(style.r, 0.0, std::min(std::fabs(w), std::fabs(h)) / 2);
      cairo_save(cr_);
      cairo_translate(cr_, x + w / 2, y + h / 2);
      cairo_rotate(cr_, style.rot * kPi / 180);
      const double l = -w / 2, t = -h / 2, rr = w / 2, b = h / 2;
      if (r <= 0) {
        cairo_move_to(cr_, l, t);
        cairo_line_to(cr_, rr, t);
        cairo_line_to(cr_, rr, b);
        cairo_line_to(cr_, l, b);
      } else {
        cairo_arc(cr_, rr - r, t + r, r, -kPi / 2, 0);
        cairo_arc(cr_, rr - r, b - r, r, 0, kPi / 2);
        cairo_arc(cr_, l + r, b - r, r, kPi / 2, kPi);
        cairo_arc(cr_, l + r, t + r, r, kPi, 1.5 * kPi);
      }
      cairo_close_path(cr_);
      cairo_restore(cr_);
      return true;
    }
    // With no current point, cairo_line_to acts as move_to, so the first pair starts the path.
    if (op == "poly" || op == "line") {
      for (std::size_t i = 0; i + 1 < c.args.size(); i += 2) {
        cairo_line_to(cr_, Num(c, i), Num(c, i + 1));
      }
      if (op == "poly") cairo_close_path(cr_);
      return op == "poly";
    }
    // A Catmull-Rom style spline through every point, drawn as cubic Bézier segments. The control
    // points are p1 + (p2 - p0) * t / 6 and p2 - (p3 - p1) * t / 6, so t = 0 gives straight
    // segments.
    if (op == "blob" || op == "curve") {
      std::vector<Point> p;
      for (std::size_t i = 0; i + 1 < c.args.size(); i += 2) p.push_back({Num(c, i), Num(c, i + 1)});
      const bool closed = op == "blob";
      const int n = static_cast<int>(p.size());
      const auto at = [&](int i) {
        // Closed shapes wrap indices around, while open ones repeat their end points, so their
        // first and last segments get one-sided tangents.
        if (closed) return p[static_cast<std::size_t>(((i % n) + n) % n)];
        return p[static_cast<std::size_t>(std::clamp(i, 0, n - 1))];
      };
      const double k = style.t / 6;
      cairo_move_to(cr_, p[0].x, p[0].y);
      // n points give n segments when closed, the last one returning to p[0], and n - 1 when open.
      const int segments = closed ? n : n - 1;
      for (int i = 0; i < segments; ++i) {
        const Point p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
        cairo_curve_to(cr_, p1.x + (p2.x - p0.x) * k, p1.y + (p2.y - p0.y) * k,
                       p2.x - (p3.x - p1.x) * k, p2.y - (p3.y - p1.y) * k, p2.x, p2.y);
      }
      if (closed) cairo_close_path(cr_);
      return closed;
    }
    if (op == "star") {
      const double cx = Num(c, 0), cy = Num(c, 1), r1 = Num(c, 2), r2 = Num(c, 3);
      // n is clamped to 2..64, giving 2n vertices that alternate r1 and r2 and start at angle rot
      // - 90 degrees, straight up in cairo's y-down space.
      const int n = std::clamp(static_cast<int>(Num(c, 4)), 2, 64);
      for (int i = 0; i < 2 * n; ++i) {
        const double angle = (style.rot - 90) * kPi / 180 + i * kPi / n;
        const double r = (i % 2 == 0) ? r1 : r2;
        cairo_line_to(cr_, cx + r * std::cos(angle), cy + r * std::sin(angle));
      }
      cairo_close_path(cr_);
      return true;
    }
    if (op == "pie" || op == "arc") {
      const double cx = Num(c, 0), cy = Num(c, 1), r = std::fabs(Num(c, 2));
      const double a0 = Num(c, 3) * kPi / 180, a1 = Num(c, 4) * kPi / 180;
      // pie starts at the centre, so closing the path makes a wedge, while arc is the bare open
      // arc. Angles are in degrees and run in cairo's increasing-angle direction.
      if (op == "pie") cairo_move_to(cr_, cx, cy);
      cairo_arc(cr_, cx, cy, r, a0, a1);
      if (op == "pie") cairo_close_path(cr_);
      return op == "pie";
    }
    // Each step moves a square of side size the fractions kx and ky of the remaining way towards
    // (x1, y1). The convex hull of the old and new square is added as its own subpath, and Hull's
    // fixed orientation lets the non-zero winding fill unite them.
    if (op == "flight") {
      const double x1 = Num(c, 2), y1 = Num(c, 3), kx = Num(c, 4), ky = Num(c, 5), size = Num(c, 6);
      if (kx <= 0 || kx > 1 || ky <= 0 || ky > 1 || size <= 0) Fail(c.where, "flight needs 0 < K <= 1");
      double x = Num(c, 0), y = Num(c, 1);
      const auto square = [&](double sx, double sy) {
        return std::vector<Point>{{sx, sy}, {sx + size, sy}, {sx + size, sy + size}, {sx, sy + size}};
      };
      for (int step = 0; step < 1000; ++step) {
        const double nx = x + (x1 - x) * kx, ny = y + (y1 - y) * ky;
        std::vector<Point> corners = square(x, y);
        const std::vector<Point> next = square(nx, ny);
        corners.insert(corners.end(), next.begin(), next.end());
        const std::vector<Point> hull = Hull(corners);
        for (std::size_t i = 0; i < hull.size(); ++i) {
          if (i == 0) cairo_move_to(cr_, hull[i].x, hull[i].y);
          else cairo_line_to(cr_, hull[i].x, hull[i].y);
        }
        cairo_close_path(cr_);
        x = nx;
        y = ny;
        // For example, with kx = ky = 0.5 and 64 units to go, the gap halves each step and drops
        // below 0.25 after 9 steps, giving 9 hulls; 1000 steps is the cap.
        if (std::fabs(x1 - x) < 0.25 && std::fabs(y1 - y) < 0.25) break;
      }
      return true;
    }
    Fail(c.where, "unknown shape \"" + op + "\"");
  }

  void SetSource(const Rgba& colour) { cairo_set_source_rgba(cr_, colour.r, colour.g, colour.b, colour.a); }

  // Consumes the path BuildPath built; every branch ends with an empty path and the OVER operator,
  // so the next command starts clean.
  void Paint(const ShapeCommand& c, const Style& style, const Scope& scope, bool closed) {
    const cairo_operator_t op = Operator(style.op, c.where);
    cairo_set_operator(cr_, op);
    cairo_set_line_cap(cr_, style.cap == "butt" ? CAIRO_LINE_CAP_BUTT
                            : style.cap == "square" ? CAIRO_LINE_CAP_SQUARE
                                                    : CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr_, style.join == "miter" ? CAIRO_LINE_JOIN_MITER
                             : style.join == "bevel" ? CAIRO_LINE_JOIN_BEVEL
                                                     : CAIRO_LINE_JOIN_ROUND);
    // dash gives equal on and off lengths. 0 clears dashing, because the dash setting otherwise
    // stays in the context.
    if (style.dash > 0) {
      const double dashes[2] = {style.dash, style.dash};
      cairo_set_dash(cr_, dashes, 2, 0);
    } else {
      cairo_set_dash(cr_, nullptr, 0, 0);
    }
    // CLEAR erases where the shape would fill and stroke, without resolving any colour.
    if (op == CAIRO_OPERATOR_CLEAR) {
      if (closed) cairo_fill_preserve(cr_);
      if (style.w > 0) {
        cairo_set_line_width(cr_, style.w);
        cairo_stroke_preserve(cr_);
      }
      cairo_new_path(cr_);
      cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
      return;
    }
    if (closed) {
      if (style.fill != "none") {
        double x0, y0, x1, y1;
        // Gradients span the fill extents, the path's bounding box in user space.
        cairo_fill_extents(cr_, &x0, &y0, &x1, &y1);
        const Rgba base = Colour(style.fill, scope, style, c.where);
        cairo_pattern_t* pattern = nullptr;
        // Gradient priority: vstops or rstops (rstops if both are set), then grad or hgrad (grad
        // if both), then rgrad. base, the fill colour, is the first stop of the two-colour
        // gradients and the plain source otherwise.
        if (!style.vstops.empty() || !style.rstops.empty()) {
          // "POS:COLOUR,POS:COLOUR,...": a vertical or radial gradient of several stops.
          const bool radial = !style.rstops.empty();
          const std::string& list = radial ? style.rstops : style.vstops;
          const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
          const double radius = std::max(x1 - x0, y1 - y0) / 2;
          // The radius falls back to 1 for a shape with no extent.
          pattern = radial ? cairo_pattern_create_radial(cx, cy, 0, cx, cy, radius > 0 ? radius : 1)
                           : cairo_pattern_create_linear(0, y0, 0, y1);
          std::size_t begin = 0;
          while (begin < list.size()) {
            std::size_t end = list.find(',', begin);
            if (end == std::string::npos) end = list.size();
            const std::string stop = list.substr(begin, end - begin);
            const std::size_t colon = stop.find(':');
            if (colon == std::string::npos) {
              cairo_pattern_destroy(pattern);
              Fail(c.where, "gradient stops are POS:COLOUR");
            }
            const double position = std::clamp(ParseNumber(stop.substr(0, colon), c.where), 0.0, 1.0);
            const Rgba colour = Colour(stop.substr(colon + 1), scope, style, c.where);
            cairo_pattern_add_color_stop_rgba(pattern, position, colour.r, colour.g, colour.b, colour.a);
            begin = end + 1;
          }
        } else if (!style.grad.empty() || !style.hgrad.empty()) {
          const bool vertical = !style.grad.empty();
          const Rgba other = Colour(vertical ? style.grad : style.hgrad, scope, style, c.where);
          pattern = vertical ? cairo_pattern_create_linear(0, y0, 0, y1)
                             : cairo_pattern_create_linear(x0, 0, x1, 0);
          cairo_pattern_add_color_stop_rgba(pattern, 0, base.r, base.g, base.b, base.a);
          cairo_pattern_add_color_stop_rgba(pattern, 1, other.r, other.g, other.b, other.a);
        } else if (!style.rgrad.empty()) {
          const Rgba other = Colour(style.rgrad, scope, style, c.where);
          const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
          const double radius = std::max(x1 - x0, y1 - y0) / 2;
          pattern = cairo_pattern_create_radial(cx, cy, 0, cx, cy, radius > 0 ? radius : 1);
          cairo_pattern_add_color_stop_rgba(pattern, 0, base.r, base.g, base.b, base.a);
          cairo_pattern_add_color_stop_rgba(pattern, 1, other.r, other.g, other.b, other.a);
        }
        if (pattern != nullptr) {
          cairo_set_source(cr_, pattern);
          // cairo_set_source holds its own reference, so the pattern can be released at once.
          cairo_pattern_destroy(pattern);
        } else {
          SetSource(base);
        }
        cairo_fill_preserve(cr_);
        // For example, shade = 1 at alpha 1 lays white at 0.34 opacity over the top, fading out by
        // 42 % of the height, and black rising from 62 % to 0.20 at the bottom. shade is capped at
        // 2.
        if (style.shade > 0 && y1 > y0) {
          // Soft light from above: a lighter top and a darker bottom over the shape's height.
          const double s = std::min(style.shade, 2.0) * std::clamp(style.alpha, 0.0, 1.0);
          cairo_pattern_t* light = cairo_pattern_create_linear(0, y0, 0, y1);
          cairo_pattern_add_color_stop_rgba(light, 0.0, 1, 1, 1, 0.34 * s);
          cairo_pattern_add_color_stop_rgba(light, 0.42, 1, 1, 1, 0.0);
          cairo_pattern_add_color_stop_rgba(light, 0.62, 0, 0, 0, 0.0);
          cairo_pattern_add_color_stop_rgba(light, 1.0, 0, 0, 0, 0.20 * s);
          // Under OVER, the light is drawn ATOP, so it tints only pixels already painted inside
          // the shape and leaves empty background alone.
          if (op == CAIRO_OPERATOR_OVER) cairo_set_operator(cr_, CAIRO_OPERATOR_ATOP);
          cairo_set_source(cr_, light);
          cairo_fill_preserve(cr_);
          cairo_pattern_destroy(light);
          cairo_set_operator(cr_, op);
        }
      }
      // Closed shapes are stroked with w in col, then outlined with ow in ink on top, both centred
      // on the edge.
      if (style.w > 0) {
        SetSource(Colour(style.col, scope, style, c.where));
        cairo_set_line_width(cr_, style.w);
        cairo_stroke_preserve(cr_);
      }
      if (style.ow > 0) {
        SetSource(Colour(style.ink, scope, style, c.where));
        cairo_set_line_width(cr_, style.ow);
        cairo_stroke_preserve(cr_);
      }
    } else {
      // Open shapes draw the outline first, as a wider stroke of w + 2 * ow that col then covers
      // in the middle. w = 2 and ow = 1 leave one unit of ink on each side of a 2-wide line.
      if (style.ow > 0) {
        SetSource(Colour(style.ink, scope, style, c.where));
        cairo_set_line_width(cr_, style.w + 2 * style.ow);
        cairo_stroke_preserve(cr_);
      }
      if (style.w > 0) {
        SetSource(Colour(style.col, scope, style, c.where));
        cairo_set_line_width(cr_, style.w);
        cairo_stroke_preserve(cr_);
      }
    }
    cairo_new_path(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  }

  // Finds "NAME" or "LIB.NAME" and the library it is drawn in.
  std::pair<const Sprite*, const ShapeLibrary*> Lookup(const std::string& name, const Scope& scope,
                                                       const std::string& where) {
    // For LIB.NAME, LIB is found through FindLibrary from the current library. The library
    // returned is the one searched, even when FindSprite found the sprite in a parent, so colours
    // come from that library's chain.
    const std::size_t dot = name.find('.');
    const ShapeLibrary* library = scope.library;
    std::string spriteName = name;
    if (dot != std::string::npos) {
      library = scope.library->FindLibrary(name.substr(0, dot));
      if (library == nullptr) Fail(where, "unknown sprite library \"" + name.substr(0, dot) + "\"");
      spriteName = name.substr(dot + 1);
    }
    const Sprite* sprite = library->FindSprite(spriteName);
    if (sprite == nullptr) Fail(where, "unknown sprite \"" + name + "\"");
    return {sprite, library};
  }

  // Builds the inner scope and transform for one placed sprite and draws it at depth + 1 inside a
  // save and restore.
  void DrawOne(const std::string& name, const ShapeCommand& c, const Scope& scope, int depth,
               bool centred, double x, double y, double sx, double sy, double rot, bool flip) {
    const auto [sprite, library] = Lookup(name, scope, c.where);
    Scope inner;
    inner.library = library;
    inner.outer = &scope;
    for (const auto& [key, value] : c.options) {
      if (key == "let") {
        const std::size_t colon = value.find(':');
        if (colon == std::string::npos || colon == 0) Fail(c.where, "let takes NAME:COLOUR");
        inner.lets.emplace_back(value.substr(0, colon), value.substr(colon + 1));
      } else if (!IsPlacementKey(key)) {
        inner.overrides.emplace_back(key, value);
      }
    }
    // Inherited overrides are appended after the command's own, and ApplyOption takes them in
    // order, so the outermost use has the last word.
    inner.overrides.insert(inner.overrides.end(), scope.overrides.begin(), scope.overrides.end());
    cairo_save(cr_);
    cairo_translate(cr_, x, y);
    // With at=, the sprite's centre is placed at (x, y), rotated and scaled about that point, and
    // flip mirrors it horizontally. Without at=, the top-left corner sits at (x, y) and flip
    // mirrors within the sprite's width.
    if (centred) {
      cairo_rotate(cr_, rot * kPi / 180);
      cairo_scale(cr_, flip ? -sx : sx, sy);
      cairo_translate(cr_, -sprite->width / 2, -sprite->height / 2);
    } else {
      cairo_scale(cr_, sx, sy);
      if (flip) {
        cairo_translate(cr_, sprite->width, 0);
        cairo_scale(cr_, -1, 1);
      }
    }
    DrawSprite(*sprite, inner, depth + 1);
    cairo_restore(cr_);
  }

  void DrawPlaced(const ShapeCommand& c, const Scope& scope, int depth) {
    double x = 0, y = 0, sx = 1, sy = 1, rot = 0, gap = 0;
    bool centred = false, flip = false;
    for (const auto& [key, value] : c.options) {
      // at and s take "A" or "A,B", a single value serving both axes; giving at switches to
      // centred placement.
      if (key == "at" || key == "s") {
        const std::size_t comma = value.find(',');
        const double a = ParseNumber(value.substr(0, comma), c.where);
        const double b = comma == std::string::npos ? a : ParseNumber(value.substr(comma + 1), c.where);
        if (key == "at") {
          x = a;
          y = b;
          centred = true;
        } else {
          sx = a;
          sy = b;
        }
      } else if (key == "rot") {
        rot = ParseNumber(value, c.where);
      } else if (key == "flip") {
        flip = ParseNumber(value, c.where) != 0;
      } else if (key == "gap") {
        gap = ParseNumber(value, c.where);
      }
    }
    if (c.op == "use") {
      if (rot != 0 && !centred) Fail(c.where, "rot needs at=");
      DrawOne(c.args[0], c, scope, depth, centred, x, y, sx, sy, rot, flip);
      return;
    }
    // Draws one sprite per character, named glyph_ plus the character, with dot, excl and space
    // standing for '.', '!' and '_'.
    if (c.op == "text") {
      const double size = Num(c, 2);
      double pen = Num(c, 0);
      const double top = Num(c, 1);
      for (const char ch : c.args[3]) {
        std::string glyph = "glyph_";
        if (std::isalnum(static_cast<unsigned char>(ch))) glyph += ch;
        else if (ch == '.') glyph += "dot";
        else if (ch == '!') glyph += "excl";
        else if (ch == '_') glyph += "space";
        else Fail(c.where, std::string("no glyph for \"") + ch + "\"");
        const Sprite* sprite = Lookup(glyph, scope, c.where).first;
        // Glyphs are scaled to height size and laid left to right. Size 10 with an 8 x 16 glyph
        // gives scale 0.625 and an advance of 5 plus gap percent of the size.
        const double scale = size / sprite->height;
        DrawOne(glyph, c, scope, depth, false, pen, top, scale, scale, 0, false);
        pen += sprite->width * scale + gap * size / 100;
      }
      return;
    }
    // scatter NAMES COUNT SEED X0 Y0 X1 Y1 SMIN SMAX
    std::vector<std::string> names;
    std::size_t start = 0;
    const std::string& list = c.args[0];
    while (start <= list.size()) {
      const std::size_t comma = list.find(',', start);
      names.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    const int count = std::clamp(static_cast<int>(Num(c, 1)), 0, 10000);
    // The same seed gives the same scatter. Each instance draws five numbers in a fixed order (x,
    // y, scale, angle, name), so changing that order moves every instance.
    Lcg random(static_cast<std::uint32_t>(Num(c, 2)));
    const double x0 = Num(c, 3), y0 = Num(c, 4), x1 = Num(c, 5), y1 = Num(c, 6);
    const double s0 = Num(c, 7), s1 = Num(c, 8);
    for (int i = 0; i < count; ++i) {
      const double px = x0 + (x1 - x0) * random.Next();
      const double py = y0 + (y1 - y0) * random.Next();
      const double s = s0 + (s1 - s0) * random.Next();
      // The angle lies in [-rot, rot) degrees, rot coming from the options with a default of 0.
      const double angle = (random.Next() * 2 - 1) * rot;
      // The modulo keeps the index below the list size.
      const std::string& name = names[static_cast<std::size_t>(random.Next() * names.size()) % names.size()];
      DrawOne(name, c, scope, depth, true, px, py, s, s, angle, false);
    }
  }

  cairo_t* cr_;
};

}  // namespace

// Resolves with no scope, so only library colours are visible.
Rgba ResolveColour(const ShapeLibrary& library, const std::string& expression,
                   const std::string& where) {
  return ResolveIn(library, nullptr, expression, where, 0);
}

// cairo ARGB32 stores premultiplied colour in native 32-bit words with alpha on top. Each channel
// is divided back by alpha with rounding: 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128.
Picture PictureFromCairo(const unsigned char* data, int width, int height, int stride) {
  Picture picture(width, height);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = row[x];
      const unsigned a = v >> 24;
      std::uint8_t* out = picture.At(x, y);
      out[3] = static_cast<std::uint8_t>(a);
      // Fully transparent pixels get alpha 0 and keep whatever colour the new Picture holds.
      if (a == 0) continue;
      const unsigned channels[3] = {(v >> 16) & 255u, (v >> 8) & 255u, v & 255u};
      for (int k = 0; k < 3; ++k) {
        // The min keeps rounded values from exceeding 255.
        out[k] = static_cast<std::uint8_t>(std::min(255u, (channels[k] * 255u + a / 2) / a));
      }
    }
  }
  return picture;
}

Picture RenderSprite(const ShapeLibrary& library, const std::string& spriteName, int width,
                     int height) {
  const Sprite* sprite = library.FindSprite(spriteName);
  if (sprite == nullptr) Fail(library.name(), "no sprite \"" + spriteName + "\"");
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
    Fail(sprite->where, "picture size out of range");
  }
  std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), cairo_surface_destroy);
  std::unique_ptr<cairo_t, void (*)(cairo_t*)> cr(cairo_create(surface.get()), cairo_destroy);
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) Fail(sprite->where, "cairo cannot draw");
  // Maps sprite units onto the pixel grid, with a separate scale per axis.
  cairo_scale(cr.get(), width / sprite->width, height / sprite->height);
  Scope scope;
  scope.library = &library;
  Renderer(cr.get()).DrawSprite(*sprite, scope, 0);
  // Flushes before the pixel memory is read directly.
  cairo_surface_flush(surface.get());
  return PictureFromCairo(cairo_image_surface_get_data(surface.get()), width, height,
                          cairo_image_surface_get_stride(surface.get()));
}

// Gives fully transparent pixels colours from their known neighbours, one ring of pixels per pass,
// and leaves their alpha at 0.
void PadTransparentColours(Picture& picture, int passes) {
  const int w = picture.width, h = picture.height;
  std::vector<std::uint8_t> known(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) known[static_cast<std::size_t>(y) * w + x] = picture.At(x, y)[3] != 0;
  }
  for (int pass = 0; pass < passes; ++pass) {
    // Filled pixels are marked only in next, so a pass never uses pixels it filled itself as
    // sources.
    std::vector<std::uint8_t> next = known;
    bool changed = false;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (known[static_cast<std::size_t>(y) * w + x]) continue;
        int sum[3] = {0, 0, 0}, n = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            if (!known[static_cast<std::size_t>(ny) * w + nx]) continue;
            const std::uint8_t* p = picture.At(nx, ny);
            for (int k = 0; k < 3; ++k) sum[k] += p[k];
            ++n;
          }
        }
        if (n == 0) continue;
        std::uint8_t* out = picture.At(x, y);
        // Each pixel takes the rounded mean of its known 8-neighbours: red 100 and 201 give (301 +
        // 1) / 2 = 151.
        for (int k = 0; k < 3; ++k) out[k] = static_cast<std::uint8_t>((sum[k] + n / 2) / n);
        next[static_cast<std::size_t>(y) * w + x] = 1;
        changed = true;
      }
    }
    known.swap(next);
    // Stops early once a pass changes nothing, for example in a picture with no visible pixel.
    if (!changed) break;
  }
}

}  // namespace kumipaz_content
