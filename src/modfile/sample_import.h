// Sample files of today beside the program's own ".smp": which files the
// sample-file box lists, their titles, reading them (WAV, AIFF, FLAC, OGG
// through libsndfile; IFF 8SVX and raw signed 8-bit here), turning a sound
// into an instrument's 8-bit signed mono data with its loop, and the WAV file
// a sample is saved as.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/module.h"
#include "modfile/sound_file_reader.h"

namespace vext {

// The rate a sample plays at on C-3, finetune 0.
inline constexpr int C3Rate = 8287;
// The most sample bytes an instrument holds.
inline constexpr size_t MaxSampleBytes = 2 * size_t{MaxSampleLength};

enum class SampleFileKind : uint8_t {
  None,
  Smp,    // the program's own: ".SMP" anywhere in the name
  Sound,  // ".WAV", ".AIFF", ".AIF", ".FLAC", ".OGG": libsndfile
  Svx,    // ".IFF", ".8SVX": IFF 8SVX, uncompressed
  Raw,    // ".RAW": signed 8-bit, no header
};

// The kind of a file by its name, ignoring the case of letters.
SampleFileKind SampleFileKindOf(std::string_view name);

// The name without its last extension.
std::string NameWithoutExtension(std::string_view name);

// The title a file of kind Sound, Svx or Raw is listed with: its own name
// field, else its file name without the extension. Nullopt when the file
// cannot be read as that kind.
std::optional<std::string> SoundTitle(const std::string& path, SampleFileKind kind);

// An IFF 8SVX file: the first octave's data, its rate, NAME, volume, and the
// loop from oneShotHiSamples (the part played once) and repeatHiSamples (the
// part repeated after it). Nullopt with `cause` for anything else.
std::optional<Sound> ParseSvx(std::span<const uint8_t> bytes, std::string& cause);

// The NAME of an 8SVX file's first bytes, empty when there is none.
std::string SvxName(std::span<const uint8_t> bytes);

// Raw signed 8-bit data taken as played at C-3.
Sound RawSound(std::span<const uint8_t> bytes);

// Reads a file of kind Sound, Svx or Raw.
std::optional<Sound> ReadSampleSound(const std::string& path, SampleFileKind kind,
                                     std::string& cause);

// A value of a sound (1.0 full level) as an 8-bit signed value: rounded,
// limited to -128..127, never wrapped around.
int8_t ToSigned8(float value);

// How a sound is fitted into an instrument.
struct SampleFit {
  bool toC3 = false;           // resampled so that C-3 plays it at its recorded pitch
  bool resampleToFit = false;  // too long: resampled to fit, else cut
};

// A sound as instrument data.
struct ConvertedSample {
  std::vector<uint8_t> data;  // even length, at most MaxSampleBytes; 8-bit signed
  uint16_t loopStart = 0;     // words, host order
  uint16_t loopLength = 1;    // words; 1 is no loop
  bool cut = false;           // the end was cut off to fit
  bool resampledToFit = false;
};

// The frames a sound has after the C-3 resampling asked for.
size_t FramesAt(const Sound& sound, bool toC3);

// True when a sound of this many frames needs cutting or resampling.
inline bool TooLongForSample(size_t frames) {
  return frames > MaxSampleBytes;
}

// The sound as 8-bit data: resampled to C-3 when asked, cut or resampled to
// fit, rounded, made an even length; its loop in words, kept inside the data
// (a loop shorter than two words is no loop). Nullopt when resampling fails.
std::optional<ConvertedSample> ConvertSound(const Sound& sound, const SampleFit& fit);

// A loop of `loop` frames over `bytes` bytes of data as words: start and
// length, {0, 1} for none.
std::pair<uint16_t, uint16_t> LoopWords(std::optional<SoundLoop> loop, size_t bytes);

// A WAV file of an instrument: 8-bit mono at C3Rate, its name in a LIST INFO
// INAM chunk, its loop (when it has one) in a smpl chunk.
std::vector<uint8_t> WavSampleBytes(const Instrument& instrument);

// True when a file name asks for a WAV file (ends in ".WAV", any case).
bool IsWavName(std::string_view name);

}  // namespace vext
