#include "core/screen_blanker.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/config.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/video.h"
#include "support/test_platform.h"

namespace vext {
namespace {

namespace fs = std::filesystem;

constexpr int LineBytes = ScreenColumns * 2;

// A key no test types otherwise: the end of a script.
constexpr KeyCode EndOfScript = 0xFFFF;

// Reads keys as a program would until the script is done; returns the keys the
// program got. While the blanker's ticks run, waiting never runs out of script,
// so the script ends by removing the blanker and typing EndOfScript.
std::vector<KeyCode> RunScript(test::TestPlatform& p) {
  p.Then(RemoveBlanker).Key(EndOfScript);
  std::vector<KeyCode> keys;
  for (KeyCode key = ReadKey(); key != EndOfScript; key = ReadKey()) keys.push_back(key);
  return keys;
}

void ExpectShowing(bool blanked) {
  EXPECT_EQ(ScreenBlanked(), blanked);
  EXPECT_EQ(DisplayStart(), blanked ? SecondPageOffset : 0);
}

TEST(Blanker, TimeoutAndBlockGeometry) {
  const struct {
    uint16_t seconds, ticks;
  } timeouts[] = {{0, 0}, {1, 18}, {60, 1091}, {3600, 65475}, {3603, 65529}, {3604, 65529}};
  for (const auto& c : timeouts) {
    EXPECT_EQ(BlankerTimeoutTicks(c.seconds), c.ticks) << c.seconds << " seconds";
  }
  const struct {
    int lines, height, step;
  } screens[] = {{25, 5, 2}, {28, 6, 2}, {30, 6, 2}, {31, 7, 1}, {43, 9, 1}, {50, 10, 1}};
  for (const auto& c : screens) {
    EXPECT_EQ(BlankerBlockHeight(c.lines), c.height) << c.lines << " lines";
    EXPECT_EQ(BlankerStep(c.lines), c.step) << c.lines << " lines";
  }
}

TEST(Blanker, ZeroMinutesNeverBlanksNotEvenAfterAModulePlayed) {
  test::TestPlatform p;
  InstallBlanker(25, 0, 0x00);
  // Longer than the 16-bit idle count can hold.
  p.WaitTicks(70000).Then([] { ExpectShowing(false); });
  p.Then(SuspendBlanker).WaitTicks(3000).Then(ResumeBlanker);
  p.WaitTicks(70000).Then([] { ExpectShowing(false); });
  RunScript(p);
  EXPECT_TRUE(p.ScriptDone());
}

TEST(Blanker, BlanksAfterTheIdleMinuteAndTheRestoringKeyIsSwallowed) {
  test::TestPlatform p;
  GoToXY(1, 1);
  WriteText("Module list");
  InstallBlanker(25, 60, 0x00);

  // A key that comes while the screen is shown reaches the program and
  // starts the count again.
  p.WaitTicks(500).Keys({"a"});
  p.WaitTicks(1090).Then([] { ExpectShowing(false); });
  p.WaitTicks(1).Then([&] {
    ExpectShowing(true);
    EXPECT_EQ(p.Text(1), "Module list");  // the copy, before anything slides
  });
  p.Keys({"b"}).Then([&] {
    ExpectShowing(false);
    EXPECT_EQ(p.Text(1), "Module list");
  });
  p.WaitTicks(1090).Then([] { ExpectShowing(false); });
  p.WaitTicks(1).Then([] { ExpectShowing(true); });
  p.Keys({"c", "d"});

  EXPECT_EQ(RunScript(p), (std::vector<KeyCode>{'a', 'd'}));
  EXPECT_TRUE(p.ScriptDone());
}

TEST(Blanker, PlayingDoesNotCountAsIdleTimeAndOnlyAnArmedBlankerCountsAgain) {
  test::TestPlatform p;
  InstallBlanker(25, 60, 0x00);
  p.WaitTicks(1000).Then(SuspendBlanker);
  p.WaitTicks(5000).Then([] { ExpectShowing(false); }).Then(ResumeBlanker);
  p.WaitTicks(90).Then([] { ExpectShowing(false); });
  p.WaitTicks(1).Then([] { ExpectShowing(true); });
  RunScript(p);
  EXPECT_TRUE(p.ScriptDone());
}

TEST(Blanker, RemovingItBringsTheScreenBackAndLeavesKeysAlone) {
  test::TestPlatform p;
  InstallBlanker(25, 60, 0x00);
  p.WaitTicks(1091).Then([] {
    ExpectShowing(true);
    RemoveBlanker();
    ExpectShowing(false);
  });
  p.WaitTicks(3000).Then([] { ExpectShowing(false); }).Keys({"x"});
  EXPECT_EQ(RunScript(p), (std::vector<KeyCode>{'x'}));
}

// A picture of the blocks worked out from the moves alone: each block sits in
// a slot of the grid, the sliding one part of the way towards the empty slot;
// everything no block covers shows the fill cell, except the top-left block,
// which keeps its picture until the first block slides over it.
class SlidingBlocks {
 public:
  SlidingBlocks(std::vector<uint8_t> original, int height, int step, uint8_t fillColour)
      : original_(std::move(original)), height_(height), step_(step), fill_(fillColour) {}

