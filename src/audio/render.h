// Rendering a module to a WAV file: the module is loaded as the file list
// opens it to be played and played from its first position through the
// player, on a clock that runs as fast as the machine renders, so the sound is
// what playback gives with the same settings.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vext {

// Songs that jump back never end: rendering stops after the song's duration as
// libxmp's scan finds it, and after this many seconds at the latest.
inline constexpr int64_t MaxRenderSeconds = 3600;

// The WAV header in front of the 16-bit stereo samples.
inline constexpr size_t WavHeaderBytes = 44;

struct RenderSettings {
  uint16_t mixingRate = 15000;
  bool ptOn = true;
};

struct RenderResult {
  bool ok = false;
  std::string error;       // why it failed, naming the file
  uint64_t frames = 0;     // stereo frames written
  uint32_t rate = 0;       // frames per second
  bool songEnded = false;  // false when stopped at the duration: the song starts over
};

// Called now and then while rendering with the audio seconds written so far.
using RenderProgress = std::function<void(double seconds)>;

// The 44-byte header of a 16-bit stereo PCM WAV file of `frames` frames.
std::string WavHeader(uint32_t rate, uint64_t frames);

// Renders `modulePath` to `wavPath` (safely replaced when it exists: the new
// file takes its place only when it is complete). A file that is
// missing, cannot be read, is shorter than a module with one pattern or is
// refused by the player fails with a message and leaves no WAV file behind.
// Uses the module list, the module in memory, the player and the clock.
RenderResult RenderModule(const std::string& modulePath, const std::string& wavPath,
                          const RenderSettings& settings, const RenderProgress& progress = {});

}  // namespace vext
