/*
 * Reads the monotonic clock in microseconds and builds a terminal-free Clock whose wait sleeps
 * toward the deadline, at most one second when the deadline is Never, and whose present does
 * nothing.
 */
#include "platform/host_clock.h"

#include <time.h>

namespace vext {

Micros MonotonicNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 2 s and 1,500,000 ns give 2,001,500 µs.
  return static_cast<Micros>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

Clock HostClock() {
  Clock clock;
  clock.now = MonotonicNow;
  clock.wait = [](Micros deadline) {
    const Micros now = MonotonicNow();
    if (deadline <= now) return;
    // Never sleep for ever: nothing would wake the program.
    const Micros span = deadline == Never ? 1'000'000 : deadline - now;
    timespec ts{static_cast<time_t>(span / 1'000'000), static_cast<long>(span % 1'000'000) * 1000};
    nanosleep(&ts, nullptr);
  };
  clock.present = [] {};
  return clock;
}

}  // namespace vext
