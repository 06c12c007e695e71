#include "audio/player_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/song_in_memory.h"
#include "core/blocks.h"
#include "core/module.h"
#include "support/image_builder.h"
#include "support/test_platform.h"

namespace vext {
namespace {

using test::SongInMemory;

TEST(PlayerImage, LoopFieldsAreMadeToFitTheSample) {
  struct Case {
    uint16_t length, start, loop, wantStart, wantLoop;
  } cases[] = {
      {0, 50, 60, 50, 60},     // no sample: unchanged
      {100, 10, 20, 10, 20},   // fits
      {100, 0, 100, 0, 100},   // the whole sample
      {100, 120, 10, 1, 10},   // start beyond the end: start 1, then it fits
      {100, 90, 20, 1, 19},    // too long, loop not longer than its start: start 1, loop - 1
      {100, 30, 80, 30, 50},   // too long, loop longer than its start: loop - start
      {100, 20, 150, 20, 80},  // loop longer than the sample: length - start
      {100, 150, 150, 1, 99},  // both: start 1, then length - start
  };
  for (const Case& c : cases) {
    uint16_t start = c.start;
    uint16_t loop = c.loop;
    AdjustLoopFields(c.length, start, loop);
    EXPECT_EQ(start, c.wantStart) << c.length << " " << c.start << " " << c.loop;
    EXPECT_EQ(loop, c.wantLoop) << c.length << " " << c.start << " " << c.loop;
  }
}

TEST(PlayerImage, StartTempoComesFromThePositionsBefore) {
  test::ImageBuilder b(3, 4);
  b.Order(0, 0).Order(1, 1).Order(2, 2).Order(3, 0);
  b.Cell(0, 5, 2, 0, 0, 0xF, 0x03);  // speed 3
  b.Cell(0, 6, 0, 0, 0, 0xF, 0x50);  // tempo 80
  b.Cell(1, 0, 1, 0, 0, 0xF, 0x00);  // F00 changes nothing
  b.Cell(1, 2, 3, 0, 0, 0xD, 0x00);  // the walk of pattern 1 ends here...
  b.Cell(1, 3, 0, 0, 0, 0xF, 0x09);  // ...so this is never seen
  b.Cell(2, 0, 3, 0, 0, 0xF, 0x1F);  // speed 31, the largest
  const std::span<const uint8_t> image(b.image);
  EXPECT_EQ(FindStartTempo(image, 0).speed, 6);
  EXPECT_EQ(FindStartTempo(image, 0).tempo, 125);
  EXPECT_EQ(FindStartTempo(image, 1).speed, 3);
  EXPECT_EQ(FindStartTempo(image, 1).tempo, 80);
  EXPECT_EQ(FindStartTempo(image, 2).speed, 3);
  EXPECT_EQ(FindStartTempo(image, 3).speed, 31);
  EXPECT_EQ(FindStartTempo(image, 3).tempo, 80);
}

TEST(PlayerImage, TheSongGoesOnAfterARow) {
  test::ImageBuilder b(2, 3);
  b.Order(0, 0).Order(1, 1).Order(2, 0);
  b.Cell(1, 10, 2, 0, 0, 0xD, 0x16);  // break to row 16 of the next position
  b.Cell(1, 20, 0, 0, 0, 0xB, 0x00);  // jump back to 0
  b.Cell(1, 30, 0, 0, 0, 0xB, 0x07);  // jump beyond the song: its end
  b.Cell(1, 40, 0, 0, 0, 0xB, 0x02);
  b.Cell(1, 40, 1, 0, 0, 0xD, 0x05);  // jump and break together
  const std::span<const uint8_t> image(b.image);
  struct Case {
    int position, row, nextPosition, nextRow;
  } cases[] = {{0, 0, 0, 1},  {0, 63, 1, 0}, {2, 63, 3, 0}, {1, 10, 2, 16},
               {1, 20, 0, 0}, {1, 30, 3, 0}, {1, 40, 2, 5}};
  for (const Case& c : cases) {
    const SongPoint next = NextRow(image, c.position, c.row);
    EXPECT_EQ(next.position, c.nextPosition) << c.position << ":" << c.row;
    EXPECT_EQ(next.row, c.nextRow) << c.position << ":" << c.row;
  }
  EXPECT_TRUE(RowJumpsInsideSong(image, 1, 20));
  EXPECT_FALSE(RowJumpsInsideSong(image, 1, 30));
  EXPECT_FALSE(RowJumpsInsideSong(image, 1, 10));
}

TEST(PlayerImage, TheModuleForLibxmpHoldsTheUsedPatternsAndTheSamples) {
  test::ImageBuilder b(3, 1);
  b.Order(0, 1);
  b.Instrument(1, 4, 80).Instrument(3, 2, 64);
  b.image[ImageInstrumentOffset + 24] = 0x37;  // finetune beyond 15
  const auto module = BuildPlayerModule(b.image, b.table);
  // Patterns 0 and 1 (the order list names pattern 1), 4 + 2 words of samples.
  ASSERT_EQ(module.size(), ImageHeaderBytes + 2 * 1024 + 12);
  EXPECT_EQ(module[ImageRestartOffset], 0x7F);
  EXPECT_EQ(module[ImageInstrumentOffset + 24], 0x07);
  EXPECT_EQ(module[ImageInstrumentOffset + 25], 64);
  EXPECT_EQ(module[ImageInstrumentOffset + 30 + 29], 1);  // empty slot: repeat length 1
  EXPECT_EQ(module[ImageHeaderBytes + 2 * 1024], b.samples[0][0]);
}

TEST(PlayerImage, CellsBecomeLibxmpEvents) {
  const uint8_t c1[4] = {0x11, 0xAC, 0x5A, 0x00};  // period 428, instrument 15h, A00
  const CellEvent e1 = DecodeCellEvent(c1);
  EXPECT_EQ(e1.instrument, 0x15);
  EXPECT_EQ(e1.note, PeriodToNote(0x1AC));
  EXPECT_EQ(e1.effect, 0);  // A00 slides nothing
  const uint8_t c2[4] = {0x00, 0x00, 0x05, 0x00};
  EXPECT_EQ(DecodeCellEvent(c2).effect, 3);  // 500 is a plain tone portamento
  const uint8_t c3[4] = {0x00, 0x00, 0x08, 0x40};
  EXPECT_EQ(DecodeCellEvent(c3).effect, 0);  // 8xx is not played
  EXPECT_EQ(PeriodToNote(856), 49);
  EXPECT_EQ(PeriodToNote(0), 0);
}

TEST(PlayerImage, TheImageHoldsTheModuleWithItsLoopsMadeToFit) {
  test::TestPlatform platform;
  SongInMemory song({1, 0, 1}, 2);
  song.Note(1, 2, 3, test::PeriodC2);
  struct Loop {
    uint16_t length, start, repeat, wantStart, wantRepeat;
  } loops[] = {
      {100, 120, 50, 1, 50}, {100, 60, 60, 1, 59}, {100, 10, 200, 10, 90}, {0, 7, 9, 7, 9}};
  std::vector<std::vector<uint8_t>> samples;
  for (size_t i = 0; i < std::size(loops); ++i) {
    Instrument& instrument = TheModule.instruments[i + 1];
    instrument.length = SwapBytes(loops[i].length);
    instrument.loopStart = SwapBytes(loops[i].start);
    instrument.loopLength = SwapBytes(loops[i].repeat);
    instrument.volume = static_cast<uint8_t>(10 + i);
    if (loops[i].length > 0) AllocBlock(instrument.sampleData, 2u * loops[i].length);
  }
  std::vector<uint8_t> image(ImageHeaderBytes + 2 * ImagePatternBytes, 0xEE);
  SamplePointerTable table{};
  FillModuleImage(image, table);

  for (size_t i = 0; i < std::size(loops); ++i) {
    SCOPED_TRACE(i);
    const uint8_t* h = image.data() + ImageInstrumentOffset + (i + 1) * 30;
    EXPECT_EQ(h[22] << 8 | h[23], loops[i].length);
    EXPECT_EQ(h[25], static_cast<int>(10 + i));
    EXPECT_EQ(h[26] << 8 | h[27], loops[i].wantStart);
    EXPECT_EQ(h[28] << 8 | h[29], loops[i].wantRepeat);
    EXPECT_EQ(table[i + 1],
              loops[i].length > 0 ? TheModule.instruments[i + 1].sampleData.data() : nullptr);
  }
  EXPECT_EQ(table[0], TheModule.instruments[0].sampleData.data());
  EXPECT_EQ(table[30], nullptr);
  EXPECT_EQ(image[ImageSongLengthOffset], 3);
  EXPECT_EQ(image[ImageRestartOffset], 128);  // no restart position
  EXPECT_EQ(
      std::vector<uint8_t>(image.begin() + ImageOrderOffset, image.begin() + ImageOrderOffset + 4),
      (std::vector<uint8_t>{1, 0, 1, 0}));
  EXPECT_EQ(std::string(image.begin() + ImageSignatureOffset, image.begin() + ImageHeaderBytes),
            "M.K.");
  EXPECT_TRUE(std::equal(image.begin() + ImageHeaderBytes + ImagePatternBytes, image.end(),
                         TheModule.patterns[1].data()));
  EXPECT_EQ(std::count(image.begin(), image.begin() + ImageInstrumentOffset, 0xEE), 0);

  TheModule.restartPosition = 2;
  FillModuleImage(image, table);
  EXPECT_EQ(image[ImageRestartOffset], 2);
}

}  // namespace
}  // namespace vext
