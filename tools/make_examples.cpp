// Composes the example modules that ship in examples/ from samples synthesised
// here, so the repository holds no borrowed music.
//
//   vext_make_examples [DIRECTORY]      (default: examples)
//
// The output is the same bytes on every run: noise comes from fixed seeds.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vext {
namespace {

constexpr double kPi = 3.14159265358979323846;
// A PAL Amiga plays period p at 3546895 / p samples a second: C-2 (428) at
// about 8287 Hz, C-3 at twice that. A 32-sample cycle played at C-2 sounds
// close to middle C, so every tonal sample here uses cycles of 32 or 64.
constexpr double kRateC2 = 3546895.0 / 428.0;
constexpr double kRateC3 = 3546895.0 / 214.0;

constexpr int kRows = 64;
constexpr int kTracks = 4;

// ---------------------------------------------------------------------------
// The module as written to disk.

struct Sample {
  std::string name;
  std::vector<int8_t> data;
  int volume = 64;
  bool looped = false;  // whole sample loops (loop start 0)
};

struct Cell {
  int period = 0;
  int instrument = 0;
  int effect = 0;
  int param = 0;
};

using Pattern = std::array<std::array<Cell, kTracks>, kRows>;

struct Module {
  std::string title;
  bool fifteen = false;  // old 15-instrument layout without a signature
  std::vector<Sample> samples;
  std::vector<Pattern> patterns;
  std::vector<int> order;
};

void PutText(std::vector<uint8_t>& out, std::string_view text, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? text[i] : 0);
}

void PutWord(std::vector<uint8_t>& out, size_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value & 0xFF));
}

std::vector<uint8_t> Encode(const Module& module) {
  const size_t slots = module.fifteen ? 15 : 31;
  if (module.samples.size() > slots) throw std::runtime_error(module.title + ": too many samples");
  if (module.order.empty() || module.order.size() > 128)
    throw std::runtime_error(module.title + ": bad song length");
  const int highest = *std::max_element(module.order.begin(), module.order.end());
  if (static_cast<size_t>(highest) + 1 != module.patterns.size())
    throw std::runtime_error(module.title + ": order and patterns disagree");

  std::vector<uint8_t> out;
  PutText(out, module.title, 20);
  for (size_t i = 0; i < slots; ++i) {
    if (i >= module.samples.size()) {
      PutText(out, "", 22);
      PutWord(out, 0);
      out.push_back(0);
      out.push_back(0);
      PutWord(out, 0);
      PutWord(out, 1);
      continue;
    }
    const Sample& s = module.samples[i];
    if (s.data.size() % 2 != 0 || s.data.size() > 0x1FFFE)
      throw std::runtime_error(s.name + ": bad sample length");
    const size_t words = s.data.size() / 2;
    PutText(out, s.name, 22);
    PutWord(out, words);
    out.push_back(0);  // finetune
    out.push_back(static_cast<uint8_t>(s.volume));
    PutWord(out, 0);
    PutWord(out, s.looped ? words : 1);
  }
  out.push_back(static_cast<uint8_t>(module.order.size()));
  out.push_back(127);
  for (size_t i = 0; i < 128; ++i)
    out.push_back(i < module.order.size() ? static_cast<uint8_t>(module.order[i]) : 0);
  if (!module.fifteen) PutText(out, "M.K.", 4);

  for (const Pattern& pattern : module.patterns) {
    for (const auto& row : pattern) {
      for (const Cell& c : row) {
        out.push_back(static_cast<uint8_t>((c.instrument & 0xF0) | (c.period >> 8)));
        out.push_back(static_cast<uint8_t>(c.period & 0xFF));
        out.push_back(static_cast<uint8_t>(((c.instrument & 0x0F) << 4) | c.effect));
        out.push_back(static_cast<uint8_t>(c.param));
      }
    }
  }
  for (const Sample& s : module.samples)
    for (int8_t v : s.data) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// ---------------------------------------------------------------------------
// Writing patterns.

constexpr std::array<int, 36> kPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  // octave 1
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  // octave 2
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,  // octave 3
};

