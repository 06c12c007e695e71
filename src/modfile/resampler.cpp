/*
 * Resamples mono float frames by a ratio with libsamplerate's fastest sinc converter, giving
 * nullopt for a ratio it refuses or a failed conversion.
 */
#include "modfile/resampler.h"

#include <samplerate.h>

#include <cmath>

namespace vext {

std::optional<std::vector<float>> ResampleFrames(std::span<const float> frames, double ratio) {
  if (src_is_valid_ratio(ratio) == 0) return std::nullopt;
  if (frames.empty()) return std::vector<float>();
  // Rounded-up length plus one spare slot: 100 frames at 0.5 get 51 slots, trimmed later to the
  // count generated.
  std::vector<float> out(
      static_cast<size_t>(std::ceil(static_cast<double>(frames.size()) * ratio)) + 1);
  SRC_DATA data{};
  data.data_in = frames.data();
  data.input_frames = static_cast<long>(frames.size());
  data.data_out = out.data();
  data.output_frames = static_cast<long>(out.size());
  data.src_ratio = ratio;
  if (src_simple(&data, SRC_SINC_FASTEST, 1) != 0) return std::nullopt;
  out.resize(static_cast<size_t>(data.output_frames_gen));
  return out;
}

}  // namespace vext
