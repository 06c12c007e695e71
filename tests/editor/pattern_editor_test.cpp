/*
 * Tests of the pattern editor, driven by keys queued on a scripted platform. Most tests build a
 * module with Build, place cells with Put, queue keys, and then run the editor through Run, Finish
 * or RunPatternEditor. They then check the cells with At, the screen through platform.Cells, Text
 * and Attr, and the ModuleModified flag. Tables of cases are looped with SCOPED_TRACE. FieldCase
 * and RunFieldCase form one driver shared by the note and effect field tables. The second
 * namespace block covers hex effect entry, which Config.effectEntry switches on.
 */
#include "editor/pattern_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/player.h"
#include "core/input.h"
#include "core/text.h"
#include "editor/pattern_fixture.h"
#include "editor/song_position_editor.h"
#include "help/help_topics.h"

namespace vext::test {
namespace {

using PatternEditor = PatternFixture;

// One row of a field table: the cells are put before the keys, and only the rows listed in want
// are checked afterwards.
struct FieldCase {
  const char* name;
  std::vector<std::pair<int, CellBytes4>> cells;  // rows of track 1 before
  int row;                                        // cursor row
  // Each key is queued on its own, in order, so the cursor moves listed here (Down, Left, Right)
  // act between the field keys.
  std::vector<std::string> keys;
  std::vector<std::pair<int, CellBytes4>> want;  // rows of track 1 after
  // The value ModuleModified must have afterwards; it is false in the cases where a key only
  // tidies the cell, such as a lone instrument being removed.
  bool modified;
};

// Runs one case in `field`; the keys go to the cell at the cursor row.
void RunFieldCase(PatternFixture& t, const FieldCase& c, int field) {
  // Every case runs inside one TEST_F, so this trace is what tells a failing case apart.
  SCOPED_TRACE(c.name);
  for (const auto& [row, bytes] : c.cells) t.Put(row, 1, bytes);
  // The cursor starts on the instrument field of track 1, so `field` - 1 presses of Right reach
  // the wanted field.
  for (int f = 1; f < field; ++f) t.platform.Key(KeyRight);
  // Rows 1 to 9 fit on the grid's nine lines, so these Downs move the cursor line without
  // scrolling for the rows the tables use.
  for (int r = 1; r < c.row; ++r) t.platform.Key(KeyDown);
  for (const std::string& key : c.keys) t.platform.Keys({key});
  // The expectations sit in the callback given to Finish, after the queued keys have reached the
  // editor.
  t.Finish([&] {
    for (const auto& [row, bytes] : c.want) EXPECT_EQ(t.At(row, 1), bytes) << "row " << row;
    EXPECT_EQ(ModuleModified, c.modified);
  });
}

// Keys in the instrument field, where the instrument count decides the result. With 31
// instruments, 5 then 5 gives 15h, but with 15 instruments the second 5 gives 05h. A + past the
// top wraps to 00, and a - from 00 wraps to the count.
TEST_F(PatternEditor, InstrumentDigitsAndSteps) {
  struct Case {
    int count;
    int before;
    std::vector<std::string> keys;
    int want;
  } cases[] = {
      {31, 0x00, {"5"}, 0x05},      {31, 0x00, {"5", "5"}, 0x15}, {31, 0x00, {"5", "5", "5"}, 0x05},
      {15, 0x00, {"5", "5"}, 0x05}, {15, 0x15, {"3"}, 0x03},      {31, 0x15, {"3"}, 0x13},
      {31, 0x1A, {"a"}, 0x0A},      {31, 0x12, {"A"}, 0x1A},      {15, 0x0F, {"+"}, 0x00},
      {31, 0x1F, {"+"}, 0x00},      {15, 0x00, {"-"}, 0x0F},      {31, 0x00, {"-"}, 0x1F},
      {31, 0x07, {"+", "+"}, 0x09}, {15, 0x05, {"0"}, 0x00},
  };
  for (const Case& c : cases) {
    // The trace shows the instrument count and the starting instrument, because several rows share
    // the same keys.
    SCOPED_TRACE(testing::Message() << c.count << " instruments, from " << c.before);
    // Build is called again for each case, so the instrument count changes between rows of the
    // table.
    Build(c.count);
    // The note, the effect 3 and the argument 20h stay fixed, so the check below proves that only
    // the instrument byte changed.
    Put(1, 1, MakeCell(Note(24), c.before, 3, 0x20));
    for (const std::string& key : c.keys) platform.Keys({key});
    Finish([&] {
      EXPECT_EQ(At(1, 1), MakeCell(Note(24), c.want, 3, 0x20));
      // Every row of this table marks the module, even the one where 0 turns 05h into 00.
      EXPECT_TRUE(ModuleModified);
    });
  }
}

// The same Ctrl+T that picks an effect in the effect field means nothing here; the module must
// stay unmodified.
TEST_F(PatternEditor, KeysWithoutMeaningLeaveTheInstrumentAlone) {
  Put(1, 1, MakeCell(0, 0x05));
  Run({"x", "C-t", "C-w"}, [&] {
    EXPECT_EQ(At(1, 1), MakeCell(0, 0x05));
    EXPECT_FALSE(ModuleModified);
  });
}

// Notes are checked by their Note index at 12 per octave. For example, G in octave 1 is Note(19),
// which is 12 plus 7, and E below a neighbour of Note(48) is Note(52). The last two cases expect
// no modification, because the key only tidies the cell.
TEST_F(PatternEditor, NoteKeys) {
  const FieldCase cases[] = {
      {"letter below a neighbour takes its instrument and octave",
       {{5, MakeCell(Note(24), 3)}},
       6,
       {"C"},
       {{6, MakeCell(Note(24), 3)}, {5, MakeCell(Note(24), 3)}},
       true},
      {"the neighbour above wins over the one below",
       {{2, MakeCell(Note(48), 4)}, {4, MakeCell(Note(12), 9)}},
       3,
       {"E"},
       {{3, MakeCell(Note(52), 4)}},
       true},
      {"a neighbour needs an instrument",
       {{1, MakeCell(Note(60), 0)}, {9, MakeCell(Note(36), 7)}},
       5,
       {"D"},
       {{5, MakeCell(Note(38), 7)}},
       true},
      {"without a neighbour instrument 1 and octave 1",
       {},
       1,
       {"g"},
       {{1, MakeCell(Note(19), 1)}},
       true},
      {"an octave typed is kept for later letters",
       {{1, MakeCell(Note(24), 2)}},
       1,
       {"4", "Down", "A", "Down", "B"},
       {{1, MakeCell(Note(48), 2)}, {2, MakeCell(Note(57), 2)}, {3, MakeCell(Note(59), 2)}},
       true},
      {"an octave digit on an empty cell does nothing", {}, 1, {"5"}, {{1, MakeCell(0, 0)}}, true},
      {"a letter keeps the cell's own octave",
       {{1, MakeCell(Note(31), 6)}},
       1,
       {"C"},
       {{1, MakeCell(Note(24), 6)}},
       true},
      {"the instrument typed last fills a new note",
       {{1, MakeCell(Note(24), 2)}},
       2,
       {"Left", "7", "Down", "Right", "F"},
       {{2, MakeCell(0, 7)}, {3, MakeCell(Note(29), 7)}},
       true},
      {"+ on the last period wraps to C of octave 0",
       {{1, MakeCell(Note(119), 1)}},
       1,
       {"+"},
       {{1, MakeCell(Note(0), 1)}},
       true},
      {"- on C of octave 0 wraps to the last entry",
       {{1, MakeCell(Note(0), 1)}},
       1,
       {"-"},
       {{1, MakeCell(Note(119), 1)}},
       true},
      {"+ skips repeated periods", {{1, MakeCell(13, 1)}}, 1, {"+"}, {{1, MakeCell(12, 1)}}, true},
      {"+ skips three equal periods", {{1, MakeCell(8, 1)}}, 1, {"+"}, {{1, MakeCell(7, 1)}}, true},
      {"+ on an empty cell", {}, 1, {"+"}, {{1, MakeCell(1712, 1)}}, true},
      {"- on an empty cell", {}, 1, {"-"}, {{1, MakeCell(2, 1)}}, true},
      {"a period off the table moves from its nearest note",
       {{1, MakeCell(1700, 1)}},
       1,
       {"+"},
       {{1, MakeCell(Note(1), 1)}},
       true},
      {"N removes note and instrument",
       {{1, MakeCell(Note(30), 4, 0xC, 0x20)}},
       1,
       {"n"},
       {{1, MakeCell(0, 0, 0xC, 0x20)}},
       true},
      {"any key removes a lone instrument",
       {{1, MakeCell(0, 5)}},
       1,
       {"x"},
       {{1, MakeCell(0, 0)}},
       false},
      {"any key gives a note without instrument the default",
       {{1, MakeCell(Note(30), 0)}},
       1,
       {"x"},
       {{1, MakeCell(Note(30), 1)}},
       false},
  };
  // A fresh 31-instrument module for each case keeps the neighbours of one case away from the
  // next.
  for (const FieldCase& c : cases) {
    Build(31);
    RunFieldCase(*this, c, NoteField);
  }
}

// Esc makes RunPatternEditor return true, while Tab and Shift+Tab make it return false. Each of
// them still tidies the note field first: the lone instrument goes without marking the module.
TEST_F(PatternEditor, EndingKeysReachTheNoteFieldFirst) {
  struct Case {
    const char* key;
    bool result;
  } cases[] = {{"Esc", true}, {"Tab", false}, {"S-Tab", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Build(31);
    Put(1, 1, MakeCell(0, 5));
    // Right moves the cursor from the instrument field into the note field before the ending key
    // arrives.
    platform.Keys({"Right", c.key});
    EXPECT_EQ(RunPatternEditor(), c.result);
    EXPECT_EQ(At(1, 1), MakeCell(0, 0));
    if (!c.result) {
      // backToSongEditor is only meaningful when the editor returned false, and only Shift+Tab
      // sets it.
      EXPECT_EQ(PatternEdit.backToSongEditor, std::string(c.key) == "S-Tab");
    }
    EXPECT_FALSE(ModuleModified);
  }
  // A note without an instrument gets the neighbour's when Tab reaches it.
  Build(31);
  // This note has no instrument of its own, so the one from the row 3 neighbour must replace the
  // default of 1.
  Put(1, 1, MakeCell(Note(12), 0));
  Put(3, 1, MakeCell(Note(40), 6));
  platform.Keys({"Right", "Tab"});
  EXPECT_FALSE(RunPatternEditor());
  EXPECT_EQ(At(1, 1), MakeCell(Note(12), 6));
}

// Keys in the effect field, on cells that keep note 24 and instrument 2. The 17 presses that bring
// + and - back to the empty field show that the ring has 17 places. It runs from empty to ARP 01
// (0,1), then through effects 1..15, and back.
TEST_F(PatternEditor, EffectKeys) {
  auto effect = [](int e, int a) { return MakeCell(Note(24), 2, e, a); };
  std::vector<std::string> ring(17, "+");
  std::vector<std::string> backRing(17, "-");
  const FieldCase cases[] = {
      {"+ on an empty field", {{1, effect(0, 0)}}, 1, {"+"}, {{1, effect(0, 1)}}, true},
      {"+ twice", {{1, effect(0, 0)}}, 1, {"+", "+"}, {{1, effect(1, 0)}}, true},
      {"+ on SD=", {{1, effect(15, 0x30)}}, 1, {"+"}, {{1, effect(0, 0)}}, true},
      {"+ round the ring", {{1, effect(0, 0)}}, 1, ring, {{1, effect(0, 0)}}, true},
      {"- on ARP 01", {{1, effect(0, 1)}}, 1, {"-"}, {{1, effect(0, 0)}}, true},
      {"- on an empty field", {{1, effect(0, 0)}}, 1, {"-"}, {{1, effect(15, 0)}}, true},
      {"- on PR^ gives ARP 01", {{1, effect(1, 0x44)}}, 1, {"-"}, {{1, effect(0, 1)}}, true},
      {"- round the ring", {{1, effect(0, 0)}}, 1, backRing, {{1, effect(0, 0)}}, true},
      {"two digits", {{1, effect(12, 0)}}, 1, {"4", "0"}, {{1, effect(12, 0x40)}}, true},
      {"a third digit", {{1, effect(12, 0)}}, 1, {"4", "0", "8"}, {{1, effect(12, 0x08)}}, true},
      {"lower-case digits", {{1, effect(0, 0)}}, 1, {"f", "e"}, {{1, effect(0, 0xFE)}}, true},
      {"Ctrl+T three times",
       {{1, effect(0, 0)}},
       1,
       {"C-t", "C-t", "C-t"},
       {{1, effect(7, 0)}},
       true},
      {"Ctrl+T four times",
       {{1, effect(0, 0)}},
       1,
       {"C-t", "C-t", "C-t", "C-t"},
       {{1, effect(3, 0)}},
       true},
      {"Ctrl+V keeps the argument",
       {{1, effect(4, 0x21)}},
       1,
       {"C-v"},
       {{1, effect(6, 0x21)}},
       true},
      {"Ctrl+A on an empty field", {{1, effect(0, 0)}}, 1, {"C-a"}, {{1, effect(0, 1)}}, true},
      {"? gives ?8?", {{1, effect(0, 0)}}, 1, {"?"}, {{1, effect(8, 0)}}, true},
      {"Ctrl+S twice from SD=",
       {{1, effect(15, 6)}},
       1,
       {"C-s", "C-s"},
       {{1, effect(15, 6)}},
       true},
      {"N clears", {{1, effect(11, 0x12)}}, 1, {"N"}, {{1, effect(0, 0)}}, true},
      {"Space repeats the last effect",
       {{1, effect(0, 0)}, {2, effect(0, 0)}},
       1,
       {"C-b", "3", "2", "Down", "Space"},
       {{1, effect(13, 0x32)}, {2, effect(13, 0x32)}},
       true},
      {"Space without a last effect",
       {{1, effect(5, 5)}},
       1,
       {"Space"},
       {{1, effect(5, 5)}},
       false},
      {"Ctrl+P selects no effect", {{1, effect(0, 0)}}, 1, {"C-p"}, {{1, effect(0, 0)}}, false},
      {"other keys", {{1, effect(9, 9)}}, 1, {"x", "C-w", "F6"}, {{1, effect(9, 9)}}, false},
  };
  for (const FieldCase& c : cases) {
    Build(31);
    // lastEffect is reset so that Space in one case cannot repeat an effect typed in an earlier
    // one.
    Editor.lastEffect = NoLastEffect;
    RunFieldCase(*this, c, EffectField);
  }
}

// Each pass flips the setting from whatever the last pass left. That is why `before` is read again
// on every loop, and why three presses leave it flipped overall.
TEST_F(PatternEditor, CtrlPTogglesPTInEveryField) {
  for (int field = 1; field <= 3; ++field) {
    const bool before = PTSetting();
    for (int f = 1; f < field; ++f) platform.Key(KeyRight);
    Run({"C-p"}, [&] {
      EXPECT_NE(PTSetting(), before);
      EXPECT_EQ(platform.Cells(72, 1, 7), PTSetting() ? "PT:  ON" : "PT: OFF");
    });
  }
}

// The row under the cursor is topRow + cursorLine - 1. For example, End gives 56 + 9 - 1 = 64, and
// a further Down keeps it there.
TEST_F(PatternEditor, UpAndDownStopAtThePatternEnds) {
  Run({"Up"}, [] {
    EXPECT_EQ(Editor.topRow, 1);
    EXPECT_EQ(Editor.cursorLine, 1);
  });
  Run({"End", "Down"}, [] {
    EXPECT_EQ(Editor.topRow, 56);
    EXPECT_EQ(Editor.cursorLine, 9);
  });
}

TEST_F(PatternEditor, ScrollingMovesTheScreenLinesAndDrawsOneNewLine) {
  Put(10, 1, MakeCell(Note(24), 1));
  // Column 1 of a grid line holds its double line, which the drawing of a grid
  // line never writes: a mark there shows whether a line was moved.
  for (int i = 0; i < 8; ++i) platform.Key(KeyDown);
  platform.Then([] { PutCell(1, GridTop + 5, 'M', EditorColour); });
  Run({"Down"}, [&] {
    EXPECT_EQ(Editor.topRow, 2);
    EXPECT_EQ(Editor.cursorLine, 9);
    EXPECT_EQ(platform.Cells(1, GridTop + 4, 1), "M");
    EXPECT_EQ(platform.Cells(79, GridTop + 1, 2), "01");
    // Only the new bottom line is drawn: row 10, with its note C-2 and instrument 01.
    EXPECT_EQ(platform.Cells(2, GridTop + 9, 9), " 01 │ C 2");
    EXPECT_EQ(platform.Cells(79, GridTop + 9, 2), "09");
  });
  Run({"End", "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up"}, [&] {
    EXPECT_EQ(Editor.topRow, 55);
    EXPECT_EQ(platform.Cells(79, GridTop + 1, 2), "36");
    EXPECT_EQ(platform.Cells(79, GridTop + 9, 2), "3E");
  });
}

TEST_F(PatternEditor, AltJumps) {
  struct Case {
    std::vector<std::string> keys;
    int topRow;
    int line;
  } cases[] = {
      {{"A-6"}, 1, 2},
      {{"A-1"}, 25, 9},                              // row 33
      {{"A-1", "A-1"}, 25, 9},                       // refused at row 33
      {{"A-2", "A-3", "A-4", "A-5", "A-6"}, 24, 9},  // row 32
      {{"A-2", "A-3", "A-4", "A-5", "A-6", "A-1"}, 56, 9},
      {{"Down", "Down", "Down", "A-5"}, 1, 6},
      {{"Down", "Down", "Down", "A-4"}, 1, 8},
      {{"Down", "Down", "Down", "A-3"}, 4, 9},
      {{"End", "A-6"}, 56, 9},
  };
  for (const Case& c : cases) {
    for (const std::string& key : c.keys) platform.Keys({key});
    Finish([&] {
      EXPECT_EQ(Editor.topRow, c.topRow);
      EXPECT_EQ(Editor.cursorLine, c.line);
    });
  }
}

// PgDn and PgUp stop only at rows in the cursor track that count in the current field. From row 1,
// the note field stops at row 7, while the effect field stops at row 5, where only an argument is
// set. Row 20 lies in track 1 and is passed over, so from row 10 PgDn reaches row 64.
TEST_F(PatternEditor, PageKeysStopOnRowsOfInterest) {
  struct Case {
    int field;
    int startRow;
    const char* key;
    int wantRow;
  } cases[] = {
      {NoteField, 1, "PgDn", 7},   {InstrumentField, 1, "PgDn", 7}, {EffectField, 1, "PgDn", 5},
      {NoteField, 7, "PgDn", 10},  {NoteField, 10, "PgDn", 64},     {EffectField, 40, "PgDn", 64},
      {NoteField, 64, "PgDn", 64}, {NoteField, 64, "PgUp", 10},     {EffectField, 7, "PgUp", 5},
      {NoteField, 7, "PgUp", 1},   {NoteField, 1, "PgUp", 1},       {InstrumentField, 9, "PgUp", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " from " << c.startRow << " field " << c.field);
    // Esc in the note field takes a lone instrument away: the cells are put anew.
    Put(5, 2, MakeCell(0, 0, 0, 0x01));  // only an effect argument
    Put(6, 2, MakeCell(0, 5));           // instrument 05 alone: no note
    Put(7, 2, MakeCell(0, 0x1F));        // instrument 1Fh alone: counts as a note
    Put(10, 2, MakeCell(Note(24), 1));
    Put(20, 1, MakeCell(Note(24), 1));  // another track
    // All cases start in track 2, the track that holds the rows of interest.
    GoTo(c.startRow, 2);
    for (int f = 1; f < c.field; ++f) platform.Key(KeyRight);
    Run({c.key}, [&] { EXPECT_EQ(CurrentRow(), c.wantRow); });
  }
}

// End shows row 64 on the last line, labelled 3F. Home from the bottom must redraw the grid, so
// the top label returns to 00.
TEST_F(PatternEditor, HomeAndEnd) {
  Run({"End"}, [&] {
    EXPECT_EQ(Editor.topRow, 56);
    EXPECT_EQ(Editor.cursorLine, 9);
    EXPECT_EQ(platform.Cells(79, GridTop + 9, 2), "3F");
  });
  Run({"Down", "Down", "Home"}, [&] {
    EXPECT_EQ(Editor.topRow, 1);
    EXPECT_EQ(Editor.cursorLine, 1);
  });
  Run({"End", "Up", "Home"}, [&] {
    EXPECT_EQ(CurrentRow(), 1);
    EXPECT_EQ(platform.Cells(79, GridTop + 1, 2), "00");
  });
}

// There are three fields per track, so Left from the first field wraps to track 4's effect field.
// Ctrl+Left and Ctrl+Right move a whole track and keep the field.
TEST_F(PatternEditor, LeftAndRightWalkTheFieldsOfAllTracks) {
  struct Case {
    std::vector<std::string> keys;
    int track;
    int column;
  } cases[] = {
      {{"Left"}, 4, EffectField},
      {{"Right", "Right", "Right"}, 2, InstrumentField},
      {{"C-Left"}, 4, InstrumentField},
      {{"Right", "C-Right"}, 2, NoteField},
      {{"Left", "Right"}, 1, InstrumentField},
  };
  for (const Case& c : cases) {
    for (const std::string& key : c.keys) platform.Keys({key});
    Finish([&] {
      EXPECT_EQ(Editor.cursorTrack, c.track);
      EXPECT_EQ(Editor.cursorColumn, c.column);
    });
  }
}

TEST_F(PatternEditor, TheCursorFieldIsLitAndTheStatusShowsTheCell) {
  // instruments[1] is the one named by the cell's instrument 2, as the status line's INS shows.
  Instrument& bass = TheModule.instruments[1];
  bass.name.assign("Bass");
  Put(3, 2, MakeCell(Note(25), 2, 12, 0x30));
  Put(7, 2, MakeCell(Note(30), 2));
  GoTo(3, 2);
  // The two Rights go from the instrument field to the effect field of row 3, where the effect and
  // argument were put.
  Run({"Right", "Right"}, [&] {
    const int line = GridTop + 3;
    // The lit field covers columns 32 through 38; the columns at either side keep the editor
    // colour.
    EXPECT_EQ(platform.Attr(32, line), HighlightColour);
    EXPECT_EQ(platform.Attr(38, line), HighlightColour);
    EXPECT_EQ(platform.Attr(31, line), EditorColour);
    EXPECT_EQ(platform.Attr(39, line), EditorColour);
    EXPECT_EQ(platform.Cells(74, 12, 5), "00:02");
    // LEN is 4 because the next note in track 2 is at row 7, which is 7 - 3 rows below.
    EXPECT_EQ(platform.Text(24), " INS: Bass" + std::string(21, ' ') +
                                     "NOTE: C#   OCT: 02   LEN: 4         FUNC: VL=30");
  });
  EXPECT_EQ(platform.Cells(74, 12, 5), "     ");
}

TEST_F(PatternEditor, DelClearsTheCell) {
  Put(1, 3, MakeCell(Note(25), 0x13, 12, 0x30));
  GoTo(1, 3);
  // Del in the note field empties the whole cell, effect included, not just the note.
  Run({"Right", "Del"}, [&] {
    EXPECT_EQ(At(1, 3), MakeCell(0, 0));
    EXPECT_TRUE(ModuleModified);
    EXPECT_EQ(platform.Cells(40, GridTop + 1, 18), "    │     │       ");
  });
}

// F1 asks for a help topic chosen by the field and, in the effect field, by the effect and its
// argument. The topics are collected through ShowHelpHandler.
TEST_F(PatternEditor, HelpTopicsFollowTheField) {
  struct Case {
    int field;
    int effect;
    int argument;
    uint16_t topic;
  } cases[] = {
      {InstrumentField, 0, 0, 38}, {NoteField, 0, 0, 40},       {EffectField, 0, 0, 42},
      {EffectField, 0, 1, 44},     {EffectField, 11, 0, 35},    {EffectField, 13, 0, 56},
      {EffectField, 14, 0x00, 67}, {EffectField, 14, 0xF3, 75}, {EffectField, 14, 0x52, 71},
      {EffectField, 15, 0, 58},    {EffectField, 15, 0x1F, 76}, {EffectField, 15, 0x20, 77},
  };
  // Shared by all cases, so each check reads only the last topic pushed.
  std::vector<uint16_t> shown;
  for (const Case& c : cases) {
    Build(31);
    ShowHelpHandler = [&](uint16_t topic) { shown.push_back(topic); };
    Put(1, 1, MakeCell(0, 0, c.effect, c.argument));
    for (int f = 1; f < c.field; ++f) platform.Key(KeyRight);
    Run({"F1"});
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), c.topic);
  }
  // F10 starts block marking, and F1 then asks for a topic other than the field's.
  Run({"F10", "F1"});
  EXPECT_EQ(shown.back(), 41);
}

TEST_F(PatternEditor, EndingsOfTheEditor) {
  Put(1, 1, MakeCell(Note(24), 1));
  // With no keys queued, the editor returns true and leaves the grid drawn with the note.
  EXPECT_TRUE(Run({}));
  EXPECT_EQ(platform.Cells(1, GridTop + 1, 10), "║ 01 │ C 2");

  platform.Keys({"Tab"});
  EXPECT_FALSE(RunPatternEditor());
  EXPECT_FALSE(PatternEdit.backToSongEditor);
  // After Tab the first grid line no longer shows the note of row 1.
  EXPECT_EQ(platform.Cells(1, GridTop + 1, 9), "║    │   ");

  platform.Keys({"S-Tab"});
  EXPECT_FALSE(RunPatternEditor());
  EXPECT_TRUE(PatternEdit.backToSongEditor);
  EXPECT_EQ(platform.Cells(74, 12, 5), "     ");
}

// Shows that the pattern editor is nested in the song position editor. Keys typed there reach the
// pattern: 5 in the instrument field writes instrument 05. How it ends decides whether the song
// editor goes on or ends too.
TEST_F(PatternEditor, TabInTheSongEditorOpensThePattern) {
  const std::string songHints = "F1 Help  F9 Clone Pattern";
  // Shift+Tab goes back to the song editor, which shows its key hints again.
  platform.Keys({"Tab", "5", "S-Tab"}).Then([&] {
    EXPECT_EQ(At(1, 1), MakeCell(0, 5));
    EXPECT_NE(platform.Line(25).find(songHints), std::string::npos);
  });
  platform.Keys({"Esc"});
  // Esc in the song editor makes SongPositionEditor return true.
  EXPECT_TRUE(SongPositionEditor());
  // Esc in the pattern editor ends the song editor too; Tab goes on.
  platform.Keys({"Tab", "Esc"});
  EXPECT_TRUE(SongPositionEditor());
  platform.Keys({"Right", "Tab"}).Then([&] {
    EXPECT_NE(platform.Line(25).find("F7 Transpose"), std::string::npos);
  });
  platform.Keys({"Tab"});
  // This Tab ends the pattern editor, and the song editor returns false with it.
  EXPECT_FALSE(SongPositionEditor());
  // Checks that every queued key was consumed.
  EXPECT_TRUE(platform.ScriptDone());
}

}  // namespace
}  // namespace vext::test

