#include "editor/block_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/input.h"
#include "editor/pattern_fixture.h"

namespace vext::test {
namespace {

class BlockCommands : public PatternFixture {
 protected:
  // Every cell of pattern 0 different: an instrument from the track, an
  // argument from the row.
  static CellBytes4 Original(int row, int track) { return MakeCell(0, track, 0xC, row); }
  void FillPattern() {
    for (int row = 1; row <= 64; ++row) {
      for (int track = 1; track <= 4; ++track) Put(row, track, Original(row, track));
    }
  }
  // F10 on both corners; the cursor ends on the first.
  void Mark(int row1, int track1, int row2, int track2) {
    GoTo(row1, track1);
    platform.Key(KeyF10);
    GoTo(row2, track2);
    platform.Key(KeyF10);
    track_ = track1;
  }
  bool PromptShown() const {
    return platform.Cells(17, GridTop, 6) == " Data " || platform.Cells(17, GridTop, 6) == " Under";
  }
  std::string Border() const { return platform.Cells(1, GridTop, 4); }
};

TEST_F(BlockCommands, OverlappingCopiesActAsThroughABuffer) {
  struct Case {
    int toRow;
  } cases[] = {{12}, {8}, {10}, {11}, {9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toRow);
    FillPattern();
    Mark(10, 1, 13, 2);
    GoTo(c.toRow, 1);
    Run({"F9", "y"}, [&] {
      for (int row = 1; row <= 64; ++row) {
        for (int track = 1; track <= 4; ++track) {
          const bool inside = row >= c.toRow && row <= c.toRow + 3 && track <= 2;
          const CellBytes4 want =
              inside ? Original(row - c.toRow + 10, track) : Original(row, track);
          EXPECT_EQ(At(row, track), want) << "row " << row << " track " << track;
        }
      }
      EXPECT_TRUE(ModuleModified);
    });
  }
}

TEST_F(BlockCommands, OverlappingCopyAcrossTracks) {
  // Tracks 1..3 to tracks 2..4 of the same rows, and back.
  struct Case {
    int fromTrack;
    int toTrack;
  } cases[] = {{1, 2}, {2, 1}};
  for (const Case& c : cases) {
    FillPattern();
    Mark(5, c.fromTrack, 5, c.fromTrack + 2);
    GoTo(5, c.toTrack);
    Run({"F9", "Y"}, [&] {
      for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(At(5, c.toTrack + j), Original(5, c.fromTrack + j));
      }
    });
  }
}

TEST_F(BlockCommands, SwapExchangesTheTwoAreas) {
  FillPattern();
  Mark(10, 1, 13, 2);
  GoTo(30, 3);
  Run({"F6", "y"}, [&] {
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 2; ++j) {
        EXPECT_EQ(At(10 + i, 1 + j), Original(30 + i, 3 + j));
        EXPECT_EQ(At(30 + i, 3 + j), Original(10 + i, 1 + j));
      }
    }
  });
}

TEST_F(BlockCommands, SwapWithItselfChangesNothing) {
  FillPattern();
  Mark(10, 2, 13, 3);
  Run({"F6", "y"}, [&] {
    for (int row = 1; row <= 64; ++row) {
      for (int track = 1; track <= 4; ++track) EXPECT_EQ(At(row, track), Original(row, track));
    }
  });
}

