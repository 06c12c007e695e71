// Sound files of other programs (WAV, AIFF, FLAC, OGG Vorbis) read through
// libsndfile: the sound mixed down to one channel, its rate, its own name and
// its first loop. The only file that knows libsndfile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vext {

// A loop of a sound in frames: from `start` up to, not including, `end`.
struct SoundLoop {
  uint64_t start = 0;
  uint64_t end = 0;
};

// A sound as read from a file: one value per frame, the channels' mean, in the
// file's scale where 1.0 is full level (a float file may go beyond it).
struct Sound {
  std::vector<float> frames;
  int rate = 0;       // frames per second
  std::string title;  // the file's own name for the sound, empty when none
  std::optional<SoundLoop> loop;
  int volume = 64;  // 0..64
};

// Reads the sound file `path`; nullopt with `cause` set when it cannot be read.
// Files of more than `maxFrames` frames are refused.
std::optional<Sound> ReadSoundFile(const std::string& path, std::string& cause,
                                   size_t maxFrames = size_t{1} << 27);

// The sound's own name (a WAV's INAM, an AIFF's NAME, a FLAC's or OGG's TITLE)
// without reading the sound; empty when it has none. Nullopt when libsndfile
// cannot open the file.
std::optional<std::string> SoundFileTitle(const std::string& path);

}  // namespace vext
