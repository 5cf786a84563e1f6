// Scene checks: the key pixels of each Kumipaz screen. Menu texts are white with black edges and
// centred, so the presence of a text line shows as near-black edge pixels in its band of the
// sky-coloured middle area; the highlighted item is drawn in (80, 200, 255). Depends on
// e2e_scenes.h.
#include "e2e_scenes.h"

#include <algorithm>
#include <cmath>

namespace kumipaz_e2e {
namespace {

constexpr Rgb kHighlight{80, 200, 255};
constexpr Rgb kSky{112, 199, 247};        // the title background's sky, top left
constexpr Rgb kLogoOrange{242, 138, 46};  // the logo's "K"
constexpr Rgb kLogoRed{239, 90, 74};      // the logo's "z"
constexpr Rgb kRankColours[3] = {{252, 176, 63}, {160, 160, 160}, {160, 72, 48}};

// Menu pages: items at y 300 + 50 i, medium font, centred.
constexpr int kItemTop = 300;
constexpr int kItemStep = 50;
constexpr int kItemHeight = 44;
// A band holds a text when it has this many edge pixels, and holds none under the lower count.
constexpr int kTextPresent = 60;
constexpr int kTextAbsent = 15;

bool IsDark(const Rgb& c) { return c.r < 60 && c.g < 60 && c.b < 60; }
bool IsWhite(const Rgb& c) { return c.r >= 245 && c.g >= 245 && c.b >= 245; }

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : "; ") + part;
  return out;
}

int HighlightPixels(const Screenshot& shot, int item) {
  const int y = kItemTop + kItemStep * item;
  return shot.CountNear(300, y, 980, y + kItemHeight, kHighlight, 14);
}

// The band's text state: 1 present, 0 absent, -1 unclear.
int TextIn(const Screenshot& shot, int y0, int y1) {
  const int dark = DarkPixels(shot, y0, y1);
  return dark >= kTextPresent ? 1 : dark < kTextAbsent ? 0 : -1;
}

// Whether a band of a page holds a text.
enum class Line { kNo, kYes, kAny };

// A menu page by the bands that hold text and by its highlighted item (-1: none). The bands sit
// between the lines of the other pages, clear of their edges by several pixels: the heading at
// y 200 (ink to about y 244 in the medium font), a small line at y 240 (ink y 244-268) on the
// animal page, a third small line at y 260 (ink y 264-288) on the mode page and the ranking
// lines, and a fourth item at y 450.
std::string MenuLook(const Screenshot& shot, const std::string& page, Line line240, Line line260,
                     Line item450, int items, int cursor) {
  std::vector<std::string> wrong;
  const struct {
    const char* what;
    int y0, y1;
    Line wanted;
  } bands[] = {{"heading at y 200", 206, 226, Line::kYes},
               {"line at y 240", 252, 262, line240},
               {"line at y 260", 276, 286, line260},
               {"item at y 450", 460, 482, item450}};
  for (const auto& band : bands) {
    if (band.wanted == Line::kAny) continue;
    const int state = TextIn(shot, band.y0, band.y1);
    const bool yes = band.wanted == Line::kYes;
    if (state != (yes ? 1 : 0)) {
      wrong.push_back(std::string(yes ? "no " : "unexpected ") + band.what + " (" +
                      std::to_string(DarkPixels(shot, band.y0, band.y1)) + " edge pixels)");
    }
  }
  for (int item = 0; item < 4; ++item) {
    const int count = HighlightPixels(shot, item);
    const bool wanted = item == cursor && item < items;
    if (wanted && count < 400) {
      wrong.push_back("item " + std::to_string(item) + " not highlighted (" +
                      std::to_string(count) + " pixels)");
    } else if (!wanted && count >= 40) {
      wrong.push_back("item " + std::to_string(item) + " highlighted (" + std::to_string(count) +
                      " pixels)");
    }
  }
  return wrong.empty() ? "" : page + ": " + Join(wrong);
}