// "C-2", "C#2" ... "B-3".
int Period(std::string_view note) {
  static constexpr std::string_view kNames = "C-C#D-D#E-F-F#G-G#A-A#B-";
  if (note.size() != 3 || note[2] < '1' || note[2] > '3')
    throw std::runtime_error("bad note " + std::string(note));
  const size_t at = kNames.find(note.substr(0, 2));
  if (at == std::string_view::npos || at % 2 != 0)
    throw std::runtime_error("bad note " + std::string(note));
  return kPeriods[(note[2] - '1') * 12 + at / 2];
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw std::runtime_error(std::string("bad hex digit ") + c);
}

// Writes one track from row `first`: every whitespace-separated token is a row.
// "." leaves the row alone, "A-2" plays a note of `instrument`, "~A02" sets an
// effect and "A-2~037" does both. Fields a token does not name stay as they are,
// so several calls can fill one track.
void Put(Pattern& pattern, int track, int first, int instrument, std::string_view rows) {
  int row = first;
  size_t at = 0;
  while (true) {
    at = rows.find_first_not_of(" \n", at);
    if (at == std::string_view::npos) break;
    size_t end = rows.find_first_of(" \n", at);
    if (end == std::string_view::npos) end = rows.size();
    const std::string_view token = rows.substr(at, end - at);
    at = end;
    if (row >= kRows) throw std::runtime_error("track runs past the pattern");
    Cell& cell = pattern[row++][track];
    if (token == ".") continue;
    const size_t tilde = token.find('~');
    const std::string_view note = token.substr(0, tilde);
    if (!note.empty()) {
      cell.period = Period(note);
      cell.instrument = instrument;
    }
    if (tilde != std::string_view::npos) {
      const std::string_view fx = token.substr(tilde + 1);
      if (fx.size() != 3) throw std::runtime_error("bad effect " + std::string(token));
      cell.effect = Hex(fx[0]);
      cell.param = Hex(fx[1]) * 16 + Hex(fx[2]);
    }
  }
}

// One drum hit of a kit: its letter in a drum line, the instrument, the note
// it is played at, and a volume (or -1 for the sample's own).
struct Hit {
  char key;
  int instrument;
  const char* note;
  int volume;
};

// Writes a drum line from row `first`: one character a row, '.' for none;
// spaces only group the steps for reading.
void Drums(Pattern& pattern, int track, int first, const std::vector<Hit>& kit,
           std::string_view steps) {
  int row = first;
  for (char c : steps) {
    if (c == ' ') continue;
    if (row >= kRows) throw std::runtime_error("drums run past the pattern");
    Cell& cell = pattern[row++][track];
    if (c == '.') continue;
    const auto hit = std::find_if(kit.begin(), kit.end(), [c](const Hit& h) { return h.key == c; });
    if (hit == kit.end()) throw std::runtime_error(std::string("no drum ") + c);
    cell.period = Period(hit->note);
    cell.instrument = hit->instrument;
    if (hit->volume >= 0) {
      cell.effect = 0xC;
      cell.param = hit->volume;
    }
  }
}

std::string Repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) (out += text) += ' ';
  return out;
}

// A bar of sixteen rows that holds a chord with the arpeggio effect, struck
// again half-way.
std::string ArpBar(const std::string& note, const std::string& arp) {
  const std::string hold = Repeat("~" + arp, 7);
  return note + "~" + arp + " " + hold + note + "~" + arp + " " + hold;
}

// ---------------------------------------------------------------------------
// Synthesis. Every sample is scaled to full 8-bit range; the instrument volume
// sets its loudness in the mix.

class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed) {}
  // Uniform in [-1, 1).
  double Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_) / 2147483648.0 - 1.0;
  }

 private:
  uint32_t state_;
};

