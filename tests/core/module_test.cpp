/*
 * Tests the module model: byte swapping for the big-endian words of instrument headers, the period
 * table, and the note and trailer texts. It also covers the 30-byte instrument header codec, the
 * reset and free routines that release sample and pattern blocks, and reading 4-byte pattern cells
 * by row and channel. TheModule and ModuleModified are globals, so the fixture resets the module
 * before and after each test. It also resets memory and blocks, so block counts start fresh in
 * every test.
 */
#include "core/module.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <stdexcept>

#include "core/blocks.h"

namespace vext {
namespace {

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetModule(); }
  void TearDown() override {
    ResetModule();
    ResetMemory();
    ResetBlocks();
  }
};

// An instrument counts as reset when its 22 name bytes are all zero with length 22, every number
// is zero and it holds no sample block.
bool InResetState(const Instrument& instrument) {
  for (uint8_t c : instrument.name.chars) {
    if (c != 0) return false;
  }
  return instrument.name.length == 22 && instrument.length == 0 && instrument.finetune == 0 &&
         instrument.volume == 0 && instrument.loopStart == 0 && instrument.loopLength == 0 &&
         !instrument.sampleData;
}

TEST(SwapBytesTest, ExchangesTheBytes) {
  EXPECT_EQ(SwapBytes(0x0102), 0x0201);
  // Swapping twice gives back the value.
  EXPECT_EQ(SwapBytes(SwapBytes(0xFDE8)), 0xFDE8);
  EXPECT_EQ(SwapBytes(0x00FF), 0xFF00);
}

TEST(PeriodTableTest, FollowsTheFormulaExceptEntry60) {
  for (size_t k = 0; k < PeriodTable.size(); ++k) {
    // Entry 60 would be 1712·2^-5 = 53.5, which lround makes 54; the table holds 53 there.
    if (k == 60) continue;
    EXPECT_EQ(PeriodTable[k], std::lround(1712.0 * std::pow(2.0, -static_cast<double>(k) / 12.0)))
        << "entry " << k;
  }
  EXPECT_EQ(PeriodTable[60], 53);
  EXPECT_EQ(PeriodTable[0], 1712);  // C of octave 0
  EXPECT_EQ(PeriodTable[12], 856);  // C of octave 1
  EXPECT_EQ(PeriodTable[14], 763);  // D of octave 1
  // 1712·2^(-119/12) is about 1.77, which rounds to 2.
  EXPECT_EQ(PeriodTable[119], 2);   // B of octave 9
}

TEST(ModuleTablesTest, TextsAndTrailer) {
  EXPECT_EQ(NoteNames.size(), 24u);
  // Each note takes two characters, so note 10 starts at offset 20.
  EXPECT_EQ(NoteNames.substr(2 * 10, 2), "A#");
  EXPECT_EQ(HexDigits.size(), 18u);
  // TrailerMarker must be a prefix of FileTrailer.
  EXPECT_TRUE(std::equal(TrailerMarker.begin(), TrailerMarker.end(), FileTrailer.begin()));
}

TEST(InstrumentTest, HeaderRoundTripsByteForByte) {
  std::array<uint8_t, 30> header{};
  // Every byte is distinct, so a field read from a wrong offset would show.
  for (size_t i = 0; i < header.size(); ++i) header[i] = static_cast<uint8_t>(0x80 + i);
  header[22] = 0xFD;  // length FDE8h = 65000 words
  header[23] = 0xE8;
  header[26] = 0x01;  // loop start 0102h
  header[27] = 0x02;
  Instrument instrument;
  instrument.name.length = 5;
  DecodeInstrumentHeader(header.data(), instrument);
  EXPECT_EQ(instrument.name.length, 5);  // left for CleanText
  EXPECT_EQ(instrument.name.chars[0], 0x80);
  EXPECT_EQ(instrument.name.chars[21], 0x80 + 21);
  // Words are kept in file (big-endian) order, so SwapBytes gives the value.
  EXPECT_EQ(SwapBytes(instrument.length), 65000);
  EXPECT_EQ(instrument.finetune, 0x80 + 24);
  EXPECT_EQ(instrument.volume, 0x80 + 25);
  EXPECT_EQ(SwapBytes(instrument.loopStart), 0x0102);
  // The loop length comes from bytes 28 and 29, high byte first.
  EXPECT_EQ(SwapBytes(instrument.loopLength), (0x80 + 28) << 8 | (0x80 + 29));
  std::array<uint8_t, 30> back{};
  EncodeInstrumentHeader(instrument, back.data());
  // Encoding writes each field back at its offset, giving the original 30 bytes.
  EXPECT_EQ(back, header);
}

TEST_F(ModuleTest, ResetInstrumentReleasesTheSample) {
  Instrument& instrument = TheModule.instruments[0];
  instrument.name.assign("Bass");
  // Lengths are stored byte-swapped, as in the header.
  instrument.length = SwapBytes(4);
  instrument.volume = 64;
  instrument.loopLength = SwapBytes(1);
  ASSERT_TRUE(AllocBlock(instrument.sampleData, 8));
  const int live = LiveBlockCount();
  ResetInstrument(instrument);
  EXPECT_TRUE(InResetState(instrument));
  // The sample's block is freed, leaving one fewer live block.
  EXPECT_EQ(LiveBlockCount(), live - 1);
  // A default-constructed instrument is already in the reset state.
  EXPECT_TRUE(InResetState(Instrument{}));
}

