// Changing a sound's rate through libsamplerate; the only file that knows it.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace vext {

// The frames at `ratio` times their rate (0.5 halves their number); nullopt
// when the ratio is out of libsamplerate's range or it fails.
std::optional<std::vector<float>> ResampleFrames(std::span<const float> frames, double ratio);

}  // namespace vext
