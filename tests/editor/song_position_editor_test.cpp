#include "editor/song_position_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "browser/file_list.h"
#include "core/config.h"
#include "core/editor_state.h"
#include "core/file_lists.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "editor/editing_flow.h"
#include "modfile/mod_file_builder.h"
#include "modfile/search.h"
#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace vext {
namespace {

namespace fs = std::filesystem;

// Opens TUNE.MOD in the editors (the loader's prompts answered with Enter) and
// runs the song position editor with the keys; `check` runs when the editor
// waits after them, with the module still open; Esc then closes it.
class SongEditor : public ::testing::Test {
 protected:
  SongEditor() {
    ComputeGeometry(25, true);
    DriveTable = {"/", "~"};
  }

  void Open(const test::ModFile& file) {
    dir.Write("TUNE.MOD", file.Bytes());
    SearchModules();
    for (int s = 1; s <= ModuleCount(); ++s) {
      if (ModuleSlot(s).hostName == "TUNE.MOD") slot = s;
    }
    ASSERT_GT(slot, 0);
  }

  void Run(std::initializer_list<std::string> keys, std::function<void()> check) {
    // The loader's prompts, then Tab from the sample editor to this one.
    platform.Keys({"Enter", "Enter", "Tab"}).Keys(keys).Then(std::move(check)).Keys({"Esc"});
    EXPECT_TRUE(EditModule(slot, false));
    EXPECT_TRUE(platform.ScriptDone());
  }

  // A song of `length` positions playing patterns 0.. in turn, with `patterns` patterns.
  static test::ModFile Song(int length, int patterns) {
    test::ModFile f;
    f.songLength = static_cast<uint8_t>(length);
    f.orders.clear();
    for (int p = 0; p < length; ++p) f.orders.push_back(static_cast<uint8_t>(p % patterns));
    // The reader counts the patterns over all 128 entries: the last one names
    // the highest pattern (it is cleared when the module is read).
    f.orders.resize(128, 0);
    f.orders[127] = static_cast<uint8_t>(patterns - 1);
    return f;
  }

