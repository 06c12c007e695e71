// Undo and redo through the editing flow: every kind of change made in its
// editor, the user moved elsewhere, Ctrl+Z taking the module back cell by cell
// and the user to the place of the change, Ctrl+R forward again, and a module
// whose changes are all undone left unwritten.
#include "editor/undo_keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/editor_state.h"
#include "core/file_lists.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "editor/editing_flow.h"
#include "editor/pattern_editor.h"
#include "editor/pattern_fixture.h"
#include "modfile/mod_file_builder.h"
#include "modfile/search.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace vext {
namespace {

namespace fs = std::filesystem;

// Everything of the module a change can touch.
struct ModuleState {
  // Holds the order list as bytes, so a changed entry anywhere in it shows up, not only within the
  // song length.
  std::vector<uint8_t> order;
  int songLength = 0;
  int restart = 0;
  int patternCount = 0;
  std::vector<std::vector<uint8_t>> patterns;
  // Each entry is the encoded header, then the name's length byte, then the sample bytes, so one
  // comparison covers header, name and sample together.
  std::vector<std::vector<uint8_t>> instruments;  // header, then the sample
  // Holds ModuleModified as well, so undoing every change must also clear the flag for the states
  // to match.
  bool modified = false;
};

// Copies everything ModuleState names from the global TheModule; call it only while a module is
// open, as the Then callbacks do.
ModuleState Capture() {
  ModuleState s;
  s.order.assign(TheModule.orderList.begin(), TheModule.orderList.end());
  s.songLength = TheModule.songLength;
  s.restart = TheModule.restartPosition;
  s.patternCount = TheModule.patternCount;
  // Takes all PatternSlots, not just patternCount, so a pattern made or cleared past the count
  // still shows as a difference.
  for (size_t n = 0; n < PatternSlots; ++n) {
    const Block& b = TheModule.patterns[n];
    s.patterns.emplace_back(b.data(), b.data() + b.size());
  }
  for (const Instrument& i : TheModule.instruments) {
    std::vector<uint8_t> bytes(InstrumentHeaderBytes);
    EncodeInstrumentHeader(i, bytes.data());
    bytes.push_back(i.name.length);
    bytes.insert(bytes.end(), i.sampleData.data(), i.sampleData.data() + i.sampleData.size());
    s.instruments.push_back(std::move(bytes));
  }
  s.modified = ModuleModified;
  return s;
}

// Compares two states, naming the first cell of each pattern that differs.
void ExpectSame(const ModuleState& want, const ModuleState& got, const std::string& when) {
  SCOPED_TRACE(when);
  EXPECT_EQ(got.order, want.order);
  EXPECT_EQ(got.songLength, want.songLength);
  EXPECT_EQ(got.restart, want.restart);
  EXPECT_EQ(got.patternCount, want.patternCount);
  for (size_t n = 0; n < want.patterns.size(); ++n) {
    const auto& a = want.patterns[n];
    const auto& b = got.patterns[n];
    if (a.size() != b.size()) {
      ADD_FAILURE() << "pattern " << n << " has " << b.size() << " bytes, wanted " << a.size();
      continue;
    }
    // Steps one 4-byte cell at a time; 16 bytes make a row of four tracks, so j = 36 is row 36 /
    // 16 + 1 = 3, track 36 % 16 / 4 + 1 = 2.
    for (size_t j = 0; j < a.size(); j += 4) {
      if (!std::equal(a.begin() + static_cast<long>(j), a.begin() + static_cast<long>(j + 4),
                      b.begin() + static_cast<long>(j))) {
        ADD_FAILURE() << "pattern " << n << " row " << j / 16 + 1 << " track " << j % 16 / 4 + 1;
        // Only the first differing cell of each pattern is reported, so one broken row does not
        // flood the output.
        break;
      }
    }
  }
  for (size_t i = 0; i < want.instruments.size(); ++i) {
    EXPECT_EQ(got.instruments[i], want.instruments[i]) << "instrument " << i + 1;
  }
  EXPECT_EQ(got.modified, want.modified);
}

// The cell bytes of a note.
void PutCell(std::vector<uint8_t>& file, int pattern, int row, int track, uint16_t period,
             int instrument) {
  // Pattern data starts at byte 1084, with 1024 bytes per pattern, 16 per row and 4 per track:
  // pattern 1, row 5, track 2 is 1084 + 1024 + 64 + 4 = 2176.
  const size_t at = 1084 + static_cast<size_t>(pattern) * 1024 +
                    static_cast<size_t>((row - 1) * 16 + (track - 1) * 4);
  // The instrument's high nibble shares a byte with the top bits of the period; its low nibble
  // goes into the high nibble of the third byte, and the effect byte is cleared.
  file[at] = static_cast<uint8_t>((instrument & 0xF0) | (period >> 8));
  file[at + 1] = static_cast<uint8_t>(period);
  file[at + 2] = static_cast<uint8_t>((instrument & 0x0F) << 4);
  file[at + 3] = 0;
}

// A song of two positions playing patterns 0 and 1, instruments 1, 3 and 4
// with samples; instrument 3 is used nowhere, so it can be deleted.
std::vector<uint8_t> TuneFile() {
  test::ModFile f;
  f.songLength = 2;
  f.orders = {0, 1};
  f.Sample(1, 16).Sample(3, 8).Sample(4, 8);
  std::vector<uint8_t> bytes = f.Bytes();
  // Clears both patterns first, so the only notes in the file are the four put below.
  std::fill(bytes.begin() + 1084, bytes.begin() + 1084 + 2 * 1024, 0);
  PutCell(bytes, 0, 1, 1, PeriodTable[24], 1);
  PutCell(bytes, 0, 2, 1, PeriodTable[28], 1);
  PutCell(bytes, 0, 2, 2, PeriodTable[31], 1);
  PutCell(bytes, 1, 5, 2, PeriodTable[36], 4);
  return bytes;
}

// A sample file of 4 words.
std::vector<uint8_t> NewSample() {
  // A 30-byte header followed by 8 sample bytes, all 0x33; the header is then zeroed before the
  // name is written.
  std::vector<uint8_t> bytes(30 + 8, 0x33);
  std::fill(bytes.begin(), bytes.begin() + 30, 0);
  const std::string name = "new sound";
  std::copy(name.begin(), name.end(), bytes.begin());
  // Bytes 22 and 23 hold the length in words, high byte first, so 4 matches the 8 sample bytes.
  bytes[23] = 4;
  bytes[25] = 0x30;
  return bytes;
}

class UndoKeys : public ::testing::Test {
 protected:
  UndoKeys() {
    ComputeGeometry(25, true);
    Config.keyHelpLine = 1;
    DriveTable = {"/", "~"};
    // SearchSamples looks in this directory, which is how the "sample load" case finds new.smp by
    // typing "n".
    SampleDirectory = dir.Path().string();
  }

