// Measures the pitch of a rendered tone.
#pragma once

#include <cstdint>
#include <span>

namespace vext::test {

// The frequency in Hz of the tone in the left channel of `stereo` (16-bit
// frames at `rate` Hz) from `fromMs` to `toMs`: half the sign changes per
// second between the first and the last. 0 when there are fewer than two.
inline double ToneFrequency(std::span<const int16_t> stereo, int rate, int fromMs, int toMs) {
  const size_t frames = stereo.size() / 2;
  const size_t from = static_cast<size_t>(int64_t{fromMs} * rate / 1000);
  const size_t to = std::min(frames, static_cast<size_t>(int64_t{toMs} * rate / 1000));
  size_t first = 0;
  size_t last = 0;
  int changes = 0;
  bool havePrevious = false;
  bool previous = false;
  for (size_t i = from; i < to; ++i) {
    const int16_t value = stereo[2 * i];
    if (value == 0) continue;
    const bool positive = value > 0;
    if (havePrevious && positive != previous) {
      if (changes == 0) first = i;
      last = i;
      ++changes;
    }
    previous = positive;
    havePrevious = true;
  }
  if (changes < 2) return 0;
  return (changes - 1) / 2.0 * rate / static_cast<double>(last - first);
}

// The pitch a period of the period table is heard at with a sample of 32 bytes
// a cycle: the Amiga's clock over twice the period, over 32.
inline double PeriodPitch(double period) {
  return 7093789.2 / (2 * period) / 32;
}

}  // namespace vext::test
