// A module in memory for the pattern editor tests: two empty patterns at song
// positions 1 and 2, listed with 15 or 31 instruments, on a 25-line screen
// with the key-help line and row numbers (four list-box lines, nine grid rows).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/blocks.h"
#include "core/config.h"
#include "core/editor_state.h"
#include "core/file_lists.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "editor/editor_screen.h"
#include "editor/pattern_editor.h"
#include "platform/video.h"
#include "support/test_platform.h"

namespace vext::test {

using CellBytes4 = std::array<uint8_t, 4>;

// The four bytes of a cell with these fields.
inline CellBytes4 MakeCell(uint16_t period, int instrument, int effect = 0, int argument = 0) {
  return {static_cast<uint8_t>((instrument & 0xF0) | ((period >> 8) & 0x0F)),
          static_cast<uint8_t>(period & 0xFF),
          static_cast<uint8_t>(((instrument & 0x0F) << 4) | (effect & 0x0F)),
          static_cast<uint8_t>(argument)};
}

inline uint16_t Note(int index) {
  return PeriodTable[static_cast<size_t>(index)];
}

class PatternFixture : public ::testing::Test {
 public:
  static constexpr int GridTop = 13;  // line of the grid's top border

  void SetUp() override { Build(31); }

  void Build(int instrumentCount) {
    ComputeGeometry(25, true);
    GridOffset = 0;
    Config.keyHelpLine = 1;
    Config.rowNumbers = 1;
    SetScreenLines(25);
    SetTextAttribute(EditorColour);
    for (size_t n = 0; n < 2; ++n) {
      if (!TheModule.patterns[n]) {
        ASSERT_TRUE(AllocBlock(TheModule.patterns[n], PatternBytes));
      }
      std::fill(TheModule.patterns[n].data(), TheModule.patterns[n].data() + PatternBytes, 0);
    }
    TheModule.patternCount = 2;
    TheModule.songLength = 2;
    TheModule.orderList[1] = 0;
    TheModule.orderList[2] = 1;
    ModuleList.clear();
    auto entry = NewFileEntry();
    ASSERT_NE(entry, nullptr);
    entry->fileName.assign("SONG.MOD");
    entry->instrumentCount = static_cast<uint16_t>(instrumentCount);
    ModuleList.push_back(std::move(entry));
    TheModule.entrySlot = 1;
    Editor.editPosition = 1;
    DrawEditorScreen(true);
    ModuleModified = false;
  }

  // Cell of row 1..64 and track 1..4 of pattern 0 or 1.
  void Put(int row, int track, CellBytes4 bytes, int pattern = 0) {
    auto cell = PatternCellAt(TheModule.patterns[static_cast<size_t>(pattern)], row - 1, track - 1);
    std::copy(bytes.begin(), bytes.end(), cell.begin());
  }
  CellBytes4 At(int row, int track, int pattern = 0) const {
    auto cell = PatternCellAt(TheModule.patterns[static_cast<size_t>(pattern)], row - 1, track - 1);
    return {cell[0], cell[1], cell[2], cell[3]};
  }

  // Keys that take the cursor (which stands on `track_`) to a row and track.
  void GoTo(int row, int track) {
    platform.Key(KeyHome);
    for (int r = 1; r < row; ++r) platform.Key(KeyDown);
    while (track_ != track) {
      platform.Key(KeyCtrlRight);
      track_ = track_ % 4 + 1;
    }
  }

  // Runs the editor from its start with the keys, `check` when it waits after
  // them, then ends it with Esc (whatever field the cursor is on). Returns
  // the editor's result.
  bool Run(std::initializer_list<std::string> keys, std::function<void()> check = {}) {
    platform.Keys(keys);
    return Finish(std::move(check));
  }
  bool Finish(std::function<void()> check = {}) {
    if (check) platform.Then(std::move(check));
    platform.Keys({"Esc"});
    const bool result = RunPatternEditor();
    EXPECT_TRUE(platform.ScriptDone());
    track_ = 1;
    return result;
  }

  TestPlatform platform;
  int track_ = 1;
};

}  // namespace vext::test
