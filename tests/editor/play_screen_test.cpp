#include "editor/play_screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "app/startup.h"
#include "audio/player.h"
#include "audio/song_in_memory.h"
#include "browser/file_list.h"
#include "core/config.h"
#include "core/editor_state.h"
#include "core/file_lists.h"
#include "core/input.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "editor/editing_flow.h"
#include "editor/editor_screen.h"
#include "editor/play_displays.h"
#include "modfile/mod_file_builder.h"
#include "modfile/search.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace vext {
namespace {

using test::PatternMs;
using test::RowMs;
using test::SongInMemory;

constexpr Micros Ms = 1000;

// A test platform on an editor screen of 25 lines with the key-help line.
struct Screen {
  test::TestPlatform platform;
  Screen() { ComputeGeometry(25, true); }
  void Draw() {
    SetTextAttribute(EditorColour);
    ClearScreen();
    DrawEditorScreen(true);
  }
  // The attribute of the first digit of song position p's (0-based) order cell.
  uint8_t OrderCell(int p) const {
    return platform.Attr((p % 26) * 3 + 2, ListBoxLines + 4 + p / 26);
  }
  std::string PositionText() const { return platform.Cells(74, ListBoxLines + 8, 5); }
  // Every character and attribute of the screen.
  std::vector<uint8_t> Snapshot() const {
    return {VideoBytes().begin(), VideoBytes().begin() + 80 * 2 * ScreenLines};
  }
};

// A song that never ends: its last pattern jumps back to the first position.
SongInMemory EndlessSong(int positions) {
  std::vector<int> order;
  for (int p = 0; p < positions; ++p) order.push_back(p);
  SongInMemory song(order, positions);
  for (int t = 0; t < 4; ++t) song.Note(0, 0, t, test::PeriodC2);
  song.Effect(positions - 1, 63, 3, 0xB, 0x00);
  return song;
}

TEST(PlayScreen, F10StopsAsSoonAsThePlayerLeavesThePosition) {
  for (const int breakRow : {-1, 10}) {
    SCOPED_TRACE(breakRow);
    Screen s;
    SongInMemory song({0, 1, 2}, 3);
    if (breakRow >= 0) song.Effect(1, breakRow, 2, 0xD, 0x00);
    s.Draw();
    const int blocks = LiveBlockCount();
    EXPECT_EQ(PlayScreen(1, false), 1);
    // The row cursor leaves the position when its last row (63, or the row
    // with the break) starts.
    const Micros leaves = (breakRow >= 0 ? breakRow : 63) * RowMs * Ms;
    EXPECT_EQ(s.platform.Now(), leaves);
    EXPECT_EQ(Editor.editPosition, 2);
    EXPECT_TRUE(SongEnded());
    EXPECT_EQ(LiveBlockCount(), blocks);
    EXPECT_EQ(s.OrderCell(1), EditorColour);
    EXPECT_EQ(s.OrderCell(2), EditorColour);
    EXPECT_EQ(s.PositionText(), "     ");
  }
}

TEST(PlayScreen, ShiftF10PlaysToTheEndMarkingEachPosition) {
  Screen s;
  SongInMemory song({0, 2, 1}, 3);
  s.Draw();
  s.platform.WaitMs(1000).Then([&] {
    EXPECT_EQ(s.PositionText(), "02:09");  // row 8 sounds, row 9 starts next
  });
  s.platform.WaitMs(PatternMs).Then([&] {
    EXPECT_EQ(s.OrderCell(1), EditorColour);
    EXPECT_EQ(s.OrderCell(2), HighlightColour);
    EXPECT_EQ(s.PositionText(), "01:09");
  });
  EXPECT_EQ(PlayScreen(1, true), 2);
  EXPECT_TRUE(s.platform.ScriptDone());
  EXPECT_EQ(s.platform.Now(), (PatternMs + 63 * RowMs) * Ms);
  EXPECT_EQ(Editor.editPosition, 3);
  EXPECT_EQ(s.OrderCell(2), EditorColour);
  EXPECT_EQ(s.PositionText(), "     ");
}

// The header line between the file name and the song title: the time into
// the song of what is heard, and the song's length, as libxmp measures them.
TEST(PlayScreen, TheHeaderShowsTheElapsedAndTheTotalTime) {
  Screen s;
  SongInMemory song({0, 1, 2}, 3);  // 3 x 7.68 s
  s.Draw();
  const std::string header = s.platform.Line(1);
  const auto time = [&] { return s.platform.Cells(PlayTimeColumn, 1, 13); };
  s.platform.WaitMs(1000).Then([&] {
    EXPECT_EQ(time(), "00:01 / 00:23");
    EXPECT_EQ(s.platform.Attr(PlayTimeColumn, 1), EditorColour);
  });
  // Position 1 starts at 7.68 s.
  s.platform.WaitMs(PatternMs).Then([&] { EXPECT_EQ(time(), "00:08 / 00:23"); });
  // A jump goes to the time the position starts at: 15.36 s.
  s.platform.Keys({"PgDn"}).WaitMs(1000).Then([&] { EXPECT_EQ(time(), "00:16 / 00:23"); });
  s.platform.Keys({"Home"}).WaitMs(2500).Then([&] { EXPECT_EQ(time(), "00:02 / 00:23"); });
  s.platform.Keys({"Esc", "Esc"});
  PlayScreen(0, true);
  EXPECT_TRUE(s.platform.ScriptDone());
  EXPECT_EQ(s.platform.Line(1), header);
}

// In a slow song a row lasts longer than a second: the time still turns every
// second. Speed 31 at tempo 32 holds a row for 31 x 78.125 ms, about 2.4 s.
TEST(PlayScreen, TheElapsedTimeTurnsEverySecondBetweenSlowRows) {
  Screen s;
  SongInMemory song({0}, 1);
  song.Effect(0, 0, 0, 0xF, 0x1F).Effect(0, 0, 1, 0xF, 0x20);
  s.Draw();
  const auto time = [&] { return s.platform.Cells(PlayTimeColumn, 1, 5); };
  s.platform.WaitMs(1100).Then([&] { EXPECT_EQ(time(), "00:01"); });
  s.platform.WaitMs(1000).Then([&] {
    EXPECT_EQ(time(), "00:02");
    EXPECT_EQ(s.PositionText(), "00:01");  // row 0 still sounds, row 1 starts next
  });
  s.platform.Keys({"Esc", "Esc"});
  PlayScreen(0, true);
  EXPECT_TRUE(s.platform.ScriptDone());
}

TEST(PlayScreen, ASongThatJumpsBackPlaysUntilEsc) {
  Screen s;
  EndlessSong(2);
  s.Draw();
  s.platform.WaitMs(60'000).Then([] { EXPECT_FALSE(SongEnded()); });
  s.platform.Keys({"Esc", "Esc"});
  const int last = PlayScreen(0, true);
  EXPECT_TRUE(s.platform.ScriptDone());
  EXPECT_EQ(s.platform.Now(), 60'000 * Ms);  // the second Esc stops at once
  // 60 s is 7 patterns and 6.24 s: position 1 plays.
  EXPECT_EQ(last, 1);
}

TEST(PlayScreen, EscFadesOutOrStopsAtOnce) {
  struct Case {
    uint8_t speed;
    bool secondEsc;
    Micros fadeMs;
  } cases[] = {{0, false, 0}, {4, false, 254 * 4 * FadeStepMs}, {4, true, 1000}, {1, false, 1270}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.speed} << " " << c.secondEsc);
    Screen s;
    Config.fadeOutSpeed = c.speed;
    EndlessSong(1);
    s.Draw();
    s.platform.WaitMs(1000).Keys({"Esc"});
    if (c.secondEsc) s.platform.WaitMs(1000).Keys({"Esc"});
    if (c.speed == 4 && !c.secondEsc) {
      // One step every 4 x 5 ms: 100 steps in two seconds.
      s.platform.WaitMs(2000).Then([] {
        EXPECT_EQ(MasterVolume, 155);
        EXPECT_EQ(PlayDisplay.channelVolumes, (std::array<uint8_t, 4>{155, 155, 155, 155}));
      });
    }
    PlayScreen(0, true);
    EXPECT_EQ(s.platform.Now(), (1000 + c.fadeMs) * Ms);
    EXPECT_EQ(MasterVolume, 255);  // the fade is undone
  }
}

TEST(PlayScreen, PlusAndMinusStepTheMasterVolumeByThreeWithinItsRange) {
  struct Case {
    uint8_t start;
    std::vector<std::string> keys;
    uint8_t want;
  } cases[] = {{252, {"+"}, 255}, {253, {"+"}, 253}, {255, {"+"}, 255},
               {3, {"-"}, 3},     {4, {"-"}, 1},     {255, {"-", "-"}, 249}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.start});
    Screen s;
    EndlessSong(1);
    s.Draw();
    MasterVolume = c.start;
    for (const std::string& key : c.keys) s.platform.Keys({key});
    s.platform.WaitMs(100).Then([&] {
      EXPECT_EQ(MasterVolume, c.want);
      EXPECT_EQ(PlayDisplay.channelVolumes,
                (std::array<uint8_t, 4>{c.want, c.want, c.want, c.want}));
    });
    s.platform.Keys({"Esc", "Esc"});
    PlayScreen(0, true);
    EXPECT_EQ(MasterVolume, c.want);  // made before the fade: kept
  }
}

