// Rendering a module to a WAV file: the module is loaded as the file list
// opens it to be played and played from its first position through the
// player, on a clock that runs as fast as the machine renders, so the sound is
// what playback gives with the same settings.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/player.h"

namespace vext {

// Songs that jump back never end: rendering stops after the song's duration as
// libxmp's scan finds it, and after this many seconds at the latest.
inline constexpr int64_t MaxRenderSeconds = 3600;

// The WAV header in front of the 16-bit stereo samples.
inline constexpr size_t WavHeaderBytes = 44;

// The rate a render is written at unless another is asked for.
inline constexpr uint16_t DefaultRenderRate = 44100;

struct RenderSettings {
  uint16_t mixingRate = DefaultRenderRate;
  bool ptOn = true;
  int separation = DefaultStereoSeparation;  // stereo separation in percent, 0..100
};

struct RenderResult {
  bool ok = false;
  std::string error;                  // why it failed, naming the file
  std::vector<std::string> warnings;  // what loading warned of ("Possibly corrupted file.")
  uint64_t frames = 0;                // stereo frames written
  uint32_t rate = 0;                  // frames per second
  bool songEnded = false;             // false when stopped at the duration: the song starts over
};

// Called now and then while rendering with the audio seconds written so far.
using RenderProgress = std::function<void(double seconds)>;

// The 44-byte header of a 16-bit stereo PCM WAV file of `frames` frames.
std::string WavHeader(uint32_t rate, uint64_t frames);

// Renders `modulePath` to `wavPath` (safely replaced when it exists: the new
// file takes its place only when it is complete; through a symbolic link, the
// target gets it). An output that is no regular file (a device such as
// /dev/null, a FIFO) is written into as RenderModuleTo writes, never replaced.
// A module the editor's reader takes plays as the play screen plays it; any
// other file libxmp reads (other formats and channel counts, modules beyond
// the editor's limits) plays as libxmp plays it, one pass of its song. A file
// that is missing, cannot be read, or is read by neither (with the reader's
// own words) fails with a message and leaves no WAV file behind. What
// the reader warns of while loading (a file that does not end where its
// contents say: "Possibly corrupted file.") comes back in `warnings`.
// Uses the module list, the module in memory, the player and the clock.
RenderResult RenderModule(const std::string& modulePath, const std::string& wavPath,
                          const RenderSettings& settings, const RenderProgress& progress = {});

// The same, the WAV going to the open file descriptor `fd` (standard output),
// which need not be seekable: the WAV is made whole in an unnamed temporary
// file first, so that its header holds the right sizes, and then copied to
// `fd`. Nothing reaches `fd` when the render fails.
RenderResult RenderModuleTo(const std::string& modulePath, int fd, const RenderSettings& settings,
                            const RenderProgress& progress = {});

}  // namespace vext
