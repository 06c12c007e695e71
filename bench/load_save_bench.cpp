// Times LoadModule and SaveModule on a module of 64 patterns and 31 samples of
// 65000 words (about 4 MB) against copying the same file: with `cp` (a process
// of its own, as a user would), and for the save, whose new file is flushed to
// disk before it replaces the old one, with `cp` followed by `sync` on the copy.
// Target: within 2x of the copy. Reading the whole file within this process
// (no process start) is shown as well.
//
//   vext_load_save_bench [RUNS]     default best of 10 runs
//   vext_load_save_bench --write FILE   only writes the module (for memory.sh)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/file_lists.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "modfile/mod_reader.h"
#include "modfile/mod_writer.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/host_clock.h"

namespace {

using namespace vext;
namespace fs = std::filesystem;

constexpr int Patterns = 64;
constexpr int Instruments = 31;
constexpr uint16_t SampleWords = 65000;

// The whole file: title, 31 instrument headers, song length 64, no restart,
// positions naming patterns 0..63, "M.K.", the patterns, the samples, the trailer.
std::vector<uint8_t> LargeModule() {
  std::vector<uint8_t> bytes(20, 0);
  const std::string title = "Large bench module";
  std::copy(title.begin(), title.end(), bytes.begin());
  for (int i = 0; i < Instruments; ++i) {
    uint8_t header[30] = {};
    std::snprintf(reinterpret_cast<char*>(header), 23, "Instrument %02d", i + 1);
    header[22] = static_cast<uint8_t>(SampleWords >> 8);
    header[23] = static_cast<uint8_t>(SampleWords & 0xFF);
    header[25] = 64;
    header[29] = 1;  // loop length 1: no loop
    bytes.insert(bytes.end(), header, header + 30);
  }
  bytes.push_back(Patterns);
  bytes.push_back(127);
  for (int p = 0; p < 128; ++p) bytes.push_back(static_cast<uint8_t>(p < Patterns ? p : 0));
  for (const char c : std::string("M.K.")) bytes.push_back(static_cast<uint8_t>(c));
  for (int p = 0; p < Patterns; ++p) {
    for (int cell = 0; cell < 256; ++cell) {
      // Instrument 1..31, a period, an arpeggio command with a varying value.
      const int instrument = 1 + (p + cell) % Instruments;
      const int period = 113 + (cell * 7 + p) % 700;
      bytes.push_back(static_cast<uint8_t>((instrument & 0x10) | (period >> 8)));
      bytes.push_back(static_cast<uint8_t>(period & 0xFF));
      bytes.push_back(static_cast<uint8_t>(((instrument & 0x0F) << 4)));
      bytes.push_back(static_cast<uint8_t>(cell));
    }
  }
  for (int i = 0; i < Instruments; ++i) {
    for (int j = 0; j < 2 * SampleWords; ++j)
      bytes.push_back(static_cast<uint8_t>((j * (i + 3)) >> 2));
  }
  bytes.insert(bytes.end(), FileTrailer.begin(), FileTrailer.end());
  return bytes;
}

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

bool Run(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--write") {
    return ReplaceFile(argv[2], LargeModule()) == 0 ? 0 : 1;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

  SetClock(HostClock());
  ComputeGeometry(25, true);
  DriveTable = {"/", "~"};
  Config.makeBackup = 1;

  std::string pattern = (fs::temp_directory_path() / "vext-load-save-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path directory = pattern;
  const fs::path before = fs::current_path();
  const std::vector<uint8_t> image = LargeModule();
  if (ReplaceFile((directory / "LARGE.MOD").string(), image) != 0) {
    std::fprintf(stderr, "cannot write LARGE.MOD\n");
    return 1;
  }
  fs::current_path(directory);

  ModuleList.push_back(NewFileEntry());
  FileEntry& entry = ModuleSlot(1);
  entry.hostName = "LARGE.MOD";
  entry.fileName.assign(ShownFileName(entry.hostName));
  entry.instrumentCount = Instruments;
  entry.kind = EntryKind::Module;

  double load = 1e9, save = 1e9, copy = 1e9, copySync = 1e9, read = 1e9;
  size_t readBytes = 0;
  bool ok = true;
  for (int run = 0; run < runs && ok; ++run) {
    copy = std::min(copy, Seconds([&] { ok = ok && Run("cp LARGE.MOD COPY.MOD"); }));
    copySync = std::min(copySync,
                        Seconds([&] { ok = ok && Run("cp LARGE.MOD COPY.MOD && sync COPY.MOD"); }));
    read = std::min(read, Seconds([&] { readBytes += ReadFileBytes("LARGE.MOD")->size(); }));
    TheModule.entrySlot = 1;
    TheModule.playOnly = true;
    load = std::min(load, Seconds([&] { ok = ok && LoadModule(false); }));
    if (ok && TheModule.patternCount != Patterns) {
      std::fprintf(stderr, "loaded %d patterns, expected %d\n", TheModule.patternCount, Patterns);
      ok = false;
    }
    save = std::min(save, Seconds([&] { ok = ok && SaveModule(false); }));
  }
  const auto saved = ReadFileBytes("LARGE.MOD");
  const bool same = saved && *saved == image;
  FreeModuleList();
  fs::current_path(before);
  fs::remove_all(directory);
  if (!ok) {
    std::fprintf(stderr, "a load, save or copy failed\n");
    return 1;
  }

  std::printf("module of %d patterns, %d samples of %u words: %zu bytes, best of %d runs\n",
              Patterns, Instruments, SampleWords, image.size(), runs);
  std::printf("saved file identical to the original: %s\n", same ? "yes" : "NO");
  std::printf("cp:                 %8.2f ms\n", copy * 1e3);
  std::printf("cp + sync:          %8.2f ms\n", copySync * 1e3);
  std::printf("ReadFileBytes:      %8.2f ms  (the whole file in this process, %zu bytes read)\n",
              read * 1e3, readBytes);
  const double loadRatio = load / copy;
  const double saveRatio = save / copySync;
  std::printf("LoadModule:         %8.2f ms  ratio to cp %.2f (target <= 2.00) %s\n", load * 1e3,
              loadRatio, loadRatio <= 2 ? "ok" : "SLOW");
  std::printf("SaveModule:         %8.2f ms  ratio to cp + sync %.2f (target <= 2.00) %s\n",
              save * 1e3, saveRatio, saveRatio <= 2 ? "ok" : "SLOW");
  std::printf("SaveModule vs cp (no flush): ratio %.2f\n", save / copy);
  std::printf("LoadModule vs ReadFileBytes: ratio %.2f\n", load / read);
  return 0;
}