// The mode's frame by its colour along the left edge and the bottom: a meadow (green), a sea
// (blue) or a dusk (purple).
int FrameMode(const Rgb& c) {
  if (c.g > c.r + 30 && c.g > c.b + 30) return kEasy;
  if (c.b > c.r + 40 && c.g > c.r) return kNormal;
  if (c.b > c.g + 30 && c.r > c.g) return kHard;
  return -1;
}

// Leftmost edge pixel of a centred heading: x = 640 - width / 2.
int HeadingLeft(const Screenshot& shot, int y0, int y1) {
  for (int x = 0; x < 640; ++x) {
    if (shot.Count(x, y0, x + 1, y1, IsDark) > 0) return x;
  }
  return 640;
}

}  // namespace

int DarkPixels(const Screenshot& shot, int y0, int y1) {
  return shot.Count(300, y0, 980, y1, IsDark);
}

Region RankingLine(int rank) {
  const int y = 260 + 32 * (rank - 1);
  return {200, y, 1080, y + 30};
}

std::vector<int> OccupiedColumns(const Screenshot& shot, int y0, int y1) {
  std::vector<int> columns;
  for (int column = 1; column <= 10; ++column) {
    const int x = 64 * column - 32;
    const int marked = shot.Count(x + 4, y0, x + 60, y1, [](const Rgb& c) {
      return std::min({c.r, c.g, c.b}) < 200;
    });
    if (marked > 300) columns.push_back(column);
  }
  return columns;
}

SceneCheck TitlePage() {
  return [](const Screenshot& shot) -> std::string {
    std::vector<std::string> wrong;
    const Rgb sky = shot.Mean(0, 0, 40, 40);
    if (!Near(sky, kSky, 30)) wrong.push_back("sky at the top left is " + Describe(sky));
    // The logo at (160, 90): its "K" on the left and its "z" on the right, nothing of it further
    // left.
    const int k = shot.CountNear(220, 160, 360, 350, kLogoOrange, 40);
    const int z = shot.CountNear(950, 200, 1070, 350, kLogoRed, 40);
    const int outside = shot.CountNear(0, 160, 150, 350, kLogoOrange, 40);
    if (k < 3000 || z < 2500 || outside > 100) {
      wrong.push_back("logo letters: " + std::to_string(k) + " orange, " + std::to_string(z) +
                      " red pixels in place, " + std::to_string(outside) + " orange left of it");
    }
    // "Enterキーでスタート!!" in the large font at y 540: white with black edges.
    const int white = shot.Count(100, 556, 1180, 632, IsWhite);
    const int dark = shot.Count(100, 556, 1180, 632, IsDark);
    if (white < 8000 || dark < 3000) {
      wrong.push_back("start prompt: " + std::to_string(white) + " white, " + std::to_string(dark) +
                      " edge pixels");
    }
    return wrong.empty() ? "" : "title: " + Join(wrong);
  };
}

SceneCheck MainMenu(int cursor) {
  return [cursor](const Screenshot& shot) {
    return MenuLook(shot, "main menu", Line::kNo, Line::kNo, Line::kYes, 4, cursor);
  };
}

SceneCheck AnimalPage(int cursor) {
  return [cursor](const Screenshot& shot) {
    return MenuLook(shot, "animal page", Line::kYes, Line::kNo, Line::kNo, 3, cursor);
  };
}

SceneCheck ModePage(int cursor) {
  return [cursor](const Screenshot& shot) {
    return MenuLook(shot, "mode page", Line::kAny, Line::kYes, Line::kNo, 3, cursor);
  };
}

SceneCheck RulesPage() {
  return [](const Screenshot& shot) {
    return MenuLook(shot, "rules page", Line::kNo, Line::kNo, Line::kYes, 0, -1);
  };
}

SceneCheck RankingMenu(int cursor) {
  return [cursor](const Screenshot& shot) {
    return MenuLook(shot, "ranking menu", Line::kNo, Line::kNo, Line::kYes, 4, cursor);
  };
}

