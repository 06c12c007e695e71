// Times SearchModules on a directory of small module files against a plain loop
// that lists the same directory and reads the same header bytes of every file
// (20 at byte 0, 4 at byte 1080), and reports the ratio (target: within 1.5x).
//
// With --archives: a directory of 18000 small ZIP archives (one module member
// each) and 2000 module files, 20000 files in all, every one listed: timed
// against the plain loop on the same files, and the read calls of both are
// counted.
//
//   vext_search_bench [FILES] [RUNS]     default 2000 files, best of 25 runs
//   vext_search_bench --archives [RUNS]  default best of 10 runs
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
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/file_lists.h"
#include "core/screen_setup.h"
#include "modfile/search.h"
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

// A ZIP archive holding one stored module member of a few bytes: its local
// header, the data, the central directory entry and the end record.
std::vector<uint8_t> SmallZip(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "TUNE%04d.MOD", number % 10000);
  const std::vector<uint8_t> data(64, static_cast<uint8_t>(number));
  const auto word16 = [](std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
  };
  const auto word32 = [&](std::vector<uint8_t>& out, uint32_t value) {
    word16(out, value & 0xFFFF);
    word16(out, value >> 16);
  };
  const uint32_t nameLength = 12;
  const uint32_t size = static_cast<uint32_t>(data.size());
  std::vector<uint8_t> out = {'P', 'K', 3, 4};
  word16(out, 10);  // version needed
  word16(out, 0);   // flags
  word16(out, 0);   // stored
  word32(out, 0);   // time and date
  word32(out, 0);   // CRC (not checked by a directory reader)
  word32(out, size);
  word32(out, size);
  word16(out, nameLength);
  word16(out, 0);
  out.insert(out.end(), name, name + nameLength);
  out.insert(out.end(), data.begin(), data.end());
  const uint32_t central = static_cast<uint32_t>(out.size());
  out.insert(out.end(), {'P', 'K', 1, 2});
  word16(out, 20);
  word16(out, 10);
  word16(out, 0);
  word16(out, 0);
  word32(out, 0);
  word32(out, 0);
  word32(out, size);
  word32(out, size);
  word16(out, nameLength);
  for (int i = 0; i < 4; ++i) word16(out, 0);  // extra, comment, disk, internal attributes
  word32(out, 0);                              // external attributes
  word32(out, 0);                              // local header offset
  out.insert(out.end(), name, name + nameLength);
  const uint32_t centralSize = static_cast<uint32_t>(out.size()) - central;
  out.insert(out.end(), {'P', 'K', 5, 6});
  word16(out, 0);
  word16(out, 0);
  word16(out, 1);
  word16(out, 1);
  word32(out, centralSize);
  word32(out, central);
  word16(out, 0);
  return out;
}

// Read calls made by this process so far (syscr of /proc/self/io; pread counts).
long ReadCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
  return -1;
}

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

}  // namespace

namespace {

// A new empty temporary directory, or an empty path.
fs::path TemporaryDirectory() {
  std::string pattern = (fs::temp_directory_path() / "vext-search-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return {};
  }
  return pattern;
}

bool WriteFiles(const fs::path& directory, const char* format, int count,
                std::vector<uint8_t> (*contents)(int)) {
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, format, i);
    if (ReplaceFile((directory / name).string(), contents(i)) != 0) {
      std::fprintf(stderr, "cannot write %s\n", name);
      return false;
    }
  }
  return true;
}

int RunArchives(int runs) {
  constexpr int Zips = 18000;
  constexpr int Modules = 2000;
  const fs::path mixed = TemporaryDirectory();
  const fs::path plainDirectory = TemporaryDirectory();
  if (mixed.empty() || plainDirectory.empty()) return 1;
  if (!WriteFiles(mixed, "PACK%05d.ZIP", Zips, SmallZip) ||
      !WriteFiles(mixed, "SONG%04d.MOD", Modules, SmallModule) ||
      !WriteFiles(plainDirectory, "SONG%04d.MOD", Modules, SmallModule)) {
    return 1;
  }
  const fs::path before = fs::current_path();
  Config.listArchives = 1;
  Config.sortOrder = 1;

  unsigned sink = 0;
  double plain = 1e9;
  double plainAll = 1e9;
  double search = 1e9;
  long plainReads = 0;
  long plainAllReads = 0;
  long searchReads = 0;
  int listed = 0;
  int zipMembers = 0;
  for (int run = 0; run < runs; ++run) {
    fs::current_path(plainDirectory);
    long start = ReadCalls();
    plain = std::min(plain, Seconds([&] { sink += ReadHeadersPlainly(); }));
    plainReads = ReadCalls() - start;
    fs::current_path(mixed);
    start = ReadCalls();
    plainAll = std::min(plainAll, Seconds([&] { sink += ReadHeadersPlainly(); }));
    plainAllReads = ReadCalls() - start;
    start = ReadCalls();
    search = std::min(search, Seconds([] { SearchModules(); }));
    searchReads = ReadCalls() - start;
  }
  listed = ModuleCount();
  for (int slot = 1; slot <= listed; ++slot) {
    if (ModuleSlot(slot).kind == EntryKind::ZipMember) ++zipMembers;
  }
  FreeModuleList();
  fs::current_path(before);
  fs::remove_all(mixed);
  fs::remove_all(plainDirectory);

  std::printf(
      "%d ZIP archives (one module member each) and %d module files, best of %d runs "
      "(checksum %u)\n",
      Zips, Modules, runs, sink);
  std::printf("entries listed: %d, of them %d ZIP members\n", listed, zipMembers);
  std::printf("plain header reads, 2000 module files:  %8.3f ms  %6ld read calls\n", plain * 1e3,
              plainReads);
  std::printf("plain header reads, all 20000 files:    %8.3f ms  %6ld read calls\n", plainAll * 1e3,
              plainAllReads);
  const double ratio = search / plainAll;
  std::printf(
      "SearchModules, 20000 files:             %8.3f ms  %6ld read calls  ratio to 20000 "
      "headers %.2f\n",
      search * 1e3, searchReads, ratio);
  // Every module file and every ZIP member is listed.
  return zipMembers == Zips && listed >= Zips + Modules ? 0 : 2;
}

int RunModules(int files, int runs) {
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
  std::printf("entries listed: %d, %zu bytes per entry and its name\n", listed,
              sizeof(FileEntry) + sizeof(std::unique_ptr<FileEntry>));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SetClock(HostClock());
  ComputeGeometry(25, true);
  DriveTable = {"/", "~"};
  if (argc > 1 && std::string(argv[1]) == "--archives") {
    return RunArchives(argc > 2 ? std::max(1, std::atoi(argv[2])) : 10);
  }
  const int files = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 25;
  return RunModules(files, runs);
}
