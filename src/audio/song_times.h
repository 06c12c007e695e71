// Where a song stands in time: its duration and the time each song position
// starts at, as libxmp's scan of the song finds them. The play screen shows
// the elapsed and the total time with them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "audio/player_image.h"

namespace vext {

struct SongTimes {
  bool known = false;        // false: libxmp does not take the module
  int totalMs = 0;           // the song's duration, up to where a song that jumps back starts over
  std::vector<int> startMs;  // per song position (0-based): when it first starts
};

// Scans the song of `image` with its samples in a libxmp context of its own
// (the player's is not touched). Positions the song never reaches start at 0.
SongTimes ScanSongTimes(std::span<const uint8_t> image, const SamplePointerTable& table);

// The time of `position` plus `sinceMs` into it, 0 when the times are unknown.
int ElapsedMs(const SongTimes& times, int position, int64_t sinceMs);

// "mm:ss" of a time in milliseconds, whole seconds cut; 99:59 at most.
std::string MinutesSeconds(int64_t ms);

}  // namespace vext