  void Open() {
    // Each call writes TuneFile again, so every case starts from the same bytes whatever an
    // earlier case left on disk.
    dir.Write("TUNE.MOD", TuneFile());
    dir.Write("new.smp", NewSample());
    SearchModules();
    SearchSamples();
    for (int s = 1; s <= ModuleCount(); ++s) {
      if (ModuleSlot(s).hostName == "TUNE.MOD") slot = s;
    }
    // A failed ASSERT here only leaves Open; the calling test still goes on with slot 0.
    ASSERT_GT(slot, 0);
  }

  std::vector<uint8_t> File(const std::string& name) {
    return ReadFileBytes((dir.Path() / name).string()).value_or(std::vector<uint8_t>{});
  }

  std::string MessageLine() { return platform.Text(ListBoxLines + 9); }
  // The key hints are on the last screen line, and they name the editor that has the keys.
  std::string HintLine() { return platform.Text(ScreenLines); }

  test::TestPlatform platform;
  test::TempDir dir;
  int slot = 0;
};

// The key hints name the editor the user is in.
constexpr char SampleHints[] = "F9 Save Sample";
constexpr char SongHints[] = "F9 Clone Pattern";
constexpr char PatternHints[] = "F5 Auto Entry";

struct Case {
  const char* name;                // the step's name in the messages
  std::vector<std::string> edit;   // from the sample editor, the loader's prompts answered
  std::vector<std::string> away;   // then elsewhere
  const char* editor;              // the key hints where the undo takes the user
  // Rows and tracks count from 1, so 0 can mean "not checked".
  int row = 0, track = 0;          // the pattern editor's cursor there (0: not checked)
  int instrument = 0;              // the instrument box's cursor there (0: not checked)
  std::vector<std::string> leave;  // Esc there ends the work
};

TEST_F(UndoKeys, EveryChangeIsUndoneAndRedoneWhereItWasMade) {
  const std::vector<std::string> esc = {"Esc"};
  const std::vector<Case> cases = {
      {"note", {"Tab", "Tab", "Right", "d"}, {"S-Tab", "S-Tab"}, PatternHints, 1, 1, 0, esc},
      {"instrument", {"Tab", "Tab", "Down", "Down", "2"}, {"Tab"}, PatternHints, 3, 1, 0, esc},
      {"effect", {"Tab", "Tab", "Right", "Right", "C-a"}, {"S-Tab"}, PatternHints, 1, 1, 0, esc},
      {"note",
       {"Tab", "Tab", "Down", "Down", "Down", "F5", "a"},
       {},
       PatternHints,
       4,
       1,
       0,
       {"Esc", "Esc"}},
      {"clear", {"Tab", "Tab", "C-Right", "Down", "Del"}, {"S-Tab"}, PatternHints, 2, 2, 0, esc},
      {"block copy",
       {"Tab", "Tab", "F10", "Down", "F10", "Down", "Down", "Down", "F9", "y"},
       {"S-Tab", "S-Tab"},
       PatternHints,
       4,
       1,
       0,
       esc},
      {"block swap",
       {"Tab", "Tab", "F10", "Down", "F10", "C-Right", "C-Right", "F6", "y"},
       {},
       PatternHints,
       1,
       3,
       0,
       esc},
      {"transpose",
       {"Tab", "Tab", "F10", "Down", "C-Right", "F10", "F7", "+", "+", "Enter"},
       {"Tab"},
       PatternHints,
       1,
       1,
       0,
       esc},
      {"effect slide",
       {"Tab", "Tab", "Right", "Right", "F8", "0", "8", "+", "1", "0"},
       {},
       PatternHints,
       1,
       1,
       0,
       esc},
      {"insert row in track", {"Tab", "Tab", "Ins"}, {"S-Tab"}, PatternHints, 1, 1, 0, esc},
      {"delete row in track",
       {"Tab", "Tab", "C-Right", "Down", "BS"},
       {"Tab"},
       PatternHints,
       2,
       2,
       0,
       esc},
      {"insert row", {"Tab", "Tab", "Down", "A-Ins"}, {}, PatternHints, 2, 1, 0, esc},
      {"delete row", {"Tab", "Tab", "A-Del"}, {"S-Tab", "S-Tab"}, PatternHints, 1, 1, 0, esc},
      {"block clear",
       {"Tab", "Tab", "F10", "Down", "C-Right", "F10", "A-w"},
       {"S-Tab"},
       PatternHints,
       1,
       1,
       0,
       esc},
      {"block cut",
       {"Tab", "Tab", "F10", "Down", "F10", "A-z"},
       {"Tab"},
       PatternHints,
       1,
       1,
       0,
       esc},
      // The buffer taken in one pattern goes into the other.
      {"paste",
       {"Tab", "Tab", "F10", "Down", "F10", "A-c", "S-Tab", "Right", "Tab", "C-Right", "A-p"},
       {"S-Tab"},
       PatternHints,
       1,
       2,
       0,
       esc},
      {"insert position", {"Tab", "Ins", "Enter"}, {"Tab"}, SongHints, 0, 0, 0, esc},
      {"delete position", {"Tab", "Del"}, {"S-Tab"}, SongHints, 0, 0, 0, esc},
      {"pattern number", {"Tab", "Enter", "01", "Enter"}, {}, SongHints, 0, 0, 0, esc},
      {"clone pattern", {"Tab", "Right", "F9"}, {"Left", "Tab"}, SongHints, 0, 0, 0, esc},
      {"restart position", {"Tab", "PgDn"}, {"Tab"}, SongHints, 0, 0, 0, esc},
      {"instrument name",
       {"Enter", "C-y", "Bass", "Enter", "C-y", "20", "Enter"},
       {"Tab"},
       SampleHints,
       0,
       0,
       1,
       esc},
      {"instrument delete", {"Down", "Down", "Del"}, {"Tab", "Tab"}, SampleHints, 0, 0, 3, esc},
      {"sample load", {"Down", "Right", "n", "F9"}, {"Tab"}, SampleHints, 0, 0, 2, esc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    const std::vector<uint8_t> original = File("TUNE.MOD");
    ModuleState before;
    ModuleState after;
    // Before is taken once the two loader prompts are answered, that is, the module as opened and
    // not yet modified.
    platform.Keys({"Enter", "Enter"}).Then([&] { before = Capture(); });
    // Keys are queued one by one; none run until EditModule reads the script below.
    for (const std::string& k : c.edit) platform.Keys({k});
    for (const std::string& k : c.away) platform.Keys({k});
    // After is taken only once the user has moved away, so the undo must itself take the user back
    // to where the change was made.
    platform.Then([&] {
      after = Capture();
      // songLength and patternCount are not compared here; every case changes at least the
      // patterns, the order list, an instrument or the restart position.
      const bool changed = after.patterns != before.patterns || after.order != before.order ||
                           after.instruments != before.instruments ||
                           after.restart != before.restart;
      EXPECT_TRUE(changed) << "the edit changed nothing";
    });
    // The first undo must give back the state as opened, name the step on the message line, and
    // land in the editor and on the cursor place given by the case.
    platform.Keys({"C-z"}).Then([&] {
      ExpectSame(before, Capture(), "undone");
      EXPECT_NE(MessageLine().find(std::string("Undo: ") + c.name), std::string::npos)
          << MessageLine();
      EXPECT_NE(HintLine().find(c.editor), std::string::npos) << HintLine();
      if (c.row > 0) {
        EXPECT_EQ(CurrentRow(), c.row);
        EXPECT_EQ(Editor.cursorTrack, c.track);
      }
      if (c.instrument > 0) {
        EXPECT_EQ(Editor.firstListedInstrument + Editor.instrumentCursorLine - 1, c.instrument);
      }
    });
    platform.Keys({"C-r"}).Then([&] {
      ExpectSame(after, Capture(), "redone");
      EXPECT_NE(MessageLine().find(std::string("Redo: ") + c.name), std::string::npos)
          << MessageLine();
    });
    // Undoing a second time leaves the module as opened, which is why leaving below must write
    // nothing.
    platform.Keys({"C-z"}).Then([&] { ExpectSame(before, Capture(), "undone again"); });
    for (const std::string& k : c.leave) platform.Keys({k});
    // Running the module through the editing flow plays the whole queued script, including the
    // Then checks, and returns once the module is closed.
    EXPECT_TRUE(EditModule(slot, false));
    EXPECT_TRUE(platform.ScriptDone());
    // Nothing is left to write: no new file, no backup.
    EXPECT_EQ(File("TUNE.MOD"), original);
    EXPECT_FALSE(fs::exists(dir.Path() / "TUNE.BAK"));
    // Once the module is closed, no memory block may still be held.
    EXPECT_EQ(LiveBlockCount(), 0);
  }
}

TEST_F(UndoKeys, NothingToUndoOrRedoIsSaidAndChangesNothing) {
  Open();
  platform.Keys({"Enter", "Enter", "C-z"}).Then([&] {
    EXPECT_NE(MessageLine().find("Nothing to undo"), std::string::npos) << MessageLine();
    // An undo with nothing to undo leaves the user in the sample editor.
    EXPECT_NE(HintLine().find(SampleHints), std::string::npos);
  });
  // The message goes with the next key; the grid's border is back.
  platform.Keys({"Tab", "C-r"}).Then([&] {
    EXPECT_NE(MessageLine().find("Nothing to redo"), std::string::npos) << MessageLine();
    EXPECT_NE(HintLine().find(SongHints), std::string::npos);
  });
  // Any next key, here Left, clears the message.
  platform.Keys({"Left"}).Then(
      [&] { EXPECT_EQ(MessageLine().find("Nothing"), std::string::npos) << MessageLine(); });
  platform.Keys({"Esc"});
  EXPECT_TRUE(EditModule(slot, false));
  EXPECT_FALSE(fs::exists(dir.Path() / "TUNE.BAK"));
}

TEST_F(UndoKeys, ManyChangesAcrossTheEditorsAreAllUndoneAndTheModuleIsNotWritten) {
  Open();
  const std::vector<uint8_t> original = File("TUNE.MOD");
  platform.Keys({"Enter", "Enter"});
  // Instrument 2 renamed, a position inserted, notes typed in the pattern.
  platform.Keys({"Down", "Enter", "C-y", "Lead", "Enter", "Enter", "Tab"});
  platform.Keys({"Ins", "Enter", "Tab", "Right", "d", "Down", "f", "Down", "g"});
  platform.Keys({"F5", "a", "s", "d", "Esc"});
  // There are eight changes: the rename, the inserted position, the three notes d, f and g, and
  // the three auto-entry notes a, s and d. After eight undos the last one named is the rename, the
  // first change made.
  for (int i = 0; i < 8; ++i) platform.Keys({"C-z"});
  platform.Then([&] {
    EXPECT_NE(MessageLine().find("Undo: instrument name"), std::string::npos) << MessageLine();
    EXPECT_FALSE(ModuleModified);
  });
  // A ninth undo finds the history empty.
  platform.Keys({"C-z"}).Then([&] {
    EXPECT_NE(MessageLine().find("Nothing to undo"), std::string::npos) << MessageLine();
  });
  platform.Keys({"Esc"});
  EXPECT_TRUE(EditModule(slot, false));
  EXPECT_TRUE(platform.ScriptDone());
  EXPECT_EQ(File("TUNE.MOD"), original);
  EXPECT_FALSE(fs::exists(dir.Path() / "TUNE.BAK"));
}

TEST_F(UndoKeys, UndoneAndRedoneChangesSaveTheSameBytesAsTheChangesAlone) {
  // The same edits twice: once plainly, once with undo and redo in between.
  auto edit = [&](bool undoing) {
    Open();
    // Three changes: F9 clones a pattern in the song position editor, then d and g are typed in
    // the pattern editor.
    platform.Keys({"Enter", "Enter", "Tab", "F9", "Tab", "Right", "d", "Down", "g"});
    // Three undos and three redos cover exactly those three changes.
    if (undoing) platform.Keys({"C-z", "C-z", "C-z", "C-r", "C-r", "C-r"});
    platform.Keys({"Esc"});
    EXPECT_TRUE(EditModule(slot, false));
    EXPECT_TRUE(platform.ScriptDone());
    return File("TUNE.MOD");
  };
  const std::vector<uint8_t> plain = edit(false);
  // The first run's backup is removed, so the check at the end proves the second run made its own.
  fs::remove(dir.Path() / "TUNE.BAK");
  // Open rewrites TUNE.MOD from TuneFile, so both runs start from the same bytes.
  const std::vector<uint8_t> redone = edit(true);
  EXPECT_EQ(redone, plain);
  // Makes sure the edits did change the file, so that equal outputs mean something.
  EXPECT_NE(plain, TuneFile());
  EXPECT_TRUE(fs::exists(dir.Path() / "TUNE.BAK"));
}

TEST_F(UndoKeys, ANewChangeDropsTheStepsThatCouldBeRedone) {
  Open();
  // Typing e after the undo is a new change, and it drops the undone d from the redo history.
  platform.Keys({"Enter", "Enter", "Tab", "Tab", "Right", "d", "C-z", "e", "C-r"}).Then([&] {
    EXPECT_NE(MessageLine().find("Nothing to redo"), std::string::npos) << MessageLine();
    // Byte 1 of pattern 0 is the low period byte of row 1, track 1.
    EXPECT_EQ(TheModule.patterns[0][1], PeriodTable[28] & 0xFF);  // E of octave 2 stays
  });
  platform.Keys({"Esc"});
  EXPECT_TRUE(EditModule(slot, false));
}

// Ctrl+Z and Ctrl+R never reach the field under the cursor: in the note field
// any key that does takes the instrument from a cell without a note.
using UndoKeysInThePatternEditor = test::PatternFixture;

TEST_F(UndoKeysInThePatternEditor, TheKeysLeaveTheFieldUnderTheCursorAlone) {
  // A cell with no note, only instrument 5; a key that reached the field would fill in the
  // instrument and mark the module modified.
  Put(1, 1, test::MakeCell(0, 5));
  const auto untouched = [&] {
    EXPECT_EQ(At(1, 1), test::MakeCell(0, 5));
    EXPECT_FALSE(ModuleModified);
  };
  // One Right puts the cursor in the next field; the second run goes one field further.
  Run({"Right", "C-z", "C-r"}, untouched);
  // The cell is put back before the second run, so it starts from the same content whatever the
  // first run left.
  Put(1, 1, test::MakeCell(0, 5));
  Run({"Right", "Right", "C-z", "C-r"}, untouched);
}

}  // namespace
}  // namespace vext
