// Score parsing and the synthesiser. Depends on synth.h and content_common.h.
#include "synth.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

namespace kumipaz_content {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Tolerance for comparing beat positions, which pick up rounding error from triplet and dotted
// lengths. Both the bar-line check and the section-length check use it.
constexpr double kEpsilon = 1e-6;

// Applies one KEY=VALUE instrument setting. "wave" must be one of the eight listed names. "drum"
// marks the instrument as a drum and stores its note as a MIDI number. Every other key must be a
// number within the inclusive bounds of the table below.
void SetInstrumentKey(Instrument& in, const std::string& key, const std::string& value,
                      const std::string& where) {
  if (key == "wave") {
    static const char* const kWaves[] = {"sine", "tri", "saw", "square", "pulse", "organ", "fm", "noise"};
    if (std::find(std::begin(kWaves), std::end(kWaves), value) == std::end(kWaves)) {
      Fail(where, "unknown wave \"" + value + "\"");
    }
    in.wave = value;
    return;
  }
  if (key == "drum") {
    in.drum = true;
    // A note name: letter, accidentals, octave digit.
    static const int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};
    if (value.size() < 2 || value[0] < 'a' || value[0] > 'g') Fail(where, "drum takes a note such as c2");
    // Semitone of the letter counted from c. "c2" gives 0, then the octave step below adds 12 * (2
    // + 1) for 36; "a4" gives 9 + 60 = 69.
    int pitch = kSemitone[value[0] - 'a'];
    std::size_t i = 1;
    // Each accidental moves one semitone and they add up, so "c++2" is 38.
    for (; i < value.size() && (value[i] == '+' || value[i] == '#' || value[i] == '-'); ++i) {
      pitch += value[i] == '-' ? -1 : 1;
    }
    pitch += 12 * (ParseInt(value.substr(i), where) + 1);
    in.drumPitch = pitch;
    return;
  }
  // The value is parsed as a number before the key is looked up, so a non-numeric value reaches
  // ParseNumber even when the key is unknown.
  const double v = ParseNumber(value, where);
  // One numeric setting: its key, the Instrument member it writes through a pointer-to-member, and
  // inclusive bounds.
  struct Field {
    const char* key;
    double Instrument::*member;
    double lo, hi;
  };
  static const Field kFields[] = {
      {"duty", &Instrument::duty, 0.05, 0.95},      {"a", &Instrument::attack, 0, 10},
      {"d", &Instrument::decay, 0.001, 20},         {"s", &Instrument::sustain, 0, 1},
      {"r", &Instrument::release, 0.001, 10},       {"vol", &Instrument::volume, 0, 4},
      {"pan", &Instrument::pan, -1, 1},             {"gate", &Instrument::gate, 0.05, 1},
      {"vib", &Instrument::vibratoRate, 0, 20},     {"vibdepth", &Instrument::vibratoDepth, 0, 2},
      {"vibdelay", &Instrument::vibratoDelay, 0, 5}, {"bend", &Instrument::bend, -48, 48},
      {"bendtime", &Instrument::bendTime, 0.001, 5}, {"cut", &Instrument::cutoff, 0, 20000},
      {"res", &Instrument::resonance, 0, 0.95},     {"fenv", &Instrument::filterEnv, -20000, 20000},
      {"fdecay", &Instrument::filterDecay, 0.001, 10}, {"ratio", &Instrument::fmRatio, 0.01, 32},
      {"index", &Instrument::fmIndex, 0, 32},       {"idecay", &Instrument::fmDecay, 0.001, 20},
      {"noise", &Instrument::noise, 0, 4},          {"ndecay", &Instrument::noiseDecay, 0.001, 10},
      {"hp", &Instrument::noiseHighPass, 0, 20000}, {"detune", &Instrument::detune, 0, 100},
      {"echo", &Instrument::echo, 0, 1},            {"transpose", &Instrument::transpose, -48, 48},
  };
  // Linear search by key; the matching entry's bounds are checked and the value is written with .*
  // into the chosen member.
  for (const Field& field : kFields) {
    if (key != field.key) continue;
    if (v < field.lo || v > field.hi) {
      Fail(where, key + " must lie between " + std::to_string(field.lo) + " and " + std::to_string(field.hi));
    }
    in.*field.member = v;
    return;
  }
  Fail(where, "unknown instrument key \"" + key + "\"");
}