  test::TestPlatform platform;
  test::TempDir dir;
  int slot = 0;
};

TEST_F(SongEditor, APatternNumberBeyondThePatternsMakesANewEmptyPattern) {
  struct Case {
    const char* typed;
    int patterns;
    int wantEntry;
    int wantPatterns;
  } cases[] = {{"3F", 5, 5, 6},
               {"zz", 5, 5, 6},
               {"zz", 64, 0, 64},
               {"3F", 64, 63, 64},
               {"81", 5, 1, 5},
               {"04", 5, 4, 5},
               // One digit typed over "00" gives 20.
               {"2", 5, 5, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Open(Song(1, c.patterns));
    Run({"Enter", c.typed, "Enter"}, [&] {
      EXPECT_EQ(TheModule.orderList[1], c.wantEntry);
      EXPECT_EQ(TheModule.patternCount, c.wantPatterns);
      EXPECT_EQ(platform.Cells(2, ListBoxLines + 4, 2), FormatHex(c.wantEntry, 2));
      // The line says when the number made a new pattern.
      const std::string message = "New pattern " + FormatHex(c.wantEntry, 2) + " made";
      EXPECT_EQ(platform.Text(ListBoxLines + 9).find(message) != std::string::npos,
                c.wantPatterns > c.patterns)
          << platform.Text(ListBoxLines + 9);
      if (c.wantPatterns > c.patterns) {
        const Block& added = TheModule.patterns[c.patterns];
        EXPECT_TRUE(
            std::all_of(added.data(), added.data() + 1024, [](uint8_t b) { return b == 0; }));
      }
    });
  }
}

TEST_F(SongEditor, TypingIntoThePlaceAfterTheSongAppendsAPosition) {
  Open(Song(2, 3));
  Run({"End", "Enter", "02", "Enter"}, [&] {
    EXPECT_EQ(TheModule.songLength, 3);
    EXPECT_EQ(TheModule.orderList[3], 2);
    EXPECT_EQ(Editor.editPosition, 3);
  });
}

TEST_F(SongEditor, DeleteOnAOnePositionSongAsksForItsPattern) {
  test::ModFile f = Song(1, 4);
  f.orders[0] = 3;
  Open(f);
  Run({"Del", "Esc"}, [&] {
    EXPECT_EQ(TheModule.songLength, 1);
    EXPECT_EQ(TheModule.orderList[1], 0);
  });
}

TEST_F(SongEditor, DeleteAndInsertMoveThePositions) {
  Open(Song(4, 4));  // 0 1 2 3
  Run({"Right", "Del"}, [&] {
    EXPECT_EQ(TheModule.songLength, 3);
    EXPECT_EQ(TheModule.orderList[2], 2);
    EXPECT_EQ(TheModule.orderList[4], 0);
    EXPECT_EQ(platform.Cells(10, ListBoxLines + 4, 3), " ..");
  });
  // The module was written as 0 1 2 (pattern 1 unused, the others renumbered).
  // The new position copies the old one's pattern.
  Run({"Right", "Ins", "Enter"}, [&] {
    EXPECT_EQ(TheModule.songLength, 4);
    EXPECT_EQ(TheModule.orderList[2], 1);
    EXPECT_EQ(TheModule.orderList[3], 1);
    EXPECT_EQ(TheModule.orderList[4], 2);
  });
}

TEST_F(SongEditor, InsertOnAFullSongDoesNothing) {
  Open(Song(128, 64));
  Run({"Ins"}, [&] {
    EXPECT_EQ(TheModule.songLength, 128);
    EXPECT_EQ(TheModule.orderList[128], 127 % 64);
  });
}

TEST_F(SongEditor, TheRestartMarkerWalks) {
  Open(Song(3, 3));
  std::vector<int> seen;
  auto note = [&] { seen.push_back(TheModule.restartPosition); };
  platform.Keys({"Enter", "Enter", "Tab", "PgDn"}).Then(note).Keys({"PgDn"}).Then(note);
  platform.Keys({"PgDn"}).Then([&] {
    note();
    EXPECT_EQ(platform.Cells(7, ListBoxLines + 4, 1), ">");
  });
  platform.Keys({"PgDn"}).Then(note).Keys({"PgUp"}).Then(note).Keys({"Esc"});
  EditModule(slot, false);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 127, 2}));

  Open(Song(128, 64));
  Run({"PgUp"}, [&] { EXPECT_EQ(TheModule.restartPosition, 126); });
}

TEST_F(SongEditor, TheCursorStaysInsideTheSong) {
  Open(Song(3, 3));
  Run({"Right", "Right", "Right", "Right", "Right"}, [&] { EXPECT_EQ(Editor.editPosition, 4); });
  Run({"Down"}, [&] { EXPECT_EQ(Editor.editPosition, 1); });
  Run({"End", "Left", "Home", "Up"}, [&] { EXPECT_EQ(Editor.editPosition, 1); });
  Open(Song(128, 64));
  Run({"End", "Right"}, [&] { EXPECT_EQ(Editor.editPosition, 128); });
  Run({"Down", "Down", "Down", "Down", "Down"}, [&] { EXPECT_EQ(Editor.editPosition, 105); });
  Run({"End", "Up"}, [&] { EXPECT_EQ(Editor.editPosition, 102); });
}

TEST_F(SongEditor, F9ClonesThePatternUpTo64Patterns) {
  Open(Song(2, 63));
  Run({"Right", "F9", "F9"}, [&] {
    EXPECT_EQ(TheModule.patternCount, 64);
    EXPECT_EQ(TheModule.orderList[2], 63);
    EXPECT_TRUE(std::equal(TheModule.patterns[63].data(), TheModule.patterns[63].data() + 1024,
                           TheModule.patterns[1].data()));
  });
}

