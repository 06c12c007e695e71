#include "audio/player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/module.h"
#include "platform/console.h"
#include "support/image_builder.h"
#include "support/song_files.h"
#include "support/test_platform.h"
#include "support/tone.h"

namespace vext {
namespace {

constexpr uint16_t C2 = 428;  // C of octave 2
constexpr int TickMs = 20;    // tempo 125
constexpr int RowMs = 6 * TickMs;

// Sleeps until `ms` milliseconds after the start (the clock started at 0) and
// looks at the player, as a play loop would; on the clock the player renders
// what has been heard when it is looked at.
void At(int64_t ms) {
  WaitUntil(ms * 1000);
  PlayRow();
}

// Collects what the player renders and measures it.
struct Recorder {
  std::vector<int16_t> samples;
  Recorder() {
    SetRenderSink(
        [this](std::span<const int16_t> s) { samples.insert(samples.end(), s.begin(), s.end()); });
  }
  // Root mean square of the frames from `fromMs` to `toMs` of the song.
  double Level(int fromMs, int toMs) const {
    const size_t from = static_cast<size_t>(fromMs) * 15 * 2;
    const size_t to = std::min(samples.size(), static_cast<size_t>(toMs) * 15 * 2);
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
  }
};

class Player : public ::testing::Test {
 protected:
  test::TestPlatform platform;
};

TEST_F(Player, RowsAndPositionsAdvanceAtSpeedTimesTempo) {
  test::ImageBuilder b(1, 2);
  ASSERT_TRUE(StartPlaying(b.image, b.table, 0, 0));
  EXPECT_EQ(PlayPosition(), 0);
  EXPECT_EQ(PlayRow(), 1);  // row 0 sounds, row 1 starts next
  At(RowMs - 1);
  EXPECT_EQ(PlayRow(), 1);
  At(RowMs);
  EXPECT_EQ(PlayRow(), 2);
  At(63 * RowMs);  // row 63 sounds: the next position is next
  EXPECT_EQ(PlayPosition(), 1);
  EXPECT_EQ(PlayRow(), 0);
  At(64 * RowMs + 5 * RowMs);
  EXPECT_EQ(PlayPosition(), 1);
  EXPECT_EQ(PlayRow(), 6);
  EXPECT_FALSE(SongEnded());
}

TEST_F(Player, AStartLaterInTheSongTakesItsSpeedAndTempo) {
  test::ImageBuilder b(2, 2);
  b.Order(1, 1);
  b.Cell(0, 5, 2, 0, 0, 0xF, 0x03);
  b.Cell(0, 6, 0, 0, 0, 0xF, 0x50);  // tempo 80: a tick lasts 31.25 ms
  ASSERT_TRUE(StartPlaying(b.image, b.table, 1, 0));
  EXPECT_EQ(PlayPosition(), 1);
  WaitUntil(3 * 31250 - 500);
  EXPECT_EQ(PlayRow(), 1);
  WaitUntil(3 * 31250 + 500);
  EXPECT_EQ(PlayRow(), 2);
}

TEST_F(Player, ANonZeroSpeedIsTicksPerRowFromTheFirstRow) {
  test::ImageBuilder b(1, 1);
  ASSERT_TRUE(StartPlaying(b.image, b.table, 0, 1));
  At(TickMs * 10);
  EXPECT_EQ(PlayRow(), 11);
}

TEST_F(Player, TheSongEndsAfterItsLastPositionAndNoRowStartsThen) {
  test::ImageBuilder b(1, 2);
  ASSERT_TRUE(StartPlaying(b.image, b.table, 0, 0));
  At(128 * RowMs - 1);
  EXPECT_FALSE(SongEnded());
  EXPECT_EQ(PlayPosition(), 2);  // the last row sounds
  At(128 * RowMs);
  EXPECT_TRUE(SongEnded());
  At(200 * RowMs);
  EXPECT_TRUE(SongEnded());
  EXPECT_EQ(PlayPosition(), 2);
  EXPECT_EQ(PlayRow(), 0);
}

TEST_F(Player, ASongThatJumpsBackNeverEnds) {
  test::ImageBuilder b(2, 3);
  b.Order(1, 1).Order(2, 0);
  b.Cell(1, 63, 3, 0, 0, 0xB, 0x00);
  ASSERT_TRUE(StartPlaying(b.image, b.table, 0, 0));
  for (int i = 1; i <= 10; ++i) {
    At(i * 64 * RowMs + RowMs / 2);
    ASSERT_FALSE(SongEnded()) << "round " << i;
    EXPECT_EQ(PlayPosition(), i % 2);
  }
}

TEST_F(Player, AJumpStartsRowZeroAtTheNextTick) {
  test::ImageBuilder b(2, 3);
  b.Order(1, 1);
  ASSERT_TRUE(StartPlaying(b.image, b.table, 0, 0));
  At(10 * RowMs + 2 * TickMs);
  EXPECT_EQ(PlayRow(), 11);
  JumpToPosition(2);
  EXPECT_EQ(PlayPosition(), 2);
  EXPECT_EQ(PlayRow(), 0);
  At(10 * RowMs + 3 * TickMs);  // the next tick: row 0 of position 2 sounds
  EXPECT_EQ(PlayPosition(), 2);
  EXPECT_EQ(PlayRow(), 1);
  At(10 * RowMs + 3 * TickMs + RowMs);
  EXPECT_EQ(PlayRow(), 2);

  // The position already playing starts its row 0 again.
  At(15 * RowMs + 3 * TickMs);
  EXPECT_EQ(PlayRow(), 6);
  JumpToPosition(2);
  At(15 * RowMs + 4 * TickMs);
  EXPECT_EQ(PlayPosition(), 2);
  EXPECT_EQ(PlayRow(), 1);
  // The song goes on from there.
  At(15 * RowMs + 4 * TickMs + 63 * RowMs);
  EXPECT_EQ(PlayPosition(), 3);
}

TEST_F(Player, ASecondJumpDuringTheFirstJumpsRowZeroWins) {
  test::ImageBuilder b(3, 4);
  b.Order(1, 1).Order(2, 2).Order(3, 0);
  ASSERT_TRUE(StartPlaying(b.image, b.table, 0, 0));
  At(5 * RowMs);
  JumpToPosition(3);  // End
  At(5 * RowMs + TickMs);
  EXPECT_EQ(PlayPosition(), 3);
  JumpToPosition(0);  // Home, while row 0 of position 3 still sounds
  At(5 * RowMs + 2 * TickMs);
  EXPECT_EQ(PlayPosition(), 0);
  EXPECT_EQ(PlayRow(), 1);
  At(5 * RowMs + 2 * TickMs + 3 * RowMs);
  EXPECT_EQ(PlayPosition(), 0);
  EXPECT_EQ(PlayRow(), 4);
  JumpToPosition(2);
  At(5 * RowMs + 3 * TickMs + 3 * RowMs);
  JumpToPosition(1);
  At(5 * RowMs + 4 * TickMs + 3 * RowMs + 2 * RowMs);
  EXPECT_EQ(PlayPosition(), 1);
  EXPECT_EQ(PlayRow(), 3);
}

TEST_F(Player, ChannelVolumeZeroSilencesItsChannel) {
  test::ImageBuilder b(1, 1);
  b.Instrument(1, 2000, 64, 0, 2000);
  b.Cell(0, 0, 0, C2, 1);
  Recorder r;
  ASSERT_TRUE(StartPlaying(b.image, b.table, 0, 0));
  At(1000);
  SetChannelVolumes({0, 255, 255, 255});
  At(2000);
  SetChannelVolumes({255, 255, 255, 255});
  At(3000);
  EXPECT_GT(r.Level(100, 1000), 1000);
  EXPECT_LT(r.Level(1100, 2000), 1);
  EXPECT_GT(r.Level(2100, 3000), 1000);
}

TEST_F(Player, WithThePTSettingOffTheVolumeSlideADoesNothing) {
  auto measure = [](uint8_t effect, bool ptOn) {
    test::TestPlatform freshPlatform;  // a fresh player for each measure
    if (!ptOn) TogglePT();
    test::ImageBuilder b(1, 1);
    b.Instrument(1, 2000, 64, 0, 2000);
    b.Cell(0, 0, 0, C2, 1);
    for (int row = 1; row < 10; ++row) b.Cell(0, row, 0, 0, 0, effect, 0x0F);
    Recorder r;
    EXPECT_TRUE(StartPlaying(b.image, b.table, 0, 0));
    At(10 * RowMs);
    return r.Level(7 * RowMs, 10 * RowMs);
  };
  EXPECT_LT(measure(0xA, true), 1);
  EXPECT_GT(measure(0xA, false), 1000);
  EXPECT_LT(measure(0x5, false), 1);
  EXPECT_LT(measure(0x6, false), 1);
}

TEST_F(Player, ThePTSettingActsWhilePlaying) {
  test::ImageBuilder b(1, 1);
  b.Instrument(1, 2000, 64, 0, 2000);
  b.Cell(0, 0, 0, C2, 1);
  for (int row = 20; row < 64; ++row) b.Cell(0, row, 0, 0, 0, 0xA, 0x0F);
  Recorder r;
  ASSERT_TRUE(StartPlaying(b.image, b.table, 0, 0));
  At(10 * RowMs);
  TogglePT();
  At(40 * RowMs);
  EXPECT_GT(r.Level(35 * RowMs, 40 * RowMs), 1000);
}

TEST_F(Player, ChannelLevelFollowsTheNoteVolumeAndFallsWithTheTicks) {
  test::ImageBuilder b(1, 1);
  b.Instrument(1, 30000, 48);
  b.Cell(0, 0, 1, C2, 1);
  ASSERT_TRUE(StartPlaying(b.image, b.table, 0, 0));
  EXPECT_EQ(ChannelLevel(1), 48);  // a fresh note: its volume
  EXPECT_EQ(ChannelLevel(0), 0);
  At(5 * TickMs);
  EXPECT_EQ(ChannelLevel(1), (48 * 3 - 4 * 5) / 3);
  At(5 * TickMs + 100 * TickMs);  // the level cannot fall below what is left
  EXPECT_EQ(ChannelLevel(1), (48 * 3 - 4 * 5) / 3);
}

TEST_F(Player, AOneShotSampleStopsSoundingAndALoopedOneGoesOn) {
  for (const bool looped : {false, true}) {
    test::TestPlatform freshPlatform;  // a fresh player for each kind
    test::ImageBuilder b(1, 1);
    b.Instrument(1, 500, 64, 0, looped ? 500 : 0);
    b.Cell(0, 0, 2, C2, 1);
    ASSERT_TRUE(StartPlaying(b.image, b.table, 0, 0));
    EXPECT_TRUE(AnyChannelSounding());
    At(2000);  // 1000 bytes last about 120 ms
    EXPECT_EQ(AnyChannelSounding(), looped);
  }
}

TEST_F(Player, APreviewNoteOnTrack2LeavesTrack1Sounding) {
  test::ImageBuilder b(2, 2);
  b.Order(0, 0).Order(1, 1);
  b.Instrument(1, 2000, 64, 0, 2000);
  for (int t = 0; t < 4; ++t) b.Cell(0, 0, t, t == 0 ? C2 : 0, 1);
  b.Cell(1, 63, 3, 0, 0, 0xB, 0x01);
  ASSERT_TRUE(StartPlaying(b.image, b.table, 0, 1));
  At(3000);  // long after row 0: the preview loops on the silent position 1
  ASSERT_TRUE(AnyChannelSounding());
  // Row 0 again, the new note on track 2.
  for (int t = 0; t < 4; ++t) b.Cell(0, 0, t, t == 1 ? 254 : 0, 1);
  JumpToPosition(0);
  At(3000 + TickMs);               // the next tick: row 0 again
  EXPECT_EQ(ChannelLevel(1), 63);  // the new note has just started
  // Track 1 alone: its note still sounds.
  SetChannelVolumes({255, 0, 0, 0});
  Recorder r;
  At(3000 + 3 * TickMs);
  EXPECT_TRUE(AnyChannelSounding());
  EXPECT_GT(r.Level(0, 2 * TickMs), 1000);
  At(10000);
  EXPECT_FALSE(SongEnded());
  EXPECT_TRUE(AnyChannelSounding());
}

TEST_F(Player, StopPlayingSilencesAndEndsTheSong) {
  test::ImageBuilder b(1, 1);
  b.Instrument(1, 2000, 64, 0, 2000);
  b.Cell(0, 0, 0, C2, 1);
  ASSERT_TRUE(StartPlaying(b.image, b.table, 0, 0));
  At(100);
  StopPlaying();
  EXPECT_TRUE(SongEnded());
  EXPECT_FALSE(AnyChannelSounding());
}

// A looped square wave of 32 bytes a cycle, one note of the octave's C: the
// tone's frequency, from the zero crossings of what is rendered, is the pitch
// of the period, 7093789.2 / (2 x period) / 32 Hz. The engine plays the
// tempered note nearest to the period (the table's periods are that note's
// period rounded), so that is met within 1% (the mixer loses an output frame
// at each pass of the loop, 0.5% at octave 8) and the period's own pitch
// within the table's rounding too (0.9% at octave 5: C is 53 for 53.5).
TEST_F(Player, EveryOctaveOfThePeriodTableSoundsAtItsOwnPitch) {
  constexpr int Rate = 44100;
  for (const int octave : {0, 2, 4, 5, 8}) {
    test::TestPlatform run;  // the clock from 0 again
    MixingRate(Rate);
    const uint16_t period = PeriodTable[static_cast<size_t>(12 * octave)];
    test::ImageBuilder b(1, 1);
    b.Instrument(1, 2048, 64, 0, 2048).Cell(0, 0, 0, period, 1);
    Recorder recorder;
    ASSERT_TRUE(StartPlaying(b.image, b.table, 0, 0));
    At(500);
    StopPlaying();
    const double heard = test::ToneFrequency(recorder.samples, Rate, 50, 450);
    const double tempered = 13696.0 / std::pow(2.0, (PeriodToNote(period) - 1) / 12.0);
    EXPECT_NEAR(heard, test::PeriodPitch(tempered), test::PeriodPitch(tempered) * 0.01)
        << "octave " << octave << " period " << period;
    EXPECT_NEAR(heard, test::PeriodPitch(period), test::PeriodPitch(period) * 0.03)
        << "octave " << octave << " period " << period;
  }
}

// The form that gives the whole period range keeps the ProTracker rules: a
// song within ProTracker's octaves, full of effects whose handling differs
// between trackers, renders sample for sample as in the ProTracker mode.
TEST_F(Player, TheWholePeriodRangeKeepsTheProTrackerEffects) {
  std::vector<int16_t> sound[2];
  for (const bool whole : {false, true}) {
    test::TestPlatform run;
    test::ImageBuilder b(1, 1);
    b.Instrument(1, 2048, 48, 0, 2048).Instrument(2, 1000, 64);
    const struct {
      int row;
      int track;
      uint16_t period;
      int instrument;
      uint8_t effect;
      uint8_t argument;
    } cells[] = {
        {0, 0, 428, 1, 0x0, 0x37},  {2, 0, 0, 0, 0x1, 0x08},    {4, 0, 0, 0, 0x2, 0x10},
        {6, 0, 339, 0, 0x3, 0x04},  {8, 0, 0, 2, 0x5, 0x02},    {10, 0, 0, 0, 0x4, 0x48},
        {12, 0, 254, 0, 0x6, 0x01}, {14, 0, 0, 0, 0xA, 0x04},   {16, 0, 320, 2, 0x9, 0x04},
        {18, 0, 0, 0, 0xE, 0x93},   {20, 0, 214, 1, 0xE, 0x52}, {22, 0, 0, 0, 0xE, 0xC2},
        {24, 0, 190, 0, 0x7, 0x44}, {0, 1, 856, 2, 0xC, 0x20},  {8, 1, 0, 1, 0x0, 0x00},
        {12, 1, 214, 0, 0x1, 0x02}, {20, 1, 428, 0, 0x2, 0x03}, {28, 1, 0, 0, 0xD, 0x00},
    };
    for (const auto& c : cells) {
      b.Cell(0, c.row, c.track, c.period, c.instrument, c.effect, c.argument);
    }
    SetRenderSink([&, whole](std::span<const int16_t> s) {
      sound[whole].insert(sound[whole].end(), s.begin(), s.end());
    });
    ASSERT_TRUE(StartPlaying(b.image, b.table, 0, 0, whole));
    At(64 * RowMs);
    StopPlaying();
  }
  ASSERT_GT(sound[0].size(), 1000u);
  ASSERT_EQ(sound[0].size(), sound[1].size());
  const auto differ = std::mismatch(sound[0].begin(), sound[0].end(), sound[1].begin());
  EXPECT_EQ(differ.first, sound[0].end())
      << "from frame " << (differ.first - sound[0].begin()) / 2 << " of " << sound[0].size() / 2;
}

// A module file as libxmp plays it: the song ends where it has come round as
// often as asked, every channel has its level, a pause holds the song and its
// time, and the volume acts from the next tick.
TEST_F(Player, AModuleFileEndsWhereItComesRoundPausesAndTakesTheVolume) {
  const std::vector<uint8_t> xm = test::JumpBackXm(64);
  ASSERT_TRUE(StartPlayingFileBytes(xm, 2));
  EXPECT_EQ(PlayingModule().channels, 64);
  EXPECT_EQ(PlayingModule().totalMs, test::JumpBackXmMs);
  At(500);
  EXPECT_GT(ChannelLevel(63), 0);
  EXPECT_EQ(ChannelLevel(64), 0);
  const HeardPoint before = HeardSongPoint();
  EXPECT_EQ(before.rows, 16);
  EXPECT_EQ(before.loops, 0);
  PausePlaying(true);
  At(10'000);
  EXPECT_TRUE(PlayingPaused());
  EXPECT_EQ(HeardSongPoint().timeMs, before.timeMs);
  EXPECT_EQ(HeardSongPoint().row, before.row);
  EXPECT_EQ(NextTickHeardAt(), Never);
  PausePlaying(false);
  // The first pass ends 1.42 s after the pause: the song comes round.
  At(9'500 + test::JumpBackXmMs + 100);
  EXPECT_EQ(HeardSongPoint().loops, 1);
  EXPECT_FALSE(SongEnded());
  At(9'500 + 2 * test::JumpBackXmMs + 100);
  EXPECT_TRUE(SongEnded());
  StopPlaying();

  Recorder recorder;
  ASSERT_TRUE(StartPlayingFileBytes(test::JumpBackMod(6), 0));
  const int64_t start = platform.Now() / 1000;
  At(start + 1000);
  PlayerVolume(0);
  At(start + 2000);
  EXPECT_GT(recorder.Level(500, 900), 1000.0);
  EXPECT_EQ(recorder.Level(1100, 1900), 0.0);
  StopPlaying();
  // What libxmp does not read is refused.
  EXPECT_FALSE(StartPlayingFileBytes(std::vector<uint8_t>(4000, 'x'), 1));
}

// A module whose 31 instruments all have sounds and are all named in the song
// still plays every octave at its own pitch, the instrument whose sample
// carries the form too.
TEST_F(Player, EveryOctaveSoundsAtItsPitchInAModuleUsingAll31Instruments) {
  constexpr int Rate = 44100;
  for (const int octave : {0, 3, 4, 5, 8}) {
    test::TestPlatform run;
    MixingRate(Rate);
    const uint16_t period = PeriodTable[static_cast<size_t>(12 * octave)];
    test::ImageBuilder b(1, 1);
    for (int i = 1; i <= 31; ++i) {
      b.Instrument(i, 2048, i == 1 ? 64 : 0, 0, 2048);
      if (i > 1) b.Cell(0, i, 1, 0, i);
    }
    b.Cell(0, 0, 0, period, 1);
    Recorder recorder;
    ASSERT_TRUE(StartPlaying(b.image, b.table, 0, 0));
    At(500);
    StopPlaying();
    const double heard = test::ToneFrequency(recorder.samples, Rate, 50, 450);
    const double tempered = 13696.0 / std::pow(2.0, (PeriodToNote(period) - 1) / 12.0);
    EXPECT_NEAR(heard, test::PeriodPitch(tempered), test::PeriodPitch(tempered) * 0.01)
        << "octave " << octave << " period " << period;
  }
}

// The sounds of a module that uses every slot are the same in that form: a
// song within ProTracker's octaves renders sample for sample as in the
// ProTracker mode, the longest sample (which carries the form) played to its
// end without a loop.
TEST_F(Player, AFullModuleSoundsTheSameInTheFormWithTheWholeRange) {
  std::vector<int16_t> sound[2];
  for (const bool whole : {false, true}) {
    test::TestPlatform run;
    test::ImageBuilder b(1, 1);
    for (int i = 1; i <= 31; ++i) b.Instrument(i, i == 7 ? 3001 : 600 + i, 64);
    for (int i = 1; i <= 31; ++i) {
      b.Cell(0, 2 * i, i % 4, static_cast<uint16_t>(PeriodTable[static_cast<size_t>(12 + i)]), i);
    }
    b.Cell(0, 1, 3, 856, 7).Cell(0, 40, 2, 113, 7, 0x9, 0x08);
    SetRenderSink([&, whole](std::span<const int16_t> s) {
      sound[whole].insert(sound[whole].end(), s.begin(), s.end());
    });
    ASSERT_TRUE(StartPlaying(b.image, b.table, 0, 0, whole));
    At(64 * RowMs);
    StopPlaying();
  }
  ASSERT_GT(sound[0].size(), 1000u);
  ASSERT_EQ(sound[0].size(), sound[1].size());
  const auto differ = std::mismatch(sound[0].begin(), sound[0].end(), sound[1].begin());
  EXPECT_EQ(differ.first, sound[0].end())
      << "from frame " << (differ.first - sound[0].begin()) / 2 << " of " << sound[0].size() / 2;
}

// A note outside ProTracker's octaves in a pattern the song never plays leaves
// the song as the ProTracker mode plays it: slides stop at B-3 and C-1.
TEST_F(Player, APatternTheSongDoesNotPlayKeepsTheSlideLimits) {
  std::vector<int16_t> sound[2];
  for (const bool stray : {false, true}) {
    test::TestPlatform run;
    test::ImageBuilder b(2, 1);
    b.Order(1, 1).Instrument(1, 2048, 64, 0, 2048);
    b.Cell(0, 0, 0, 160, 1).Cell(0, 0, 1, 808, 1);
    for (int row = 1; row < 12; ++row)
      b.Cell(0, row, 0, 0, 0, 0x1, 0x10).Cell(0, row, 1, 0, 0, 0x2, 0x10);
    if (stray) b.Cell(1, 5, 2, PeriodTable[0], 1);
    SetRenderSink([&, stray](std::span<const int16_t> s) {
      sound[stray].insert(sound[stray].end(), s.begin(), s.end());
    });
    ASSERT_TRUE(StartPlaying(b.image, b.table, 0, 0));
    At(16 * RowMs);
    StopPlaying();
  }
  ASSERT_GT(sound[0].size(), 1000u);
  ASSERT_EQ(sound[0].size(), sound[1].size());
  const auto differ = std::mismatch(sound[0].begin(), sound[0].end(), sound[1].begin());
  EXPECT_EQ(differ.first, sound[0].end())
      << "from frame " << (differ.first - sound[0].begin()) / 2 << " of " << sound[0].size() / 2;
}

TEST_F(Player, MixingRateIsKeptInTheRangeTheEngineTakes) {
  MixingRate(1000);
  EXPECT_EQ(CurrentMixingRate(), 4000);
  MixingRate(65000);
  EXPECT_EQ(CurrentMixingRate(), 49170);
  MixingRate(22050);
  EXPECT_EQ(CurrentMixingRate(), 22050);
}

TEST_F(Player, OnlyThisMachinesDevicesAreListedAndNoSoundIsLast) {
  ChooseOutputDevice([] {
    EXPECT_EQ(DeviceCount(), 2);
    return 'a';
  });
  EXPECT_EQ(DeviceList.front().letter, 'a');
  EXPECT_EQ(DeviceList.front().name, "System default       ");
  EXPECT_EQ(DeviceList.back().letter, 'p');
  EXPECT_EQ(DeviceList.back().name, "No sound             ");
  EXPECT_EQ(OutputDevice, 0);
}

}  // namespace
}  // namespace vext

namespace vext {
namespace {

// SDL's dummy driver stands for a machine's sound system: it has only its
// default output, so a device chosen by name is one that has gone.
class PlayerOnDevice : public ::testing::Test {
 protected:
  PlayerOnDevice() {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    SetAudioOutput(AudioOutput::Device);
  }
  ~PlayerOnDevice() override {
    ResetPlayer();
    ::unsetenv("SDL_AUDIODRIVER");
  }
  test::TestPlatform platform;
};

TEST_F(PlayerOnDevice, TheDriversOnlyDefaultOutputIsDeviceAAndNotListedTwice) {
  EXPECT_EQ(HostOutputNames(), std::vector<std::string>{});
  ChooseOutputDevice(nullptr);
  ASSERT_EQ(DeviceCount(), 2);
  EXPECT_EQ(DeviceList[0].name, "System default       ");
}

TEST_F(PlayerOnDevice, AChosenDeviceThatHasGonePlaysOnTheDefaultWithANote) {
  DeviceList = BuildDeviceList({"USB Headset"});
  DeviceIndex = 1;
  test::ImageBuilder b(1, 1);
  ASSERT_TRUE(StartPlaying(b.image, b.table, 0, 0));
  EXPECT_TRUE(PlayingOnDevice());
  EXPECT_EQ(DeviceIndex, 0);
  EXPECT_EQ(OutputDevice, 0);
  EXPECT_EQ(TakeDeviceNote(), "Output device \"USB Headset\" is gone: the system default plays");
  StopPlaying();
  // Tab rebuilds the list from what the sound system has: the same.
  DeviceList = BuildDeviceList({"USB Headset"});
  DeviceIndex = 1;
  ChooseOutputDevice(nullptr);
  EXPECT_EQ(DeviceIndex, 0);
  EXPECT_EQ(TakeDeviceNote(), "Output device \"USB Headset\" is gone: the system default plays");
  EXPECT_EQ(TakeDeviceNote(), "");
}

TEST_F(PlayerOnDevice, DeviceNamesAChoiceOrSaysWhichDevicesThereAre) {
  EXPECT_EQ(ChooseNamedDevice("default"), "");
  EXPECT_EQ(DeviceIndex, 0);
  EXPECT_EQ(ChooseNamedDevice("USB Headset"),
            "no output device \"USB Headset\"; there are:\n  a  System default");
  EXPECT_EQ(DeviceIndex, 0);
}

}  // namespace
}  // namespace vext
