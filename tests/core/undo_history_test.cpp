/*
 * Tests the undo history. An edit made between BeginChange and CommitChange becomes one step that
 * UndoChange and RedoChange play back, each returning the step's name and editor place, or nothing
 * once no step is left. The tests also cover the modified flag, dropping the oldest steps beyond
 * MaxUndoSteps or MaxUndoBytes, and a failed allocation emptying the whole history. They also
 * check that a block taken out of the module stays owned by the history. Each test starts from one
 * pattern at one song position and instrument 1 holding 16 words of 0x11.
 */
#include "core/undo_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/blocks.h"
#include "core/editor_state.h"
#include "core/module.h"
#include "platform/memory.h"
#include "support/test_platform.h"

namespace vext {
namespace {

// A module of one pattern at one position and instrument 1 with a sample.
class UndoHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(AllocBlock(TheModule.patterns[0], PatternBytes));
    TheModule.patternCount = 1;
    TheModule.songLength = 1;
    TheModule.restartPosition = NoRestartPosition;
    GiveSample(1, 16, 0x11);
    // Starts unmodified so a test can see undo bring the flag back to false.
    ModuleModified = false;
  }

  // Instrument n gets a sample of `words` words, every byte `value`.
  static void GiveSample(int n, uint16_t words, uint8_t value) {
    // n is 1-based, so instrument n sits at index n - 1.
    Instrument& i = TheModule.instruments[static_cast<size_t>(n - 1)];
    ASSERT_TRUE(AllocBlock(i.sampleData, 2u * words));
    std::memset(i.sampleData.data(), value, 2u * words);
    // The length counts words, stored byte-swapped, so the block holds 2 * words bytes.
    i.length = SwapBytes(words);
  }

  // One change: the first byte of pattern 0 becomes `value`.
  static void SetFirstByte(uint8_t value) {
    // Begun before the byte is written, so the history sees pattern 0 as it was; a commit that
    // changes nothing records no step.
    BeginChange("note", UndoEditor::Pattern, {.pattern = 0});
    TheModule.patterns[0][0] = value;
    ModuleModified = true;
    CommitChange();
  }

  test::TestPlatform platform;
};

TEST_F(UndoHistory, AStepIsUndoneAndRedoneWithTheModifiedFlagAndItsPlace) {
  Editor.editPosition = 1;
  Editor.topRow = 5;
  Editor.cursorLine = 3;
  Editor.cursorTrack = 2;
  SetFirstByte(0x42);
  // Moved after the commit, yet the undone step still reports topRow 5, so the place is the one
  // the change was made at.
  Editor.topRow = 1;
  EXPECT_EQ(UndoSteps(), 1u);
  const auto undone = UndoChange();
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone->name, "note");
  EXPECT_EQ(undone->place.editor, UndoEditor::Pattern);
  EXPECT_EQ(undone->place.topRow, 5);
  EXPECT_EQ(undone->place.cursorLine, 3);
  EXPECT_EQ(undone->place.cursorTrack, 2);
  EXPECT_EQ(TheModule.patterns[0][0], 0);
  // Undo restores the flag as it stood before the change; redo sets it again.
  EXPECT_FALSE(ModuleModified);
  EXPECT_FALSE(UndoChange());
  ASSERT_TRUE(RedoChange());
  EXPECT_EQ(TheModule.patterns[0][0], 0x42);
  EXPECT_TRUE(ModuleModified);
  EXPECT_FALSE(RedoChange());
}

TEST_F(UndoHistory, AChangeThatChangesNothingIsNoStep) {
  BeginChange("note", UndoEditor::Pattern, {.pattern = 0});
  CommitChange();
  EXPECT_EQ(UndoSteps(), 0u);
  EXPECT_EQ(UndoHistoryBytes(), 0u);
}

TEST_F(UndoHistory, TheOldestStepsGiveWayAfterAThousand) {
  // 1100 changes against a limit of a thousand drop the oldest 100, so undoing every kept step
  // stops at the value 100.
  for (int n = 1; n <= 1100; ++n) SetFirstByte(static_cast<uint8_t>(n));
  EXPECT_EQ(UndoSteps(), MaxUndoSteps);
  for (size_t n = 0; n < MaxUndoSteps; ++n) ASSERT_TRUE(UndoChange());
  EXPECT_FALSE(UndoChange());
  // Back to the state after change 100.
  EXPECT_EQ(TheModule.patterns[0][0], 100);
  EXPECT_EQ(RedoSteps(), MaxUndoSteps);
}