std::vector<int8_t> Quantise(const std::vector<double>& wave, bool one_shot) {
  double peak = 1e-9;
  for (double v : wave) peak = std::max(peak, std::fabs(v));
  std::vector<int8_t> out;
  out.reserve(wave.size() + 2);
  // A one-shot starts with a silent word: players repeat that word once it ends.
  if (one_shot) out.insert(out.end(), {0, 0});
  for (double v : wave) {
    const long q = std::lround(v / peak * 127.0);
    out.push_back(static_cast<int8_t>(std::clamp(q, -128L, 127L)));
  }
  if (out.size() % 2 != 0) out.push_back(0);
  return out;
}

Sample OneShot(std::string name, int volume, const std::vector<double>& wave) {
  return Sample{std::move(name), Quantise(wave, true), volume, false};
}

Sample Loop(std::string name, int volume, const std::vector<double>& wave) {
  return Sample{std::move(name), Quantise(wave, false), volume, true};
}

size_t Samples(double seconds, double rate) {
  return static_cast<size_t>(seconds * rate);
}

// Band-limited sawtooth at `phase` (in cycles) with `harmonics` partials.
double Saw(double phase, int harmonics, double rolloff = 0.0) {
  double v = 0.0;
  for (int k = 1; k <= harmonics; ++k)
    v += std::sin(2.0 * kPi * k * phase) / k * std::exp(-rolloff * k);
  return v;
}

// A kick: a sine that sweeps down from `top` to `bottom` Hz and dies away.
std::vector<double> Kick(double rate, double top, double bottom, double seconds, double drive) {
  std::vector<double> w(Samples(seconds, rate));
  double phase = 0.0;
  Noise click(0x4B1C);
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = i / rate;
    const double f = bottom + (top - bottom) * std::exp(-t / 0.03);
    phase += f / rate;
    const double body = std::tanh(drive * std::sin(2.0 * kPi * phase)) * std::exp(-t / 0.11);
    w[i] = body + 0.4 * click.Next() * std::exp(-t / 0.003);
  }
  return w;
}

// A snare: two tones under a burst of brightened noise.
std::vector<double> Snare(double rate, double seconds, double tone, double noise_decay,
                          uint32_t seed) {
  std::vector<double> w(Samples(seconds, rate));
  Noise noise(seed);
  double previous = 0.0, high = 0.0;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = i / rate;
    const double n = noise.Next();
    high = 0.6 * (high + n - previous);
    previous = n;
    const double body =
        (std::sin(2.0 * kPi * tone * t) + 0.5 * std::sin(2.0 * kPi * tone * 1.8 * t)) *
        std::exp(-t / 0.035);
    w[i] = 0.7 * body + (0.5 * n + high) * std::exp(-t / noise_decay);
  }
  return w;
}

// A hi-hat: noise through two first-order high-pass stages.
std::vector<double> Hat(double rate, double seconds, double decay, uint32_t seed) {
  std::vector<double> w(Samples(seconds, rate));
  Noise noise(seed);
  double x1 = 0.0, y1 = 0.0, y2 = 0.0, z1 = 0.0;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = i / rate;
    const double n = noise.Next();
    y1 = 0.5 * (y1 + n - x1);
    x1 = n;
    y2 = 0.5 * (y2 + y1 - z1);
    z1 = y1;
    w[i] = y2 * std::exp(-t / decay);
  }
  return w;
}

// `cycles` cycles of `period` samples of a wave given by its phase in [0, 1).
template <typename Wave>
std::vector<double> Cycles(int period, int cycles, Wave wave) {
  std::vector<double> w(static_cast<size_t>(period * cycles));
  for (size_t i = 0; i < w.size(); ++i)
    w[i] = wave(static_cast<double>(i % period) / period, static_cast<int>(i / period));
  return w;
}

