// ParseMod on file images held in memory: no file, no list entry, no screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/module.h"
#include "modfile/mod_file_builder.h"
#include "modfile/mod_reader.h"
#include "modfile/mod_writer.h"
#include "platform/memory.h"

namespace vext {
namespace {

using test::ModFile;
using test::PatternByte;
using test::SampleByte;

int BlocksHeld(const Module& m) {
  int held = 0;
  for (const Block& pattern : m.patterns) held += pattern ? 1 : 0;
  for (const Instrument& instrument : m.instruments) held += instrument.sampleData ? 1 : 0;
  return held;
}

ModFile TwoPatternsOneSample(int instruments) {
  ModFile file;
  file.instruments = instruments;
  file.songLength = 2;
  file.orders = {1, 0};
  file.Sample(2, 3);
  return file;
}

// The bytes without their last `drop` (all of them when there are fewer).
std::vector<uint8_t> Cut(const std::vector<uint8_t>& bytes, size_t drop) {
  const size_t keep = bytes.size() > drop ? bytes.size() - drop : 0;
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
}

std::vector<uint8_t> WithTrailer(ModFile file) {
  file.trailer = true;
  return file.Bytes();
}

TEST(ParseMod, ImagesGoodShortAndOdd) {
  ModFile badLength = TwoPatternsOneSample(31);
  badLength.songLength = 200;  // taken as 128; the restart is compared with that
  badLength.restart = 150;
  ModFile noPositions = TwoPatternsOneSample(31);
  noPositions.songLength = 0;
  noPositions.restart = 0;
  std::vector<uint8_t> badTrailer = WithTrailer(TwoPatternsOneSample(31));
  badTrailer[badTrailer.size() - 4] ^= 0xFF;  // a byte of the marker

  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    uint16_t instruments;
    bool corrupted;
    uint16_t songLength, restart;
    size_t sampleBytesRead;  // of the 6 bytes of instrument 2's sample
  } cases[] = {
      {"31 instruments", TwoPatternsOneSample(31).Bytes(), 31, false, 2, 127, 6},
      {"15 instruments", TwoPatternsOneSample(15).Bytes(), 15, false, 2, 127, 6},
      {"with the trailer", WithTrailer(TwoPatternsOneSample(31)), 31, false, 2, 127, 6},
      {"any count but 15 is 31", TwoPatternsOneSample(31).Bytes(), 0, false, 2, 127, 6},
      {"two sample bytes missing", Cut(TwoPatternsOneSample(31).Bytes(), 2), 31, true, 2, 127, 4},
      {"a byte more",
       [] {
         auto b = TwoPatternsOneSample(31).Bytes();
         b.push_back(0);
         return b;
       }(),
       31, true, 2, 127, 6},
      {"a trailer with a wrong marker", badTrailer, 31, true, 2, 127, 6},
      {"song length above 128", badLength.Bytes(), 31, false, 128, NoRestartPosition, 6},
      {"song length 0 is kept", noPositions.Bytes(), 31, false, 0, 0, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int live = LiveBlockCount();
    {
      const ParsedMod parsed = ParseMod(c.bytes, c.instruments);
      const Module& m = parsed.module;
      ASSERT_EQ(parsed.error, ModParseError::None);
      EXPECT_EQ(parsed.corrupted, c.corrupted);
      EXPECT_EQ(parsed.title.str(), "Song");
      EXPECT_EQ(m.songLength, c.songLength);
      EXPECT_EQ(m.restartPosition, c.restart);
      EXPECT_EQ(m.loadedRestart, c.restart);
      EXPECT_EQ(m.patternCount, 2);
      // Positions beyond the song length read as 0.
      EXPECT_EQ(m.orderList[1], c.songLength >= 1 ? 1 : 0);
      EXPECT_EQ(m.entrySlot, 0);
      for (uint16_t n = 0; n < 2; ++n) {
        ASSERT_TRUE(m.patterns[n]);
        EXPECT_EQ(m.patterns[n][1023], PatternByte(n, 1023));
      }
      EXPECT_FALSE(m.patterns[2]);
      EXPECT_EQ(m.instruments[1].name.str(), "Instrument 2");
      EXPECT_EQ(SwapBytes(m.instruments[1].length), 3);
      EXPECT_FALSE(m.instruments[0].sampleData);
      const Block& sample = m.instruments[1].sampleData;
      ASSERT_TRUE(sample);
      for (uint32_t j = 0; j < 6; ++j) {
        EXPECT_EQ(sample[j], j < c.sampleBytesRead ? SampleByte(2, j) : 0) << "byte " << j;
      }
      // Fifteen instruments leave the upper sixteen in the reset state.
      EXPECT_EQ(m.instruments[15].name.chars[0] == 0, c.instruments == 15);
      EXPECT_EQ(BlocksHeld(m), 3);
    }
    EXPECT_EQ(LiveBlockCount(), live);
  }
}

TEST(ParseMod, AnEmptyImageIsACorruptedSongOfOneEmptyPattern) {
  const ParsedMod parsed = ParseMod({}, 31);
  EXPECT_EQ(parsed.error, ModParseError::None);
  EXPECT_TRUE(parsed.corrupted);
  EXPECT_EQ(parsed.title.str(), "");
  EXPECT_EQ(parsed.module.songLength, 0);
  EXPECT_EQ(parsed.module.restartPosition, 0);
  ASSERT_EQ(parsed.module.patternCount, 1);
  EXPECT_EQ(parsed.module.patterns[0][0], 0);
}

TEST(ParseMod, FailuresSayWhyAndHoldNoBlock) {
  ModFile tooBig = TwoPatternsOneSample(31);
  tooBig.Sample(5, MaxSampleLength + 1);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t refusedSize;  // host bytes of the block refused; 0 refuses none
    ModParseError error;
  } cases[] = {
      {"a sample above the longest", tooBig.Bytes(), 0, ModParseError::SampleTooBig},
      {"no memory for a pattern", TwoPatternsOneSample(31).Bytes(), (1024 / 16 + 1) * 16,
       ModParseError::OutOfMemoryPatterns},
      {"no memory for a sample", TwoPatternsOneSample(31).Bytes(), (6 / 16 + 1) * 16,
       ModParseError::OutOfMemorySamples},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int live = LiveBlockCount();
    SetAllocationFaultHook([&](uint32_t bytes) { return bytes == c.refusedSize; });
    const ParsedMod parsed = ParseMod(c.bytes, 31);
    SetAllocationFaultHook(nullptr);
    EXPECT_EQ(parsed.error, c.error);
    EXPECT_EQ(parsed.title.str(), "Song");
    EXPECT_EQ(BlocksHeld(parsed.module), 0);
    EXPECT_EQ(LiveBlockCount(), live);
  }
}

TEST(ParseMod, TheWritersBytesReadBackAsTheSameModule) {
  for (const uint16_t instruments : {uint16_t{15}, uint16_t{31}}) {
    SCOPED_TRACE(instruments);
    const ParsedMod first = ParseMod(TwoPatternsOneSample(instruments).Bytes(), instruments);
    ASSERT_EQ(first.error, ModParseError::None);
    const std::vector<uint8_t> written = ModuleFileBytes(first.module, first.title, instruments);
    const ParsedMod again = ParseMod(written, instruments);
    ASSERT_EQ(again.error, ModParseError::None);
    EXPECT_FALSE(again.corrupted);
    EXPECT_EQ(again.title, first.title);
    EXPECT_EQ(again.module.orderList, first.module.orderList);
    EXPECT_EQ(again.module.patternCount, first.module.patternCount);
    for (uint16_t n = 0; n < first.module.patternCount; ++n) {
      EXPECT_TRUE(std::equal(first.module.patterns[n].data(),
                             first.module.patterns[n].data() + PatternBytes,
                             again.module.patterns[n].data()));
    }
    EXPECT_EQ(again.module.instruments[1].sampleData[5], SampleByte(2, 5));
    // Writing touches nothing: the same module gives the same bytes again.
    EXPECT_EQ(ModuleFileBytes(first.module, first.title, instruments), written);
  }
}

}  // namespace
}  // namespace vext
