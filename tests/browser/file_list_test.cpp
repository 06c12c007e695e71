#include "browser/file_list.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/player.h"
#include "browser/archiver_runs.h"
#include "core/config.h"
#include "core/file_lists.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "modfile/mod_file_builder.h"
#include "modfile/search.h"
#include "platform/files.h"
#include "platform/video.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"
#include "support/write_fault.h"

namespace vext {
namespace {

namespace fs = std::filesystem;

// The open module's instruments come from its list entry: 15 stays 15, any
// other count and a module without an entry in use have 31.
TEST(InstrumentCountTest, FifteenOrThirtyOneFromTheModulesEntry) {
  test::TestPlatform platform;
  EXPECT_EQ(InstrumentCount(), 31);  // no entry
  for (const uint16_t listed : {15, 31, 0}) {
    ModuleList.clear();
    ModuleList.push_back(NewFileEntry());
    ModuleList.back()->instrumentCount = listed;
    TheModule.entrySlot = 1;
    EXPECT_EQ(InstrumentCount(), listed == 15 ? 15 : 31) << listed;
    TheModule.entrySlot = 2;  // beyond the list
    EXPECT_EQ(InstrumentCount(), 31) << listed;
  }
}

// The file list on a screen of `lines` lines, in a directory of its own.
class FileList : public ::testing::Test {
 protected:
  explicit FileList(int lines = 25) : platform(lines) {
    ComputeGeometry(static_cast<uint16_t>(lines), true);
    SetScreenLines(lines);
    DriveTable = {"/", "~"};
  }