// Three sawtooths a cycle apart over the loop: a slow chorus that loops clean.
std::vector<double> Supersaw(int length) {
  std::vector<double> w(static_cast<size_t>(length));
  const int centre = length / 32;
  for (size_t i = 0; i < w.size(); ++i) {
    const double x = static_cast<double>(i) / length;
    w[i] =
        Saw(x * (centre - 1), 9, 0.05) + Saw(x * centre, 9, 0.05) + Saw(x * (centre + 1), 9, 0.05);
  }
  return w;
}

// A bell: two-operator FM with a ratio of 3.5 and a brightness that fades.
std::vector<double> Bell(double rate, double seconds) {
  std::vector<double> w(Samples(seconds, rate));
  const double f = rate / 32.0;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = i / rate;
    const double index = 2.2 * std::exp(-t / 0.18);
    const double mod = index * std::sin(2.0 * kPi * 3.5 * f * t);
    w[i] = std::sin(2.0 * kPi * f * t + mod) * std::exp(-t / 0.3) * std::min(1.0, t / 0.002);
  }
  return w;
}

// A chip-style kick: a square wave that drops in pitch.
std::vector<double> ChipKick(double rate, double seconds) {
  std::vector<double> w(Samples(seconds, rate));
  double phase = 0.0;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = i / rate;
    phase += (45.0 + 170.0 * std::exp(-t / 0.025)) / rate;
    w[i] = (std::fmod(phase, 1.0) < 0.5 ? 1.0 : -1.0) * std::exp(-t / 0.06);
  }
  return w;
}

// Chip noise: a random level held for `hold` samples at a time.
std::vector<double> ChipNoise(double rate, double seconds, double decay, int hold, uint32_t seed) {
  std::vector<double> w(Samples(seconds, rate));
  Noise noise(seed);
  double level = 0.0;
  for (size_t i = 0; i < w.size(); ++i) {
    if (i % hold == 0) level = noise.Next() < 0.0 ? -1.0 : 1.0;
    w[i] = level * std::exp(-i / rate / decay);
  }
  return w;
}

// ---------------------------------------------------------------------------
// The songs.

