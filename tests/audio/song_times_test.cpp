// A song's duration and the times its positions start, from libxmp's scan.
#include "audio/song_times.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/player_image.h"
#include "audio/song_in_memory.h"
#include "support/test_platform.h"

namespace vext {
namespace {

using test::PatternMs;
using test::RowMs;
using test::SongInMemory;

// Builds the image from whatever TheModule holds now, so a SongInMemory must exist first; its size
// is one header plus one block per pattern.
SongTimes Scan() {
  std::vector<uint8_t> image(ImageHeaderBytes + ImagePatternBytes * TheModule.patternCount);
  SamplePointerTable table{};
  FillModuleImage(image, table);
  return ScanSongTimes(image, table);
}

TEST(SongTimes, EachPositionStartsWhereTheOnesBeforeItEnd) {
  test::TestPlatform platform;
  SongInMemory song({0, 1, 1, 2}, 3);
  song.Effect(1, 15, 0, 0xD, 0x00);  // pattern 1 breaks after its row 15
  const SongTimes times = Scan();
  ASSERT_TRUE(times.known);
  // Order {0,1,1,2}: position 1 starts after a full pattern, pattern 1 plays rows 0-15 at
  // positions 1 and 2, so positions 2 and 3 start 16 and 32 rows later.
  EXPECT_EQ(times.startMs,
            (std::vector<int>{0, PatternMs, PatternMs + 16 * RowMs, PatternMs + 32 * RowMs}));
  EXPECT_EQ(times.totalMs, 2 * PatternMs + 32 * RowMs);
  // Start of position 2 plus the 500 ms elapsed inside it.
  EXPECT_EQ(ElapsedMs(times, 2, 500), PatternMs + 16 * RowMs + 500);
  EXPECT_EQ(ElapsedMs(times, 9, 500), 500);  // beyond the song: from 0
}

TEST(SongTimes, ASongThatJumpsBackLastsUntilItStartsOver) {
  test::TestPlatform platform;
  SongInMemory song({0, 1, 2}, 3);
  // Jump to position 1 on pattern 2's last row, so the song plays positions 0-2 once before
  // repeating.
  song.Effect(2, 63, 3, 0xB, 0x01);
  const SongTimes times = Scan();
  ASSERT_TRUE(times.known);
  EXPECT_EQ(times.totalMs, 3 * PatternMs);
}

TEST(SongTimes, AnImageLibxmpRefusesHasNoTimes) {
  test::TestPlatform platform;
  SongInMemory song({0}, 1);
  // One byte short of a header.
  std::vector<uint8_t> image(ImageHeaderBytes - 1);
  SamplePointerTable table{};
  const SongTimes times = ScanSongTimes(image, table);
  EXPECT_FALSE(times.known);
  EXPECT_EQ(ElapsedMs(times, 0, 5000), 0);
}

TEST(SongTimes, TimesAreShownUpToNinetyNineMinutes) {
  EXPECT_EQ(MinutesSeconds(0), "00:00");
  EXPECT_EQ(MinutesSeconds(59'999), "00:59");
  EXPECT_EQ(MinutesSeconds(61'000), "01:01");
  // 100 minutes is shown as 99:59.
  EXPECT_EQ(MinutesSeconds(6'000'000), "99:59");
  EXPECT_EQ(MinutesSeconds(-5), "00:00");
}

}  // namespace
}  // namespace vext