  // The grid area of the copy `ticks` ticks after the screen blanked.
  std::vector<uint8_t> After(int ticks) const {
    static const std::string moves =
        "DRDDLURRDDRURRULLUULDRRRRULDDLUURDRRULDDLDRDRUULDLDLULULDDLULDRURULURULL";
    std::vector<int> slot(40);
    for (int i = 0; i < 40; ++i) slot[static_cast<size_t>(i)] = i;
    int emptyColumn = 0, emptyLine = 0;
    bool topLeftPictureLeft = true;
    slot[0] = -1;
    int movingSlot = -1, moved = 0, dx = 0, dy = 0;
    for (size_t i = 0; ticks > 0; ++i) {
      const char move = moves[i % moves.size()];
      dx = move == 'L' ? -1 : move == 'R' ? 1 : 0;
      dy = move == 'U' ? -1 : move == 'D' ? 1 : 0;
      const int length = dx != 0 ? 10 / step_ : height_;
      const int column = emptyColumn + dx, line = emptyLine + dy;
      if (ticks < 1 + length) {
        movingSlot = line * 8 + column;
        moved = ticks - 1;
        break;
      }
      ticks -= 1 + length;
      slot[static_cast<size_t>(emptyLine * 8 + emptyColumn)] =
          slot[static_cast<size_t>(line * 8 + column)];
      slot[static_cast<size_t>(line * 8 + column)] = -1;
      emptyColumn = column;
      emptyLine = line;
      topLeftPictureLeft = false;
    }

    std::vector<uint8_t> out(static_cast<size_t>(5 * height_ * LineBytes));
    for (size_t i = 0; i < out.size(); i += 2) {
      out[i] = BlankerFillChar;
      out[i + 1] = fill_;
    }
    if (topLeftPictureLeft) Paint(out, 0, 0, 0);
    for (int s = 0; s < 40; ++s) {
      const int block = slot[static_cast<size_t>(s)];
      if (block < 0) continue;
      int x = (s % 8) * 10, y = (s / 8) * height_;
      if (s == movingSlot) {
        // It slides against the empty block's travel.
        x -= dx * step_ * moved;
        y -= dy * moved;
      }
      Paint(out, block, x, y);
    }
    return out;
  }

 private:
  void Paint(std::vector<uint8_t>& out, int block, int x, int y) const {
    const int fromX = (block % 8) * 10, fromY = (block / 8) * height_;
    for (int line = 0; line < height_; ++line) {
      for (int b = 0; b < 20; ++b) {
        out[static_cast<size_t>((y + line) * LineBytes + x * 2 + b)] =
            original_[static_cast<size_t>((fromY + line) * LineBytes + fromX * 2 + b)];
      }
    }
  }