// "vext example one": synth-pop in A minor at 125 BPM.
Module ExampleOne() {
  Module m;
  m.title = "vext example one";
  enum { kKick = 1, kSnare, kHat, kOpenHat, kBass, kLead, kPad };
  m.samples = {
      OneShot("kick drum", 64, Kick(kRateC2, 160.0, 46.0, 0.30, 1.6)),
      OneShot("snare", 50, Snare(kRateC3, 0.20, 185.0, 0.06, 0x5A4E)),
      OneShot("closed hihat", 34, Hat(kRateC3, 0.07, 0.018, 0x4A77)),
      OneShot("open hihat", 26, Hat(kRateC3, 0.24, 0.07, 0x0BE4)),
      Loop("saw bass", 36,
           Cycles(64, 2,
                  [](double x, int) { return Saw(x, 20, 0.08) + 0.6 * std::sin(2.0 * kPi * x); })),
      Loop("pwm lead", 46,
           Cycles(32, 64,
                  [](double x, int c) {
                    const double duty = 0.5 - 0.35 * (0.5 - 0.5 * std::cos(2.0 * kPi * c / 64.0));
                    return Saw(x, 12, 0.04) - Saw(x - duty, 12, 0.04);
                  })),
      Loop("supersaw pad", 40, Supersaw(4096)),
  };
  const std::vector<Hit> kit = {
      {'k', kKick, "C-2", -1}, {'s', kSnare, "C-3", -1}, {'f', kSnare, "C-3", 0x18},
      {'h', kHat, "C-3", -1},  {'g', kHat, "C-3", 0x12}, {'o', kOpenHat, "C-3", -1},
  };
  const std::string beat = "k...s...k.k.s...";
  const std::string hats = "g.h.g.h.g.h.g.o.";
  // Octave-bouncing bass on the chord roots.
  const auto bass = [](const std::string& low, const std::string& high) {
    return low + " . " + low + " . " + high + " . " + low + " . " + low + " . " + high + " . " +
           low + " . " + high + " .";
  };
  const std::string bass_line = bass("A-1", "A-2") + " " + bass("F-1", "F-2") + " " +
                                bass("C-1", "C-2") + " " + bass("G-1", "G-2");
  // Am, F (first inversion), C (second inversion), G: a pad that hardly moves.
  const std::string am = ArpBar("A-2", "037"), f = ArpBar("A-2", "038"), c = ArpBar("G-2", "059"),
                    g = ArpBar("G-2", "047");

  m.patterns.resize(5);
  {  // 0: the pad swells in, the bass and kick join half-way.
    Pattern& p = m.patterns[0];
    Put(p, 0, 0, 0, "~F06 ~F7D");
    const std::string swell = "~A10 ~A10 ~A10 ~A10 ~A10 ~A10";
    Put(p, 1, 0, kPad, "A-2~C06 " + swell);
    Put(p, 2, 0, kPad, "C-3~C06 " + swell);
    Put(p, 3, 0, kPad, "E-3~C06 " + swell);
    Put(p, 3, 16, kPad, "F-3");
    Put(p, 1, 28, kPad, "~A02 ~A02 ~A02 ~A02");
    Put(p, 2, 28, kPad, "~A02 ~A02 ~A02 ~A02");
    Put(p, 3, 32, kPad, c + " " + g);
    Drums(p, 0, 32, kit, "k... .... k... .... k... .... k.k. s.ss");
    Drums(p, 1, 32, kit, "g.h. g.h. g.h. g.h. g.h. g.h. g.h. g.o.");
    Put(p, 2, 32, kBass, bass("C-1", "C-2") + " " + bass("G-1", "G-2"));
  }
  // 1..3 share the groove.
  for (int i = 1; i <= 3; ++i) {
    Pattern& p = m.patterns[i];
    Drums(p, 0, 0, kit, Repeat(beat, 3) + (i == 3 ? "k...s...sfsfssss" : beat));
    Drums(p, 1, 0, kit, Repeat(hats, 3) + (i == 3 ? "g.h.g.h........." : hats));
    Put(p, 2, 0, kBass, bass_line);
  }
  Put(m.patterns[1], 3, 0, kPad, am + " " + f + " " + c + " " + g);
  // 2: the tune, with vibrato on held notes and tone portamento.
  Put(m.patterns[2], 3, 0, kLead,
      "A-2 . C-3 . E-3 . ~444 ~444 ~444 ~444 D-3 . C-3 . B-2 . "
      "C-3 . ~444 ~444 ~444 ~444 A-2 . C-3 . D-3~310 ~300 C-3 . A-2 . "
      "E-3 . ~444 ~444 ~444 ~444 D-3 . C-3 . D-3 . E-3 . G-3 . "
      "D-3 . G-3~308 ~300 ~446 ~446 ~446 ~446 ~446 ~446 ~A02 ~A02 ~A02 ~A02 ~A02 ~A02");
  // 3: the answer, ending on an arpeggio and a rise back into the groove.
  Put(m.patterns[3], 3, 0, kLead,
      "E-3 . . E-3 . . D-3 . E-3 . G-3 . A-3 ~444 ~444 ~444 "
      "~444 ~444 G-3 . F-3 . E-3 . F-3 ~444 ~444 ~444 C-3 . A-2 . "
      "C-3 . D-3 . E-3 . . . G-3 ~444 ~444 ~444 ~444 ~444 E-3 D-3 "
      "D-3 ~444 ~444 ~444 ~444 ~444 ~444 ~444 G-2~047 ~047 ~047 ~047 G-2~108 ~108 ~108 ~108");
  {  // 4: the pad alone, then a last chord that slows down and fades.
    Pattern& p = m.patterns[4];
    Drums(p, 0, 0, kit, "k.......k....... k.......k....... k.......k.......");
    Drums(p, 1, 0, kit, Repeat("g.g.g.g.g.g.g.g.", 3));
    Put(p, 2, 0, kBass,
        "A-1 . . . . . . . A-1 . . . A-2 . . . F-1 . . . . . . . F-1 . . . F-2 . . . "
        "C-1 . . . . . . . C-1 . . . C-2 . . .");
    Put(p, 3, 0, kPad, am + " " + f + " " + c);
    const std::string fade = "~A01 . ~A01 . ~A01 . ~A01 . ~A01 . ~A01 . ~A01";
    Put(p, 0, 48, kPad, "A-2~F08 . " + fade);
    Put(p, 1, 48, kPad, "C-3 . " + fade);
    Put(p, 3, 48, kPad, "E-3 . " + fade);
    Put(p, 2, 48, kBass, "A-1 . . . ~A01 ~A01 ~A01 ~A01 ~F0A ~A01 ~A01 ~A01 ~A01 ~A01 ~A01 ~A01");
  }
  m.order = {0, 1, 2, 3, 1, 2, 3, 4};
  return m;
}