// Expands "[ ... ]N" repeats (nested) in a track text.
std::string ExpandRepeats(const std::string& text, const std::string& where, int depth = 0) {
  // Each bracket level recurses one deeper, so eight nested levels are accepted and a ninth fails.
  if (depth > 8) Fail(where, "repeats nest too deeply");
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Matched brackets are consumed by the scan below, so any "]" met at this level has no opening
    // partner.
    if (text[i] == ']') Fail(where, "\"]\" without \"[\"");
    if (text[i] != '[') {
      out += text[i];
      continue;
    }
    int level = 1;
    std::size_t j = i + 1;
    // After the loop j points one past the matching "]". For "[ab]3" at i = 0, j ends at 4, the
    // inner text is substr(1, 2) = "ab" and the count 3 yields "ab ab ab ".
    for (; j < text.size() && level > 0; ++j) {
      if (text[j] == '[') ++level;
      if (text[j] == ']') --level;
    }
    // A nonzero level means the text ended before the brackets balanced.
    if (level != 0) Fail(where, "\"[\" without \"]\"");
    const std::string inner = ExpandRepeats(text.substr(i + 1, j - i - 2), where, depth + 1);
    std::size_t k = j;
    while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) ++k;
    // A repeat with no count plays twice.
    const int count = k > j ? ParseInt(text.substr(j, k - j), where) : 2;
    if (count < 1 || count > 64) Fail(where, "a repeat count must lie between 1 and 64");
    for (int n = 0; n < count; ++n) {
      // The space keeps the last token of one copy apart from the first of the next. The size
      // check runs after each copy, so output stops growing past 1 MiB of characters.
      out += inner + " ";
      if (out.size() > (1u << 20)) Fail(where, "repeats expand beyond a megabyte of notes");
    }
    // Resume after the count digits; the loop's ++i supplies the last step.
    i = k - 1;
  }
  return out;
}

// The parse state of one track within a section.
struct TrackState {
  // Octave, default length and loudness persist between lines of the same track, because the state
  // lives in its Section and later lines keep parsing into it.
  int octave = 4;
  double length = 1;  // beats
  double velocity = 0.8;
  double position = 0;  // beats from the section start
  int lastNote = -1;    // index into the events of the section, -1 when a tie has nothing to join
  // Beats here are relative to the section start; ParseScore offsets them by the section's place
  // in the play order.
  std::vector<NoteEvent> events;
};

// Parses one expanded track line left to right with the cursor pos_, appending NoteEvents to the
// shared TrackState and advancing its position. It holds the text by reference, so the text must
// outlive the parser.
class TrackParser {
 public:
  TrackParser(const std::string& text, TrackState& state, int instrument, const Instrument& instrumentInfo,
              int beatsPerBar, const std::string& where)
      : text_(text), s_(state), instrument_(instrument), instrumentInfo_(instrumentInfo), beatsPerBar_(beatsPerBar), where_(where) {}