TEST_F(SongEditor, ShiftTabHandsOverAndTabBeyondTheSongToo) {
  Open(Song(1, 1));
  platform.Keys({"Enter", "Enter", "Tab", "S-Tab"}).Then([&] {
    EXPECT_EQ(Editor.editPosition, 1);
  });
  // Shift+Tab went to the sample editor; Tab comes back, and Tab beyond the
  // song goes to the sample editor again, where Esc ends the work.
  platform.Keys({"Tab", "End", "Tab"}).Then([&] { EXPECT_EQ(Editor.editPosition, 2); });
  platform.Keys({"Esc"});
  EXPECT_TRUE(EditModule(slot, false));
  EXPECT_TRUE(platform.ScriptDone());
}

// The editing flow: what is written when the module is closed.
class EditingFlow : public SongEditor {
 protected:
  std::vector<uint8_t> File(const std::string& name) {
    return ReadFileBytes((dir.Path() / name).string()).value_or(std::vector<uint8_t>{});
  }
};

TEST_F(EditingFlow, OpeningAndLeavingAtOnceWritesNothing) {
  Open(Song(2, 2));
  const auto before = File("TUNE.MOD");
  Run({}, [] {});
  EXPECT_EQ(File("TUNE.MOD"), before);
  EXPECT_FALSE(fs::exists(dir.Path() / "TUNE.BAK"));
  EXPECT_EQ(LiveBlockCount(), 0);
}

TEST_F(EditingFlow, AChangedRestartPositionAloneWritesTheModule) {
  Open(Song(2, 2));
  const auto before = File("TUNE.MOD");
  Run({"PgDn"}, [] {});
  EXPECT_EQ(File("TUNE.BAK"), before);
  EXPECT_EQ(File("TUNE.MOD")[20 + 31 * 30 + 1], 0);
}

TEST_F(EditingFlow, ATitleCorrectedAtThePromptWritesTheModule) {
  Open(Song(1, 1));
  platform.Keys({"C-y", "New title", "Enter", "Enter", "Esc"});
  EXPECT_TRUE(EditModule(slot, false));
  const auto saved = File("TUNE.MOD");
  ASSERT_GT(saved.size(), 9u);
  EXPECT_EQ(std::string(saved.begin(), saved.begin() + 9), "New title");
  EXPECT_TRUE(fs::exists(dir.Path() / "TUNE.BAK"));
}

TEST_F(EditingFlow, AfterATitleChangeTheListIsSortedAgainAndTheCursorKeepsItsLine) {
  Config.sortOrder = 2;
  test::ModFile a = Song(1, 1);
  a.title = "Zulu";
  test::ModFile b = Song(1, 1);
  b.title = "Alpha";
  dir.Write("A.MOD", a.Bytes());
  dir.Write("B.MOD", b.Bytes());
  // ".", "..", B.MOD (Alpha), A.MOD (Zulu), "/", "~": the cursor goes to A.MOD.
  platform.Keys({"Down", "Down", "Down", "Enter", "C-y", "Aaa", "Enter", "Enter", "Esc"});
  platform.Then([&] {
    EXPECT_EQ(platform.Cells(38, ListOffset + 3, 5), "A.MOD");
    EXPECT_EQ(platform.Cells(38, ListOffset + 4, 5), "B.MOD");
    EXPECT_EQ(platform.Attr(38, ListOffset + 4), HighlightColour);  // the same window line
  });
  platform.Keys({"Esc"});
  RunFileList();
  EXPECT_TRUE(platform.ScriptDone());
}

TEST_F(EditingFlow, EscAtThePromptOpensNothing) {
  Open(Song(1, 1));
  platform.Keys({"Esc"});
  EXPECT_FALSE(EditModule(slot, false));
  EXPECT_EQ(LiveBlockCount(), 0);
}

}  // namespace
}  // namespace vext
