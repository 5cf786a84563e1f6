// The content build: textures, animal sets, music and effects into the game's run folder.
// Depends on content_build.h, image_files.h, synth.h and audio_files.h.
#include "content_build.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iomanip>

#include "audio_files.h"
#include "image_files.h"
#include "synth.h"

namespace kumipaz_content {

namespace fs = std::filesystem;

namespace {

// Side in pixels of each tile in a parts picture, so one parts picture is 64 × 12 = 768 pixels
// wide and 64 high.
constexpr int kTileSize = 64;
// The number of sprite names a "tiles" line must carry; LoadLibraries checks for this count plus
// one for the keyword itself.
constexpr int kTileCount = 12;

// Loads the folder's .shapes files in name order, so the load order is the same whatever order the
// file system lists them in.
void LoadFolder(ShapeLibrary& library, const fs::path& folder) {
  for (const fs::path& file : SortedFiles(folder, ".shapes")) library.LoadFile(file);
}

// Gives the folder, and everything in it, one fixed modification time (2024-01-01 00:00 UTC):
// the archive stores file times, and Data.bin must not depend on when it was built.
void FixTimes(const fs::path& folder) {
  using namespace std::chrono;
  const auto fixed = file_clock::from_sys(sys_seconds{sys_days{year{2024} / January / 1}});
  // Every entry under the folder is gathered first, and the folder itself is added last, after its
  // contents.
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) paths.push_back(entry.path());
  paths.push_back(folder);
  for (const fs::path& path : paths) {
    std::error_code error;
    fs::last_write_time(path, fixed, error);
    // Fail never returns, so one path whose time cannot be set stops the whole build.
    if (error) Fail(path.string(), "its time cannot be set");
  }
}

// Accepts only ASCII letters, digits, '_' and '-', and rejects the empty string; ids and folders
// become file and folder names, so "a/b" or ".." fail here.
bool IsPlainName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

}  // namespace

ContentLibraries LoadLibraries(const fs::path& content) {
  ContentLibraries libraries;
  libraries.common = std::make_unique<ShapeLibrary>("common");
  LoadFolder(*libraries.common, content / "shapes");
  // Tokens are never empty here because ReadSourceLines drops blank and comment-only lines, so
  // t[0] always exists.
  for (const SourceLine& line : ReadSourceLines(content / "animals" / "sets.txt")) {
    const auto& t = line.tokens;
    // A "set" line needs exactly four tokens, so a display name that contains a space splits into
    // more tokens and fails the count.
    if (t[0] == "set" && t.size() == 4) {
      if (!IsPlainName(t[1]) || !IsPlainName(t[2])) Fail(line.Where(), "set ids and folders use A-Z a-z 0-9 _ -");
      // Each new set is checked against every earlier one; two sets that share either the id or
      // the folder fail.
      for (const AnimalSetEntry& other : libraries.setEntries) {
        if (other.id == t[1] || other.folder == t[2]) Fail(line.Where(), "set listed twice");
      }
      // Converted only to reject malformed UTF-8 early, with this line's position; the result is
      // dropped, and AnimalListBytes converts the name again.
      Utf8ToUtf16(t[3], line.Where());
      libraries.setEntries.push_back({t[1], t[2], t[3]});
    } else if (t[0] == "tiles" && t.size() == kTileCount + 1) {
      // A later tiles line replaces an earlier one instead of failing.
      libraries.tiles.assign(t.begin() + 1, t.end());
    } else {
      Fail(line.Where(), "expected \"set ID FOLDER NAME\" or \"tiles\" with 12 sprites");
    }
  }
  // One to three sets are allowed: no set line at all, or a fourth one, fails.
  if (libraries.setEntries.empty() || libraries.setEntries.size() > 3) Fail("sets.txt", "one to three animal sets");
  if (libraries.tiles.empty()) Fail("sets.txt", "no tiles line");
  // The textures library and each set library get the common library; each set is also added to
  // the textures library, which is how textures reach set sprites.
  libraries.textures = std::make_unique<ShapeLibrary>("textures", libraries.common.get());
  for (const AnimalSetEntry& entry : libraries.setEntries) {
    auto set = std::make_unique<ShapeLibrary>(entry.id, libraries.common.get());
    set->LoadFile(content / "animals" / (entry.id + ".shapes"));
    libraries.textures->AddLibrary(set.get());
    libraries.sets.push_back(std::move(set));
  }
  // Texture shapes load only after every set has been added to the textures library.
  LoadFolder(*libraries.textures, content / "textures");
  return libraries;
}

