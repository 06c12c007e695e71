// The module parser on a file image held in memory: the first byte picks 15
// (odd) or 31 (even) instruments, the rest is the image. No file, no work
// directory, no screen: ParseMod touches nothing but the blocks it allocates,
// and every one of them must be released with its result.
#include <cstdlib>
#include <span>

#include "core/module.h"
#include "modfile/mod_reader.h"
#include "platform/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vext;
  if (size == 0) return 0;
  const uint16_t instruments = (data[0] & 1) != 0 ? 15 : 31;
  const int live = LiveBlockCount();
  {
    const ParsedMod parsed = ParseMod(std::span<const uint8_t>(data + 1, size - 1), instruments);
    if (parsed.error != ModParseError::None) {
      for (const Block& pattern : parsed.module.patterns) {
        if (pattern) std::abort();
      }
      for (const Instrument& instrument : parsed.module.instruments) {
        if (instrument.sampleData) std::abort();
      }
    }
    if (parsed.module.patternCount > MaxPatterns || parsed.module.songLength > MaxSongPositions) {
      std::abort();
    }
  }
  if (LiveBlockCount() != live) std::abort();
  return 0;
}