  void Run() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else if (c == '|') {
        ++pos_;
        // In meter 4, three quarters leave position 3, which is 0.75 bars and fails; four leave
        // exactly 1. The meter used is the one in effect when this line is read.
        const double bars = s_.position / beatsPerBar_;
        if (std::fabs(bars - std::round(bars)) > kEpsilon) {
          Fail(where_, "bar line at beat " + std::to_string(s_.position) + ", not at a bar's end");
        }
      } else if (c == 'o') {
        ++pos_;
        // Number reads only digits, so "o" needs an explicit non-negative octave.
        s_.octave = static_cast<int>(Number("octave"));
        if (s_.octave < 0 || s_.octave > 9) Fail(where_, "octave out of range");
      } else if (c == '>' || c == '<') {
        ++pos_;
        s_.octave += c == '>' ? 1 : -1;
        if (s_.octave < 0 || s_.octave > 9) Fail(where_, "octave out of range");
      } else if (c == 'l') {
        ++pos_;
        // Unlike a note's length, the one after "l" is required.
        s_.length = Length(false);
      } else if (c == 'v') {
        ++pos_;
        const double v = Number("loudness");
        if (v < 0 || v > 100) Fail(where_, "loudness must lie between 0 and 100");
        s_.velocity = v / 100;
      } else if (c >= 'a' && c <= 'g') {
        // Pitch consumes the letter and accidentals; Length then reads an optional length, falling
        // back to the default.
        const double pitch = Pitch(s_.octave);
        Add({pitch}, Length(true));
      } else if (c == '(') {
        ++pos_;
        std::vector<double> pitches;
        // Octave shifts inside parentheses work on a copy, so they end with the chord and leave
        // s_.octave unchanged.
        int octave = s_.octave;
        while (pos_ < text_.size() && text_[pos_] != ')') {
          const char k = text_[pos_];
          if (std::isspace(static_cast<unsigned char>(k))) {
            ++pos_;
          } else if (k == '>' || k == '<') {
            octave += k == '>' ? 1 : -1;
            ++pos_;
          } else if (k >= 'a' && k <= 'g') {
            // Chord members take no lengths of their own; a digit here falls to the error branch.
            // The single length after ")" applies to every member.
            pitches.push_back(Pitch(octave));
          } else {
            Fail(where_, std::string("unexpected \"") + k + "\" in a chord");
          }
        }
        if (pos_ >= text_.size()) Fail(where_, "chord without \")\"");
        ++pos_;
        if (pitches.empty()) Fail(where_, "empty chord");
        Add(pitches, Length(true));
      } else if (c == 'r') {
        ++pos_;
        s_.position += Length(true);
        // Clearing lastNote makes a following "^" an error rather than stretching a note across
        // the rest.
        s_.lastNote = -1;
      } else if (c == '^') {
        ++pos_;
        // The length is read before the check, so a bare "^" ties on the default length.
        const double extra = Length(true);
        if (s_.lastNote < 0) Fail(where_, "\"^\" with no note before it");
        // Every event from lastNote on is extended, which covers all pitches of a chord. lastNote
        // stays set, so ties can chain.
        for (std::size_t i = static_cast<std::size_t>(s_.lastNote); i < s_.events.size(); ++i) s_.events[i].beats += extra;
        s_.position += extra;
      } else if (c == 'x' || c == 'X') {
        ++pos_;
        const double saved = s_.velocity;
        // An accent raises loudness by 35 % up to 1: v50 gives 0.675, v80 gives 1.0. The saved
        // value is restored so only this step is accented.
        if (c == 'X') s_.velocity = std::min(1.0, saved * 1.35);
        // The step always lasts the default length, since no digits are read after "x". The pitch
        // is the instrument's drumPitch, whatever its wave.
        Add({instrumentInfo_.drumPitch}, s_.length);
        s_.velocity = saved;
      } else if (c == '.') {
        ++pos_;
        s_.position += s_.length;
        s_.lastNote = -1;
      } else {
        Fail(where_, std::string("unexpected \"") + c + "\" in the notes");
      }
    }
  }

 private:
  // Reads a run of decimal digits only, so signs and decimal points never form part of a number
  // here.
  double Number(const char* what) {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[pos_])))) ++pos_;
    if (pos_ == start) Fail(where_, std::string("a number for the ") + what + " is missing");
    return ParseNumber(text_.substr(start, pos_ - start), where_);
  }

  // A length in beats: a number with dots, or the default length when none follows and
  // `optional` is true.
  double Length(bool optional) {
    // Without digits the default is returned undotted. A following "." is then read by Run as a
    // separate silent step, so "c." is a note plus a step.
    if (pos_ >= text_.size() || !std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      if (!optional) Fail(where_, "a length is missing");
      return s_.length;
    }
    const double n = Number("length");
    static const int kAllowed[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64};
    if (std::find(std::begin(kAllowed), std::end(kAllowed), static_cast<int>(n)) == std::end(kAllowed)) {
      Fail(where_, "length " + std::to_string(static_cast<int>(n)) + " is not a note length");
    }
    // Length n spans 4/n beats: 4 gives 1, 8 gives 0.5, 12 gives 1/3. Each dot adds half the
    // previous addition, so "4." is 1.5 beats and "4.." is 1.75.
    double beats = 4.0 / n, add = beats / 2;
    while (pos_ < text_.size() && text_[pos_] == '.') {
      beats += add;
      add /= 2;
      ++pos_;
    }
    return beats;
  }

  // Callers reach this only with text_[pos_] between a and g. With the +1 octave offset, o4 c is
  // 60. Accidentals add without limit, so b+ in o4 gives 72.
  double Pitch(int octave) {
    static const int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};
    int pitch = kSemitone[text_[pos_] - 'a'] + 12 * (octave + 1);
    ++pos_;
    while (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '#' || text_[pos_] == '-')) {
      pitch += text_[pos_] == '-' ? -1 : 1;
      ++pos_;
    }
    return pitch;
  }

  void Add(const std::vector<double>& pitches, double beats) {
    // lastNote marks the first event of this note or chord, so a tie can extend all of its
    // pitches.
    s_.lastNote = static_cast<int>(s_.events.size());
    for (const double pitch : pitches) {
      NoteEvent e;
      e.beat = s_.position;
      e.beats = beats;
      e.pitch = pitch;
      e.velocity = s_.velocity;
      e.instrument = instrument_;
      s_.events.push_back(e);
    }
    // Position advances once for the whole chord, not once per pitch.
    s_.position += beats;
  }

  const std::string& text_;
  TrackState& s_;
  int instrument_;
  const Instrument& instrumentInfo_;
  int beatsPerBar_;
  std::string where_;
  std::size_t pos_ = 0;
};

// Parsed body of one "section": its declared bar count, the state of each track keyed by
// instrument name, and the location used in its error messages.
struct Section {
  std::string name;
  int bars = 0;
  std::map<std::string, TrackState> tracks;
  std::string where;
};

}  // namespace

