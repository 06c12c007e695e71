/*
 * Tests start-up: the screen geometry worked out for each height and key-help choice, how terminal
 * height and screen mode pick the line count, how directory settings are trimmed, and whole
 * start-up runs. The StartUpRun fixture makes a temporary tree with "program" and "start" folders,
 * makes "start" the current directory and points the program directory at "program", so the
 * settings file is saved to and read from "program". Run tests save or write settings, clear the
 * in-memory copy with ResetConfiguration so StartUp must read them back, and call ShutDown when
 * they check what is saved at exit. TearDown restores the first current directory before removing
 * the tree.
 */
#include "app/startup.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "audio/player.h"
#include "core/config.h"
#include "core/file_lists.h"
#include "core/input.h"
#include "core/screen_setup.h"
#include "platform/files.h"
#include "platform/video.h"
#include "support/test_platform.h"

namespace vext {
namespace {

namespace fs = std::filesystem;

// One expected geometry per height and key-help choice; the fields follow the order of the
// initialisers below.
struct GeometryCase {
  uint16_t lines;
  bool keyHelp;
  uint16_t listLines, listBottom, listBoxLines, gridRows, titleBoxCentre, logoTop, deviceLine;
  uint8_t tallLayout, meterHeight;
};

TEST(StartUp, GeometryForEveryScreenHeight) {
  const GeometryCase cases[] = {
      {24, true, 17, 21, 4, 8, 12, 2, 19, 0, 9},     {24, false, 17, 21, 4, 9, 12, 2, 19, 0, 9},
      {25, true, 18, 22, 4, 9, 12, 2, 19, 0, 9},     {25, false, 18, 22, 5, 9, 12, 2, 19, 0, 9},
      {43, true, 36, 40, 13, 18, 23, 1, 34, 10, 18}, {43, false, 36, 40, 14, 18, 23, 1, 34, 10, 18},
      {50, true, 43, 47, 15, 23, 27, 5, 38, 10, 18}, {50, false, 43, 47, 15, 24, 27, 5, 38, 10, 18},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lines << " lines, key help " << c.keyHelp);
    ComputeGeometry(c.lines, c.keyHelp);
    EXPECT_EQ(ScreenLines, c.lines);
    EXPECT_EQ(ListLines, c.listLines);
    EXPECT_EQ(ListOffset, 3);
    EXPECT_EQ(ListBottom, c.listBottom);
    EXPECT_EQ(ListBoxLines, c.listBoxLines);
    EXPECT_EQ(GridRows, c.gridRows);
    EXPECT_EQ(TitleBoxCentre, c.titleBoxCentre);
    EXPECT_EQ(LogoTop, c.logoTop);
    EXPECT_EQ(DeviceLine, c.deviceLine);
    EXPECT_EQ(TallLayout, c.tallLayout);
    EXPECT_EQ(MeterHeight, c.meterHeight);
  }
  // Geometry is global, so it is reset here rather than leaving the 50-line case for later tests.
  ResetScreenSetup();
}

TEST(StartUp, ScreenLinesFollowTheTerminalAndTheScreenMode) {
  struct Case {
    int terminal;
    uint8_t mode;
    uint16_t lines;
  } cases[] = {{20, 0, 24}, {24, 0, 24}, {25, 0, 25}, {37, 0, 37}, {60, 0, 50}, {24, 1, 25},
               {60, 1, 25}, {60, 2, 50}, {45, 2, 43}, {42, 2, 25}, {24, 2, 25}, {30, 7, 30}};
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseScreenLines(c.terminal, c.mode), c.lines) << c.terminal << " " << int{c.mode};
  }
}

TEST(StartUp, TrimDirectory) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/mods/", "/home/mods"},
      {"/", "/"},
      {"/mods  ", "/mods"},
      {"/mods/  ", "/mods"},
      {"", ""},
      {"  ", ""},
      {"mods", "mods"},
      {"//", "/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TrimDirectory(in), out) << "'" << in << "'";
}

