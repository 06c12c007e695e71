#include "platform/console.h"

#include <gtest/gtest.h>

#include "support/test_platform.h"

namespace vext {
namespace {

TEST(Console, TickHandlersRunOnThePcTimerBeatWhileTheProgramWaits) {
  test::TestPlatform platform;
  int ticks = 0;
  AddTickHandler([&] { ++ticks; });
  Sleep(1000);  // 18.2 ticks a second
  EXPECT_EQ(ticks, 18);
  platform.WaitTicks(1091).Key('a');
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ticks, 18 + 1091);
}

TEST(Console, RemovedHandlersStopAndHandlersMayRemoveThemselves) {
  test::TestPlatform platform;
  int calls = 0;
  int id = 0;
  id = AddTickHandler([&] {
    if (++calls == 3) RemoveTickHandler(id);
  });
  Sleep(2000);
  EXPECT_EQ(calls, 3);
}

TEST(Console, TheKeyHookSeesEveryKeyFirstAndMaySwallowIt) {
  test::TestPlatform platform;
  std::vector<KeyCode> seen;
  SetKeyHook([&](KeyCode key) {
    seen.push_back(key);
    return key == 'x';
  });
  platform.Keys({"x", "y"});
  EXPECT_EQ(ReadKey(), 'y');
  EXPECT_EQ(seen, (std::vector<KeyCode>{'x', 'y'}));
}

TEST(Console, KeysTypedDuringASleepWaitInTheBuffer) {
  test::TestPlatform platform;
  platform.WaitMs(100).Keys({"a", "b"});
  Sleep(500);
  EXPECT_EQ(platform.Now(), 500'000);
  ASSERT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ReadKey(), 'b');
  EXPECT_FALSE(KeyPressed());
}

TEST(Console, ALoneEscapeByteIsEscOnlyAfterTheTimeout) {
  test::TestPlatform platform;
  platform.Bytes("\x1b");
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(ReadKey(), KeyEsc);
  EXPECT_GE(platform.Now(), EscTimeout);
  platform.Bytes("\x1b[21;2~");
  EXPECT_EQ(ReadKey(), ShiftFunctionKey(10));
}

TEST(Console, AQuitRequestAnswersEveryWaitForAKeyWithEsc) {
  test::TestPlatform platform;
  platform.Keys({"a"});
  ASSERT_TRUE(KeyPressed());
  RequestQuit();
  EXPECT_EQ(ReadKey(), 'a');  // what was typed still comes first
  EXPECT_EQ(ReadKey(), KeyEsc);
  EXPECT_EQ(ReadKey(), KeyEsc);
  EXPECT_TRUE(KeyPressed());
}

TEST(Console, TheScreenIsShownWheneverTheProgramWaitsForAKey) {
  test::TestPlatform platform;
  platform.Keys({"a", "b"});
  ReadKey();
  ReadKey();
  EXPECT_EQ(platform.Presents(), 2);
}

TEST(Console, AProgramThatPollsWithoutWaitingIsCaught) {
  test::TestPlatform platform;
  EXPECT_THROW(while (!KeyPressed()){}, test::BusyLoop);
}

// The screen stands centred in a larger terminal: a report of the terminal's
// cell becomes the screen cell under it.
TEST(Console, MouseReportsAreMovedByTheScreensPlaceInTheTerminal) {
  test::TestPlatform platform;
  const std::string press = "\033[<0;15;7M";
  const struct {
    int columns, lines;
    int column, line;
  } cases[] = {{0, 0, 15, 7}, {10, 0, 5, 7}, {10, 5, 5, 2}};
  for (const auto& c : cases) {
    SetMouseOrigin(c.columns, c.lines);
    DeliverBytes(reinterpret_cast<const uint8_t*>(press.data()), press.size(), 0);
    EXPECT_EQ(MouseState().buttons, 1);
    EXPECT_EQ(MouseState().column, c.column) << c.columns;
    EXPECT_EQ(MouseState().line, c.line) << c.lines;
  }
}

}  // namespace
}  // namespace vext
