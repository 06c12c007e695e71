// Rows inserted and deleted, blocks cleared, copied, cut and pasted: the edits
// on a pattern of 64 rows, and the paste buffer carried from one pattern, and
// from one module, to another.
#include "editor/pattern_edits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/blocks.h"
#include "core/editor_state.h"
#include "core/file_lists.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "editor/editing_flow.h"
#include "editor/pattern_fixture.h"
#include "modfile/mod_file_builder.h"
#include "modfile/search.h"
#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace vext {
namespace {

// A pattern whose every cell names its row and track: 1..64 and 1..4 in its
// first two bytes, so that every move shows.
Block Numbered() {
  Block b;
  EXPECT_TRUE(AllocBlock(b, PatternBytes));
  for (int r = 1; r <= PatternRows; ++r) {
    for (int t = 1; t <= PatternTracks; ++t) {
      const auto cell = PatternCellAt(b, r - 1, t - 1);
      cell[0] = static_cast<uint8_t>(r);
      cell[1] = static_cast<uint8_t>(t);
      cell[2] = 0x0C;
      cell[3] = 0x20;
    }
  }
  return b;
}

// What a cell holds: the row it came from (0 for an empty cell).
int From(const Block& b, int row, int track) {
  const auto cell = PatternCellAt(b, row - 1, track - 1);
  if (cell[0] == 0 && cell[1] == 0 && cell[2] == 0 && cell[3] == 0) return 0;
  EXPECT_EQ(cell[1], track) << "row " << row << " track " << track << " moved across tracks";
  return cell[0];
}

struct RowCase {
  const char* name;
  bool insert;
  int row;
  int track;  // AllTracks or 1..4
};

TEST(PatternEdits, RowsInsertedAndDeletedAtTheEdges) {
  const RowCase cases[] = {
      {"insert at the first row, one track", true, 1, 2},
      {"insert at the last row, one track", true, 64, 4},
      {"insert in the middle, all tracks", true, 20, AllTracks},
      {"insert at the first row, all tracks", true, 1, AllTracks},
      {"delete at the first row, one track", false, 1, 1},
      {"delete at the last row, one track", false, 64, 3},
      {"delete in the middle, all tracks", false, 33, AllTracks},
      {"delete at the last row, all tracks", false, 64, AllTracks},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestPlatform platform;
    Block b = Numbered();
    if (c.insert) {
      // The last row held a note, which leaves the pattern.
      EXPECT_TRUE(InsertPatternRow(b, c.row, c.track));
    } else {
      DeletePatternRow(b, c.row, c.track);
    }
    for (int t = 1; t <= PatternTracks; ++t) {
      const bool edited = c.track == AllTracks || c.track == t;
      for (int r = 1; r <= PatternRows; ++r) {
        int want = r;
        if (edited && r >= c.row) {
          if (c.insert) {
            want = r == c.row ? 0 : r - 1;
          } else {
            want = r == PatternRows ? 0 : r + 1;
          }
        }
        ASSERT_EQ(From(b, r, t), want) << "row " << r << " track " << t;
      }
    }
  }
}

TEST(PatternEdits, AnInsertSaysWhetherTheLastRowHeldAnything) {
  test::TestPlatform platform;
  Block b;
  ASSERT_TRUE(AllocBlock(b, PatternBytes));
  PatternCellAt(b, 63, 2)[3] = 0x01;  // only an argument, on track 3
  EXPECT_FALSE(InsertPatternRow(b, 10, 1));
  EXPECT_FALSE(InsertPatternRow(b, 10, 4));
  EXPECT_TRUE(InsertPatternRow(b, 64, 3));
  EXPECT_FALSE(InsertPatternRow(b, 1, AllTracks)) << "the argument has gone already";
  // Rows and tracks outside the pattern change nothing.
  PatternCellAt(b, 63, 0)[0] = 0x10;
  for (const auto& [row, track] : {std::pair{0, 1}, {65, 1}, {1, 5}, {1, -1}}) {
    EXPECT_FALSE(InsertPatternRow(b, row, track));
    DeletePatternRow(b, row, track);
  }
  EXPECT_EQ(PatternCellAt(b, 63, 0)[0], 0x10);
}

struct BlockCase {
  const char* name;
  CellRect rect;  // corners in any order
  int pasteRow, pasteTrack;
  int rows, tracks;  // what the paste writes
  bool clipped;
};

TEST(PatternEdits, BlocksClearedCopiedAndPastedClippedAtTheEdges) {
  const BlockCase cases[] = {
      {"whole block inside", {10, 13, 1, 2}, 30, 2, 4, 2, false},
      {"corners given the other way round", {13, 10, 2, 1}, 1, 1, 4, 2, false},
      {"pasted over the last rows", {1, 8, 1, 1}, 60, 3, 5, 1, true},
      {"pasted over the last track", {5, 6, 1, 3}, 5, 4, 2, 1, true},
      {"pasted at the last cell", {1, 64, 1, 4}, 64, 4, 1, 1, true},
      {"the whole pattern onto itself", {1, 64, 1, 4}, 1, 1, 64, 4, false},
      {"the bottom right corner", {64, 64, 4, 4}, 1, 1, 1, 1, false},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestPlatform platform;
    Block source = Numbered();
    CopyToPasteBuffer(source, c.rect);
    const int rowLo = std::min(c.rect.rowLo, c.rect.rowHi);
    const int trackLo = std::min(c.rect.trackLo, c.rect.trackHi);
    ClearCells(source, c.rect);
    for (int r = 1; r <= PatternRows; ++r) {
      for (int t = 1; t <= PatternTracks; ++t) {
        const bool inside = r >= rowLo && r <= std::max(c.rect.rowLo, c.rect.rowHi) &&
                            t >= trackLo && t <= std::max(c.rect.trackLo, c.rect.trackHi);
        ASSERT_EQ(From(source, r, t), inside ? 0 : r) << "cleared: row " << r << " track " << t;
      }
    }

    Block destination;
    ASSERT_TRUE(AllocBlock(destination, PatternBytes));
    const PasteOutcome outcome = PasteCells(destination, c.pasteRow, c.pasteTrack);
    EXPECT_EQ(outcome.rows, c.rows);
    EXPECT_EQ(outcome.tracks, c.tracks);
    EXPECT_EQ(outcome.clipped, c.clipped);
    for (int r = 1; r <= PatternRows; ++r) {
      for (int t = 1; t <= PatternTracks; ++t) {
        const int i = r - c.pasteRow;
        const int j = t - c.pasteTrack;
        const bool pasted = i >= 0 && i < c.rows && j >= 0 && j < c.tracks;
        const auto cell = PatternCellAt(destination, r - 1, t - 1);
        if (!pasted) {
          ASSERT_EQ(cell[0] | cell[1] | cell[2] | cell[3], 0) << "row " << r << " track " << t;
          continue;
        }
        // The cell the buffer took from the block's row and track.
        ASSERT_EQ(cell[0], rowLo + i) << "row " << r << " track " << t;
        ASSERT_EQ(cell[1], trackLo + j) << "row " << r << " track " << t;
        ASSERT_EQ(cell[2], 0x0C);
        ASSERT_EQ(cell[3], 0x20);
      }
    }
  }
}

TEST(PatternEdits, AnEmptyBufferPastesNothing) {
  test::TestPlatform platform;
  Block b = Numbered();
  const PasteOutcome outcome = PasteCells(b, 1, 1);
  EXPECT_EQ(outcome.rows, 0);
  EXPECT_EQ(From(b, 1, 1), 1);
}

// A module file of one pattern whose row 1 holds a note on track 1 and row 2
// one on track 2; the rest of the pattern is empty.
std::vector<uint8_t> TuneWithNotes(uint8_t instrument) {
  test::ModFile f;
  f.Sample(1, 8).Sample(2, 8);
  std::vector<uint8_t> bytes = f.Bytes();
  std::fill(bytes.begin() + 1084, bytes.begin() + 1084 + 1024, 0);
  bytes[1084] = static_cast<uint8_t>(PeriodTable[24] >> 8);
  bytes[1085] = static_cast<uint8_t>(PeriodTable[24] & 0xFF);
  bytes[1086] = static_cast<uint8_t>(instrument << 4);
  bytes[1084 + 16 + 4] = static_cast<uint8_t>(PeriodTable[30] >> 8);
  bytes[1084 + 16 + 5] = static_cast<uint8_t>(PeriodTable[30] & 0xFF);
  bytes[1084 + 16 + 6] = static_cast<uint8_t>(instrument << 4);
  return bytes;
}

TEST(PatternEdits, TheBufferGoesFromOneModuleToTheNext) {
  test::TestPlatform platform;
  test::TempDir dir;
  ComputeGeometry(25, true);
  DriveTable = {"/", "~"};
  dir.Write("ONE.MOD", TuneWithNotes(1));
  // TWO.MOD starts empty.
  std::vector<uint8_t> two = TuneWithNotes(2);
  std::fill(two.begin() + 1084, two.begin() + 1084 + 1024, 0);
  dir.Write("TWO.MOD", two);
  SearchModules();
  const auto slotOf = [](const std::string& name) {
    for (int s = 1; s <= ModuleCount(); ++s) {
      if (ModuleSlot(s).hostName == name) return s;
    }
    return 0;
  };
  // ONE.MOD: rows 1..2 of tracks 1..2 cut; the module is written without them.
  platform.Keys({"Enter", "Enter", "Tab", "Tab", "F10", "Down", "C-Right", "F10", "A-z", "Esc"});
  ASSERT_TRUE(EditModule(slotOf("ONE.MOD"), false));
  // TWO.MOD: pasted at row 3, track 3.
  platform.Keys({"Enter", "Enter", "Tab", "Tab", "Down", "Down", "C-Right", "C-Right", "A-p"});
  platform.Keys({"Esc"});
  ASSERT_TRUE(EditModule(slotOf("TWO.MOD"), false));
  EXPECT_TRUE(platform.ScriptDone());

  const std::vector<uint8_t> one = ReadFileBytes((dir.Path() / "ONE.MOD").string()).value();
  EXPECT_TRUE(
      std::all_of(one.begin() + 1084, one.begin() + 1084 + 1024, [](uint8_t b) { return b == 0; }));
  std::vector<uint8_t> want = two;
  const std::vector<uint8_t> original = TuneWithNotes(1);
  for (int i = 0; i < 2; ++i) {
    // Rows 1..2, tracks 1..2 of ONE.MOD at rows 3..4, tracks 3..4.
    std::copy_n(original.begin() + 1084 + i * 16, 8, want.begin() + 1084 + (i + 2) * 16 + 8);
  }
  const std::vector<uint8_t> written = ReadFileBytes((dir.Path() / "TWO.MOD").string()).value();
  ASSERT_GE(written.size(), 1084u + 1024u);
  EXPECT_TRUE(std::equal(want.begin() + 1084, want.begin() + 1084 + 1024, written.begin() + 1084));
}

}  // namespace
}  // namespace vext