TEST_F(BlockCommands, RefusalsShowNoQuestion) {
  struct Case {
    const char* name;
    int r1, t1, r2, t2;  // the block; r1 0 for none
    int toRow, toTrack;
    bool stillMarking;
  } cases[] = {
      {"three tracks to track 3", 1, 1, 2, 3, 5, 3, false},
      {"ten rows to row 60", 1, 1, 10, 1, 60, 1, false},
      {"no block", 0, 0, 0, 0, 20, 1, false},
      {"while marking", 1, 1, 1, 1, 20, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(31);
    Editor.blockDefined = false;
    FillPattern();
    if (c.r1 != 0) Mark(c.r1, c.t1, c.r2, c.t2);
    if (c.stillMarking) platform.Key(KeyF10);
    GoTo(c.toRow, c.toTrack);
    platform.Key(FunctionKey(9));
    platform.Then([&] {
      EXPECT_FALSE(PromptShown());
      EXPECT_EQ(Border(), "╓───");
    });
    platform.Key(FunctionKey(6));
    Finish([&] {
      EXPECT_FALSE(PromptShown());
      EXPECT_EQ(At(c.toRow, c.toTrack), Original(c.toRow, c.toTrack));
      EXPECT_FALSE(ModuleModified);
    });
  }
}

TEST_F(BlockCommands, OnlyYesCopies) {
  for (const char* answer : {"n", "Esc", "Enter", "Y"}) {
    SCOPED_TRACE(answer);
    Build(31);
    FillPattern();
    Mark(1, 1, 1, 1);
    GoTo(3, 1);
    platform.Keys({"F9"}).Then([&] {
      EXPECT_EQ(platform.Cells(17, GridTop, 48),
                " Underlying data will be lost - continue (Y/N)? ");
      EXPECT_EQ(platform.Attr(17, GridTop), HighlightColour);
    });
    // An Esc that answers the question does not end the editor.
    Run({answer}, [&] {
      EXPECT_EQ(At(3, 1), std::string(answer) == "Y" ? Original(1, 1) : Original(3, 1));
      EXPECT_EQ(Border(), "╓───");
    });
  }
}

TEST_F(BlockCommands, TheQuestionsHaveTheirHelp) {
  std::vector<uint16_t> shown;
  ShowHelpHandler = [&](uint16_t topic) { shown.push_back(topic); };
  Mark(1, 1, 1, 1);
  GoTo(5, 1);
  Run({"F6", "F1", "n", "F9", "F1", "n"});
  EXPECT_EQ(shown, (std::vector<uint16_t>{79, 78}));
}

TEST_F(BlockCommands, ABlockCopiesIntoAnotherPatternInALaterCall) {
  FillPattern();
  Mark(2, 1, 3, 1);
  Finish();
  Editor.editPosition = 2;
  GoTo(20, 4);
  Run({"F9", "y"}, [&] {
    EXPECT_EQ(At(20, 4, 1), Original(2, 1));
    EXPECT_EQ(At(21, 4, 1), Original(3, 1));
    EXPECT_EQ(At(2, 1, 0), Original(2, 1));
  });
}

TEST_F(BlockCommands, MarkingPaintsTheBlockAndReturnsToTheFirstCorner) {
  GoTo(3, 2);
  platform.Key(KeyF10);
  GoTo(5, 3);
  platform.Keys({"Up", "C-Left"}).Then([&] {
    // Rows 3..4, track 2 (the cursor went back to track 2).
    EXPECT_EQ(platform.Attr(21, GridTop + 3), HighlightColour);
    EXPECT_EQ(platform.Attr(38, GridTop + 4), HighlightColour);
    EXPECT_EQ(platform.Attr(21, GridTop + 5), EditorColour);
    EXPECT_EQ(platform.Attr(40, GridTop + 3), EditorColour);
    EXPECT_EQ(platform.Attr(19, GridTop + 3), EditorColour);
  });
  platform.Keys({"End", "F10"});
  Finish([&] {
    EXPECT_FALSE(Editor.marking);
    EXPECT_TRUE(Editor.blockDefined);
    EXPECT_EQ(CurrentRow(), 3);
    EXPECT_EQ(Editor.topRow, 3);
    EXPECT_EQ(Editor.cursorLine, 1);
    EXPECT_EQ(Editor.cursorTrack, 2);
    EXPECT_EQ(TheBlock.markEndRow, 64);
    EXPECT_EQ(platform.Attr(21, GridTop + 5), EditorColour);
  });
}

TEST_F(BlockCommands, TransposeRanges) {
  struct Case {
    std::vector<uint16_t> periods;
    int lo, hi;
  } cases[] = {
      {{Note(0), Note(119)}, 0, 5},  // the last period first stands at entry 114
      {{Note(12)}, -12, 99},        {{}, 0, 0}, {{Note(60), Note(70)}, -60, 49}, {{1700, 1}, 0, 0},
  };
  for (const Case& c : cases) {
    Build(31);
    for (size_t i = 0; i < c.periods.size(); ++i) {
      Put(static_cast<int>(i) + 1, 2, MakeCell(c.periods[i], 1));
    }
    Put(5, 2, MakeCell(Note(1), 1));  // outside the block
    Editor.blockDefined = true;
    TheBlock = {1, 3, 1, 2, 0, true};
    const TransposeLimits limits = TransposeRange();
    EXPECT_EQ(limits.lo, c.lo);
    EXPECT_EQ(limits.hi, c.hi);
  }
}

TEST_F(BlockCommands, TransposeThePromptsAmountWithinTheRange) {
  struct Case {
    std::vector<std::string> keys;
    const char* end;
    std::string shown;
    uint16_t want;
  } cases[] = {
      {{"-", "-"}, "Enter", "-02", Note(10)},
      {{"+", "+", "+"}, "Enter", "+03", Note(15)},
      {std::vector<std::string>(20, "-"), "Enter", "-12", Note(0)},
      {{"-", "-"}, "Esc", "-02", Note(12)},
      {{"+", "-", "x", "F6"}, "Enter", "+00", Note(12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Build(31);
    Put(2, 1, MakeCell(Note(12), 4, 0xC, 0x10));
    Mark(1, 1, 3, 2);
    platform.Keys({"F7"}).Then(
        [&] { EXPECT_EQ(platform.Cells(24, GridTop, 34), " Transposing (+,- to change): +00 "); });
    for (const std::string& key : c.keys) platform.Keys({key});
    platform.Then([&] {
      EXPECT_EQ(platform.Cells(54, GridTop, 3), c.shown);
      EXPECT_EQ(At(2, 1), MakeCell(Note(12), 4, 0xC, 0x10));
    });
    platform.Keys({c.end});
    Finish([&] {
      EXPECT_EQ(At(2, 1), MakeCell(c.want, 4, 0xC, 0x10));
      EXPECT_EQ(Border(), "╓───");
      EXPECT_EQ(ModuleModified, c.want != Note(12));
    });
  }
}

TEST_F(BlockCommands, TransposeAWithoutNotesStaysAtZero) {
  Mark(1, 1, 4, 4);
  platform.Keys({"F7", "+", "+", "-"}).Then([&] {
    EXPECT_EQ(platform.Cells(54, GridTop, 3), "+00");
  });
  Run({"Enter"}, [] { EXPECT_FALSE(ModuleModified); });
}

TEST_F(BlockCommands, TransposeWithAScrolledGridTouchesOnlyMarkedRows) {
  for (int row : {3, 20, 21, 22, 23, 24, 25, 30}) Put(row, 1, MakeCell(Note(30), 2));
  for (int i = 0; i < 27; ++i) platform.Key(KeyDown);  // row 28, first row shown 20
  for (int i = 0; i < 6; ++i) platform.Key(KeyUp);     // row 22
  platform.Keys({"F10", "Down", "Down", "F10"}).Then([] { EXPECT_EQ(Editor.topRow, 20); });
  Run({"F7", "+", "+", "Enter"}, [&] {
    for (int row : {3, 20, 21, 25, 30}) EXPECT_EQ(At(row, 1), MakeCell(Note(30), 2)) << row;
    for (int row : {22, 23, 24}) EXPECT_EQ(At(row, 1), MakeCell(Note(32), 2)) << row;
    EXPECT_EQ(CurrentRow(), 22);
    EXPECT_EQ(Editor.cursorTrack, 1);
  });
}

TEST_F(BlockCommands, TransposeNeedsABlockMarkedInThisCall) {
  Put(1, 1, MakeCell(Note(30), 2));
  Mark(1, 1, 1, 1);
  Finish();
  platform.Keys({"F7"}).Then([&] { EXPECT_EQ(Border(), "╓───"); });
  GoTo(10, 1);
  Run({"F9", "y"}, [&] {
    EXPECT_EQ(At(10, 1), MakeCell(Note(30), 2));
    EXPECT_EQ(At(1, 1), MakeCell(Note(30), 2));
  });
  // While marking it is refused too.
  Run({"F10", "F7"}, [&] { EXPECT_EQ(Border(), "╓───"); });
}

struct SlideCase {
  const char* name;
  int startRow;
  int argument;
  std::vector<std::string> keys;
  std::vector<std::pair<int, int>> want;  // row and argument after
  std::vector<int> untouched;             // rows still empty
};

class BlockSlide : public BlockCommands {
 protected:
  void RunCase(const SlideCase& c) {
    SCOPED_TRACE(c.name);
    Build(31);
    Put(c.startRow, 2, MakeCell(Note(24), 3, 0xA, c.argument));
    Put(c.startRow + 2 <= 64 ? c.startRow + 2 : 1, 2, MakeCell(Note(40), 0x15));
    GoTo(c.startRow, 2);
    platform.Keys({"Right", "Right", "F8"});
    for (const std::string& key : c.keys) platform.Keys({key});
    Finish([&] {
      EXPECT_EQ(At(c.startRow, 2), MakeCell(Note(24), 3, 0xA, c.argument));
      for (const auto& [row, argument] : c.want) {
        const CellBytes4 cell = At(row, 2);
        EXPECT_EQ(cell[2] & 0x0F, 0xA) << "row " << row;
        EXPECT_EQ(cell[3], argument) << "row " << row;
      }
      for (int row : c.untouched) EXPECT_EQ(At(row, 2), MakeCell(0, 0)) << "row " << row;
      if (c.startRow + 2 <= 64 && !c.want.empty()) {
        const CellBytes4 kept = At(c.startRow + 2, 2);
        EXPECT_EQ(kept[0], MakeCell(Note(40), 0x15)[0]);
        EXPECT_EQ(kept[1], MakeCell(Note(40), 0x15)[1]);
        EXPECT_EQ(kept[2] >> 4, 5);
      }
      EXPECT_EQ(Border(), "╓───");
    });
  }
};

TEST_F(BlockSlide, SlidesDownAndUp) {
  const SlideCase cases[] = {
      {"40h, 10h rows, down by 10h",
       1,
       0x40,
       {"1", "0", "-", "1", "0"},
       {{2, 0x3F}, {3, 0x3E}, {4, 0x3D}, {16, 0x31}},
       {17}},
      {"down by 08h",
       1,
       0x40,
       {"1", "0", "-", "0", "8"},
       {{2, 0x40}, {3, 0x3F}, {4, 0x3F}, {5, 0x3E}, {16, 0x39}},
       {17}},
      {"up by 08h",
       1,
       0x40,
       {"1", "0", "+", "0", "8"},
       {{2, 0x40}, {3, 0x41}, {4, 0x41}, {5, 0x42}},
       {17}},
      {"up past FF wraps", 1, 0xFF, {"0", "3", "+", "1", "0"}, {{2, 0x00}, {3, 0x01}}, {4}},
      {"down past 00 wraps", 1, 0x00, {"0", "3", "-", "1", "0"}, {{2, 0xFF}, {3, 0xFE}}, {4}},
      {"lower-case digits", 1, 0x10, {"0", "c", "+", "f", "f"}, {{2, 0x1F}, {12, 0xBF}}, {13}},
      {"length 00", 5, 0x40, {"0", "0", "+", "1", "0"}, {}, {6, 8}},
      {"length 01", 5, 0x40, {"0", "1", "+", "1", "0"}, {}, {6, 8}},
      {"row 60 with 20h rows", 60, 0x40, {"2", "0", "+", "1", "0"}, {{61, 0x41}, {64, 0x44}}, {59}},
  };
  for (const SlideCase& c : cases) RunCase(c);
}

TEST_F(BlockSlide, BackspaceAndEsc) {
  const SlideCase cases[] = {
      {"Backspace in the direction field forgets the second digit",
       1,
       0x40,
       {"1", "5", "BS", "0", "+", "1", "0"},
       {{2, 0x41}, {16, 0x4F}},
       {17}},
      {"Backspace walks back to the first field",
       1,
       0x40,
       {"5", "BS", "0", "3", "+", "1", "BS", "BS", "BS", "3", "-", "2", "0"},
       {{2, 0x3E}, {3, 0x3C}},
       {4}},
      {"keys a field does not take are ignored",
       1,
       0x40,
       {"x", "BS", "0", "3", "0", "+", "G", "1", "0"},
       {{2, 0x41}, {3, 0x42}},
       {4}},
      {"Esc in field 1", 1, 0x40, {"Esc"}, {}, {2, 4}},
      {"Esc in field 2", 1, 0x40, {"1", "Esc"}, {}, {2, 4}},
      {"Esc in field 3", 1, 0x40, {"1", "0", "Esc"}, {}, {2, 4}},
      {"Esc in field 4", 1, 0x40, {"1", "0", "+", "Esc"}, {}, {2, 4}},
      {"Esc in field 5", 1, 0x40, {"1", "0", "+", "1", "Esc"}, {}, {2, 4}},
  };
  for (const SlideCase& c : cases) RunCase(c);
}

TEST_F(BlockSlide, ThePromptAndItsFields) {
  std::vector<uint16_t> shown;
  ShowHelpHandler = [&](uint16_t topic) { shown.push_back(topic); };
  platform.Keys({"Right", "Right", "F8"}).Then([&] {
    EXPECT_EQ(platform.Cells(16, GridTop, 12), " Length: 00 ");
    EXPECT_EQ(platform.Cells(33, GridTop, 16), " Raise/Lower: + ");
    EXPECT_EQ(platform.Cells(53, GridTop, 10), " Step: 00 ");
    EXPECT_EQ(platform.Attr(25, GridTop), HighlightColour);
  });
  platform.Keys({"F1", "a"}).Then([&] {
    EXPECT_EQ(platform.Cells(25, GridTop, 1), "a");
    EXPECT_EQ(platform.Attr(25, GridTop), EditorColour);
    EXPECT_EQ(platform.Attr(26, GridTop), HighlightColour);
  });
  platform.Keys({"Esc"});
  Finish([&] { EXPECT_EQ(Border(), "╓───"); });
  EXPECT_EQ(shown, std::vector<uint16_t>{59});
}

}  // namespace
}  // namespace vext::test
