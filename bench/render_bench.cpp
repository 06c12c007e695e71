// Renders a MOD file through the player's own path (the same as playback, on a
// clock that runs as fast as the machine can render) and reports seconds of
// audio per CPU second.
//
//   vext_render_bench MODULE [RATE]      measure
//   vext_render_bench --demo FILE        write a four-track demo module
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/player.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

using namespace vext;

// Process CPU time in seconds, so that only the difference between two calls matters; time the
// process spends waiting is not counted.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// A MOD file of 31 instruments is an image followed by the samples.
bool SplitModule(const std::vector<uint8_t>& file, std::vector<uint8_t>& image,
                 SamplePointerTable& table) {
  if (file.size() < ImageHeaderBytes) return false;
  int patterns = 0;
  // The pattern count is one more than the highest number in all 128 order slots, not only those
  // within the song length: orders 0, 3, 1 and zeros elsewhere give 4 patterns.
  for (int i = 0; i < 128; ++i) patterns = std::max<int>(patterns, file[ImageOrderOffset + i] + 1);
  const size_t imageBytes = ImageHeaderBytes + static_cast<size_t>(patterns) * ImagePatternBytes;
  if (file.size() < imageBytes) return false;
  // Only the header and the patterns are copied; the samples stay in the file, and the table
  // points into it, so the file must outlive the table.
  image.assign(file.begin(), file.begin() + static_cast<long>(imageBytes));
  image[ImageRestartOffset] = 128;
  size_t offset = imageBytes;
  for (int i = 0; i < ImageInstruments; ++i) {
    uint8_t* h = image.data() + ImageInstrumentOffset + static_cast<size_t>(i) * 30;
    // The length, loop start and loop length are big-endian words at bytes 22, 26 and 28 of each
    // 30-byte header; whatever AdjustLoopFields leaves in start and loop is written back.
    const uint16_t length = static_cast<uint16_t>(h[22] << 8 | h[23]);
    uint16_t start = static_cast<uint16_t>(h[26] << 8 | h[27]);
    uint16_t loop = static_cast<uint16_t>(h[28] << 8 | h[29]);
    AdjustLoopFields(length, start, loop);
    h[26] = static_cast<uint8_t>(start >> 8);
    h[27] = static_cast<uint8_t>(start);
    h[28] = static_cast<uint8_t>(loop >> 8);
    h[29] = static_cast<uint8_t>(loop);
    // A sample of zero length, or one that runs past the end of the file, gets its length cleared
    // and no pointer; the offset does not move, so the next sample is taken from where this one
    // would have begun.
    if (length == 0 || offset + length * 2u > file.size()) {
      h[22] = h[23] = 0;
      table[static_cast<size_t>(i)] = nullptr;
      continue;
    }
    table[static_cast<size_t>(i)] = file.data() + offset;
    offset += length * 2u;
  }
  return true;
}