// Runs start-up in a fresh temporary directory holding the program's files.
class StartUpRun : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_ = std::make_unique<test::TestPlatform>();
    original_ = fs::current_path();
    // mkdtemp fills in the XXXXXX in place, so the string's buffer is passed; the result is made
    // canonical so it compares equal with fs::current_path().
    std::string pattern = (fs::temp_directory_path() / "vext-startup-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = fs::canonical(pattern);
    fs::create_directories(dir_ / "program");
    fs::create_directories(dir_ / "start");
    fs::current_path(dir_ / "start");
    SetProgramDirectory((dir_ / "program").string());
  }
  void TearDown() override {
    fs::current_path(original_);
    fs::remove_all(dir_);
    platform_.reset();
  }
  // Writes a settings file as another tool would.
  void WriteSettings(const ConfigRecord& record) {
    // ReplaceFile returns 0 on success; a failure stops the test before StartUp reads stale
    // settings.
    ASSERT_EQ(ReplaceFile(ConfigFilePath(), EncodeConfiguration(record)), 0);
  }
  std::vector<uint8_t> SavedFile() {
    // A missing file gives an empty vector, so the size checks fail instead of throwing.
    return ReadFileBytes((dir_ / "program" / "VEXT.CFG").string()).value_or(std::vector<uint8_t>{});
  }

  test::TestPlatform& platform() { return *platform_; }

  std::unique_ptr<test::TestPlatform> platform_;
  fs::path original_;
  fs::path dir_;
};

TEST_F(StartUpRun, ResolvesTheDirectoriesAndFallsBackToTheStartDirectory) {
  fs::create_directories(dir_ / "work");
  fs::create_directories(dir_ / "mods");
  // The trailing "/  " must be trimmed for WorkDirectory to match; the missing sample folder falls
  // back to the start folder, and the module folder becomes current.
  Config.workDir = (dir_ / "work").string() + "/  ";
  Config.sampleDir = (dir_ / "missing").string();
  Config.moduleDir = (dir_ / "mods").string() + "/";
  ASSERT_EQ(SaveConfiguration(), 0);
  // Clears the in-memory settings so StartUp can only get them from the saved file.
  ResetConfiguration();

  StartUp({25, false});
  EXPECT_EQ(StartDirectory, (dir_ / "start").string());
  EXPECT_EQ(WorkDirectory, (dir_ / "work").string());
  EXPECT_EQ(SampleDirectory, (dir_ / "start").string());
  EXPECT_EQ(fs::current_path(), dir_ / "mods");
  EXPECT_EQ(DriveTable, (std::vector<std::string>{"/", "~"}));
  EXPECT_TRUE(InsertMode);

  ShutDown();
  EXPECT_EQ(fs::current_path(), dir_ / "start");
}

// The workDir setting: what is wrong with it is said once on the list line.
// (A directory the user may not write is found only without root's rights; the
// end-to-end test of a shared collection shows it.)
TEST_F(StartUpRun, AWorkDirectoryThatDoesNotExistIsReported) {
  fs::create_directories(dir_ / "work");
  struct Case {
    std::string workDir;
    std::string note;
  };
  for (const Case& c :
       {Case{"", ""}, Case{(dir_ / "work").string(), ""},
        Case{(dir_ / "missing").string(), "workDir not found: using the start folder"}}) {
    Config.workDir = c.workDir;
    ASSERT_EQ(SaveConfiguration(), 0);
    ResetConfiguration();
    StartUp({25, false});
    EXPECT_EQ(WorkDirectoryNote, c.note) << c.workDir;
    ShutDown();
  }
}

TEST_F(StartUpRun, AModuleDirectoryThatCannotBeEnteredLeavesTheStartDirectoryCurrent) {
  Config.moduleDir = (dir_ / "nowhere").string();
  ASSERT_EQ(SaveConfiguration(), 0);
  ResetConfiguration();
  StartUp({25, false});
  EXPECT_EQ(fs::current_path(), dir_ / "start");
  EXPECT_EQ(WorkDirectory, (dir_ / "start").string());
}

// Start-up deletes nothing of the user's, not even a file with the name an
// older version gave its own set-aside files.
TEST_F(StartUpRun, LeavesAFileNamedLikeAnOldTemporaryFileAlone) {
  std::ofstream(dir_ / "start" / "@VEXTTMP.$$$") << "the user's";
  StartUp({25, false});
  EXPECT_TRUE(fs::exists(dir_ / "start" / "@VEXTTMP.$$$"));
}

