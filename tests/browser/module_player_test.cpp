// The command-line player's screen: songs of every format and channel count
// end where they come round, after the fade, the time shown never passing the
// total; --loop; the keys; what is shown, whole at 80 x 24 for 4 to 64
// channels.
#include "browser/module_player.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "audio/player.h"
#include "core/config.h"
#include "core/screen_setup.h"
#include "editor/play_screen.h"
#include "modfile/mod_file_builder.h"
#include "platform/console.h"
#include "support/song_files.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace vext {
namespace {

constexpr Micros Ms = 1000;
// The fade of the default settings (fade speed 4): 254 steps of 20 ms.
constexpr Micros DefaultFade = 4 * FadeStepMs * 254 * Ms;
constexpr int TimeLine = 7;

// "mm:ss / mm:ss" at the start of the time line, as milliseconds: elapsed, total.
std::pair<int, int> ShownTimes(const test::TestPlatform& platform) {
  static const std::regex times("([0-9]{2}):([0-9]{2}) / ([0-9]{2}):([0-9]{2})");
  std::smatch m;
  const std::string line = platform.Line(TimeLine);
  if (!std::regex_search(line, m, times)) return {-1, -1};
  return {(std::stoi(m[1]) * 60 + std::stoi(m[2])) * 1000,
          (std::stoi(m[3]) * 60 + std::stoi(m[4])) * 1000};
}

class ModulePlayerTest : public ::testing::Test {
 protected:
  explicit ModulePlayerTest(int lines = 25) : platform(lines) { ComputeGeometry(lines, true); }
  // Plays `bytes` written as `name`; every timer tick notes the times shown.
  PlayerOutcome Play(const std::string& name, const std::vector<uint8_t>& bytes, PlayerRun run = {},
                     PlayerShown shown = {}) {
    dir.Write(name, bytes);
    if (shown.file.empty()) shown.file = name;
    const int handler = AddTickHandler([this] {
      const auto [elapsed, total] = ShownTimes(platform);
      if (elapsed >= 0) times.emplace_back(elapsed, total);
    });
    start = platform.Now();
    const PlayerOutcome outcome = PlayModuleFile((dir.Path() / name).string(), shown, run);
    RemoveTickHandler(handler);
    return outcome;
  }
  Micros Played() const { return platform.Now() - start; }