// Reads statements in order, sending lines between "section" and "end" to TrackParser, then lays
// the played sections end to end. Instruments must be defined before a track line names them,
// because the lookup happens as the line is read. Bar lines use the meter current at that moment,
// while section lengths below use the final meter.
Score ParseScore(const std::vector<SourceLine>& lines, const std::string& name) {
  Score score;
  score.name = name;
  std::map<std::string, Section> sections;
  // Non-null while inside a section body. Pointers into the std::map stay valid as later sections
  // are inserted.
  Section* current = nullptr;
  std::vector<std::string> order;
  std::string playWhere;
  for (const SourceLine& line : lines) {
    const std::string where = line.Where();
    const auto& t = line.tokens;
    if (current != nullptr) {
      if (t[0] == "end") {
        current = nullptr;
        continue;
      }
      const std::string& head = t[0];
      // The first token is the track name with a trailing colon, such as "bass:".
      if (head.size() < 2 || head.back() != ':') Fail(where, "a track line starts with \"NAME:\"");
      const std::string track = head.substr(0, head.size() - 1);
      const auto found = std::find_if(score.instruments.begin(), score.instruments.end(),
                                      [&](const Instrument& in) { return in.name == track; });
      if (found == score.instruments.end()) Fail(where, "no instrument \"" + track + "\"");
      std::string text;
      // Tokens are rejoined with spaces and repeats are expanded per line, so a "[ ... ]" must
      // open and close on one line.
      for (std::size_t i = 1; i < t.size(); ++i) text += t[i] + " ";
      text = ExpandRepeats(text, where);
      // operator[] creates the state on the track's first line; later lines of the same track
      // continue from where it stopped.
      TrackState& state = current->tracks[track];
      // A fresh drum track defaults to a quarter beat per step; an "l" in the notes overrides
      // this.
      if (state.events.empty() && state.position == 0 && found->drum) state.length = 0.25;
      // The instrument index is the iterator's distance. Instruments are only appended, so the
      // index stays valid.
      TrackParser(text, state, static_cast<int>(found - score.instruments.begin()), *found, score.beatsPerBar, where).Run();
      continue;
    }
    // Each statement needs its exact token count; any other shape falls through to the
    // unknown-statement error.
    if (t[0] == "tempo" && t.size() == 2) {
      score.tempo = ParseNumber(t[1], where);
      if (score.tempo < 30 || score.tempo > 300) Fail(where, "tempo must lie between 30 and 300");
    } else if (t[0] == "meter" && t.size() == 2) {
      score.beatsPerBar = ParseInt(t[1], where);
      if (score.beatsPerBar < 1 || score.beatsPerBar > 16) Fail(where, "meter must lie between 1 and 16");
    } else if (t[0] == "loop" && t.size() == 2 && (t[1] == "on" || t[1] == "off")) {
      score.loop = t[1] == "on";
    } else if (t[0] == "tail" && t.size() == 2) {
      // An out-of-range tail is clamped rather than rejected.
      score.tail = std::clamp(ParseNumber(t[1], where), 0.0, 10.0);
    } else if (t[0] == "level" && t.size() == 3 && (t[1] == "rms" || t[1] == "peak")) {
      score.levelIsRms = t[1] == "rms";
      score.levelDb = ParseNumber(t[2], where);
      if (score.levelDb > 0 || score.levelDb < -40) Fail(where, "level must lie between -40 and 0 dB");
    } else if (t[0] == "echo" && t.size() == 4) {
      score.echoBeats = ParseNumber(t[1], where);
      score.echoFeedback = ParseNumber(t[2], where);
      score.echoWet = ParseNumber(t[3], where);
      if (score.echoBeats <= 0 || score.echoBeats > 8 || score.echoFeedback < 0 || score.echoFeedback > 0.9 ||
          score.echoWet < 0 || score.echoWet > 1) {
        Fail(where, "echo takes 0 < BEATS <= 8, 0 <= FEEDBACK <= 0.9, 0 <= WET <= 1");
      }
    } else if (t[0] == "instrument" && t.size() >= 2) {
      for (const Instrument& in : score.instruments) {
        if (in.name == t[1]) Fail(where, "instrument " + t[1] + " is defined twice");
      }
      Instrument in;
      in.name = t[1];
      // Settings apply left to right, so a repeated key keeps its last value.
      for (std::size_t i = 2; i < t.size(); ++i) {
        const std::size_t equals = t[i].find('=');
        if (equals == std::string::npos) Fail(where, "instrument settings are KEY=VALUE");
        SetInstrumentKey(in, t[i].substr(0, equals), t[i].substr(equals + 1), where);
      }
      score.instruments.push_back(in);
    } else if (t[0] == "section" && t.size() == 3) {
      if (sections.count(t[1]) != 0) Fail(where, "section " + t[1] + " is defined twice");
      Section& section = sections[t[1]];
      section.name = t[1];
      section.bars = ParseInt(t[2], where);
      section.where = where;
      if (section.bars < 1 || section.bars > 256) Fail(where, "a section has 1 to 256 bars");
      current = &section;
    } else if (t[0] == "play" && t.size() >= 2) {
      // A later "play" replaces the earlier order. A section may be listed more than once, and
      // only listed sections are length-checked and placed.
      order.assign(t.begin() + 1, t.end());
      playWhere = where;
    } else {
      Fail(where, "unknown statement \"" + t[0] + "\"");
    }
  }
  if (current != nullptr) Fail(current->where, "section " + current->name + " has no end");
  if (order.empty()) Fail(name, "no \"play\" statement");
  double start = 0;
  for (const std::string& sectionName : order) {
    const auto found = sections.find(sectionName);
    if (found == sections.end()) Fail(playWhere, "no section \"" + sectionName + "\"");
    const Section& section = found->second;
    // Section length in beats: 4 bars in meter 3 is 12 beats, so the next listed section starts 12
    // beats later.
    const double length = static_cast<double>(section.bars) * score.beatsPerBar;
    for (const auto& [track, state] : section.tracks) {
      // Each track the section mentions must end exactly at its length. An instrument with no line
      // in the section is silent there.
      if (std::fabs(state.position - length) > kEpsilon) {
        Fail(section.where, "track " + track + " of section " + section.name + " lasts " +
                                std::to_string(state.position) + " beats instead of " + std::to_string(length));
      }
      // Copied by value, so the offset leaves the section's own events untouched when the section
      // plays again.
      for (NoteEvent e : state.events) {
        e.beat += start;
        score.notes.push_back(e);
      }
    }
    start += length;
  }
  score.totalBeats = start;
  if (score.notes.empty()) Fail(name, "the score has no notes");
  // A stable order keeps the mix's floating-point sums the same from run to run.
  std::stable_sort(score.notes.begin(), score.notes.end(), [](const NoteEvent& a, const NoteEvent& b) {
    // Ordered by beat, then by instrument index; equal keys keep their parse order.
    return a.beat < b.beat || (a.beat == b.beat && a.instrument < b.instrument);
  });
  return score;
}