TEST_F(StartUpRun, MonochromeColoursAreUsedButNeverSaved) {
  // The second field asks for monochrome: the working colours switch, but the saved file below
  // keeps the configured bytes at colour offsets 0, 5 and 14.
  StartUp({25, true});
  EXPECT_EQ(StartMode, MonochromeTextMode);
  EXPECT_EQ(ListColour, 0x07);
  EXPECT_EQ(HighlightColour, 0x70);
  EXPECT_EQ(Config.colours[ColourSlot::HelpFrame], 0x0F);
  EXPECT_EQ(Config.colours[ColourSlot::LitBlackKey], 0x7F);
  EXPECT_EQ(Config.colours[ColourSlot::Keyboard], 0x0F);  // keeps its configured value
  ShutDown();
  const auto file = SavedFile();
  ASSERT_EQ(file.size(), ConfigFileBytes);
  EXPECT_EQ(file[ConfigColoursOffset + 0], 0x70);
  EXPECT_EQ(file[ConfigColoursOffset + 5], 0x1F);
  EXPECT_EQ(file[ConfigColoursOffset + 14], 0x4F);
}

TEST_F(StartUpRun, TheWorkingColoursAndGeometryComeFromTheSettings) {
  ConfigRecord record;
  record.colours[ColourSlot::List] = 0x2E;
  record.keyHelpLine = 0;
  record.rowNumbers = 0;
  record.screenMode = 2;
  WriteSettings(record);
  // A 47-line terminal in screen mode 2 gets 43 lines; with key help off the list box has 14
  // lines, as in the 43-line geometry case.
  StartUp({47, false});
  EXPECT_EQ(ScreenLines, 43);
  EXPECT_FALSE(KeyHelpLine);
  // Row numbers off puts the grid at column 1.
  EXPECT_EQ(GridOffset, 1);
  EXPECT_EQ(ListColour, 0x2E);
  EXPECT_EQ(ListBoxLines, 14);
}

TEST_F(StartUpRun, TheMainScreenIsTheFileListAndEscEndsTheProgram) {
  test::TestPlatform& platform = this->platform();
  StartUp({25, false});
  platform.Then([&] {
    EXPECT_NE(platform.Text(5).find(".."), std::string::npos);  // the start directory's list
    EXPECT_EQ(platform.Attr(1, 1), 0x1F);
  });
  platform.Keys({"Esc"});
  RunMainScreen();
  EXPECT_TRUE(platform.ScriptDone());
  ShutDown();
  EXPECT_EQ(SavedFile().size(), ConfigFileBytes);
  EXPECT_EQ(CursorShape(), Cursor::Underline);
  EXPECT_EQ(ModuleCount(), 0);
}

TEST_F(StartUpRun, ANamedDeviceThatHasGoneLeavesTheDefaultWithANoteAndIsSavedSo) {
  ConfigRecord record;
  record.deviceLetter = 'c';
  record.deviceName = "USB Headset";
  WriteSettings(record);
  ResetConfiguration();
  StartUp({25, false});
  EXPECT_EQ(DeviceIndex, 0);
  // The note is taken once at start-up, and the fallback is what ShutDown saves: letter 'a' and an
  // empty name.
  EXPECT_EQ(TakeDeviceNote(), "Output device \"USB Headset\" is gone: the system default plays");
  ShutDown();
  const auto file = SavedFile();
  ASSERT_EQ(file.size(), ConfigFileBytes);
  EXPECT_EQ(file[ConfigDeviceLetterOffset], 'a');
  EXPECT_EQ(file[ConfigDeviceNameOffset], 0);
  ResetPlayer();
}

TEST_F(StartUpRun, TheDeviceAndThePTSettingComeFromTheSettingsAndGoBackAtExit) {
  struct Case {
    char configured;
    uint8_t ptOn;
    char saved;
  } cases[] = {{'a', 1, 'a'}, {'h', 0, 'a'}, {'p', 1, 'a'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured);
    ConfigRecord record;
    record.deviceLetter = static_cast<uint8_t>(c.configured);
    record.ptOn = c.ptOn;
    WriteSettings(record);
    ResetConfiguration();
    StartUp({25, false});
    EXPECT_EQ(DeviceIndex, 0);  // "p" (No sound) is never offered
    EXPECT_EQ(PTSetting(), c.ptOn != 0);
    ShutDown();
    const auto file = SavedFile();
    ASSERT_EQ(file.size(), ConfigFileBytes);
    EXPECT_EQ(file[ConfigDeviceLetterOffset], c.saved);
    // The PT setting is saved at byte 263 of the settings file.
    EXPECT_EQ(file[263], c.ptOn);
    ResetPlayer();
  }
}

}  // namespace
}  // namespace vext