SceneCheck KeySettingsPage(int row, bool waiting) {
  // The page's rows: from y 150, 34 apart, the last two 8 lower; the marker centred on x 236, the
  // bindings between x 560 and x 1140.
  constexpr int kRows = 14;
  constexpr Rgb kWaiting{255, 220, 64};
  const auto rowTop = [](int r) { return 150 + 34 * r + (r >= 12 ? 8 : 0); };
  return [=](const Screenshot& shot) -> std::string {
    std::vector<std::string> wrong;
    for (int r = 0; r < kRows; ++r) {
      const int marker = shot.CountNear(216, rowTop(r), 258, rowTop(r) + 30, kHighlight, 14);
      if (r == row && marker < 20) {
        wrong.push_back("no marker at row " + std::to_string(r));
      } else if (r != row && marker >= 5) {
        wrong.push_back("a marker at row " + std::to_string(r));
      }
    }
    const int yellow = shot.CountNear(560, 150, 1140, 150 + 34 * 12, kWaiting, 20);
    if (waiting && yellow < 50) wrong.push_back("not waiting for a key");
    if (!waiting && yellow >= 5) wrong.push_back("waiting for a key");
    return wrong.empty() ? "" : "key settings: " + Join(wrong);
  };
}

SceneCheck RankingPage(int mode) {
  return [mode](const Screenshot& shot) -> std::string {
    std::vector<std::string> wrong;
    const std::string lines = MenuLook(shot, "", Line::kAny, Line::kYes, Line::kYes, 0, -1);
    if (!lines.empty()) wrong.push_back("text bands" + lines);
    for (int rank = 1; rank <= 4; ++rank) {
      const Region line = RankingLine(rank);
      const Rgb colour = rank <= 3 ? kRankColours[rank - 1] : Rgb{255, 255, 255};
      const int count = shot.CountNear(line.x0, line.y0, line.x1, line.y1, colour, 20);
      if (count < 150) {
        wrong.push_back("line " + std::to_string(rank) + " has " + std::to_string(count) +
                        " pixels of " + Describe(colour));
      }
    }
    // The heading "ハイスコアランキング <mode>モード" is centred, so its width shows at its
    // left end: the three names are four, three and five characters long, each about 41 pixels
    // wide, on a line of 13 more characters and a space.
    const int left = HeadingLeft(shot, 204, 244);
    const int nameChars[3] = {4, 3, 5};
    const int expected =
        640 - static_cast<int>(std::lround((13 + nameChars[mode]) * 41.0 + 12) / 2);
    if (std::abs(left - expected) > 14) {
      wrong.push_back("heading starts at x " + std::to_string(left) + ", expected about " +
                      std::to_string(expected));
    }
    return wrong.empty() ? "" : "ranking page " + std::to_string(mode) + ": " + Join(wrong);
  };
}

SceneCheck PlayScreen(int mode) {
  return [mode](const Screenshot& shot) -> std::string {
    std::vector<std::string> wrong;
    // The well's upper left part, away from the pair's column and the stack: plain white.
    const int notWhite = (190 * 400) - shot.Count(50, 60, 240, 460, IsWhite);
    if (notWhite > 50) wrong.push_back(std::to_string(notWhite) + " non-white pixels in the well");
    const Rgb left = shot.Mean(0, 100, 14, 600);
    const Rgb bottom = shot.Mean(40, 700, 660, 720);
    if (FrameMode(left) != mode || FrameMode(bottom) != mode) {
      wrong.push_back("frame colours " + Describe(left) + " left, " + Describe(bottom) +
                      " below the well");
    }
    // The mode's name at (1000, 400): "やさしい", "ふつう" or "むずかしい", about 41 pixels a
    // character. The frame's card border starts at x 1195 and covers what lies beyond, so the
    // longest name reaches it.
    int right = 0;
    for (int x = 1000; x < 1193; ++x) {
      if (shot.Count(x, 402, x + 1, 444, IsDark) > 0) right = x;
    }
    const int seenMode = right < 1105 ? -1 : right < 1145 ? kNormal : right < 1181 ? kEasy : kHard;
    if (seenMode != mode) {
      wrong.push_back("mode name ends at x " + std::to_string(right));
    }
    return wrong.empty() ? "" : "play screen " + std::to_string(mode) + ": " + Join(wrong);
  };
}

