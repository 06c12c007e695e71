#include "editor/auto_entry.h"

#include <gtest/gtest.h>

#include "audio/player.h"
#include "core/config.h"
#include "editor/instrument_samples.h"
#include "editor/note_preview.h"
#include "editor/pattern_fixture.h"

namespace vext {
namespace {

using test::CellBytes4;
using test::MakeCell;
using test::Note;

// The pattern editor in auto entry: F5 first, then the keys.
class AutoEntry : public test::PatternFixture {
 protected:
  bool RunAuto(std::initializer_list<std::string> keys, std::function<void()> check = {}) {
    platform.Keys({"F5"});
    return Run(keys, std::move(check));
  }
};

TEST_F(AutoEntry, NotesGoToTheEnabledTracksStepByStep) {
  Editor.trackEnabled = {true, true, false, false};
  Editor.entryInstrument = 5;
  bool mode = false;
  RunAuto({"a", "s", "k", "Esc"}, [&] { mode = AutoEntryMode; });
  EXPECT_EQ(At(1, 1), MakeCell(Note(24), 5));
  EXPECT_EQ(At(5, 2), MakeCell(Note(26), 5));
  EXPECT_EQ(At(9, 1), MakeCell(Note(36), 5));
  EXPECT_EQ(CurrentRow(), 13);
  EXPECT_EQ(Editor.cursorTrack, 2);
  EXPECT_TRUE(ModuleModified);
  EXPECT_FALSE(mode) << "Esc leaves the mode; the second Esc the editor";
}

TEST_F(AutoEntry, ANoteOnTheLastReachableRowEndsTheEditorUnlessBackspaceOrUndoFollows) {
  struct Case {
    const char* next;
    bool noteKept;
  };
  // Ctrl+Z undoes the note at once, as Backspace takes it back.
  const Case cases[] = {{"x", true}, {"BS", false}, {"C-z", false}};
  // Row 61 is reached with Down steps of 4 from row 1: 1, 5, ..., 61.
  for (const Case& c : cases) {
    Build(31);
    Editor.trackEnabled = {true, false, false, false};
    platform.Keys({"F5"});
    for (int i = 0; i < 15; ++i) platform.Key(KeyDown);
    platform.Keys({"a", c.next});
    if (c.noteKept) {
      EXPECT_FALSE(RunPatternEditor());
      EXPECT_TRUE(PatternEdit.backToSongEditor);
      EXPECT_FALSE(AutoEntryMode);
      EXPECT_TRUE(platform.ScriptDone());
      EXPECT_EQ(At(61, 1), MakeCell(Note(24), 1));
    } else {
      int row = 0;
      bool mode = false;
      platform.Then([&] {
        row = CurrentRow();
        mode = AutoEntryMode;
      });
      Run({"Esc"});
      EXPECT_EQ(row, 61);
      EXPECT_TRUE(mode);
      EXPECT_EQ(At(61, 1), MakeCell(0, 0));
    }
  }
}

TEST_F(AutoEntry, TheTopKeyIsIgnoredOnTheHighestShownOctave) {
  struct Case {
    int first;
    int octave;
    bool entered;
  };
  for (const Case& c : {Case{1, 3, false}, Case{1, 2, true}, Case{7, 9, false}}) {
    Build(31);
    Editor.keyboardFirstOctave = c.first;
    Editor.entryOctave = c.octave;
    RunAuto({"k", "Esc"});
    const CellBytes4 expected = c.entered ? MakeCell(Note(12 * c.octave + 12), 1) : CellBytes4{};
    EXPECT_EQ(At(1, 1), expected) << c.octave;
  }
}

TEST_F(AutoEntry, OctaveKeysWrapAndMoveTheShownOctaves) {
  struct Case {
    int octave;
    const char* key;
    int newOctave;
    int first;
  };
  for (const Case& c :
       {Case{9, "p", 0, 0}, Case{0, "o", 9, 7}, Case{3, "p", 4, 2}, Case{2, "O", 1, 1}}) {
    Editor.entryOctave = c.octave;
    Editor.keyboardFirstOctave = std::max(0, c.octave - 1);
    RunAuto({c.key, "Esc"});
    EXPECT_EQ(Editor.entryOctave, c.newOctave) << c.octave << c.key;
    EXPECT_EQ(Editor.keyboardFirstOctave, c.first) << c.octave << c.key;
  }
}

TEST_F(AutoEntry, TrackDigitsNeverDisableTheLastTrackOrTheCursorsOwn) {
  struct Case {
    std::array<bool, 4> enabled;
    int cursorTrack;
    const char* digit;
    std::array<bool, 4> after;
  };
  const Case cases[] = {
      {{false, true, false, false}, 1, "2", {false, true, false, false}},
      {{true, true, true, true}, 3, "3", {true, true, true, true}},
      {{true, true, true, true}, 1, "4", {true, true, true, false}},
      {{true, false, true, true}, 1, "2", {true, true, true, true}},
  };
  for (const Case& c : cases) {
    Editor.trackEnabled = c.enabled;
    for (int t = 1; t < c.cursorTrack; ++t) platform.Key(KeyCtrlRight);
    RunAuto({c.digit, "Esc"});
    EXPECT_EQ(Editor.trackEnabled, c.after) << c.digit;
  }
}

TEST_F(AutoEntry, BackspaceStepsUpWhenItCanAndClearsTheCell) {
  struct Case {
    int row;
    int clearedRow;
    int clearedTrack;
  };
  for (const Case& c : {Case{3, 3, 1}, Case{9, 5, 4}}) {
    Build(31);
    Put(c.row, 1, MakeCell(428, 1));
    Put(5, 4, MakeCell(428, 2));
    Put(3, 4, MakeCell(428, 2));
    for (int r = 1; r < c.row; ++r) platform.Key(KeyDown);
    platform.Keys({"F5", "BS", "Esc"});
    int row = 0;
    int track = 0;
    Finish([&] {
      row = CurrentRow();
      track = Editor.cursorTrack;
    });
    EXPECT_EQ(row, c.clearedRow);
    EXPECT_EQ(track, c.clearedTrack);
    EXPECT_EQ(At(c.clearedRow, c.clearedTrack), CellBytes4{});
  }
}

TEST_F(AutoEntry, EscReturnsToTheOrdinaryModeWithTheOrderListBack) {
  std::string area;
  bool mode = true;
  RunAuto({"Esc", "Right"}, [&] {
    mode = AutoEntryMode;
    area = platform.Text(GridTop - 4);
  });
  EXPECT_FALSE(mode);
  EXPECT_EQ(Editor.cursorColumn, NoteField) << "Right moved a field in the ordinary mode";
  EXPECT_EQ(area.find("INSTRUMENT"), std::string::npos);
}

TEST_F(AutoEntry, AltDigitsSetTheStepFromAlt3On) {
  struct Case {
    const char* key;
    int step;
  };
  for (const Case& c :
       {Case{"A-1", 4}, Case{"A-2", 4}, Case{"A-3", 8}, Case{"A-5", 2}, Case{"A-6", 1}}) {
    Editor.entryStep = 4;
    int row = 0;
    RunAuto({c.key, "Esc"}, [&] { row = CurrentRow(); });
    EXPECT_EQ(Editor.entryStep, c.step) << c.key;
    EXPECT_EQ(row, 1) << c.key;
  }
}

TEST_F(AutoEntry, StepAndInstrumentKeysWrap) {
  Editor.entryStep = 8;
  Editor.entryInstrument = 31;
  RunAuto({"+", "PgDn", "Esc"});
  EXPECT_EQ(Editor.entryStep, 1);
  EXPECT_EQ(Editor.entryInstrument, 1);
  Build(15);
  RunAuto({"-", "PgUp", "Esc"});
  EXPECT_EQ(Editor.entryStep, 8);
  EXPECT_EQ(Editor.entryInstrument, 15);
}

TEST_F(AutoEntry, ANoteSoundsOnlyWithSampleData) {
  test::GiveLoopedSample(2);
  struct Case {
    int instrument;
    bool sounds;
  };
  for (const Case& c : {Case{1, false}, Case{2, true}}) {
    Build(31);
    Editor.entryInstrument = c.instrument;
    bool sounding = !c.sounds;
    platform.Keys({"F5", "d"}).WaitMs(50).Then([&] { sounding = AnyChannelSounding(); });
    Run({"Esc"});
    EXPECT_EQ(sounding, c.sounds) << c.instrument;
    EXPECT_EQ(At(1, 1), MakeCell(Note(28), c.instrument));
  }
}

}  // namespace
}  // namespace vext