TEST_F(UndoHistory, TheOldestStepsGiveWayBeyondSixteenMebibytes) {
  // Each load replaces a sample of 65000 words: 130000 bytes a step.
  GiveSample(1, MaxSampleLength, 0);
  // Each load adds 130000 bytes. The oldest steps are dropped so the total stays within
  // MaxUndoBytes, which keeps fewer than 200 steps. For example, with 120 steps kept, undoing them
  // all leaves the sample reading 80.
  for (int n = 1; n <= 200; ++n) {
    BeginChange("sample load", UndoEditor::Samples, {.sampleOf = 1});
    GiveSample(1, MaxSampleLength, static_cast<uint8_t>(n));
    CommitChange();
    ASSERT_LE(UndoHistoryBytes(), MaxUndoBytes);
  }
  EXPECT_LT(UndoSteps(), 200u);
  EXPECT_GE(UndoSteps(), 100u);
  const size_t steps = UndoSteps();
  for (size_t n = 0; n < steps; ++n) ASSERT_TRUE(UndoChange());
  const Block& sample = TheModule.instruments[0].sampleData;
  EXPECT_EQ(sample[0], 200 - steps);
  EXPECT_EQ(sample[2 * MaxSampleLength - 1], 200 - steps);
}

TEST_F(UndoHistory, AChangeThatCannotBeCopiedStillHappensAndEndsTheHistory) {
  SetFirstByte(1);
  SetFirstByte(2);
  ASSERT_TRUE(UndoChange());
  // Every allocation now fails. The edit still lands (the byte becomes 3), but the history, redo
  // steps included, is emptied.
  SetAllocationFaultHook([](uint32_t) { return true; });
  SetFirstByte(3);
  SetAllocationFaultHook(nullptr);
  EXPECT_EQ(TheModule.patterns[0][0], 3);
  EXPECT_EQ(UndoSteps(), 0u);
  EXPECT_EQ(RedoSteps(), 0u);
  EXPECT_EQ(UndoHistoryBytes(), 0u);
  EXPECT_FALSE(UndoChange());
  // Later changes are recorded again.
  SetFirstByte(4);
  ASSERT_TRUE(UndoChange());
  EXPECT_EQ(TheModule.patterns[0][0], 3);
}

TEST_F(UndoHistory, AnUndoneNewPatternIsHeldByTheHistoryAndReleasedWithIt) {
  const int live = LiveBlockCount();
  BeginChange("clone pattern", UndoEditor::SongPositions, {.newPattern = true});
  ASSERT_TRUE(AllocBlock(TheModule.patterns[1], PatternBytes));
  TheModule.patterns[1][5] = 7;
  TheModule.orderList[1] = 1;
  TheModule.patternCount = 2;
  CommitChange();
  ASSERT_TRUE(UndoChange());
  EXPECT_EQ(TheModule.patternCount, 1);
  EXPECT_EQ(TheModule.orderList[1], 0);
  EXPECT_FALSE(TheModule.patterns[1]);
  // Undo takes the new pattern out of the module, but its block stays alive in the history, one
  // more than before.
  EXPECT_EQ(LiveBlockCount(), live + 1);
  // Redone without asking for memory.
  SetAllocationFaultHook([](uint32_t) { return true; });
  // With every allocation failing, redo still succeeds, so it puts the held block back rather than
  // asking for new memory.
  ASSERT_TRUE(RedoChange());
  SetAllocationFaultHook(nullptr);
  EXPECT_EQ(TheModule.patterns[1][5], 7);
  ASSERT_TRUE(UndoChange());
  // Resetting frees the block the history held after the last undo.
  ResetUndoHistory();
  EXPECT_EQ(LiveBlockCount(), live);
}

TEST_F(UndoHistory, ADeletedInstrumentComesBackWithItsSampleAndTheOthersMoveUp) {
  GiveSample(2, 8, 0x22);
  GiveSample(31, 4, 0x31);
  TheModule.instruments[1].volume = 0x20;
  // The test makes the deletion itself: it clears instrument 2, moves 3 to 31 up one slot and
  // clears the last.
  BeginChange("instrument delete", UndoEditor::Samples,
              {.allPatterns = true, .deletedInstrument = 2});
  auto& instruments = TheModule.instruments;
  ResetInstrument(instruments[1]);
  for (size_t i = 2; i < instruments.size(); ++i) instruments[i - 1] = std::move(instruments[i]);
  ResetInstrument(instruments.back());
  CommitChange();
  // Undo puts instrument 2 back with its sample and volume and moves instrument 31 back to its
  // slot, leaving index 29 empty.
  ASSERT_TRUE(UndoChange());
  struct Want {
    int n, words, value;
  };
  for (const Want& w : {Want{1, 16, 0x11}, Want{2, 8, 0x22}, Want{31, 4, 0x31}}) {
    SCOPED_TRACE(w.n);
    const Instrument& i = instruments[static_cast<size_t>(w.n - 1)];
    EXPECT_EQ(SwapBytes(i.length), w.words);
    ASSERT_TRUE(i.sampleData);
    EXPECT_EQ(i.sampleData[0], w.value);
  }
  EXPECT_EQ(instruments[1].volume, 0x20);
  EXPECT_FALSE(instruments[29].sampleData);
  // Redo shifts them again: the sample of 31 moves to index 29, index 30 is empty, and slot 2 gets
  // instrument 3's volume of 0.
  ASSERT_TRUE(RedoChange());
  EXPECT_EQ(instruments[29].sampleData[0], 0x31);
  EXPECT_EQ(SwapBytes(instruments[29].length), 4);
  EXPECT_FALSE(instruments[30].sampleData);
  EXPECT_EQ(instruments[1].volume, 0);
}

}  // namespace
}  // namespace vext