// The volume goes back to its value at the first Esc, or else at the start:
// + and - made before the fade stay, all others are undone.
TEST(PlayScreen, TheVolumeGoesBackToItsValueAtTheFirstEscOrAtTheStart) {
  Screen s;
  SongInMemory song({0}, 1);
  s.Draw();
  s.platform.Keys({"-"}).WaitMs(1000).Keys({"Esc", "+", "+"}).WaitMs(100).Keys({"Esc"});
  PlayScreen(0, true);
  EXPECT_EQ(MasterVolume, 252);
  // A play that ends by itself undoes what + and - did.
  s.platform.Keys({"-", "-"});
  PlayScreen(0, false);
  EXPECT_EQ(MasterVolume, 252);
}

TEST(PlayScreen, MutedChannelsStayMutedWhenTheVolumeChanges) {
  Screen s;
  EndlessSong(1);
  s.Draw();
  MasterVolume = 200;
  s.platform.WaitMs(50).Keys({"1", "2", "3", "4", "+"}).WaitMs(50).Then([] {
    EXPECT_EQ(MasterVolume, 203);
    EXPECT_EQ(PlayDisplay.channelVolumes, (std::array<uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_FALSE(AnyChannelSounding());
  });
  s.platform.Keys({"3"}).WaitMs(50).Then([] {
    EXPECT_EQ(PlayDisplay.channelVolumes, (std::array<uint8_t, 4>{0, 0, 203, 0}));
    EXPECT_TRUE(AnyChannelSounding());
  });
  s.platform.Keys({"Esc", "Esc"});
  PlayScreen(0, true);
  EXPECT_TRUE(s.platform.ScriptDone());
}

TEST(PlayScreen, PageKeysMoveWithinTheSongOnlyWhenItPlaysWhole) {
  Screen s;
  EndlessSong(4);
  s.Draw();
  std::vector<int> seen;
  for (const char* key : {"PgUp", "End", "PgDn", "Home", "PgDn", "PgDn", "PgUp"}) {
    s.platform.Keys({key}).WaitMs(200).Then([&] { seen.push_back(PlayPosition()); });
  }
  s.platform.Keys({"Esc", "Esc"});
  EXPECT_EQ(PlayScreen(0, true), 1);
  EXPECT_EQ(seen, (std::vector<int>{0, 3, 3, 0, 1, 2, 1}));

  // Playing one pattern, they do nothing.
  seen.clear();
  for (const char* key : {"PgDn", "End", "Home", "PgUp"}) {
    s.platform.Keys({key}).WaitMs(200).Then([&] { seen.push_back(PlayPosition()); });
  }
  s.platform.Keys({"Esc", "Esc"});
  EXPECT_EQ(PlayScreen(2, false), 2);
  EXPECT_EQ(seen, (std::vector<int>{2, 2, 2, 2}));
}

TEST(PlayScreen, TabAndShiftTabCycleTheDisplays) {
  Screen s;
  EndlessSong(1);
  s.Draw();
  const int trackLine = ListBoxLines + 9 + GridRows;
  std::vector<int> modes;
  for (const char* key : {"Tab", "Tab", "Tab", "Tab", "S-Tab", "S-Tab"}) {
    s.platform.Keys({key}).WaitMs(20).Then([&] {
      modes.push_back(PlayDisplayMode);
      const bool trackView = s.platform.Text(trackLine).find("TRACK 1") != std::string::npos;
      EXPECT_EQ(trackView, PlayDisplayMode == TrackViewMode) << int{PlayDisplayMode};
    });
  }
  s.platform.Keys({"Esc", "Esc"});
  PlayScreen(0, true);
  EXPECT_EQ(modes, (std::vector<int>{1, 2, 3, 0, 3, 2}));

  // Playing one pattern, the display stays.
  s.platform.Keys({"Tab", "S-Tab", "Tab", "Esc", "Esc"});
  PlayScreen(0, false);
  EXPECT_EQ(PlayDisplayMode, TrackViewMode);
}

// The loop sleeps until something shown is due: a row for the pattern and
// track views (and the position), every tick for the level meters. Keys are
// taken at once, and what is shown is the row heard.
TEST(PlayScreen, TheLoopWakesForRowsOrTicksAndForKeys) {
  struct Case {
    uint8_t mode;
    int wakes;  // in 1200 ms: 10 rows, 60 ticks
  } cases[] = {{PatternViewMode, 10}, {LevelMetersMode, 60}, {TrackViewMode, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.mode});
    Screen s;
    PlayDisplayMode = c.mode;
    EndlessSong(1);
    s.Draw();
    int before = 0;
    s.platform.WaitMs(1).Then([&] { before = s.platform.Presents(); });
    s.platform.WaitMs(1200 - 1).Then([&] {
      EXPECT_LE(s.platform.Presents() - before, c.wakes + 1);
      EXPECT_GE(s.platform.Presents() - before, c.wakes - 1);
      EXPECT_EQ(s.PositionText(), "00:0B");  // row 10 sounds, row 11 starts next
    });
    s.platform.WaitMs(5).Keys({"-"}).Then([&] {
      EXPECT_EQ(s.platform.Now(), 1205 * Ms);  // the key is taken when it comes
      EXPECT_EQ(MasterVolume, 252);
    });
    s.platform.Keys({"Esc", "Esc"});
    PlayScreen(0, true);
    EXPECT_TRUE(s.platform.ScriptDone());
  }
}

TEST(PlayScreen, TheDisplayModeComesFromTheSettingsAndIsSavedAtExit) {
  struct Case {
    uint8_t configured;
    uint8_t loaded;
    uint8_t saved;
  } cases[] = {{1, 1, 2}, {3, 3, 0}, {9, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.configured});
    Screen s;
    test::TempDir dir;
    SetProgramDirectory(dir.Path().string());
    ConfigRecord record;
    record.playDisplayMode = c.configured;
    ASSERT_EQ(ReplaceFile(ConfigFilePath(), EncodeConfiguration(record)), 0);
    StartUp({25, false});
    EXPECT_EQ(PlayDisplayMode, c.loaded);
    EndlessSong(1);
    s.Draw();
    s.platform.Keys({"Tab", "Esc", "Esc"});
    PlayScreen(0, true);
    ShutDown();
    const auto file = ReadFileBytes((dir.Path() / "VEXT.CFG").string());
    ASSERT_TRUE(file.has_value());
    ASSERT_EQ(file->size(), ConfigFileBytes);
    EXPECT_EQ((*file)[271], c.saved);
    SetProgramDirectory("");
  }
}