namespace vext::test {
namespace {

// Effects typed as three hex digits: every effect 0..F and E sub-commands,
// shown so in the grid and the status line, and F1 finding the effect's help.
TEST_F(PatternEditor, HexEffectEntryTakesEffectThenArgument) {
  // One hex entry: the keys typed in the effect field and the effect and argument expected from
  // them. For example, 1, 2, 3, 4 keeps the last three digits, giving effect 2 and argument 34h.
  struct Case {
    std::vector<std::string> keys;
    int effect, argument;
    const char* shown;  // the grid's effect field and the status line's FUNC
  };
  const Case cases[] = {
      {{"0", "3", "7"}, 0x0, 0x37, "037"},
      {{"1", "0", "4"}, 0x1, 0x04, "104"},
      {{"2", "0", "8"}, 0x2, 0x08, "208"},
      {{"3", "2", "0"}, 0x3, 0x20, "320"},
      {{"4", "4", "4"}, 0x4, 0x44, "444"},
      {{"5", "0", "1"}, 0x5, 0x01, "501"},
      {{"6", "1", "0"}, 0x6, 0x10, "610"},
      {{"7", "8", "8"}, 0x7, 0x88, "788"},
      {{"8", "0", "1"}, 0x8, 0x01, "801"},
      {{"9", "1", "0"}, 0x9, 0x10, "910"},
      {{"a", "0", "f"}, 0xA, 0x0F, "A0F"},
      {{"B", "1", "0"}, 0xB, 0x10, "B10"},
      {{"C", "2", "0"}, 0xC, 0x20, "C20"},
      {{"D", "0", "0"}, 0xD, 0x00, "D00"},
      {{"E", "0", "1"}, 0xE, 0x01, "E01"},
      {{"E", "1", "2"}, 0xE, 0x12, "E12"},
      {{"E", "6", "3"}, 0xE, 0x63, "E63"},
      {{"e", "9", "3"}, 0xE, 0x93, "E93"},
      {{"E", "C", "1"}, 0xE, 0xC1, "EC1"},
      {{"E", "F", "F"}, 0xE, 0xFF, "EFF"},
      {{"F", "0", "6"}, 0xF, 0x06, "F06"},
      {{"F", "7", "D"}, 0xF, 0x7D, "F7D"},
      {{"F", "0", "0"}, 0xF, 0x00, "F00"},
      // More digits keep the last three; 000 empties the field.
      {{"1", "2", "3", "4"}, 0x2, 0x34, "234"},
      {{"C", "0", "0", "0"}, 0x0, 0x00, ""},
  };
  // The status line's row follows from the screen layout: list box lines, 11 more, and then the
  // grid rows.
  const int statusLine = ListBoxLines + 11 + GridRows;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Build(31);
    // Hex entry is switched on after Build, before any key arrives.
    Config.effectEntry = 1;
    // Typed over a cell that holds another effect and a note.
    Put(1, 1, MakeCell(Note(24), 2, 0xA, 0x05));
    // Two Rights move from the instrument field to the effect field.
    platform.Keys({"Right", "Right"});
    for (const std::string& key : c.keys) platform.Keys({key});
    Finish([&] {
      EXPECT_EQ(At(1, 1), MakeCell(Note(24), 2, c.effect, c.argument));
      EXPECT_TRUE(ModuleModified);
      EXPECT_EQ(platform.Cells(14, GridTop + 1, 6), PadRight(c.shown, 6));
      // An empty effect field reads NONE on the status line instead of blanks.
      EXPECT_EQ(platform.Cells(74, statusLine, 5),
                std::string(c.shown).empty() ? std::string("NONE ") : PadRight(c.shown, 5));
      // The cell at the cursor is decoded first, so that FieldHelpTopic reads the effect just
      // typed.
      DecodeCell(Editor.cursorLine, Editor.cursorTrack);
      EXPECT_EQ(FieldHelpTopic(), help_topic::EffectField(static_cast<uint8_t>(c.effect),
                                                          static_cast<uint8_t>(c.argument)));
      // The 000 case empties the field, so there is no last effect to compare for it.
      if (!std::string(c.shown).empty()) {
        EXPECT_EQ(Editor.lastEffect, c.effect);
        EXPECT_EQ(Editor.lastArgument, c.argument);
      }
    });
  }
}

TEST_F(PatternEditor, HexEffectEntryKeepsTheOtherEffectKeys) {
  Config.effectEntry = 1;
  // Space repeats the last effect typed, "+" and "-" step through the ring, N
  // empties; the Ctrl+letter keys choose nothing.
  Run({"Right", "Right", "C", "2", "0", "Down", "Space", "Down", "+", "+", "Down", "-", "Down",
       "C-t", "C-v"},
      [&] {
        // Row 2 gets the C20 typed on row 1 again through Space. The + + on row 3 gives effect 1,
        // argument 00; the - from empty on row 4 gives F, 00.
        EXPECT_EQ(At(1, 1), MakeCell(0, 0, 0xC, 0x20));
        EXPECT_EQ(At(2, 1), MakeCell(0, 0, 0xC, 0x20));
        EXPECT_EQ(At(3, 1), MakeCell(0, 0, 0x1, 0x00));
        EXPECT_EQ(At(4, 1), MakeCell(0, 0, 0xF, 0x00));
        // Ctrl+T and Ctrl+V choose nothing in hex entry, so row 5 stays empty.
        EXPECT_EQ(At(5, 1), MakeCell(0, 0, 0, 0));
      });
}

// Alt+H switches the way of entry and the grid's way of showing effects; the
// setting is what the configuration saves.
TEST_F(PatternEditor, AltHSwitchesBetweenNamesAndHex) {
  Put(1, 1, MakeCell(Note(24), 1, 0xC, 0x20));
  Put(2, 2, MakeCell(0, 0, 0xE, 0x93));
  // The default is entry by name, so the first Alt+H must switch to hex.
  ASSERT_EQ(Config.effectEntry, 0) << "effects by name unless chosen";
  platform.Keys({"A-h"}).Then([&] {
    EXPECT_EQ(Config.effectEntry, 1);
    // In hex, the grid shows the three digits C20 where entry by name shows VL=20.
    EXPECT_EQ(platform.Cells(14, GridTop + 1, 6), "C20   ");
    EXPECT_EQ(platform.Cells(33, GridTop + 2, 6), "E93   ");
    EXPECT_NE(platform.Text(GridTop).find("Effects in hex"), std::string::npos);
  });
  platform.Keys({"A-h"}).Then([&] {
    EXPECT_EQ(Config.effectEntry, 0);
    EXPECT_EQ(platform.Cells(14, GridTop + 1, 6), "VL=20 ");
    // Effect E, shown by name, appears as E** followed by its argument.
    EXPECT_EQ(platform.Cells(33, GridTop + 2, 6), "E**93 ");
  });
  Finish();
  // Switching with Alt+H changes the configuration only and leaves the module unmodified.
  EXPECT_FALSE(ModuleModified);
}

}  // namespace
}  // namespace vext::test