  // The window line of the cursor bar (0 when there is none).
  int CursorRow() {
    for (int w = 1; w <= ListLines; ++w) {
      if (platform.Attr(38, ListOffset + w) == HighlightColour) return w;
    }
    return 0;
  }
  // The name shown on a window line.
  std::string NameOn(int w) {
    std::string text = platform.Cells(38, ListOffset + w, 13);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  std::string Current() { return NameOn(CursorRow()); }

  // Runs the list with the keys; `check` runs when it waits after them.
  void Run(std::initializer_list<std::string> keys, std::function<void()> check,
           const std::string& cursorName = {}) {
    platform.Keys(keys).Then(std::move(check)).Keys({"Esc"});
    RunFileList(cursorName);
    EXPECT_TRUE(platform.ScriptDone());
  }

  test::TestPlatform platform;
  test::TempDir dir;
};

class FileList50 : public FileList {
 protected:
  FileList50() : FileList(50) {}
};

void ExpectListScreen(test::TestPlatform& platform) {
  EXPECT_EQ(platform.Text(ListOffset),
            std::string(35, ' ') + "┌──────────────┬──────────────────────┬────┐");
  EXPECT_EQ(platform.Cells(36, ListBottom, 44), "└──────────────┴──────────────────────┴────┘");
  EXPECT_EQ(platform.Cells(1, DeviceLine, 30), "    │ System default         │");
  EXPECT_NE(platform.ScreenText().find("V  E  X  T"), std::string::npos);
  EXPECT_NE(platform.ScreenText().find("Output Devices"), std::string::npos);
  EXPECT_NE(platform.ScreenText().find("Insert......Create"), std::string::npos);
  EXPECT_EQ(platform.Cells(73, 2, 7), "PT:  ON");
}

TEST_F(FileList, ShowsTheFrameTheTitleBoxAndTheEntries) {
  dir.Module("SONG.MOD", "My Song");
  dir.Module("OLD.NST", "Old one", false);
  Run({}, [&] {
    ExpectListScreen(platform);
    // ".", "..", the modules by name, the drives.
    EXPECT_EQ(platform.Cells(36, ListOffset + 1, 44),
              "│ .            │ <DIRECTORY>          │    │");
    EXPECT_EQ(platform.Cells(36, ListOffset + 3, 44),
              "│ OLD.NST      │ Old one              │ 15 │");
    EXPECT_EQ(platform.Cells(36, ListOffset + 4, 44),
              "│ SONG.MOD     │ My Song              │ 31 │");
    EXPECT_EQ(platform.Cells(36, ListOffset + 5, 44),
              "│ /            │ <DRIVE>              │    │");
    EXPECT_EQ(platform.Cells(36, ListOffset + 7, 44),
              "│              │                      │    │");
    // The cursor bar covers columns 37..78; the separators keep their colour.
    EXPECT_EQ(platform.Attr(37, ListOffset + 1), HighlightColour);
    EXPECT_EQ(platform.Attr(78, ListOffset + 1), HighlightColour);
    EXPECT_EQ(platform.Attr(36, ListOffset + 1), ListColour);
    EXPECT_EQ(platform.Attr(79, ListOffset + 1), ListColour);
    EXPECT_EQ(platform.Attr(51, ListOffset + 1), (HighlightColour & 0xF0) | (ListColour & 0x0F));
    EXPECT_EQ(platform.Attr(38, ListOffset + 2), ListColour);
  });
}

TEST_F(FileList50, TheTallLayoutSpacesTheTitleAndDeviceBoxes) {
  dir.Module("SONG.MOD", "My Song");
  Run({}, [&] {
    ExpectListScreen(platform);
    EXPECT_EQ(ListLines, 43);
    EXPECT_EQ(platform.Cells(1, DeviceLine - 1, 30), "    │                        │");
    EXPECT_EQ(platform.Cells(1, DeviceLine + 1, 30), "    │                        │");
    // Each title line is followed by an empty one.
    EXPECT_EQ(platform.Cells(1, LogoTop + 1, 30), std::string(30, ' '));
    EXPECT_EQ(platform.Cells(1, LogoTop + 2, 30), std::string(30, ' '));
    EXPECT_EQ(platform.Cells(1, LogoTop + 4, 20), "          V  E  X  T");
  });
}

TEST_F(FileList, FiveEntriesEndAndPgDnMoveTheCursorWithoutScrolling) {
  dir.Module("A.MOD", "a");  // ".", "..", A.MOD, "/", "~"
  Run({"End"}, [&] {
    EXPECT_EQ(CursorRow(), 5);
    EXPECT_EQ(NameOn(1), ".");
  });
  Run({"PgDn"}, [&] { EXPECT_EQ(CursorRow(), 5); });
  Run({"Down", "Down", "PgUp"}, [&] { EXPECT_EQ(CursorRow(), 1); });
  Run({"Up", "Home", "PgUp"}, [&] { EXPECT_EQ(CursorRow(), 1); });
}

class FileList40 : public FileList {
 protected:
  FileList40() {
    for (int i = 0; i < 36; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "M%02d.MOD", i);
      dir.Module(name, name);
    }
  }
  // Entry n of the list as it sorts: ".", "..", M00..M35, "/", "~".
  static std::string Entry(int n) {
    if (n == 1) return ".";
    if (n == 2) return "..";
    if (n == 39) return "/";
    if (n == 40) return "~";
    const int number = n - 3;
    return std::string("M") + (number < 10 ? "0" : "") + std::to_string(number) + ".MOD";
  }
};

TEST_F(FileList40, ScrollingAtTheEdgesOfTheWindow) {
  const std::initializer_list<std::string> toLine18 = {"PgDn"};
  Run(toLine18, [&] {
    EXPECT_EQ(CursorRow(), 18);
    EXPECT_EQ(NameOn(1), Entry(1));
  });
  Run({"PgDn", "Down"}, [&] {
    EXPECT_EQ(CursorRow(), 18);
    EXPECT_EQ(NameOn(1), Entry(2));
  });
  Run({"PgDn", "PgDn"}, [&] {
    EXPECT_EQ(NameOn(1), Entry(19));
    EXPECT_EQ(Current(), Entry(36));
  });
  Run({"PgDn", "PgDn", "PgDn"}, [&] {
    EXPECT_EQ(NameOn(1), Entry(23));
    EXPECT_EQ(CursorRow(), 18);
    EXPECT_EQ(Current(), Entry(40));
  });
  Run({"End", "PgUp"}, [&] {
    EXPECT_EQ(CursorRow(), 1);
    EXPECT_EQ(NameOn(1), Entry(23));
  });
  Run({"End", "PgUp", "PgUp"}, [&] {
    EXPECT_EQ(NameOn(1), Entry(5));
    EXPECT_EQ(CursorRow(), 1);
  });
  Run({"End", "Home", "Up"}, [&] {
    EXPECT_EQ(CursorRow(), 1);
    EXPECT_EQ(NameOn(1), Entry(1));
  });
}

TEST_F(FileList40, StartsWithTheCursorOnANamedModule) {
  struct Case {
    std::string name;
    int row;         // the cursor's window line
    int firstEntry;  // the entry on window line 1
    std::string current;
  } cases[] = {
      {"M00.MOD", 3, 1, "M00.MOD"},    // in the first window: on its own line
      {"M15.MOD", 18, 1, "M15.MOD"},   // the first window's last line
      {"M30.MOD", 18, 16, "M30.MOD"},  // further down: on the last line, scrolled
      {"M35.MOD", 18, 21, "M35.MOD"},
      {"NOSUCH.MOD", 1, 1, "."},  // not in the list: the first entry
      {"..", 1, 1, "."},          // only module files are looked for
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run(
        {},
        [&] {
          EXPECT_EQ(CursorRow(), c.row);
          EXPECT_EQ(NameOn(1), Entry(c.firstEntry));
          EXPECT_EQ(Current(), c.current);
        },
        c.name);
  }
  // From there the keys move on as usual.
  Run(
      {"Down", "Up", "Up"}, [&] { EXPECT_EQ(Current(), "M29.MOD"); }, "M30.MOD");
}

TEST_F(FileList, TheNamedModuleIsFoundByItsNameOnDisk) {
  // A long name is shown shortened; the cursor still finds it.
  dir.Module("a long module name.mod", "Long");
  dir.Module("B.MOD", "b");
  Run(
      {}, [&] { EXPECT_EQ(Current(), ShownFileName("a long module name.mod")); },
      "a long module name.mod");
}

TEST_F(FileList, LetterSearchByFileNameWalksAndWraps) {
  dir.Module("ALPHA.MOD", "x");
  dir.Module("DELTA.MOD", "x");
  dir.Module("DOWN.MOD", "x");
  Run({"Down", "Down", "Down"}, [&] { EXPECT_EQ(Current(), "DELTA.MOD"); });
  Run({"Down", "Down", "Down", "d"}, [&] { EXPECT_EQ(Current(), "DOWN.MOD"); });
  Run({"Down", "Down", "Down", "D", "D"}, [&] { EXPECT_EQ(Current(), "DELTA.MOD"); });
  Run({"a"}, [&] { EXPECT_EQ(Current(), "ALPHA.MOD"); });
  Run({"Down", "Down", "+"}, [&] { EXPECT_EQ(Current(), "ALPHA.MOD"); });  // no file-name key
  Run({"z"}, [&] { EXPECT_EQ(Current(), "."); });                          // nothing starts with Z
}

// Names are compared without regard to case, whichever case the key has. The
// list is in byte order: ".", BRAVO.MOD, Charlie.mod, alpha.mod, beta.mod.
TEST_F(FileList, LetterSearchByFileNameIgnoresCase) {
  dir.Module("alpha.mod", "x");
  dir.Module("BRAVO.MOD", "x");
  dir.Module("beta.mod", "x");
  dir.Module("Charlie.mod", "x");
  const struct {
    std::initializer_list<std::string> keys;
    const char* expected;
  } cases[] = {
      {{"a"}, "alpha.mod"},     {{"A"}, "alpha.mod"},           {{"b"}, "BRAVO.MOD"},
      {{"B", "b"}, "beta.mod"}, {{"b", "B", "b"}, "BRAVO.MOD"}, {{"c"}, "Charlie.mod"},
      {{"C"}, "Charlie.mod"},
  };
  for (const auto& c : cases) {
    Run(c.keys, [&] { EXPECT_EQ(Current(), c.expected) << *c.keys.begin(); });
  }
}

TEST_F(FileList, LetterSearchByTitleTakesTheTitlesFirstLetter) {
  Config.sortOrder = 2;
  dir.Module("ONE.MOD", "beat");
  dir.Module("TWO.MOD", "Zebra");
  Run({"z"}, [&] { EXPECT_EQ(Current(), "TWO.MOD"); });
  Run({"b"}, [&] { EXPECT_EQ(Current(), "ONE.MOD"); });
}

TEST_F(FileList, EnterOnDirectoriesAndDrivesChangesTheDirectory) {
  fs::create_directories(dir.Path() / "SUB");
  dir.Module("TOP.MOD", "top");
  // ".", "..", SUB, TOP.MOD, "/", "~"
  Run({"Down", "Down", "Enter"}, [&] {
    EXPECT_EQ(fs::current_path(), dir.Path() / "SUB");
    EXPECT_EQ(Current(), ".");
  });
  Run({"Down", "Enter"}, [&] {
    EXPECT_EQ(fs::current_path(), dir.Path());
    EXPECT_EQ(NameOn(4), "TOP.MOD");
  });
  Run({"End", "Up", " "}, [&] {  // Space on "/" changes the drive like Enter
    EXPECT_EQ(fs::current_path(), fs::path("/"));
    EXPECT_NE(NameOn(1), ".");  // the root has no "." and ".."
  });
  fs::current_path(dir.Path());
  const char* home = std::getenv("HOME");
  const std::string savedHome = home ? home : "";
  ::setenv("HOME", (dir.Path() / "SUB").c_str(), 1);
  Run({"End", "Enter"}, [&] { EXPECT_EQ(fs::current_path(), dir.Path() / "SUB"); });
  ::setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(FileList, ADirectoryThatCannotBeEnteredKeepsTheList) {
  fs::create_directories(dir.Path() / "GONE");
  dir.Module("TOP.MOD", "top");
  platform.Keys({"Down", "Down"}).Then([&] { fs::remove(dir.Path() / "GONE"); });
  Run({"Enter"}, [&] {
    EXPECT_EQ(fs::current_path(), dir.Path());
    EXPECT_EQ(Current(), "GONE");
  });
}

TEST_F(FileList, CtrlPSwitchesThePTSettingAndItsIndicator) {
  Run({"C-p"}, [&] {
    EXPECT_FALSE(PTSetting());
    EXPECT_EQ(platform.Cells(73, 2, 7), "PT: OFF");
  });
}

TEST_F(FileList, CtrlSSaysThatTheSpeakerMixHasNoEffectHereUntilTheNextKey) {
  dir.Module("SONG.MOD", "My Song");
  const std::string note = "Ctrl+S: no speaker mix here (no PC speaker)";
  Run({"C-s"},
      [&] { EXPECT_NE(platform.Cells(36, ListBottom + 1, 44).find(note), std::string::npos); });
  Run({"C-s", "Down"},
      [&] { EXPECT_EQ(platform.Cells(36, ListBottom + 1, 44).find(note), std::string::npos); });
}

TEST_F(FileList, TabChoosesTheDeviceOnTheList) {
  // Only the system default is offered here: Down changes nothing.
  Run({"Tab", "Down", "Enter"}, [&] {
    EXPECT_EQ(DeviceIndex, 0);
    EXPECT_EQ(OutputDevice, 0);
    EXPECT_EQ(platform.Cells(7, DeviceLine, 21), "System default       ");
  });
}

// The list shows the files as they are on disk: after a save that failed (the
// changes in a rescue copy) the module's own title, not the unsaved one.
TEST_F(FileList, AfterAFailedSaveTheListShowsTheTitleOnDisk) {
  test::ModFile song;
  song.title = "on disk";
  dir.Write("TOP.MOD", song.Bytes());
  test::FailWriteStepOnce(WriteStep::CreateTemporary, EACCES);
  // ".", "..", TOP.MOD: opened, retitled, left; the message taken away.
  platform.Keys({"Down", "Down", "Enter", "C-y", "unsaved", "Enter", "Enter", "Esc"});
  test::ExpectDataMessage(platform,
                          "Unable to save TOP.MOD (permission denied); the changes are in");
  Run({}, [&] {
    EXPECT_NE(platform.Cells(38, ListOffset + 3, 40).find("on disk"), std::string::npos)
        << platform.Cells(38, ListOffset + 3, 40);
    EXPECT_EQ(platform.ScreenText().find("unsaved"), std::string::npos);
  });
  SetWriteFaultHook(nullptr);
}

// A save killed before its new version reached the name (the next start finds
// its trace): the version is kept under a free name, said once, and listed.
TEST_F(FileList, AStartKeepsAKilledSavesNewVersionAndListsIt) {
  test::ModFile song;
  song.title = "old";
  dir.Write("TOP.MOD", song.Bytes());
  song.title = "being saved";
  const std::vector<uint8_t> saved = song.Bytes();
  dir.Write(".vext-save-abc123", saved);
  std::ofstream(dir.Path() / ".vext-save-abc123.trace")
      << "vext-save 1\nTOP.MOD\nTOP.BAK\n.vext-save-abc123\n"
      << saved.size() << "\n";
  test::ExpectDataMessage(platform,
                          "TOP.MOD: a save was interrupted; the version being saved is "
                          "kept as TOP1.MOD");
  Run({}, [&] {
    EXPECT_EQ(NameOn(3), "TOP.MOD");
    EXPECT_EQ(NameOn(4), "TOP1.MOD");
    EXPECT_NE(platform.Cells(38, ListOffset + 4, 40).find("being saved"), std::string::npos);
  });
  EXPECT_EQ(test::FilesIn(dir.Path()), (std::vector<std::string>{"TOP.MOD", "TOP1.MOD"}));
}

// A killed archive run is recovered before the list is read: the kept copy is
// listed, the removed private directory is not.
TEST_F(FileList, AfterAKilledArchiveRunTheListShowsTheKeptCopyAndNotTheRun) {
  if (!FileExists("/usr/bin/zip") || !FileExists("/usr/bin/unzip")) GTEST_SKIP() << "no zip";
  WorkDirectory = dir.Path().string();
  fs::create_directories(dir.Path() / "src");
  test::ModFile song;
  song.title = "zipped";
  dir.Write("src/SONG.MOD", song.Bytes());
  ASSERT_EQ(test::RunProgram({"/usr/bin/zip", "-q", (dir.Path() / "PACK.ZIP").string(), "SONG.MOD"},
                             {}, (dir.Path() / "src").string())
                .exitCode,
            0);
  fs::remove_all(dir.Path() / "src");
  SearchModules();
  int member = 0;
  for (int s = 1; s <= ModuleCount(); ++s) {
    if (ModuleSlot(s).kind == EntryKind::ZipMember) member = s;
  }
  ASSERT_GT(member, 0);
  const ArchiverRow& row = *ArchiverFor(EntryKind::ZipMember);
  ASSERT_TRUE(RunArchiver(row.extractProgram, row.extractWords, member, true));
  {
    std::fstream copy(MemberCopyPath(member), std::ios::binary | std::ios::in | std::ios::out);
    copy.write("edited\0\0", 8);
  }
  // Killed here: the run's state and lock go with the process.
  ResetArchiverRuns();
  MemberDirectory.clear();
  test::ExpectDataMessage(platform, "SONG.MOD of PACK.ZIP was not stored back: kept as SONG1.MOD");
  Run({}, [&] {
    const std::string screen = platform.ScreenText();
    EXPECT_NE(screen.find("SONG1.MOD"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("@VEXT"), std::string::npos) << screen;
  });
}

TEST_F(FileList, ADeviceThatHasGoneIsSaidUntilAKeyAndTheBoxShowsTheDefault) {
  NoteGoneDevice("USB Headset");
  DeviceIndex = 0;
  std::string shown;
  platform.Then([&] { shown = platform.ScreenText(); }).Keys({"Enter"});
  Run({}, [&] {
    EXPECT_EQ(platform.ScreenText().find("is gone"), std::string::npos);
    EXPECT_EQ(platform.Cells(7, DeviceLine, 21), "System default       ");
  });
  EXPECT_NE(shown.find("Output device \"USB Headset\" is gone: the system default plays"),
            std::string::npos);
}

}  // namespace
}  // namespace vext