TEST_F(ModuleTest, ResetModuleReleasesEverything) {
  const int live = LiveBlockCount();
  TheModule.patternCount = 2;
  TheModule.songLength = 3;
  TheModule.orderList[1] = 1;
  TheModule.playOnly = true;
  ASSERT_TRUE(AllocBlock(TheModule.patterns[0], PatternBytes));
  ASSERT_TRUE(AllocBlock(TheModule.patterns[1], PatternBytes));
  TheModule.instruments[30].length = SwapBytes(2);
  ASSERT_TRUE(AllocBlock(TheModule.instruments[30].sampleData, 4));
  ModuleModified = true;
  ResetModule();
  // Both pattern blocks and the sample block are freed.
  EXPECT_EQ(LiveBlockCount(), live);
  EXPECT_EQ(TheModule.patternCount, 0);
  EXPECT_EQ(TheModule.songLength, 0);
  EXPECT_EQ(TheModule.orderList[1], 0);
  EXPECT_FALSE(TheModule.playOnly);
  EXPECT_FALSE(ModuleModified);
  for (const Instrument& instrument : TheModule.instruments) EXPECT_TRUE(InResetState(instrument));
}

TEST_F(ModuleTest, FreePatternsReleasesTheFirstNAndKeepsTheCount) {
  for (int n = 0; n < 3; ++n) ASSERT_TRUE(AllocBlock(TheModule.patterns[n], PatternBytes));
  TheModule.patternCount = 3;
  // Zero frees nothing.
  FreePatterns(0);
  EXPECT_TRUE(TheModule.patterns[0]);
  FreePatterns(2);
  EXPECT_FALSE(TheModule.patterns[0]);
  EXPECT_FALSE(TheModule.patterns[1]);
  EXPECT_TRUE(TheModule.patterns[2]);
  // Freeing patterns does not change the pattern count.
  EXPECT_EQ(TheModule.patternCount, 3);
  FreePatterns(60000);  // bounded to the references
  EXPECT_FALSE(TheModule.patterns[2]);
}

TEST_F(ModuleTest, FreeSamplesReleasesOnlyInstrumentsWithALength) {
  Instrument& first = TheModule.instruments[0];
  first.length = SwapBytes(1);
  ASSERT_TRUE(AllocBlock(first.sampleData, 2));
  // A block without a length is not the module's sample and stays.
  Instrument& second = TheModule.instruments[1];
  ASSERT_TRUE(AllocBlock(second.sampleData, 2));
  Instrument& last = TheModule.instruments[30];
  last.length = SwapBytes(1);
  ASSERT_TRUE(AllocBlock(last.sampleData, 2));
  // 15 covers instruments 0 to 14, so instrument 30 keeps its block.
  FreeSamples(15);
  EXPECT_FALSE(first.sampleData);
  EXPECT_TRUE(second.sampleData);
  EXPECT_TRUE(last.sampleData);
  FreeSamples(1000);  // bounded to the 31 instruments
  EXPECT_FALSE(last.sampleData);
}

TEST_F(ModuleTest, PatternAtSongPositionCountsFromOne) {
  TheModule.orderList[1] = 7;
  TheModule.orderList[2] = 9;
  TheModule.orderList[128] = 5;
  const struct {
    int position;
    uint8_t want;
  } cases[] = {{1, 7}, {2, 9}, {128, 5}, {0, 0}, {-1, 0}, {129, 0}};
  // Position p reads orderList[p]; 0, negative positions and those above 128 give 0.
  for (const auto& c : cases) EXPECT_EQ(PatternAtSongPosition(c.position), c.want) << c.position;
}

TEST_F(ModuleTest, CellsAreReadFromTheirOffsets) {
  Block& pattern = TheModule.patterns[0];
  ASSERT_TRUE(AllocBlock(pattern, PatternBytes));
  EXPECT_EQ(PatternCellOffset(0, 0), 0u);
  // The offset is row·16 + channel·4: row 1, channel 3 is 16+12 = 28, and row 63, channel 3 is
  // 1008+12 = 1020.
  EXPECT_EQ(PatternCellOffset(1, 3), 28u);
  EXPECT_EQ(PatternCellOffset(63, 3), 1020u);
  // Instrument 1Fh, period 358h, effect Ch, argument 40h.
  const std::array<uint8_t, 4> bytes = {0x13, 0x58, 0xFC, 0x40};
  // The non-const overload gives a writable view into the block.
  auto cell = PatternCellAt(pattern, 63, 3);
  std::copy(bytes.begin(), bytes.end(), cell.begin());
  EXPECT_EQ(pattern[1020], 0x13);
  // The const cast selects the read-only overload.
  const auto read = PatternCellAt(static_cast<const Block&>(pattern), 63, 3);
  // The period is the low nibble of byte 0 followed by byte 1: 3 and 58h give 358h.
  EXPECT_EQ(CellPeriod(read), 0x358);
  // The instrument takes byte 0's high nibble as its high part and byte 2's high nibble as its low
  // part: 1 and F give 1Fh.
  EXPECT_EQ(CellInstrument(read), 0x1F);
  EXPECT_EQ(CellEffect(read), 0x0C);
  EXPECT_EQ(CellArgument(read), 0x40);
  // With byte 0 zero, only byte 2's high nibble counts, giving 5.
  EXPECT_EQ(CellInstrument(std::array<uint8_t, 4>{0x00, 0x00, 0x50, 0x00}), 5);
}

TEST_F(ModuleTest, CellsOutsideThePatternAreRefused) {
  // Rows run from 0 to 63 and channels from 0 to 3.
  EXPECT_THROW(PatternCellOffset(64, 0), std::out_of_range);
  EXPECT_THROW(PatternCellOffset(0, 4), std::out_of_range);
  EXPECT_THROW(PatternCellOffset(-1, 0), std::out_of_range);
  Block empty;
  // An unallocated block has no cells, so reading one throws too.
  EXPECT_THROW(PatternCellAt(empty, 0, 0), std::out_of_range);
}

}  // namespace
}  // namespace vext
