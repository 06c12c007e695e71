/*
 * Writes interleaved float frames to a sound file through libsndfile: the format enum picks the
 * container and sample type, clipping is turned on, and a title and a single forward loop are
 * added when given before the frames are written.
 */
#include "support/sound_writer.h"

#include <sndfile.h>

namespace vext::test {

namespace {

// Returns 0 for a value outside the enum.
int FormatCode(SoundFormat format) {
  switch (format) {
    case SoundFormat::Wav8:
      return SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    case SoundFormat::Wav16:
      return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case SoundFormat::Wav24:
      return SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    case SoundFormat::WavFloat:
      return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    case SoundFormat::Flac16:
      return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case SoundFormat::Ogg:
      return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  }
  return 0;
}

}  // namespace

bool WriteSound(const std::string& path, const SoundContents& contents) {
  SF_INFO info{};
  info.channels = contents.channels;
  info.samplerate = contents.rate;
  info.format = FormatCode(contents.format);
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  // Integer files take the values as they are: full level is the largest
  // number, never clipped below it.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  if (!contents.title.empty()) sf_set_string(file, SF_STR_TITLE, contents.title.c_str());
  // The loop goes into an instrument record with one forward loop; any format that holds no such
  // record simply lacks the loop.
  if (contents.loop) {
    SF_INSTRUMENT instrument{};
    instrument.basenote = 60;
    instrument.velocity_hi = 127;
    instrument.key_hi = 127;
    instrument.loop_count = 1;
    instrument.loops[0].mode = SF_LOOP_FORWARD;
    instrument.loops[0].start = static_cast<unsigned>(contents.loop->first);
    instrument.loops[0].end = static_cast<unsigned>(contents.loop->second);
    sf_command(file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
  }
  // Counts frames from interleaved samples: 10 floats in stereo give 5 frames, and a trailing odd
  // sample is not written.
  const sf_count_t frames = static_cast<sf_count_t>(contents.frames.size()) / contents.channels;
  const bool written = sf_writef_float(file, contents.frames.data(), frames) == frames;
  // The file is closed even when writing fell short; true needs both a full write and a clean
  // close.
  return sf_close(file) == 0 && written;
}

}  // namespace vext::test