SceneCheck PauseTexts(bool shown) {
  return [shown](const Screenshot& shot) -> std::string {
    // "一時停止中" (large, y 360) and "Tabキーで一時停止解除" (medium, y 460), centred on the
    // well at x 352.
    const int large = shot.Count(40, 366, 664, 452, IsDark);
    const int medium = shot.Count(40, 464, 664, 498, IsDark);
    const bool seen = large >= 300 && medium >= 150;
    const bool none = large < 20 && medium < 20;
    if (shown ? seen : none) return "";
    return std::string(shown ? "pause texts missing" : "pause texts showing") + " (" +
           std::to_string(large) + " and " + std::to_string(medium) + " edge pixels)";
  };
}

SceneCheck PairFalling(const std::vector<int>& columns) {
  return [columns](const Screenshot& shot) -> std::string {
    const std::vector<int> seen = OccupiedColumns(shot, 0, 420);
    // The next pair's home: (758, 400) and (822, 400), 64 x 64 each, on the white card.
    const int home = shot.Count(762, 404, 882, 460, [](const Rgb& c) {
      return std::min({c.r, c.g, c.b}) < 200;
    });
    if (seen == columns && home > 1000) return "";
    std::string text = "blocks above the stack in columns";
    for (int column : seen) text += " " + std::to_string(column);
    return text + ", " + std::to_string(home) + " pixels of the next pair at home";
  };
}

SceneCheck GameOverScreen(int mode) {
  return [mode](const Screenshot& shot) -> std::string {
    std::vector<std::string> wrong;
    const Rgb left = shot.Mean(0, 100, 14, 600);
    const Rgb bottom = shot.Mean(40, 700, 660, 720);
    if (FrameMode(left) != mode || FrameMode(bottom) != mode) {
      wrong.push_back("frame colours " + Describe(left) + " left, " + Describe(bottom) +
                      " below the well");
    }
    const int home = shot.Count(762, 404, 882, 460, [](const Rgb& c) {
      return std::min({c.r, c.g, c.b}) < 200;
    });
    if (home >= 50) wrong.push_back(std::to_string(home) + " pixels of a next pair at home");
    // "ゲームオーバー" centred on the well at y 360: its edges.
    const int edges = shot.Count(40, 366, 664, 452, IsDark);
    if (edges < 300) wrong.push_back(std::to_string(edges) + " edge pixels of the game-over text");
    return wrong.empty() ? "" : "game over: " + Join(wrong);
  };
}

SceneCheck ReplayTexts(bool shown, bool paused) {
  return [shown, paused](const Screenshot& shot) -> std::string {
    // The title (medium, white, y 518) on a dark panel, centred on x 1000: "リプレイ再生中"
    // spans about x 858 to 1142, "リプレイ一時停止中" about x 820 to 1180, so only the paused
    // title reaches x 805 to 845.
    const int title = shot.Count(880, 522, 1120, 558, IsWhite);
    const int wide = shot.Count(805, 522, 845, 558, IsWhite);
    const bool seen = title >= 150;
    const bool none = title < 20;
    if (!shown) return none ? "" : "replay texts showing (" + std::to_string(title) + ")";
    if (!seen) return "no replay texts (" + std::to_string(title) + " white pixels)";
    if (paused && wide < 20) return "the replay is not paused (" + std::to_string(wide) + ")";
    if (!paused && wide >= 5) return "the replay is paused (" + std::to_string(wide) + ")";
    return "";
  };
}

}  // namespace kumipaz_e2e