// "vext example two": a quick chiptune in C major that loops for ever.
Module ExampleTwo() {
  Module m;
  m.title = "vext example two";
  enum { kKick = 1, kSnare, kHat, kBass, kLead, kArp, kBell };
  m.samples = {
      OneShot("chip kick", 64, ChipKick(kRateC2, 0.16)),
      OneShot("chip snare", 44, ChipNoise(kRateC3, 0.16, 0.05, 3, 0x57A2)),
      OneShot("chip hihat", 26, ChipNoise(kRateC3, 0.05, 0.012, 1, 0x4A70)),
      Loop("triangle bass", 46,
           Cycles(64, 1,
                  [](double x, int) {
                    const int step = static_cast<int>(x * 32.0);  // 16 levels up, 16 down
                    const int level = step < 16 ? step : 31 - step;
                    return level / 7.5 - 1.0;
                  })),
      Loop("pulse lead 25%", 34,
           Cycles(32, 1, [](double x, int) { return x < 0.25 ? 1.0 : -1.0; })),
      Loop("pulse arp 12%", 22,
           Cycles(32, 1, [](double x, int) { return x < 0.125 ? 1.0 : -1.0; })),
      OneShot("fm bell", 44, Bell(kRateC2, 0.8)),
  };
  const std::vector<Hit> kit = {
      {'k', kKick, "C-2", -1},
      {'s', kSnare, "C-3", -1},
      {'h', kHat, "C-3", -1},
      {'g', kHat, "C-3", 0x10},
  };
  const auto bass = [](const std::string& low, const std::string& high) {
    return Repeat(low + " . " + high + " .", 4);
  };
  const std::string bass_line =
      bass("C-1", "C-2") + bass("A-1", "A-2") + bass("F-1", "F-2") + bass("G-1", "G-2");
  // C, Am, F and G all played from C or B for a smooth chip arpeggio.
  const std::string c = ArpBar("C-2", "047"), am = ArpBar("C-2", "049"), f = ArpBar("C-2", "059"),
                    g = ArpBar("B-1", "038");
  const std::string beat = "k.h.s.hkk.h.s.hg";
  const std::string fill = "k.h.s.hks.s.ssss";

  m.patterns.resize(4);
  {  // 0: bell arpeggios over the chords.
    Pattern& p = m.patterns[0];
    Drums(p, 0, 0, kit, Repeat("h.g.h.g.h.g.h.g.", 3) + fill);
    Put(p, 0, 0, 0, "~F03 ~F50");
    Put(p, 1, 32, kBass, "F-1 . . . . . . . F-2 . . . . . . . G-1 . . . . . . . G-2");
    Put(p, 2, 0, kArp, c + " " + am + " " + f + " " + g);
    Put(p, 3, 0, kBell,
        "C-3 . . . E-3 . . . G-3 . . . C-3 . . . A-2 . . . C-3 . . . E-3 . . . A-3 . . . "
        "A-2 . . . C-3 . . . F-3 . . . A-3 . . . B-2 . . . D-3 . . . G-3 . . . D-3 . . .");
  }
  for (int i : {1, 3}) {
    Pattern& p = m.patterns[i];
    Drums(p, 0, 0, kit, Repeat(beat, 3) + (i == 3 ? fill : beat));
    Put(p, 1, 0, kBass, bass_line);
    Put(p, 2, 0, kArp, c + " " + am + " " + f + " " + g);
  }
  // 1: the theme, with a bend down and a flick up.
  Put(m.patterns[1], 3, 0, kLead,
      "G-2 . C-3 . E-3 . G-3 . ~464 ~464 E-3 . G-3 . A-3 . "
      "G-3 . ~464 ~464 ~464 ~464 E-3 . C-3 . E-3 . D-3 . C-3 . "
      "A-2 . C-3 . F-3 . ~464 ~464 ~464 ~464 E-3 . F-3 . A-3 . "
      "G-3 . ~464 ~464 ~464 ~464 ~203 ~203 D-3 . B-2 . D-3 . G-3 ~101");
  {  // 2: a three-bar bridge that breaks to the next position early.
    Pattern& p = m.patterns[2];
    Drums(p, 0, 0, kit, Repeat("k.g.h.g.s.g.h.g.", 2) + "k.g.h.g.s.s.ssss");
    Put(p, 0, 47, 0, "~D00");
    Put(p, 1, 0, kBass, bass("A-1", "A-2") + bass("F-1", "F-2") + bass("G-1", "G-2"));
    Put(p, 2, 0, kArp, am + " " + f + " " + g);
    Put(p, 3, 0, kLead,
        "A-3 . . . ~464 ~464 ~464 ~464 G-3 . . . E-3 . . . "
        "F-3 . . . ~464 ~464 ~464 ~464 E-3 . . . C-3 . . . "
        "D-3 . . . G-3~30C ~300 ~300 ~300 ~464 ~464 ~464 ~464 ~464 ~464 ~464 ~464");
  }
  // 3: the theme again, ending on the dominant and jumping back to it.
  Put(m.patterns[3], 3, 0, kLead,
      "G-3 . . . E-3 . . . C-3 . E-3 . G-3 . A-3 . "
      "A-3 ~464 ~464 ~464 G-3 . E-3 . C-3 . . . E-3 . . . "
      "F-3 . . . A-3 . . . C-3 . F-3 . A-3 . G-3 . "
      "G-3 ~464 ~464 ~464 ~464 ~464 D-3 . B-2 . D-3 . F-3 . ~464 ~464");
  Put(m.patterns[3], 0, 63, 0, "~B01");
  m.order = {0, 1, 2, 1, 3};
  return m;
}

