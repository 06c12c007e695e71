// Sound files for the tests, written through libsndfile: the formats a
// musician brings (WAV of several sample types, FLAC, OGG Vorbis), with
// a title and a loop where the format holds them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vext::test {

enum class SoundFormat { Wav8, Wav16, Wav24, WavFloat, Flac16, Ogg };

struct SoundContents {
  SoundFormat format = SoundFormat::Wav16;
  int channels = 1;
  int rate = 8287;
  std::vector<float> frames{};  // interleaved, full level 1.0
  std::string title{};
  std::optional<std::pair<int, int>> loop{};  // frames: start, end (not included)
};

// True when the file was written.
bool WriteSound(const std::string& path, const SoundContents& contents);

}  // namespace vext::test