TEST(PlayScreen, WithTheDisplaysOffNothingIsDrawnAndTheStartIsReturned) {
  Screen s;
  Config.playScreenDisplays = 0;
  SongInMemory song({0, 1}, 2);
  song.Note(0, 0, 0, test::PeriodC2).Note(1, 5, 1, test::PeriodC2);
  s.Draw();
  int helpShown = 0;
  ShowHelpHandler = [&](uint16_t) { ++helpShown; };
  const std::vector<uint8_t> before = s.Snapshot();
  s.platform.Keys({"Tab", "F1", "2", "S-Tab", "!"});
  s.platform.WaitMs(PatternMs + 1000).Then([&] { EXPECT_EQ(s.Snapshot(), before); });
  EXPECT_EQ(PlayScreen(0, true), 0);
  EXPECT_EQ(s.platform.Now(), (PatternMs + 63 * RowMs) * Ms);  // it did play both
  EXPECT_EQ(s.Snapshot(), before);
  EXPECT_EQ(helpShown, 0);
  EXPECT_EQ(PlayDisplayMode, PatternViewMode);
  EXPECT_EQ(Editor.editPosition, 1);
}

TEST(PlayScreen, F1ShowsTheHelpTopicOfThePlayer) {
  Screen s;
  EndlessSong(1);
  s.Draw();
  std::vector<uint16_t> topics;
  ShowHelpHandler = [&](uint16_t topic) { topics.push_back(topic); };
  s.platform.Keys({"F1", "Esc", "Esc"});
  PlayScreen(0, false);
  EXPECT_EQ(topics, (std::vector<uint16_t>{33}));
}

