// Times SearchModules on a directory of small module files against a plain loop
// that lists the same directory and reads the same header bytes of every file
// (20 at byte 0, 4 at byte 1080), and reports the ratio (target: within 1.5x).
//
//   vext_search_bench [FILES] [RUNS]     default 2000 files, best of 25 runs
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/file_lists.h"
#include "browser/search.h"
#include "core/config.h"
#include "core/screen_setup.h"
#include "platform/files.h"
#include "platform/host_clock.h"

namespace {

using namespace vext;
namespace fs = std::filesystem;

// A 31-instrument module file of a little more than its header.
std::vector<uint8_t> SmallModule(int number) {
  std::vector<uint8_t> bytes(2108, 0);
  const std::string title = "Song " + std::to_string(number % 997);
  std::copy(title.begin(), title.end(), bytes.begin());
  const std::string mark = "M.K.";
  std::copy(mark.begin(), mark.end(), bytes.begin() + 1080);
  return bytes;
}

// The same listing and reads as the search, nothing else; the header bytes are
// summed so that nothing can be left out.
unsigned ReadHeadersPlainly() {
  unsigned sum = 0;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("."), &::closedir);
  if (!dir) return 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    const int fd = ::open(entry->d_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::array<uint8_t, 24> header{};
    if (::pread(fd, header.data(), 20, 0) == 20 && ::pread(fd, header.data() + 20, 4, 1080) == 4) {
      for (const uint8_t byte : header) sum += byte;
    }
    ::close(fd);
  }
  return sum;
}

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 25;

  SetClock(HostClock());
  ComputeGeometry(25, true);
  DriveTable = {"/", "~"};

  std::string pattern = (fs::temp_directory_path() / "vext-search-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path directory = pattern;
  const fs::path before = fs::current_path();
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "SONG%04d.MOD", i);
    if (ReplaceFile((directory / name).string(), SmallModule(i)) != 0) {
      std::fprintf(stderr, "cannot write %s\n", name);
      return 1;
    }
  }
  fs::current_path(directory);

  // The three measurements take turns, so that a busy moment of the machine
  // does not favour one of them; the best of each counts.
  unsigned sink = 0;
  const uint8_t orders[2] = {1, 2};
  double plain = 1e9;
  double search[2] = {1e9, 1e9};
  for (int run = 0; run < runs; ++run) {
    plain = std::min(plain, Seconds([&] { sink += ReadHeadersPlainly(); }));
    for (int i = 0; i < 2; ++i) {
      Config.sortOrder = orders[i];
      search[i] = std::min(search[i], Seconds([] { SearchModules(); }));
    }
  }
  const int listed = ModuleCount();
  FreeModuleList();

  fs::current_path(before);
  fs::remove_all(directory);

  std::printf("%d module files, best of %d runs (checksum %u)\n", files, runs, sink);
  std::printf("plain header reads:          %8.3f ms\n", plain * 1e3);
  for (int i = 0; i < 2; ++i) {
    const double ratio = search[i] / plain;
    std::printf("SearchModules, sort order %d: %8.3f ms  ratio %.2f (target <= 1.50) %s\n",
                orders[i], search[i] * 1e3, ratio, ratio <= 1.5 ? "ok" : "SLOW");
  }
  std::printf("entries listed: %d\n", listed);
  return 0;
}
