/*
 * Exercises the console layer against a simulated platform whose clock only moves when the program
 * sleeps or waits, so tick counts and key timing are exact. Each test sets up a fresh
 * TestPlatform, queues keys or bytes on it, then checks what ReadKey, KeyPressed, tick handlers
 * and the mouse state report.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include "platform/video.h"
#include "support/test_platform.h"

namespace vext {
namespace {

TEST(Console, TickHandlersRunOnThePcTimerBeatWhileTheProgramWaits) {
  test::TestPlatform platform;
  int ticks = 0;
  AddTickHandler([&] { ++ticks; });
  Sleep(1000);  // 18.2 ticks a second
  // One simulated second holds 18.2 beats, and only whole beats fire, so 18.
  EXPECT_EQ(ticks, 18);
  platform.WaitTicks(1091).Key('a');
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ticks, 18 + 1091);
}

TEST(Console, RemovedHandlersStopAndHandlersMayRemoveThemselves) {
  test::TestPlatform platform;
  int calls = 0;
  int id = 0;
  // The lambda captures id by reference, so it sees the handle that AddTickHandler returns even
  // though the handler is created before that value exists.
  id = AddTickHandler([&] {
    if (++calls == 3) RemoveTickHandler(id);
  });
  Sleep(2000);
  // Two seconds would give about 36 beats, so stopping at 3 shows that removal from inside the
  // handler takes effect at once.
  EXPECT_EQ(calls, 3);
}

TEST(Console, TheKeyHookSeesEveryKeyFirstAndMaySwallowIt) {
  test::TestPlatform platform;
  std::vector<KeyCode> seen;
  SetKeyHook([&](KeyCode key) {
    seen.push_back(key);
    // Returning true swallows the key: 'x' never reaches ReadKey, yet the hook still records it.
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
  // Now counts microseconds, so a 500 ms sleep ends at 500'000 whatever keys arrived in between.
  EXPECT_EQ(platform.Now(), 500'000);
  ASSERT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ReadKey(), 'b');
  EXPECT_FALSE(KeyPressed());
}

TEST(Console, ALongPasteIsKeptWholeAndAFullBufferRingsTheBell) {
  test::TestPlatform platform;
  // Far more than the 64 keys the buffer once held, as a paste into a prompt.
  std::string pasted;
  for (size_t i = 0; i < 1000; ++i) pasted += static_cast<char>('a' + i % 26);
  platform.Bytes(pasted);
  Sleep(10);
  for (const char c : pasted) ASSERT_EQ(ReadKey(), static_cast<KeyCode>(c));
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(BellCount(), 0);
  // Keys beyond a full buffer are dropped with the bell, never silently.
  for (size_t i = 0; i < KeyBufferSize + 2; ++i) DeliverKey('x');
  EXPECT_EQ(BellCount(), 2);
  size_t kept = 0;
  while (KeyPressed()) {
    ReadKey();
    ++kept;
  }
  EXPECT_EQ(kept, KeyBufferSize);
}

TEST(Console, ALoneEscapeByteIsEscOnlyAfterTheTimeout) {
  test::TestPlatform platform;
  platform.Bytes("\x1b");
  // A lone escape byte may start a longer sequence, so it is not yet reported as a key.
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
  // After a quit request, keys already buffered are still delivered first; after that, every read
  // returns Esc and KeyPressed stays true.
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
  // One present per ReadKey call, so two reads give two.
  EXPECT_EQ(platform.Presents(), 2);
}

TEST(Console, AProgramThatPollsWithoutWaitingIsCaught) {
  test::TestPlatform platform;
  // The simulated platform throws when the program polls again and again without letting time
  // pass.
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