TEST(PlayScreen, WithoutMemoryForTheImageOrTheTableNothingPlays) {
  // 1084 + 2 x 1024 bytes and 31 four-byte pointers, in whole paragraphs.
  for (const uint32_t refused : {3136u, 128u}) {
    SCOPED_TRACE(refused);
    Screen s;
    SongInMemory song({0, 1}, 2);
    s.Draw();
    Editor.editPosition = 2;
    const int blocks = LiveBlockCount();
    const std::vector<uint8_t> before = s.Snapshot();
    SetAllocationFaultHook([&](uint32_t bytes) { return bytes == refused; });
    EXPECT_EQ(PlayScreen(1, true), 1);
    EXPECT_EQ(s.platform.Now(), 0);
    EXPECT_EQ(LiveBlockCount(), blocks);
    EXPECT_EQ(s.Snapshot(), before);
    EXPECT_EQ(Editor.editPosition, 2);
  }
}

// Playing from the song position editor and from the file list.
class PlayFromEditor : public ::testing::Test {
 protected:
  PlayFromEditor() {
    ComputeGeometry(25, true);
    DriveTable = {"/", "~"};
    test::ModFile f;
    f.songLength = 3;
    f.orders = {0, 1, 2};
    f.orders.resize(128, 0);
    f.trailer = true;
    std::vector<uint8_t> bytes = f.Bytes();
    // Empty patterns play at the standard speed and tempo.
    std::fill(bytes.begin() + 1084, bytes.begin() + 1084 + 3 * 1024, 0);
    dir.Write("TUNE.MOD", bytes);
    SearchModules();
    for (int s = 1; s <= ModuleCount(); ++s) {
      if (ModuleSlot(s).hostName == "TUNE.MOD") slot = s;
    }
    // The last timer tick at which the player still played.
    AddTickHandler([this] {
      if (!SongEnded()) lastPlaying = platform.Now();
    });
  }