namespace vext::test {
namespace {

using PatternEditsScreen = PatternFixture;

// What the line says after the commands that need something they do not have.
TEST_F(PatternEditsScreen, TheLineSaysWhatACommandCouldNotDoOrLost) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    const char* said;
  };
  const Case cases[] = {
      {"a row pushed off the pattern", {"C-Right", "Ins", "Ins"}, "Row 3F went past"},
      {"a cut without a block", {"A-z"}, "No block marked (F10)"},
      {"a clear while marking", {"F10", "Down", "A-w"}, "other corner first"},
      {"a paste with an empty buffer", {"A-p"}, "Nothing to paste"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(31);
    Put(63, 2, MakeCell(Note(24), 1));
    for (const std::string& key : c.keys) platform.Keys({key});
    Finish([&] {
      EXPECT_NE(platform.Text(GridTop).find(c.said), std::string::npos) << platform.Text(GridTop);
    });
  }
}

// A block marked in one pattern is cleared or cut only where it is shown; a
// copy takes it from there.
TEST_F(PatternEditsScreen, ABlockInAnotherPatternIsCopiedButNotCleared) {
  Put(1, 1, MakeCell(Note(24), 1));
  platform.Keys({"F10", "F10"});
  Finish();
  Editor.editPosition = 2;
  platform.Keys({"A-z"}).Then([&] {
    EXPECT_NE(platform.Text(GridTop).find("The block lies in pattern 00"), std::string::npos)
        << platform.Text(GridTop);
  });
  platform.Keys({"A-c", "Down", "A-p"});
  Finish();
  EXPECT_EQ(At(1, 1, 0), MakeCell(Note(24), 1));
  EXPECT_EQ(At(2, 1, 1), MakeCell(Note(24), 1));
}

}  // namespace
}  // namespace vext::test