  test::TestPlatform platform;
  test::TempDir dir;
  Micros start = 0;
  std::vector<std::pair<int, int>> times;
};

struct SongCase {
  std::string name;
  std::vector<uint8_t> bytes;
  int passMs;
  std::string channels;
};

// Every song here jumps back to a position it has played: it ends there, after
// the fade, and the clock never runs past the total.
TEST_F(ModulePlayerTest, ASongEndsWhereItJumpsBackAfterTheFadeAndTheTimeStaysWithinTheTotal) {
  const SongCase cases[] = {{"four.mod", test::JumpBackMod(4), test::JumpBackModMs, "4 channels"},
                            {"six.mod", test::JumpBackMod(6), test::JumpBackModMs, "6 channels"},
                            {"eight.mod", test::JumpBackMod(8), test::JumpBackModMs, "8 channels"},
                            {"song.xm", test::JumpBackXm(8), test::JumpBackXmMs, "8 channels"}};
  for (const SongCase& c : cases) {
    SCOPED_TRACE(c.name);
    times.clear();
    std::string format;
    platform.WaitMs(500).Then([&] { format = platform.Text(6); });
    const PlayerOutcome outcome = Play(c.name, c.bytes);
    EXPECT_EQ(outcome.end, PlayerEnd::SongEnded) << outcome.problem;
    EXPECT_GE(Played(), c.passMs * Ms);
    EXPECT_LE(Played(), c.passMs * Ms + DefaultFade + 200 * Ms);
    EXPECT_NE(format.find(c.channels), std::string::npos) << format;
    ASSERT_FALSE(times.empty());
    for (const auto& [elapsed, total] : times) {
      EXPECT_EQ(total, c.passMs / 1000 * 1000);
      EXPECT_LE(elapsed, total);
    }
    EXPECT_EQ(times.back().first, times.back().second);  // the fade shows the total
  }
}

TEST_F(ModulePlayerTest, LoopPlaysTheSongThatManyTimesAndZeroUntilAKeyEndsIt) {
  PlayerRun twice;
  twice.loops = 2;
  // The second pass starts over at position 0: the whole song again.
  EXPECT_EQ(Play("twice.xm", test::JumpBackXm(4), twice).end, PlayerEnd::SongEnded);
  EXPECT_GE(Played(), 2 * test::JumpBackXmMs * Ms);
  EXPECT_LE(Played(), 2 * test::JumpBackXmMs * Ms + DefaultFade + 200 * Ms);

  PlayerRun endless;
  endless.loops = 0;
  platform.WaitMs(60'000).Keys({"q"});
  EXPECT_EQ(Play("endless.xm", test::JumpBackXm(4), endless).end, PlayerEnd::Quit);
  EXPECT_TRUE(platform.ScriptDone());
  EXPECT_NEAR(static_cast<double>(Played()), 60'000.0 * Ms, 100.0 * Ms);
  for (const auto& [elapsed, total] : times) EXPECT_LE(elapsed, total);
}

TEST_F(ModulePlayerTest, SpacePausesTheSongAndItsClock) {
  std::pair<int, int> paused;
  platform.WaitMs(2100).Keys({" "}).WaitMs(100).Then([&] {
    paused = ShownTimes(platform);
    EXPECT_NE(platform.Line(1).find("Paused"), std::string::npos) << platform.Line(1);
  });
  platform.WaitMs(30'000).Then([&] {
    EXPECT_EQ(ShownTimes(platform), paused);
    EXPECT_EQ(paused.first, 2000);
  });
  platform.Keys({" "}).WaitMs(1000).Then([&] {
    EXPECT_EQ(ShownTimes(platform).first, 3000);
    EXPECT_EQ(platform.Line(1).find("Paused"), std::string::npos);
  });
  const PlayerOutcome outcome = Play("song.mod", test::JumpBackMod(4));
  EXPECT_EQ(outcome.end, PlayerEnd::SongEnded);
  // The song and its fade, and the 30 s of the pause.
  EXPECT_GE(Played(), (test::JumpBackModMs + 30'000) * Ms);
  EXPECT_LE(Played(), (test::JumpBackModMs + 30'000) * Ms + DefaultFade + 300 * Ms);
}

struct KeyCase {
  std::string name;
  std::vector<std::string> keys;  // after a second of playing
  PlayerEnd end;
  Micros after;  // the play's length from the keys on
};

TEST_F(ModulePlayerTest, KeysEndThePlayAtOnceOrAfterTheFade) {
  const KeyCase cases[] = {
      {"q", {"q"}, PlayerEnd::Quit, 0},
      {"Q", {"Q"}, PlayerEnd::Quit, 0},
      {"Ctrl+C", {"C-c"}, PlayerEnd::Quit, 0},
      {"Esc", {"Esc"}, PlayerEnd::Stopped, DefaultFade},
      {"Esc Esc", {"Esc", "Esc"}, PlayerEnd::Stopped, 0},
      // Only while there is a module that way.
      {">", {">"}, PlayerEnd::Next, 0},
      {"<", {"<"}, PlayerEnd::Previous, 0},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform.WaitMs(1000);
    for (const std::string& key : c.keys) platform.Keys({key});
    PlayerRun run;
    run.next = run.previous = true;
    EXPECT_EQ(Play("song.mod", test::JumpBackMod(4), run).end, c.end);
    EXPECT_NEAR(static_cast<double>(Played()), static_cast<double>(1000 * Ms + c.after), 60.0 * Ms);
  }
  // Without a module that way, < and > do nothing.
  platform.WaitMs(1000).Keys({">", "<"}).WaitMs(1000).Keys({"q"});
  EXPECT_EQ(Play("song.mod", test::JumpBackMod(4)).end, PlayerEnd::Quit);
  EXPECT_NEAR(static_cast<double>(Played()), 2000.0 * Ms, 60.0 * Ms);
}

TEST_F(ModulePlayerTest, PlusAndMinusSetTheVolumeKeptForTheNextModule) {
  platform.WaitMs(500).Keys({"-", "-", "-"}).WaitMs(100).Then([&] {
    EXPECT_NE(platform.Line(6).find("Volume  85%"), std::string::npos) << platform.Line(6);
  });
  platform.Keys({"+", "+", "+", "+", "+"}).WaitMs(100).Then([&] {
    EXPECT_NE(platform.Line(6).find("Volume 100%"), std::string::npos) << platform.Line(6);
  });
  platform.Keys({"-", "q"});
  Play("song.mod", test::JumpBackMod(4));
  EXPECT_EQ(ListenVolume, 95);
  platform.WaitMs(500).Then([&] {
    EXPECT_NE(platform.Line(6).find("Volume  95%"), std::string::npos) << platform.Line(6);
  });
  platform.Keys({"q"});
  Play("song.mod", test::JumpBackMod(4));
}

TEST_F(ModulePlayerTest, AFileNeitherLibxmpNorTheEditorReadsIsNotPlayed) {
  const PlayerOutcome text = Play("notes.mod", std::vector<uint8_t>(4000, 'x'));
  EXPECT_EQ(text.end, PlayerEnd::NotPlayed);
  EXPECT_EQ(text.problem.rfind("not a module", 0), 0u) << text.problem;
  EXPECT_EQ(Played(), 0);
}

// A module the editor refuses for its own limits plays all the same.
TEST_F(ModulePlayerTest, AModuleTheEditorRefusesForItsLimitsPlays) {
  test::ModFile mod;
  mod.Sample(1, 100).Sample(2, 65535);  // more than the editor's samples may hold
  platform.WaitMs(1000).Keys({"q"});
  const PlayerOutcome outcome = Play("big.mod", mod.Bytes());
  EXPECT_EQ(outcome.end, PlayerEnd::Quit) << outcome.problem;
}

class ModulePlayerAt24Lines : public ModulePlayerTest {
 protected:
  ModulePlayerAt24Lines() : ModulePlayerTest(24) {}
};

// 80 x 24: every line of the screen whole, for 4 to 64 channels.
TEST_F(ModulePlayerAt24Lines, EverythingShowsWholeForFourToSixtyFourChannels) {
  const std::string longName =
      "collections/a folder with a long name/another folder/and a song whose name is long "
      "as well.xm";
  for (const int channels : {4, 6, 8, 32, 64}) {
    SCOPED_TRACE(channels);
    std::vector<std::string> lines(25);
    platform.WaitMs(300).Then([&] {
      for (int line = 1; line <= 24; ++line) lines[static_cast<size_t>(line)] = platform.Text(line);
    });
    platform.Keys({"q"});
    PlayerShown shown{3, 40, longName, "mods/songs.zip"};
    Play("song.xm", test::JumpBackXm(channels, "The Title"), {}, shown);
    EXPECT_NE(lines[1].find("3/40"), std::string::npos) << lines[1];
    // The whole name on two lines.
    EXPECT_EQ(lines[2].substr(10) + lines[3].substr(10), longName);
    EXPECT_EQ(lines[4], " Archive: mods/songs.zip");
    EXPECT_EQ(lines[5], " Title:   The Title");
    EXPECT_NE(lines[6].find(std::to_string(channels) + " channels"), std::string::npos);
    EXPECT_NE(lines[6].find("Volume 100%"), std::string::npos);
    EXPECT_NE(lines[7].find("/ 00:01"), std::string::npos) << lines[7];
    EXPECT_NE(lines[7].find("Row"), std::string::npos) << lines[7];
    EXPECT_NE(lines[23].find(std::to_string(channels)), std::string::npos) << lines[23];
    EXPECT_EQ(lines[24], " Space Pause  < > Previous/next  + - Volume  Esc Fade out  q Quit");
    // Every channel's meter stands in the meter area, beside the one before.
    int end = 1;
    for (int c = 0; c < channels; ++c) {
      const MeterPlace place = MeterColumns(c, channels);
      EXPECT_GT(place.column, end - (c == 0 ? 0 : 1));
      EXPECT_GE(place.width, 1);
      end = place.column + place.width;
      EXPECT_LE(end - 1, 79);
    }
  }
}

}  // namespace
}  // namespace vext
