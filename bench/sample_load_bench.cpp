// Times loading a 10 MB WAV (16-bit stereo, 44100 Hz, about 59 seconds) into
// an instrument: reading it through libsndfile and mixing it down
// (ReadSampleSound), then turning it into 8-bit data (ConvertSound) for each
// choice the load offers: taken as it is or resampled to C-3, and then cut or
// resampled to fit 65000 words. Each choice runs in a child process of its
// own, so that its peak resident size is its own.
//
//   vext_sample_load_bench [RUNS]     default best of 5 runs
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "modfile/sample_import.h"

namespace {

using namespace vext;
namespace fs = std::filesystem;

constexpr uint32_t Rate = 44100;
constexpr uint32_t WavBytes = 10u << 20;

void Le(std::ofstream& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(value >> (8 * i)));
}

void WriteWav(const fs::path& path) {
  const uint32_t frames = WavBytes / 4;
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  Le(out, 36 + frames * 4, 4);
  out.write("WAVEfmt ", 8);
  Le(out, 16, 4);
  Le(out, 1, 2);
  Le(out, 2, 2);
  Le(out, Rate, 4);
  Le(out, Rate * 4, 4);
  Le(out, 4, 2);
  Le(out, 16, 2);
  out.write("data", 4);
  Le(out, frames * 4, 4);
  for (uint32_t i = 0; i < frames; ++i) {
    const auto left = static_cast<int16_t>(20000 * std::sin(i * 0.031));
    const auto right = static_cast<int16_t>(20000 * std::sin(i * 0.017));
    Le(out, static_cast<uint16_t>(left), 2);
    Le(out, static_cast<uint16_t>(right), 2);
  }
}

struct Choice {
  const char* name;
  SampleFit fit;
};

// One load; the milliseconds it took, or -1.
double LoadOnce(const std::string& path, const SampleFit& fit) {
  const auto start = std::chrono::steady_clock::now();
  std::string cause;
  const std::optional<Sound> sound = ReadSampleSound(path, SampleFileKind::Sound, cause);
  if (!sound) {
    std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), cause.c_str());
    return -1;
  }
  const std::optional<ConvertedSample> converted = ConvertSound(*sound, fit);
  if (!converted || converted->data.size() > MaxSampleBytes) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path dir =
      fs::temp_directory_path() / ("vext-sample-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path wav = dir / "long.wav";
  WriteWav(wav);
  std::printf("WAV: %ju bytes, 16-bit stereo, %u Hz\n", static_cast<uintmax_t>(fs::file_size(wav)),
              Rate);
  const Choice choices[] = {
      {"as it is, cut", {.toC3 = false, .resampleToFit = false}},
      {"as it is, resampled to fit", {.toC3 = false, .resampleToFit = true}},
      {"to C-3, cut", {.toC3 = true, .resampleToFit = false}},
      {"to C-3, resampled to fit", {.toC3 = true, .resampleToFit = true}},
  };
  int status = 0;
  for (const Choice& choice : choices) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
      double best = -1;
      for (int r = 0; r < runs; ++r) {
        const double ms = LoadOnce(wav.string(), choice.fit);
        if (ms < 0) _exit(1);
        if (best < 0 || ms < best) best = ms;
      }
      std::printf("%-28s best of %d: %8.1f ms", choice.name, runs, best);
      std::fflush(stdout);
      _exit(0);
    }
    int childStatus = 0;
    rusage usage{};
    wait4(child, &childStatus, 0, &usage);
    if (!WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0) status = 1;
    std::printf("   peak resident %6.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  }
  fs::remove_all(dir);
  return status;
}
