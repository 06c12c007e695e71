// Every screen on every height the program runs at: 24 lines (the common
// 80 x 24 terminal), 25, and the tall 43 and 50. Each screen is whole: its last
// lines (status, key help, prompts, messages) are there and nothing is drawn
// below the last line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "browser/file_list.h"
#include "browser/title_box.h"
#include "core/config.h"
#include "core/input.h"
#include "core/screen_blanker.h"
#include "core/screen_setup.h"
#include "editor/editor_screen.h"
#include "editor/play_displays.h"
#include "help/help_viewer.h"
#include "modfile/mod_file_builder.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/video.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace vext {
namespace {

const std::string GridTopBorder =
    "╓────┬─────┬───────╥────┬─────┬───────╥────┬─────┬───────╥────┬─────┬───────╖";

class EveryScreen : public ::testing::TestWithParam<int> {
 protected:
  EveryScreen() : platform(GetParam()) {
    const int lines = GetParam();
    ComputeGeometry(static_cast<uint16_t>(lines), true);
    SetScreenLines(lines);
    Config.keyHelpLine = 1;
    Config.playScreenDisplays = 1;
    DriveTable = {"/", "~"};
    SetProgramDirectory(VEXT_BUILD_DIR);
    InstallHelp();
    test::ModFile f;
    f.songLength = 2;
    f.orders = {0, 1};
    f.orders.resize(128, 0);
    f.trailer = true;
    moduleBytes = f.Bytes();
    // Empty patterns: the play lasts the whole 64 rows of a position.
    std::fill(moduleBytes.begin() + 1084, moduleBytes.begin() + 1084 + 2 * 1024, 0);
    dir.Write("TUNE.MOD", moduleBytes);
  }
  ~EveryScreen() override { SetProgramDirectory(""); }

  // Nothing below the last line of the screen: those cells of video memory
  // keep their start value.
  void ExpectNothingBelowTheScreen(const std::string& screen) {
    const size_t first = static_cast<size_t>(ScreenLines) * ScreenColumns * 2;
    const size_t end = static_cast<size_t>(MaxScreenLines) * ScreenColumns * 2;
    for (size_t offset = first; offset < end; ++offset) {
      if (VideoByte(offset) != 0) {
        ADD_FAILURE() << screen << ": drawn below line " << ScreenLines << " at line "
                      << offset / (ScreenColumns * 2) + 1;
        return;
      }
    }
  }

  // The editor screen with its status line above the key-help line.
  void ExpectEditorScreen(const std::string& screen, const std::string& keyHint) {
    SCOPED_TRACE(screen);
    ExpectNothingBelowTheScreen(screen);
    EXPECT_NE(platform.Text(ListBoxLines + 9).find(GridTopBorder), std::string::npos);
    EXPECT_EQ(platform.Text(ScreenLines - 1).rfind(" INS: ", 0), 0u)
        << platform.Text(ScreenLines - 1);
    EXPECT_NE(platform.Text(ScreenLines).find(keyHint), std::string::npos)
        << platform.Text(ScreenLines);
  }

  void ExpectListScreen(const std::string& screen) {
    SCOPED_TRACE(screen);
    ExpectNothingBelowTheScreen(screen);
    EXPECT_EQ(platform.Cells(36, ListBottom, 44), "└──────────────┴──────────────────────┴────┘");
    EXPECT_EQ(ListBottom, ScreenLines - 3);
    EXPECT_NE(platform.ScreenText().find("Insert......Create"), std::string::npos);
    EXPECT_EQ(platform.Cells(6, DeviceLine, 24).find("No Sound"), std::string::npos);
  }

  // The name under the file list's cursor bar.
  std::string BarName() {
    for (int w = 1; w <= ListLines; ++w) {
      if (platform.Attr(38, ListOffset + w) == HighlightColour) {
        return platform.Cells(38, ListOffset + w, 13);
      }
    }
    return "no bar";
  }