Score LoadScore(const std::filesystem::path& file) {
  // The file name alone identifies the score in error messages.
  return ParseScore(ReadSourceLines(file), file.filename().string());
}

std::size_t LoopFrames(const Score& score) {
  // Beats become seconds, then frames: 32 beats at 120 BPM is 16 s, or 705600 frames.
  return static_cast<std::size_t>(std::llround(score.totalBeats * 60.0 / score.tempo * kSampleRate));
}

namespace {

// Reproducible white noise in [-1, 1).
class Noise {
 public:
  // The seed is scrambled by a multiply-add so consecutive seeds start far apart. Next then steps
  // a 32-bit linear congruential generator, wrapping modulo 2^32.
  explicit Noise(std::uint32_t seed) : state_(seed * 747796405u + 2891336453u) {}
  double Next() {
    state_ = state_ * 1664525u + 1013904223u;
    // The top 24 bits divided by 2^23 span [0, 2); subtracting 1 gives [-1, 1).
    return static_cast<double>(state_ >> 8) / 8388608.0 - 1.0;
  }

 private:
  std::uint32_t state_;
};

// Polynomial band-limited step correction for saw and pulse edges.
double PolyBlep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

enum class Wave { kSine, kTri, kSaw, kSquare, kPulse, kOrgan, kFm, kNoise };

// Sine and any unlisted name both give sine; SetInstrumentKey already restricts wave names.
Wave WaveOf(const std::string& name) {
  if (name == "tri") return Wave::kTri;
  if (name == "saw") return Wave::kSaw;
  if (name == "square") return Wave::kSquare;
  if (name == "pulse") return Wave::kPulse;
  if (name == "organ") return Wave::kOrgan;
  if (name == "fm") return Wave::kFm;
  if (name == "noise") return Wave::kNoise;
  return Wave::kSine;
}

// Returns one sample of the wave at the given phase. Noise yields 0 here because RenderNote adds
// noise itself.
double Oscillator(Wave wave, const Instrument& in, double phase, double dt, double fmAmount) {
  const double p = phase - std::floor(phase);
  switch (wave) {
    case Wave::kSine:
      return std::sin(2 * kPi * p);
    case Wave::kTri:
      return 1.0 - 4.0 * std::fabs(p - 0.5);
    case Wave::kSaw:
      // A naive ramp from -1 to 1, with the step at the wrap smoothed by PolyBlep.
      return (2.0 * p - 1.0) - PolyBlep(p, dt);
    case Wave::kSquare:
    case Wave::kPulse: {
      // With duty 0.25 the raw wave averages 0.25 - 0.75 = -0.5, which equals 2 * 0.25 - 1, so the
      // final subtraction brings the mean to zero.
      const double duty = wave == Wave::kSquare ? 0.5 : in.duty;
      // High until the duty point. The blep added at the rising edge and subtracted at the falling
      // edge smooths both; q is the phase measured from the duty point.
      double v = p < duty ? 1.0 : -1.0;
      v += PolyBlep(p, dt);
      double q = p - duty;
      if (q < 0) q += 1.0;
      v -= PolyBlep(q, dt);
      return v - (2.0 * duty - 1.0);  // centred: a narrow pulse carries no offset
    }
    case Wave::kOrgan:
      // The first four harmonics with falling weights; peaks stay within the weight sum of 1.13.
      return 0.6 * std::sin(2 * kPi * p) + 0.3 * std::sin(4 * kPi * p) + 0.15 * std::sin(6 * kPi * p) +
             0.08 * std::sin(8 * kPi * p);
    case Wave::kFm:
      // Carrier phase modulated by a sine at fmRatio times the phase, scaled by fmAmount, which
      // RenderNote decays over the note.
      return std::sin(2 * kPi * p + fmAmount * std::sin(2 * kPi * in.fmRatio * phase));
    case Wave::kNoise:
      break;
  }
  return 0.0;
}

// Renders one note and adds it to the mix (and the echo send), wrapping around the end of a loop.
void RenderNote(const Score& score, const NoteEvent& note, std::uint32_t seed, std::vector<double>& left,
                std::vector<double>& right, std::vector<double>& sendLeft, std::vector<double>& sendRight,
                std::size_t start, bool wrap) {
  const Instrument& in = score.instruments[static_cast<std::size_t>(note.instrument)];
  const Wave wave = WaveOf(in.wave);
  const double secondsPerBeat = 60.0 / score.tempo;
  // Drums get a practically endless hold, so only attack and decay shape their sound.
  const double held = in.drum ? 1e9 : note.beats * secondsPerBeat * in.gate;
  // `decay` is the envelope's time constant and `release` the time to fall by 20 dB; a note
  // sounds until it is 60 dB down.
  const double releaseConstant = in.release / 2.3;
  // A drum lasts its attack plus 6.9 times its longer decay; the default decay of 0.25 gives about
  // 1.73 s.
  const double length = in.drum ? in.attack + std::max(in.decay, in.noise > 0 ? in.noiseDecay : 0.0) * 6.9
                                : held + releaseConstant * 6.9;
  // The added frame means even a zero length renders one frame.
  const std::size_t frames = static_cast<std::size_t>(length * kSampleRate) + 1;
  const std::size_t total = left.size();
  const double pitch = (in.drum ? in.drumPitch : note.pitch) + in.transpose;
  // Equal temperament from MIDI numbers: 69 is 440 Hz, 60 is about 261.6 Hz.
  const double baseFrequency = 440.0 * std::pow(2.0, (pitch - 69) / 12.0);
  // Equal-power pan: pan -1 gives gains √2 and 0, pan 0 gives 1 and 1, so a centred note keeps
  // unity gain.
  const double panAngle = (in.pan + 1) * kPi / 4;
  const double gainLeft = std::cos(panAngle) * std::sqrt(2.0), gainRight = std::sin(panAngle) * std::sqrt(2.0);
  const double amplitude = in.volume * note.velocity;
  const bool tone = wave != Wave::kNoise;
  const bool noisy = in.noise > 0 || wave == Wave::kNoise;
  const bool glides = in.bend != 0 || in.vibratoDepth > 0;
  // Per-sample factors of the exponential curves.
  const double decayStep = std::exp(-1.0 / (in.decay * kSampleRate));
  const double releaseStep = std::exp(-1.0 / (releaseConstant * kSampleRate));
  const double fmStep = std::exp(-1.0 / (in.fmDecay * kSampleRate));
  const double noiseStep = std::exp(-1.0 / (in.noiseDecay * kSampleRate));
  const double filterStep = std::exp(-1.0 / (in.filterDecay * kSampleRate));
  const std::size_t attackFrames = static_cast<std::size_t>(in.attack * kSampleRate);
  // For drums heldFrames exceeds frames, so the release branch is never reached.
  const std::size_t heldFrames = in.drum ? frames + 1 : static_cast<std::size_t>(held * kSampleRate);
  // Seeded per note, so each note's noise differs yet stays the same on every render.
  Noise noise(seed);
  // Start where the wave crosses zero upward, so that short notes carry no offset.
  const double startPhase = wave == Wave::kTri ? 0.75 : wave == Wave::kSaw ? 0.5 : 0.0;
  // The second voice, used only when detuned, starts 0.37 cycle apart so the two voices do not
  // begin in step.
  double phase[2] = {startPhase, startPhase + 0.37};
  double decayPart = 1.0, fmAmount = in.fmIndex, noiseLevel = in.noise, filterPart = in.filterEnv;
  double env = 0, releaseLevel = 0;
  // Filter state (topology-preserving state-variable low-pass) and noise high-pass state.
  double ic1 = 0, ic2 = 0, hpState = 0, hpPrevious = 0;
  // Filter coefficients are computed at i = 0, before their first use, and every 16 samples after.
  double a1 = 0, a2 = 0, a3 = 0;
  const double hpRc = in.noiseHighPass > 0 ? 1.0 / (2 * kPi * in.noiseHighPass) : 0;
  // One-pole high-pass weight RC/(RC + 1/rate); a 1000 Hz corner gives about 0.875.
  const double hpAlpha = hpRc / (hpRc + 1.0 / kSampleRate);
  // 3 ms, about 132 frames.
  const double fade = 0.003 * kSampleRate;
  double frequency = baseFrequency;
  for (std::size_t i = 0; i < frames; ++i) {
    // Envelope: linear attack, exponential decay toward the sustain level, exponential release.
    if (i < attackFrames) {
      // With zero attack frames this branch is skipped and the decay starts at full level.
      env = static_cast<double>(i) / static_cast<double>(attackFrames);
    } else if (i < heldFrames) {
      // decayPart starts at 1, so the level falls from 1 toward sustain. releaseLevel follows it,
      // so the release starts wherever the decay had reached.
      env = in.sustain + (1.0 - in.sustain) * decayPart;
      decayPart *= decayStep;
      releaseLevel = env;
    } else {
      releaseLevel *= releaseStep;
      env = releaseLevel;
    }
    double shaped = env;
    // The last 3 ms ramp linearly to zero, so the cut at the end of frames is smoothed.
    if (static_cast<double>(i) + fade > static_cast<double>(frames)) shaped *= static_cast<double>(frames - i) / fade;
    // Stops once below 1e-4 after the attack, either in the release or, with zero sustain, in the
    // decay. Drums with nonzero sustain never release and run to the end of frames.
    if (i > attackFrames && shaped < 1e-4 && (i >= heldFrames || in.sustain == 0)) break;
    if (glides && (i & 15) == 0) {
      // Pitch: a glide from the bend and a vibrato that fades in (updated every 16 samples).
      const double t = static_cast<double>(i) / kSampleRate;
      double semitones = 0;
      // The bend glides linearly to zero: bend -12 over 0.05 s is -6 semitones at 0.025 s.
      if (in.bend != 0 && t < in.bendTime) semitones += in.bend * (1.0 - t / in.bendTime);
      if (in.vibratoDepth > 0 && t > in.vibratoDelay) {
        // Vibrato depth ramps from 0 to full over 0.25 s after the delay.
        const double ramp = std::min(1.0, (t - in.vibratoDelay) / 0.25);
        semitones += in.vibratoDepth * ramp * std::sin(2 * kPi * in.vibratoRate * (t - in.vibratoDelay));
      }
      frequency = baseFrequency * std::pow(2.0, semitones / 12.0);
    }
    double value = 0;
    if (tone) {
      if (in.detune > 0) {
        for (int v = 0; v < 2; ++v) {
          // The two voices move in opposite directions by the same factor. Detune 10 gives 1 ±
          // about 0.0029, roughly 10 cents apart, and each voice contributes half.
          const double f = frequency * (v == 0 ? 1.0 / (1.0 + in.detune / 3462.0) : 1.0 + in.detune / 3462.0);
          value += 0.5 * Oscillator(wave, in, phase[v], f / kSampleRate, fmAmount);
          phase[v] += f / kSampleRate;
          // Oscillator and the next step both receive phase wrapped into [0, 1).
          phase[v] -= std::floor(phase[v]);
        }
      } else {
        value = Oscillator(wave, in, phase[0], frequency / kSampleRate, fmAmount);
        phase[0] += frequency / kSampleRate;
        phase[0] -= std::floor(phase[0]);
      }
      // The FM index decays per sample from fmIndex.
      fmAmount *= fmStep;
    }
    if (noisy) {
      double n = noise.Next();
      if (in.noiseHighPass > 0) {
        // y = alpha * (y + x - previous x), the one-pole high-pass.
        hpState = hpAlpha * (hpState + n - hpPrevious);
        hpPrevious = n;
        n = hpState;
      }
      // The noise wave plays noise at full level. Other waves mix it at noiseLevel, which starts
      // at in.noise and decays per sample.
      value += n * (wave == Wave::kNoise ? 1.0 : noiseLevel);
      noiseLevel *= noiseStep;
    }
    if (in.cutoff > 0) {
      if ((i & 15) == 0) {
        // filterPart decays toward 0, so the cutoff starts at cutoff + filterEnv and settles at
        // cutoff. The clamp to 20 Hz–19845 Hz keeps tan finite and positive.
        const double fc = std::clamp(in.cutoff + filterPart, 20.0, 0.45 * kSampleRate);
        const double g = std::tan(kPi * fc / kSampleRate);
        // Damping: resonance 0 gives 2, and the limit 0.95 gives 0.1, a sharper peak.
        const double k = 2.0 - 2.0 * in.resonance;
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
      }
      filterPart *= filterStep;
      // Trapezoidal state-variable step: v2 is the low-pass output, and ic1 and ic2 carry the two
      // integrator states.
      const double v3 = value - ic2;
      const double v1 = a1 * ic1 + a2 * v3;
      const double v2 = ic2 + a2 * ic1 + a3 * v3;
      ic1 = 2 * v1 - ic1;
      ic2 = 2 * v2 - ic2;
      value = v2;
    }
    const double out = value * shaped * amplitude;
    // Past the buffer end a loop wraps to its start; otherwise the rest of the note is dropped.
    std::size_t index = start + i;
    if (index >= total) {
      if (!wrap) break;
      index %= total;
    }
    left[index] += out * gainLeft;
    right[index] += out * gainRight;
    // The send is taken after panning and scaled by the instrument's echo amount.
    if (in.echo > 0) {
      sendLeft[index] += out * gainLeft * in.echo;
      sendRight[index] += out * gainRight * in.echo;
    }
  }
}

}  // namespace

