// Small MOD files for the reader and writer tests, byte by byte as the layout
// says, with pattern and sample contents that tell each block apart.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/file_lists.h"
#include "core/module.h"

namespace vext::test {

// The byte j of pattern k and of the sample of instrument i (1..31) in the
// files ModFile builds; never 0, so that a zero shows an unread byte.
inline uint8_t PatternByte(size_t k, size_t j) {
  return static_cast<uint8_t>(1 + (k * 37 + j * 11) % 255);
}
inline uint8_t SampleByte(size_t i, size_t j) {
  return static_cast<uint8_t>(1 + (i * 53 + j * 7) % 255);
}

struct ModFile {
  std::string title = "Song";
  int instruments = 31;
  uint8_t songLength = 1;
  uint8_t restart = 127;
  std::vector<uint8_t> orders = {0};  // positions 1.. (the rest 0)
  std::string signature = "M.K.";
  // Instrument (1..31) and its length in words; the other header fields below.
  std::vector<std::pair<int, uint16_t>> samples;
  int patterns = -1;  // -1: 1 + the highest order entry (low 6 bits) of all 128
  bool trailer = false;

  ModFile& Sample(int instrument, uint16_t words) {
    samples.emplace_back(instrument, words);
    return *this;
  }

  int PatternCount() const {
    if (patterns >= 0) return patterns;
    int highest = 0;
    for (uint8_t o : orders) highest = std::max(highest, o & 0x3F);
    return highest + 1;
  }

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out(20, 0);
    std::copy_n(title.begin(), std::min<size_t>(title.size(), 20), out.begin());
    for (int i = 1; i <= instruments; ++i) {
      std::vector<uint8_t> header(30, 0);
      const std::string name = "Instrument " + std::to_string(i);
      std::copy(name.begin(), name.end(), header.begin());
      uint16_t words = 0;
      for (const auto& [n, w] : samples) {
        if (n == i) words = w;
      }
      header[22] = static_cast<uint8_t>(words >> 8);
      header[23] = static_cast<uint8_t>(words);
      header[24] = static_cast<uint8_t>(i % 16);  // finetune
      header[25] = static_cast<uint8_t>(i * 2);   // volume
      header[26] = 0;
      header[27] = static_cast<uint8_t>(i);  // loop start
      header[28] = 0;
      header[29] = words ? 1 : 0;  // loop length
      out.insert(out.end(), header.begin(), header.end());
    }
    out.push_back(songLength);
    out.push_back(restart);
    std::vector<uint8_t> table(128, 0);
    std::copy_n(orders.begin(), std::min<size_t>(orders.size(), 128), table.begin());
    out.insert(out.end(), table.begin(), table.end());
    if (instruments == 31) out.insert(out.end(), signature.begin(), signature.end());
    for (int k = 0; k < PatternCount(); ++k) {
      for (size_t j = 0; j < 1024; ++j) out.push_back(PatternByte(static_cast<size_t>(k), j));
    }
    for (int i = 1; i <= instruments; ++i) {
      for (const auto& [n, words] : samples) {
        if (n != i) continue;
        for (size_t j = 0; j < 2u * words; ++j)
          out.push_back(SampleByte(static_cast<size_t>(i), j));
      }
    }
    if (trailer) out.insert(out.end(), FileTrailer.begin(), FileTrailer.end());
    return out;
  }
};

// Puts one module entry for `hostName` into the list and makes it the module's.
inline FileEntry& UseEntry(const std::string& hostName, uint16_t instrumentCount, int slot = 1) {
  while (ModuleCount() < slot) ModuleList.push_back(std::make_unique<FileEntry>());
  FileEntry& entry = ModuleSlot(slot);
  entry.hostName = hostName;
  entry.fileName.assign(ShownFileName(hostName));
  entry.instrumentCount = instrumentCount;
  entry.kind = EntryKind::Module;
  TheModule.entrySlot = static_cast<uint16_t>(slot);
  return entry;
}

}  // namespace vext::test