  test::TestPlatform platform;
  test::TempDir dir;
  int slot = 0;
  Micros lastPlaying = -1;
};

TEST_F(PlayFromEditor, F10PlaysThePositionAndShiftF10ToTheEnd) {
  struct Case {
    std::vector<std::string> keys;
    Micros playedMs;  // -1: nothing plays
    int editPosition;
  } cases[] = {{{"Right", "F10"}, 63 * RowMs, 2},
               {{"Right", "S-F10"}, PatternMs + 63 * RowMs, 3},
               {{"End", "F10"}, -1, 4},
               {{"End", "S-F10"}, -1, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys[0] + " " + c.keys[1]);
    lastPlaying = -1;
    MasterVolume = 255;
    const Micros start = platform.Now();
    platform.Keys({"Enter", "Enter", "Tab"});
    for (const std::string& key : c.keys) platform.Keys({key});
    // Read by the play screen if it plays (and undone when the play ends
    // without Esc), else ignored by the editor.
    platform.Keys({"-"}).WaitMs(60'000).Then([&] {
      if (c.playedMs < 0) {
        EXPECT_EQ(lastPlaying, -1);
      } else {
        EXPECT_NEAR(lastPlaying - start, c.playedMs * Ms, 60 * Ms);
      }
      EXPECT_EQ(MasterVolume, 255);
      EXPECT_EQ(Editor.editPosition, c.editPosition);
      const int p = c.editPosition;
      EXPECT_EQ(platform.Attr(((p - 1) % 26) * 3 + 2, ListBoxLines + 4), HighlightColour);
      // The lower part is drawn again: the empty grid.
      EXPECT_EQ(platform.Cells(1, ListBoxLines + 10, 6), "║    │");
    });
    platform.Keys({"Esc"});
    EXPECT_TRUE(EditModule(slot, false));
    EXPECT_TRUE(platform.ScriptDone());
  }
}

TEST_F(PlayFromEditor, SpaceOnTheListPlaysTheSongAndWritesNothing) {
  const auto before = ReadFileBytes((dir.Path() / "TUNE.MOD").string());
  // ".", "..", TUNE.MOD, "/", "~"
  platform.Keys({"Down", "Down", "Space"}).WaitMs(1000).Then([&] {
    EXPECT_EQ(platform.Cells(1, 1, 34), " FILE: TUNE.MOD      00:01 / 00:23");
  });
  platform.WaitMs(59'000).Then([&] {
    EXPECT_NEAR(lastPlaying, (2 * PatternMs + 63 * RowMs) * Ms, 60 * Ms);
    EXPECT_NE(platform.Text(ListOffset + 3).find("TUNE.MOD"), std::string::npos);
  });
  platform.Keys({"Esc"});
  RunFileList();
  EXPECT_TRUE(platform.ScriptDone());
  EXPECT_EQ(ReadFileBytes((dir.Path() / "TUNE.MOD").string()), before);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "TUNE.BAK"));
  EXPECT_EQ(LiveBlockCount(), 0);
}

}  // namespace
}  // namespace vext