  test::TestPlatform platform;
  test::TempDir dir;
  std::vector<uint8_t> moduleBytes;
};

TEST_P(EveryScreen, GeometryLosesOneRowOfListBoxOrGridAt24Lines) {
  const int lines = GetParam();
  EXPECT_EQ(ListLines, lines - 7);
  EXPECT_EQ(ListBoxLines + GridRows, lines - 12);
  // The editor screen's last line is the key-help line.
  EXPECT_EQ(ListBoxLines + 11 + GridRows, lines - 1);
  EXPECT_LE(LogoTop + 12 * (TallLayout != 0 ? 2 : 1), TitleBoxCentre + 3);
  EXPECT_LE(DeviceLine + 4, lines);
}

TEST_P(EveryScreen, FileListTitleBoxAndDeviceChoice) {
  platform.Then([&] { ExpectListScreen("file list"); })
      .Keys({"Tab"})
      .Then([&] {
        ExpectListScreen("device choice");
        EXPECT_EQ(platform.Attr(7, DeviceLine), HighlightColour);
      })
      .Keys({"Esc", "Esc"});
  RunFileList();
  EXPECT_TRUE(platform.ScriptDone());
}

TEST_P(EveryScreen, PromptsEditorsPlayScreenAndHelp) {
  // ".", "..", TUNE.MOD: the title prompt on the module's list line.
  platform.Keys({"Down", "Down", "Enter"})
      .Then([&] {
        ExpectNothingBelowTheScreen("title prompt");
        EXPECT_EQ(CursorLine(), ListOffset + 3);
      })
      .Keys({"Enter", "Enter"})
      .Then([&] { ExpectEditorScreen("sample editor", "F9 Save Sample"); })
      .Keys({"F3"})
      .Then([&] {
        ExpectNothingBelowTheScreen("sample view");
        EXPECT_EQ(platform.Text(1).rfind(" SAMPLE 01:", 0), 0u);
        EXPECT_EQ(platform.Text(ScreenLines - 1).rfind("│0000", 0), 0u);
        EXPECT_NE(platform.Text(ScreenLines).find("F5 Crop"), std::string::npos);
      })
      .Keys({"Esc"})
      .Then([&] { ExpectEditorScreen("sample editor after the view", "F9 Save Sample"); })
      .Keys({"Tab"})
      .Then([&] { ExpectEditorScreen("song position editor", "F9 Clone Pattern"); })
      .Keys({"Tab"})
      .Then([&] { ExpectEditorScreen("pattern editor", "F5 Auto Entry"); })
      .Keys({"S-Tab", "F10"})
      .WaitMs(300)
      .Then([&] { ExpectEditorScreen("pattern view", "F9 Clone Pattern"); })
      .Keys({"Tab"})
      .WaitMs(300)
      .Then([&] { ExpectEditorScreen("level meters", "F9 Clone Pattern"); })
      .Keys({"Tab"})
      .WaitMs(300)
      .Then([&] { ExpectNothingBelowTheScreen("track view"); })
      .Keys({"Tab", "Esc", "Esc"})
      .Then([&] { ExpectEditorScreen("song position editor after playing", "F9 Clone Pattern"); })
      .Keys({"F1"})
      .Then([&] {
        ExpectNothingBelowTheScreen("help viewer");
        EXPECT_NE(platform.Text(ScreenLines).find("F10 Play Single Pattern"), std::string::npos)
            << platform.Text(ScreenLines);
      })
      // Help, the song position editor (which closes the module), the list.
      .Keys({"Esc", "Esc", "Esc"});
  RunFileList();
  EXPECT_TRUE(platform.ScriptDone());
  ExpectListScreen("file list again");
}

TEST_P(EveryScreen, LevelMetersStandInsideTheGrid) {
  DrawEditorScreen(true);
  DrawLevelMeters({63, 63, 63, 63});
  ExpectNothingBelowTheScreen("level meters");
  EXPECT_NE(platform.Text(ListBoxLines + 9).find(GridTopBorder), std::string::npos);
  EXPECT_EQ(platform.Text(ScreenLines - 1).rfind(" INS: ", 0), 0u);
  // The full bar reaches up to the grid's first line at most.
  const int bottom = ListBoxLines + 9 + GridRows;
  EXPECT_EQ(platform.Attr(GridOffset + 8, bottom) & 0xF0, (MeterColour << 4) & 0xF0);
}

TEST_P(EveryScreen, MessagesOnTheBottomLines) {
  DrawListScreen();
  platform.WaitMs(500).Then([&] {
    EXPECT_NE(platform.Text(ScreenLines).find(" ERROR: No room"), std::string::npos);
    ExpectNothingBelowTheScreen("error line");
  });
  ShowError("No room");
  const std::string longMessage(120, 'x');
  platform
      .Then([&] {
        EXPECT_EQ(platform.Cells(1, ScreenLines - 1, 8), " ERROR: ");
        ExpectNothingBelowTheScreen("data message");
      })
      .Keys({"Esc"});
  ShowDataMessage("The module was kept " + longMessage);
  ExpectListScreen("after the messages");
  EXPECT_TRUE(platform.ScriptDone());
}

TEST_P(EveryScreen, TheBlankerCoversTheWholeScreenAndGivesItBack) {
  DrawListScreen();
  InstallBlanker(ScreenLines, 60, 0x07);
  platform.WaitMs(70'000)
      .Then([&] {
        EXPECT_EQ(DisplayStart(), SecondPageOffset);
        ExpectNothingBelowTheScreen("blanker");
      })
      .Keys({"a", "Esc"});
  ReadKey();
  EXPECT_EQ(DisplayStart(), 0);
  ExpectListScreen("after the blanker");
  RemoveBlanker();
}

// The terminal was resized while a screen was shown: the next screen drawn
// takes the new height, and the list keeps its cursor on the same entry.
TEST_P(EveryScreen, TheNextScreenDrawnTakesTheTerminalsNewHeight) {
  for (int i = 0; i < 40; ++i) {
    dir.Write("M" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".MOD", moduleBytes);
  }
  const int resized = GetParam() == 24 ? 50 : 24;
  // ".", "..", M00.MOD, ...: the cursor on M21.MOD, the 24th entry, which
  // stands below the window of a 24- or 25-line list.
  platform.Keys({"End", "Home"});
  for (int i = 0; i < 23; ++i) platform.Keys({"Down"});
  std::string opened;
  platform
      .Then([&] {
        opened = BarName();
        EXPECT_EQ(opened.rfind("M21.MOD", 0), 0u) << opened;
        NoteResizedHeight(resized);
      })
      .Keys({"Enter", "Enter", "Enter"})
      .Then([&] {
        EXPECT_EQ(ScreenLines, resized);
        EXPECT_EQ(ScreenLineCount(), resized);
        ExpectEditorScreen("editor after the resize", "F9 Save Sample");
      })
      .Keys({"Esc"})
      .Then([&] {
        ExpectNothingBelowTheScreen("list after the resize");
        EXPECT_EQ(platform.Cells(36, ListBottom, 44),
                  "└──────────────┴──────────────────────┴────┘");
        EXPECT_EQ(BarName(), opened);
      })
      .Keys({"Esc"});
  RunFileList();
  EXPECT_TRUE(platform.ScriptDone());
}

INSTANTIATE_TEST_SUITE_P(Heights, EveryScreen, ::testing::Values(24, 25, 43, 50));

}  // namespace
}  // namespace vext