std::vector<std::uint8_t> AnimalListBytes(const std::vector<AnimalSetEntry>& sets) {
  // The text starts with the byte-order mark U+FEFF; each set then adds its folder line and its
  // display-name line, each ending in CR LF.
  std::u16string text = u"\xFEFF";
  for (const AnimalSetEntry& set : sets) {
    text += Utf8ToUtf16(set.folder, set.id) + u"\r\n";
    text += Utf8ToUtf16(set.displayName, set.id) + u"\r\n";
  }
  std::vector<std::uint8_t> bytes;
  // Each UTF-16 unit is written low byte first: "A" (0x0041) gives 41 00, and the mark gives FF
  // FE.
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

Picture RenderPartsPicture(const ContentLibraries& libraries, const ShapeLibrary& set) {
  // The picture starts zero-filled, so a "-" tile stays fully transparent.
  Picture parts(kTileSize * kTileCount, kTileSize);
  for (int t = 0; t < kTileCount; ++t) {
    const std::string& sprite = libraries.tiles[static_cast<std::size_t>(t)];
    if (sprite == "-") continue;
    const Picture tile = RenderSprite(set, sprite, kTileSize, kTileSize);
    for (int y = 0; y < kTileSize; ++y) {
      // Copies one 64-pixel row (256 bytes) of the tile into column t × 64 of the strip; tile 3,
      // for example, fills x 192 to 255.
      std::copy(tile.At(0, y), tile.At(0, y) + kTileSize * 4, parts.At(t * kTileSize, y));
    }
  }
  return parts;
}

void BuildTextures(const fs::path& content, const ContentLibraries& libraries, const fs::path& game,
                   std::ostream& log) {
  for (const SourceLine& line : ReadSourceLines(content / "textures" / "textures.txt")) {
    const auto& t = line.tokens;
    // Four or five tokens are accepted; a fifth token must name one of the three formats.
    if (t.size() < 4 || t.size() > 5) Fail(line.Where(), "expected FILE SPRITE WIDTH HEIGHT [format=...]");
    DdsFormat format = DdsFormat::kAuto;
    if (t.size() == 5) {
      if (t[4] == "format=block") format = DdsFormat::kBlock;
      else if (t[4] == "format=argb") format = DdsFormat::kArgb;
      else if (t[4] != "format=auto") Fail(line.Where(), "format is auto, block or argb");
    }
    const int width = ParseInt(t[2], line.Where()), height = ParseInt(t[3], line.Where());
    Picture picture = RenderSprite(*libraries.textures, t[1], width, height);
    PadTransparentColours(picture, 4);
    const DdsResult dds = EncodeDds(picture, format, line.Where());
    // The first token is the file name under Data/Texture.
    WriteFileBytes(game / "Data" / "Texture" / t[0], dds.bytes);
    log << "  Data/Texture/" << t[0] << "  " << width << " x " << height << "  " << dds.format
        << "  (block error " << std::fixed << std::setprecision(1) << dds.worstBlockError << ")\n";
  }
}

void BuildAnimals(const ContentLibraries& libraries, const fs::path& game, std::ostream& log) {
  // list.txt is written before any parts picture; sets and setEntries share indexes because
  // LoadLibraries fills both in the same order.
  WriteFileBytes(game / "Animal" / "list.txt", AnimalListBytes(libraries.setEntries));
  log << "  Animal/list.txt  " << libraries.setEntries.size() << " sets\n";
  for (std::size_t i = 0; i < libraries.sets.size(); ++i) {
    Picture parts = RenderPartsPicture(libraries, *libraries.sets[i]);
    PadTransparentColours(parts, 2);
    const fs::path file = game / "Animal" / libraries.setEntries[i].folder / "Parts.png";
    WriteFileBytes(file, EncodePng(parts));
    log << "  Animal/" << libraries.setEntries[i].folder << "/Parts.png  " << parts.width << " x " << parts.height << "\n";
  }
}

void BuildAudio(const fs::path& content, const fs::path& game, std::ostream& log) {
  for (const SourceLine& line : ReadSourceLines(content / "audio" / "audio.txt")) {
    const auto& t = line.tokens;
    // Two or three tokens are accepted; the third, a bit rate, is read only for .mp3 and defaults
    // to 128.
    if (t.size() < 2 || t.size() > 3) Fail(line.Where(), "expected PATH SCORE [KBPS]");
    const Score score = LoadScore(content / "audio" / t[1]);
    const StereoPcm pcm = RenderScore(score);
    const fs::path path(t[0]);
    std::vector<std::uint8_t> bytes;
    // The extension picks the encoder; any other extension fails before any file is written.
    if (path.extension() == ".wav") {
      bytes = EncodeWave(pcm);
    } else if (path.extension() == ".mp3") {
      const int rate = t.size() == 3 ? ParseInt(t[2], line.Where()) : 128;
      bytes = EncodeMp3(pcm, score.loop, rate, line.Where());
    } else {
      Fail(line.Where(), "sounds are .mp3 or .wav");
    }
    WriteFileBytes(game / "Data" / path, bytes);
    // Level figures over every value in pcm.samples, used only for the log line.
    double sum = 0;
    int peak = 0;
    for (const std::int16_t s : pcm.samples) {
      sum += static_cast<double>(s) * s;
      peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    // The divisor is at least 1, so an empty render gives an RMS of 0 instead of a division by
    // zero; the result is then scaled to full scale 32767.
    const double rms = std::sqrt(sum / std::max<std::size_t>(1, pcm.samples.size())) / 32767.0;
    // Levels are logged as 20 log10 of the full-scale fraction, floored at 1e-9 so silence logs
    // -180 dB; a peak of 16384 gives 20 log10(0.5) ≈ -6.0 dB.
    log << "  Data/" << t[0] << "  " << std::fixed << std::setprecision(2)
        << static_cast<double>(pcm.Frames()) / kSampleRate << " s" << (score.loop ? " loop" : "")
        << "  rms " << std::setprecision(1) << 20 * std::log10(std::max(rms, 1e-9)) << " dB  peak "
        << 20 * std::log10(std::max(peak / 32767.0, 1e-9)) << " dB\n";
  }
}

void BuildAll(const fs::path& content, const fs::path& game, std::ostream& log) {
  // The sources are loaded and checked before Data is removed, so a bad list fails with the old
  // run folder still in place.
  const ContentLibraries libraries = LoadLibraries(content);
  // The Data folder is entirely ours; the Animal folder may hold a player's own sets, so only
  // our files in it are rewritten.
  std::error_code error;
  // remove_all on a missing folder does not set an error; only a real failure reaches Fail.
  fs::remove_all(game / "Data", error);
  if (error) Fail((game / "Data").string(), "cannot be cleared");
  BuildTextures(content, libraries, game, log);
  BuildAnimals(libraries, game, log);
  BuildAudio(content, game, log);
  // Times are fixed only after every build step has written its files.
  FixTimes(game / "Data");
  for (const AnimalSetEntry& set : libraries.setEntries) FixTimes(game / "Animal" / set.folder);
  // list.txt takes the Data folder's time, which FixTimes has just set, instead of the moment it
  // was written.
  fs::last_write_time(game / "Animal" / "list.txt", fs::last_write_time(game / "Data"));
}

}  // namespace kumipaz_content
