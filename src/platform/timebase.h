// Time as the platform counts it: microseconds on one monotonic clock.
#pragma once

#include <cstdint>
#include <limits>

namespace vext {

using Micros = int64_t;
inline constexpr Micros Never = std::numeric_limits<Micros>::max();

// The PC timer ticks 1193182 / 65536 times a second (about 18.2 Hz).
inline constexpr Micros TickTime(int64_t tick) { return tick * 65536 * 1000000 / 1193182; }

}  // namespace vext
