// The music and effects synthesiser: text scores (*.score) parsed into note events and rendered
// to 44.1 kHz stereo. Loops are rendered circularly (what sounds past the loop's end is added at
// its start, echoes run until they repeat exactly), so the last sample joins the first.
// Depends on content_common.h.
//
// Score syntax, one statement per line:
//   tempo BPM | meter BEATS_PER_BAR | loop on|off | tail SECONDS
//   level rms DB | level peak DB       loudness the result is scaled to (dB full scale)
//   echo BEATS FEEDBACK WET            the stereo echo that instruments send to
//   instrument NAME key=value ...      see Instrument below for the keys
//   section NAME BARS  ...  end        inside: "TRACK: notes" lines (TRACK names an instrument;
//                                      several lines of one track continue each other)
//   play SECTION ...                   the order of the sections
// Notes: c d e f g a b with + or # (sharp) and - (flat), then a length (1 whole, 2, 4 quarter,
// 8, 16, 32, 3/6/12/24 for triplets) and dots; "r" rest; "^LEN" ties onto the last note;
// "(c e g)LEN" a chord; "oN" octave (o4 holds middle C), ">" and "<" octave up and down;
// "lLEN" default length; "vN" loudness 0 to 100; "[ ... ]N" repeat; "|" bar line (checked);
// "x" (accent "X") one step of the default length on the instrument's drum note, "." a silent
// step. Every track of a section must fill the section exactly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "content_common.h"

namespace kumipaz_content {

inline constexpr int kSampleRate = 44100;

struct Instrument {
  std::string name;
  std::string wave = "sine";  // sine tri saw square pulse organ fm noise
  double duty = 0.5;           // pulse width
  double attack = 0.005, decay = 0.25, sustain = 0.7, release = 0.08;  // seconds, level 0-1
  double volume = 0.5, pan = 0;
  double gate = 1.0;  // part of the written length held before the release
  double vibratoRate = 0, vibratoDepth = 0, vibratoDelay = 0.15;  // Hz, semitones, seconds
  double bend = 0, bendTime = 0.05;  // start offset in semitones gliding to the note
  double cutoff = 0, resonance = 0, filterEnv = 0, filterDecay = 0.2;  // Hz; 0 cutoff: none
  double fmRatio = 2, fmIndex = 0, fmDecay = 0.4;
  double noise = 0, noiseDecay = 0.05, noiseHighPass = 0;
  double detune = 0;  // cents between two voices; 0: one voice
  double echo = 0;    // send to the echo
  double transpose = 0;
  bool drum = false;  // notes ring by their envelope, not their written length
  double drumPitch = 60;
};

struct NoteEvent {
  double beat = 0;
  double beats = 0;
  double pitch = 60;  // MIDI note number
  double velocity = 0.8;
  int instrument = 0;
};

struct Score {
  std::string name;
  double tempo = 120;
  int beatsPerBar = 4;
  bool loop = false;
  double tail = 0.5;
  bool levelIsRms = false;
  double levelDb = -6;
  double echoBeats = 0.75, echoFeedback = 0.3, echoWet = 0.4;
  std::vector<Instrument> instruments;
  std::vector<NoteEvent> notes;
  double totalBeats = 0;
};

Score ParseScore(const std::vector<SourceLine>& lines, const std::string& name);
Score LoadScore(const std::filesystem::path& file);

struct StereoPcm {
  std::vector<std::int16_t> samples;  // interleaved left, right
  std::size_t Frames() const { return samples.size() / 2; }
};

// Renders the score at kSampleRate, scaled to its level. A loop is exactly the score's length.
StereoPcm RenderScore(const Score& score);

// Number of frames a loop of the score lasts (its beats at its tempo, rounded).
std::size_t LoopFrames(const Score& score);

}  // namespace kumipaz_content