// "oldskool groove": a 15-instrument module in D minor with the effects the
// first trackers had: arpeggio, slides, volume and speed.
Module OldSkool() {
  Module m;
  m.title = "oldskool groove";
  m.fifteen = true;
  enum { kKick = 1, kSnare, kHat, kBass, kOrgan, kFlute };
  m.samples = {
      OneShot("bassdrum", 64, Kick(kRateC2, 130.0, 50.0, 0.25, 1.2)),
      OneShot("snare", 56, Snare(kRateC2, 0.18, 200.0, 0.07, 0x0D5E)),
      OneShot("hihat", 28, Hat(kRateC3, 0.05, 0.015, 0x1417)),
      Loop("bass", 38,
           Cycles(64, 1,
                  [](double x, int) {
                    double v = 0.0;  // a rounded square: odd harmonics, then some even
                    for (int k = 1; k <= 9; ++k)
                      v += std::sin(2.0 * kPi * k * x) / k * (k % 2 ? 1.0 : 0.3);
                    return v;
                  })),
      Loop("organ", 30,
           Cycles(32, 1,
                  [](double x, int) {
                    constexpr std::array<std::pair<int, double>, 5> kDrawbars = {
                        {{1, 1.0}, {2, 0.8}, {3, 0.5}, {4, 0.35}, {8, 0.2}}};
                    double v = 0.0;
                    for (auto [harmonic, level] : kDrawbars)
                      v += level * std::sin(2.0 * kPi * harmonic * x);
                    return v;
                  })),
      Loop("flute", 40,
           Cycles(32, 1,
                  [](double x, int) {
                    return std::sin(2.0 * kPi * x) + 0.18 * std::sin(4.0 * kPi * x) +
                           0.06 * std::sin(6.0 * kPi * x);
                  })),
  };
  const std::vector<Hit> kit = {
      {'k', kKick, "C-2", -1},
      {'s', kSnare, "C-2", -1},
      {'h', kHat, "C-3", -1},
      {'g', kHat, "C-3", 0x14},
  };
  const auto bass = [](const std::string& low, const std::string& high) {
    return low + " . . " + low + " . . " + high + " . " + low + " . . " + low + " . " + high +
           " . . ";
  };
  const std::string bass_line =
      bass("D-1", "D-2") + bass("A#1", "A#2") + bass("C-1", "C-2") + bass("A-1", "A-2");
  // Dm, Bb, C and A (the major chord leads home).
  const std::string chords = ArpBar("D-2", "037") + " " + ArpBar("D-2", "038") + " " +
                             ArpBar("C-2", "047") + " " + ArpBar("C#2", "038");
  const std::string beat = "k.h.s.h.k.h.s.h.";

  m.patterns.resize(3);
  for (int i = 0; i < 3; ++i) {
    Pattern& p = m.patterns[i];
    if (i == 0) {
      Drums(p, 0, 0, kit, Repeat("h.g.h.g.h.g.h.g.", 3) + "h.g.h.g.s.g.s.ss");
      Put(p, 0, 0, 0, "~F06");
    } else {
      Drums(p, 0, 0, kit, Repeat(beat, 3) + (i == 2 ? "k.h.s.h.k.s.ssss" : beat));
    }
    Put(p, 2, 0, kBass, bass_line);
    Put(p, 3, 0, kOrgan, chords);
  }
  Put(m.patterns[1], 1, 0, kFlute,
      "A-2 . D-3 . F-3 . . . E-3 . D-3 . C-3 . D-3 . "
      "D-3 . . . . . C-3 . A#2 . C-3 . D-3 . F-3 . "
      "E-3 . . . . . . . G-3 . F-3 . E-3 . C-3 . "
      "C#3 . . . . . . . E-3 . A-2 . C#3 . ~101 ~101");
  Put(m.patterns[2], 1, 0, kFlute,
      "A-3~C30 . . . G-3 . F-3 . E-3 . F-3 . A-3 . . . "
      "A#3 . . . . . A-3 . G-3 . F-3 . D-3 . . . "
      "E-3 . F-3 . G-3 . . . E-3 . . . C-3 . . . "
      "E-3 . . . C#3 . E-3 . A-3 . . . ~202 ~202 ~202 ~202");
  m.order = {0, 1, 2, 1, 2};
  return m;
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
  }
  std::filesystem::rename(temporary, path);
}

}  // namespace
}  // namespace vext

int main(int argc, char** argv) {
  const std::filesystem::path directory = argc > 1 ? argv[1] : "examples";
  try {
    std::filesystem::create_directories(directory);
    const std::pair<const char*, vext::Module> modules[] = {
        {"EXAMPLE1.MOD", vext::ExampleOne()},
        {"EXAMPLE2.MOD", vext::ExampleTwo()},
        {"OLDSKOOL.MOD", vext::OldSkool()},
    };
    for (const auto& [name, module] : modules) {
      const std::vector<uint8_t> bytes = vext::Encode(module);
      vext::WriteFile(directory / name, bytes);
      std::printf("%s: %zu bytes\n", (directory / name).c_str(), bytes.size());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vext_make_examples: %s\n", e.what());
    return 1;
  }
  return 0;
}
