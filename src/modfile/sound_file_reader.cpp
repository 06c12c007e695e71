/*
 * Reads a sound file through libsndfile into one channel. Open fills SF_INFO and gives the error
 * text on failure. ReadSoundFile then checks the channels, rate and length, takes the title and
 * the first usable loop, and reads the frames in chunks, averaging the channels of each frame.
 * SoundFileTitle opens the file the same way but stops after the title. The handle closes on every
 * return.
 */
#include "modfile/sound_file_reader.h"

#include <sndfile.h>

#include <algorithm>
#include <memory>

namespace vext {

namespace {

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// Clears info first, because sf_open in read mode takes any format it holds. With no handle,
// sf_strerror gives the error of the failed open.
SndfileHandle Open(const std::string& path, SF_INFO& info, std::string& cause) {
  info = SF_INFO{};
  SndfileHandle file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) cause = sf_strerror(nullptr);
  return file;
}

std::string Title(SNDFILE* file) {
  const char* title = sf_get_string(file, SF_STR_TITLE);
  return title != nullptr ? std::string(title) : std::string();
}

// Returns the first of at most 16 loops that is not SF_LOOP_NONE and whose end lies after its
// start. For example, the loops {none}, {forward 100..100}, {forward 10..50} give 10..50.
std::optional<SoundLoop> FirstLoop(SNDFILE* file) {
  SF_INSTRUMENT instrument{};
  if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) != SF_TRUE) {
    return std::nullopt;
  }
  for (int i = 0; i < std::min(instrument.loop_count, 16); ++i) {
    const auto& loop = instrument.loops[i];
    if (loop.mode == SF_LOOP_NONE || loop.end <= loop.start) continue;
    return SoundLoop{loop.start, loop.end};
  }
  return std::nullopt;
}

}  // namespace

std::optional<Sound> ReadSoundFile(const std::string& path, std::string& cause, size_t maxFrames) {
  SF_INFO info;
  SndfileHandle file = Open(path, info, cause);
  if (!file) return std::nullopt;
  if (info.channels < 1 || info.samplerate < 1) {
    cause = "no sound in the file";
    return std::nullopt;
  }
  if (info.frames < 0 || static_cast<uint64_t>(info.frames) > maxFrames) {
    cause = "the sound is too long";
    return std::nullopt;
  }
  // Float files as stored, so that values beyond full level stay beyond it
  // and are limited when turned into 8 bits.
  sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_FALSE);
  Sound sound;
  sound.rate = info.samplerate;
  sound.title = Title(file.get());
  sound.loop = FirstLoop(file.get());
  // The header's count may promise more than the file holds: reserved only
  // up to a size any sound of an instrument needs.
  constexpr size_t ReservedFrames = size_t{1} << 24;
  sound.frames.reserve(std::min(static_cast<size_t>(info.frames), ReservedFrames));
  const size_t channels = static_cast<size_t>(info.channels);
  constexpr sf_count_t ChunkFrames = 4096;
  std::vector<float> chunk(static_cast<size_t>(ChunkFrames) * channels);
  while (true) {
    const sf_count_t got = sf_readf_float(file.get(), chunk.data(), ChunkFrames);
    if (got <= 0) break;
    // Sums each frame's channels in double and divides by their count, so a stereo frame of 0.5
    // and -0.25 gives 0.125.
    for (size_t f = 0; f < static_cast<size_t>(got); ++f) {
      double sum = 0;
      for (size_t c = 0; c < channels; ++c) sum += chunk[f * channels + c];
      sound.frames.push_back(static_cast<float>(sum / static_cast<double>(channels)));
    }
    // Checked after every chunk as well, because a file may hold more frames than its header's
    // count allowed past the earlier check.
    if (sound.frames.size() > maxFrames) {
      cause = "the sound is too long";
      return std::nullopt;
    }
  }
  // A read that stopped on an error, not at the end, is refused rather than returned short.
  if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
    cause = sf_strerror(file.get());
    return std::nullopt;
  }
  return sound;
}

std::optional<std::string> SoundFileTitle(const std::string& path) {
  SF_INFO info;
  std::string cause;
  SndfileHandle file = Open(path, info, cause);
  if (!file) return std::nullopt;
  return Title(file.get());
}

}  // namespace vext
