#include "audio/song_times.h"

#include <xmp.h>

#include <algorithm>
#include <cstdio>

namespace vext {
namespace {

// The scan plays one frame at each position: the lowest rate, in mono, costs
// the least mixing.
constexpr int ScanRate = 8000;

constexpr int64_t MaxShownSeconds = 99 * 60 + 59;

// A libxmp context freed on every way out.
class ScanContext {
 public:
  ScanContext() : context_(xmp_create_context()) {}
  ~ScanContext() {
    if (context_ == nullptr) return;
    if (loaded_) xmp_release_module(context_);
    xmp_free_context(context_);
  }
  ScanContext(const ScanContext&) = delete;
  ScanContext& operator=(const ScanContext&) = delete;

  bool Load(std::vector<uint8_t>& file) {
    loaded_ =
        context_ != nullptr &&
        xmp_load_module_from_memory(context_, file.data(), static_cast<long>(file.size())) == 0;
    return loaded_;
  }
  xmp_context get() const { return context_; }

 private:
  xmp_context context_;
  bool loaded_ = false;
};

}  // namespace

SongTimes ScanSongTimes(std::span<const uint8_t> image, const SamplePointerTable& table) {
  SongTimes times;
  if (image.size() < ImageHeaderBytes) return times;
  std::vector<uint8_t> file = BuildPlayerModule(image, table);
  ScanContext scan;
  if (!scan.Load(file)) return times;
  xmp_frame_info info{};
  xmp_get_frame_info(scan.get(), &info);
  times.known = true;
  times.totalMs = std::max(info.total_time, 0);
  const int length = image[ImageSongLengthOffset];
  times.startMs.assign(static_cast<size_t>(std::clamp(length, 0, 128)), 0);
  if (xmp_start_player(scan.get(), ScanRate, XMP_FORMAT_MONO) != 0) return times;
  // A position set by hand starts at the time the scan found for it; after
  // one frame the player's clock stands one frame later.
  for (size_t p = 1; p < times.startMs.size(); ++p) {
    if (xmp_set_position(scan.get(), static_cast<int>(p)) < 0) continue;
    if (xmp_play_frame(scan.get()) != 0) continue;
    xmp_get_frame_info(scan.get(), &info);
    if (info.pos == static_cast<int>(p)) {
      times.startMs[p] = std::max(info.time - info.frame_time / 1000, 0);
    }
  }
  xmp_end_player(scan.get());
  return times;
}

int ElapsedMs(const SongTimes& times, int position, int64_t sinceMs) {
  if (!times.known || position < 0) return 0;
  const int start = static_cast<size_t>(position) < times.startMs.size()
                        ? times.startMs[static_cast<size_t>(position)]
                        : 0;
  return static_cast<int>(std::clamp<int64_t>(start + std::max<int64_t>(sinceMs, 0), 0, 1LL << 30));
}

std::string MinutesSeconds(int64_t ms) {
  const int64_t seconds = std::clamp<int64_t>(ms / 1000, 0, MaxShownSeconds);
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(seconds / 60),
                static_cast<int>(seconds % 60));
  return text;
}

}  // namespace vext