  std::vector<uint8_t> original_;
  int height_, step_;
  uint8_t fill_;
};

// Every byte of the screen page different enough that a misplaced cell shows.
std::vector<uint8_t> FillScreenPage() {
  std::vector<uint8_t> page(BlankerCopyBytes);
  for (size_t i = 0; i < page.size(); ++i) {
    page[i] = static_cast<uint8_t>((i * 2654435761u) >> 11);
    SetVideoByte(i, page[i]);
  }
  return page;
}

std::vector<uint8_t> ShownGrid(int height) {
  const auto begin = VideoBytes().begin() + DisplayStart();
  return std::vector<uint8_t>(begin, begin + 5 * height * LineBytes);
}

TEST(Blanker, TheBlocksSlideAlongTheTableOnEveryScreenHeight) {
  const struct { int lines, height, step; } cases[] = {{25, 5, 2}, {43, 9, 1}, {50, 10, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + " lines");
    test::TestPlatform p(c.lines);
    const uint8_t fill = 0x4E;
    const SlidingBlocks reference(FillScreenPage(), c.height, c.step, fill);
    InstallBlanker(c.lines, 60, fill);

    // One round of the table is 72 moves, each a choosing tick and the steps.
    int round = 0;
    for (char move : std::string("DRDDLURRDDRURRULLUULDRRRRULDDLUURDRRULDDLDRDRUULDLDLULULDDLULDRU"
                                 "RULURULL")) {
      round += 1 + (move == 'L' || move == 'R' ? 10 / c.step : c.height);
    }
    p.WaitTicks(1091);
    for (int n = 0; n <= round + 25; ++n) {
      p.Then([&, n] {
        ASSERT_TRUE(ScreenBlanked());
        const auto grid = ShownGrid(c.height);
        ASSERT_EQ(grid, reference.After(n)) << "after " << n << " ticks";
        if (n == round) {
          // The 72 moves brought the empty block back to the top left.
          for (int line = 0; line < c.height; ++line) {
            for (int b = 0; b < 20; b += 2) {
              EXPECT_EQ(grid[static_cast<size_t>(line * LineBytes + b)], BlankerFillChar);
              EXPECT_EQ(grid[static_cast<size_t>(line * LineBytes + b + 1)], fill);
            }
          }
        }
      });
      p.WaitTicks(1);
    }
    RunScript(p);
    EXPECT_TRUE(p.ScriptDone());
  }
}

TEST(Blanker, TheMovesOnlyRearrangeThePictureWhichComesBackWholeAfter510Rounds) {
  test::TestPlatform p;
  const std::vector<uint8_t> original = FillScreenPage();
  InstallBlanker(25, 60, 0x00);
  // 72 moves of 6 ticks each make a round; the table's rearrangement of the
  // blocks repeats after 510 rounds.
  p.WaitTicks(1091 + 510 * 72 * 6).Then([&] {
    const auto grid = ShownGrid(5);
    for (int line = 0; line < 25; ++line) {
      for (int b = 0; b < LineBytes; ++b) {
        const size_t i = static_cast<size_t>(line * LineBytes + b);
        const bool topLeft = line < 5 && b < 20;
        const uint8_t expected = topLeft ? (b % 2 == 0 ? BlankerFillChar : 0x00) : original[i];
        ASSERT_EQ(grid[i], expected) << "line " << line << " byte " << b;
      }
    }
  });
  RunScript(p);
  EXPECT_TRUE(p.ScriptDone());
}

// The start-up installs the blanker over the file list with the configured
// minutes and colour; the shutdown removes it.
class BlankerStartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    original_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "vext-blanker-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = fs::canonical(pattern);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(original_);
    fs::remove_all(dir_);
  }

  fs::path original_;
  fs::path dir_;
};

TEST_F(BlankerStartUp, TheFileListBlanksAfterTheConfiguredMinutes) {
  const struct {
    uint16_t minutes;
    bool blanks;
  } cases[] = {{0, false}, {1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.minutes) + " minutes");
    test::TestPlatform p;
    SetProgramDirectory(dir_.string());
    ConfigRecord record;
    record.blankerMinutes = c.minutes;
    record.colours[ColourSlot::Blanker] = 0x3C;
    ASSERT_EQ(ReplaceFile(ConfigFilePath(), EncodeConfiguration(record)), 0);
    StartUp({25, false});
    std::string title;
    p.Then([&] { title = p.Text(1); });
    // Blanked at 1091 ticks, the first move chosen at 1092; at 1093 the block
    // below the top-left one has moved up a line and left its bottom line filled.
    p.WaitTicks(1093).Then([&] {
      ExpectShowing(c.blanks);
      EXPECT_EQ(p.Text(1), title);
      if (c.blanks) {
        EXPECT_EQ(p.Cells(1, 10, 10), "██████████");
        EXPECT_EQ(p.Attr(1, 10), 0x3C);
      }
    });
    // With the blanker on, the first Esc only brings the screen back.
    if (c.blanks) p.Keys({"Esc"}).Then([] { ExpectShowing(false); });
    p.Keys({"Esc"});
    RunMainScreen();
    EXPECT_TRUE(p.ScriptDone());
    ShutDown();
    ExpectShowing(false);
  }
}

}  // namespace
}  // namespace vext