std::vector<uint8_t> DemoModule() {
  const int patterns = 4;
  // Four patterns, a 16-position song that cycles through them, and four instruments of 4000 words
  // whose loop length is the whole sample.
  std::vector<uint8_t> mod(ImageHeaderBytes + patterns * ImagePatternBytes, 0);
  std::memcpy(mod.data(), "vext demo", 9);
  mod[ImageSongLengthOffset] = 16;
  mod[ImageRestartOffset] = 127;
  for (int p = 0; p < 16; ++p) mod[ImageOrderOffset + p] = static_cast<uint8_t>(p % patterns);
  std::memcpy(mod.data() + ImageSignatureOffset, "M.K.", 4);
  const uint16_t words = 4000;
  for (int i = 0; i < 4; ++i) {
    uint8_t* h = mod.data() + ImageInstrumentOffset + i * 30;
    std::snprintf(reinterpret_cast<char*>(h), 22, "wave %d", i + 1);
    h[22] = words >> 8;
    h[23] = words & 0xFF;
    h[25] = 64;
    h[28] = words >> 8;
    h[29] = words & 0xFF;
  }
  const uint16_t periods[] = {428, 381, 340, 320, 285, 254, 226, 214};
  for (int p = 0; p < patterns; ++p) {
    for (int row = 0; row < 64; ++row) {
      for (int t = 0; t < 4; ++t) {
        // Each pattern is 1024 bytes: 64 rows of 4 tracks of 4 bytes.
        uint8_t* c = mod.data() + ImageHeaderBytes + p * 1024 + row * 16 + t * 4;
        // Each track gets a note every fourth row, shifted by its track number; odd tracks halve
        // the period, and the instrument number t + 1 goes in the high nibble of byte 2.
        if ((row + t) % 4 == 0) {
          const uint16_t period = periods[(row / 4 + t + p) % 8] >> (t % 2);
          c[0] = static_cast<uint8_t>(period >> 8);
          c[1] = static_cast<uint8_t>(period);
          c[2] = static_cast<uint8_t>((t + 1) << 4);
        } else {
          const uint8_t effects[] = {0x4, 0xA, 0x0, 0x1};
          c[2] = effects[(row + p) % 4];
          c[3] = c[2] == 0x0 ? 0x37 : 0x24;
        }
      }
    }
  }
  // Square waves with periods of 8, 16, 32 and 64 bytes, appended in instrument order just as
  // SplitModule walks them.
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < words * 2; ++k) {
      const int period = 8 << i;
      mod.push_back(static_cast<uint8_t>((k % period) < period / 2 ? 0x50 : 0xB0));
    }
  }
  return mod;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--demo") == 0) {
    return ReplaceFile(argv[2], DemoModule()) == 0 ? 0 : 1;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s MODULE [RATE] | --demo FILE\n", argv[0]);
    return 2;
  }
  const auto file = ReadFileBytes(argv[1]);
  std::vector<uint8_t> image;
  SamplePointerTable table{};
  if (!file || !SplitModule(*file, image, table)) {
    std::fprintf(stderr, "%s: not a 31-instrument module\n", argv[1]);
    return 1;
  }
  Micros now = 0;
  // Waiting only moves the clock forward to the deadline, without sleeping, so the player renders
  // as fast as the machine allows.
  SetClock({[&] { return now; }, [&](Micros deadline) { now = std::max(now, deadline); }, [] {}});
  InitPlayer();
  SetAudioOutput(AudioOutput::Clock);
  MixingRate(static_cast<uint16_t>(argc > 2 ? std::atoi(argv[2]) : 44100));
  size_t frames = 0;
  double energy = 0;
  // The samples are interleaved stereo, so each frame is two of them; their squares are summed for
  // the level.
  SetRenderSink([&](std::span<const int16_t> s) {
    frames += s.size() / 2;
    for (int16_t v : s) energy += static_cast<double>(v) * v;
  });
  const double start = CpuSeconds();
  if (!StartPlaying(image, table, 0, 0)) {
    std::fprintf(stderr, "%s: the player cannot take it\n", argv[1]);
    return 1;
  }
  // An hour at most: songs that jump back never end.
  while (!SongEnded() && now < 3600LL * 1'000'000) {
    // Each step moves the clock forward 100 ms before the next row.
    now += 100'000;
    PlayRow();
  }
  StopPlaying();
  const double cpu = CpuSeconds() - start;
  // Frames divided by the rate: 441000 frames at 44100 Hz are 10 s.
  const double audio = static_cast<double>(frames) / CurrentMixingRate();
  // The level is the root mean square over both channels; with no frames it prints 0 rather than
  // dividing by zero.
  std::printf("%s: %.2f s of audio (level %.0f) in %.3f CPU s: %.1f s of audio per CPU second\n",
              argv[1], audio, frames ? std::sqrt(energy / (2.0 * frames)) : 0.0, cpu, audio / cpu);
  return 0;
}