StereoPcm RenderScore(const Score& score) {
  const double secondsPerBeat = 60.0 / score.tempo;
  const std::size_t loopFrames = LoopFrames(score);
  // A loop is exactly LoopFrames long; a one-shot adds tail seconds for ringing notes.
  const std::size_t total = score.loop ? loopFrames : loopFrames + static_cast<std::size_t>(score.tail * kSampleRate);
  // 600 s at 44100 Hz is 26,460,000 frames.
  if (total == 0 || total > static_cast<std::size_t>(kSampleRate) * 600) Fail(score.name, "length out of range");
  std::vector<double> left(total, 0.0), right(total, 0.0), sendLeft(total, 0.0), sendRight(total, 0.0);
  // Seeds follow the sorted note order, so the render is reproducible.
  std::uint32_t seed = 1;
  for (const NoteEvent& note : score.notes) {
    // The modulo places a start that rounds up to total at frame 0.
    const std::size_t start = static_cast<std::size_t>(std::llround(note.beat * secondsPerBeat * kSampleRate));
    RenderNote(score, note, seed++, left, right, sendLeft, sendRight, start % total, score.loop);
  }
  // Ping-pong echo: the left send repeats on the right and back, softened a little each time.
  const std::size_t delay = static_cast<std::size_t>(std::llround(score.echoBeats * secondsPerBeat * kSampleRate));
  if (delay > 0 && delay < total && score.echoWet > 0) {
    std::vector<double> echoLeft(total, 0.0), echoRight(total, 0.0);
    const int passes = score.loop ? 3 : 1;  // a loop runs until the echo repeats exactly
    double softLeft = 0, softRight = 0;
    // On a loop, later passes read the echo the previous pass wrote near the end, so repeats
    // continue across the seam.
    for (int pass = 0; pass < passes; ++pass) {
      for (std::size_t n = 0; n < total; ++n) {
        double inLeft = 0, inRight = 0, backLeft = 0, backRight = 0;
        // A one-shot has no echo input before the first delay, whereas a loop reads from the end
        // of the buffer.
        if (n >= delay || score.loop) {
          const std::size_t m = (n + total - delay) % total;
          inLeft = sendLeft[m];
          inRight = sendRight[m];
          backLeft = echoLeft[m];
          backRight = echoRight[m];
        }
        // Both sends enter on the left, and each repeat crosses to the other side through the
        // feedback.
        const double nextLeft = (inLeft + inRight) * 0.5 + score.echoFeedback * backRight;
        const double nextRight = score.echoFeedback * backLeft;
        // A one-pole low-pass with coefficient 0.45 softens the highs of each repeat; its state
        // carries across samples and passes.
        softLeft += 0.45 * (nextLeft - softLeft);
        softRight += 0.45 * (nextRight - softRight);
        echoLeft[n] = softLeft;
        echoRight[n] = softRight;
      }
    }
    for (std::size_t n = 0; n < total; ++n) {
      left[n] += echoLeft[n] * score.echoWet;
      right[n] += echoRight[n] * score.echoWet;
    }
  }
  // Remove any offset (one-pole high-pass near 10 Hz); a loop runs it twice so that the state
  // it carries over the seam is the loop's own.
  {
    // Pole for a 10 Hz corner, about 0.99858.
    const double r = 1.0 - 2 * kPi * 10.0 / kSampleRate;
    for (std::vector<double>* channel : {&left, &right}) {
      std::vector<double>& x = *channel;
      std::vector<double> y(total);
      // A loop seeds the previous input with its last sample and runs twice, keeping the second
      // pass; a one-shot starts from silence.
      double previousIn = score.loop ? x[total - 1] : 0.0, previousOut = 0;
      for (int pass = 0; pass < (score.loop ? 2 : 1); ++pass) {
        for (std::size_t n = 0; n < total; ++n) {
          // y[n] = x[n] - x[n-1] + r * y[n-1].
          previousOut = x[n] - previousIn + r * previousOut;
          previousIn = x[n];
          y[n] = previousOut;
        }
      }
      x.swap(y);
    }
  }
  // Scale to the level; a soft knee keeps the rare peaks under full scale without clipping.
  double sumSquares = 0, peak = 0;
  for (std::size_t n = 0; n < total; ++n) {
    sumSquares += left[n] * left[n] + right[n] * right[n];
    peak = std::max({peak, std::fabs(left[n]), std::fabs(right[n])});
  }
  // RMS is taken over both channels together.
  const double rms = std::sqrt(sumSquares / (2.0 * total));
  if (peak <= 0) Fail(score.name, "the score renders silence");
  // dB to amplitude: -6 dB is about 0.501.
  const double target = std::pow(10.0, score.levelDb / 20.0);
  // An rms level scales the mean power to the target; a peak level scales the loudest sample to
  // it.
  const double gain = score.levelIsRms ? target / rms : target / peak;
  const double knee = 0.80, ceiling = 0.97;
  StereoPcm pcm;
  pcm.samples.resize(total * 2);
  for (std::size_t n = 0; n < total; ++n) {
    for (int c = 0; c < 2; ++c) {
      double x = (c == 0 ? left[n] : right[n]) * gain;
      const double magnitude = std::fabs(x);
      // Above 0.8 the magnitude bends toward 0.97 along tanh: 1.0 becomes about 0.94, and no input
      // reaches 0.97.
      if (magnitude > knee) {
        const double over = (magnitude - knee) / (ceiling - knee);
        x = std::copysign(knee + (ceiling - knee) * std::tanh(over), x);
      }
      // 441 frames is 10 ms at 44.1 kHz, scaled linearly toward zero.
      if (!score.loop && n + 441 > total) x *= static_cast<double>(total - n) / 441.0;  // fade out
      // Rounded, clamped to the symmetric range ±32767, and interleaved left then right.
      pcm.samples[n * 2 + static_cast<std::size_t>(c)] =
          static_cast<std::int16_t>(std::clamp(std::lround(x * 32767.0), -32767L, 32767L));
    }
  }
  return pcm;
}

}  // namespace kumipaz_content
