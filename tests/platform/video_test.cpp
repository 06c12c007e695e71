#include "platform/video.h"

#include <gtest/gtest.h>

#include "support/test_platform.h"

namespace vext {
namespace {

TEST(Video, WriteWrapsAtColumn80AndNeverScrollsTheBottomLine) {
  test::TestPlatform platform(25);
  SetTextAttribute(0x1F);
  ClearScreen();
  PutCell(1, 1, 'T', 0x1F);  // the top line must survive a write past the end
  GoToXY(79, 24);
  WriteText("abc");
  EXPECT_EQ(CellChar(79, 24), 'a');
  EXPECT_EQ(CellChar(80, 24), 'b');
  EXPECT_EQ(CellChar(1, 25), 'c');
  GoToXY(80, 25);
  WriteText("xy");
  EXPECT_EQ(CellChar(80, 25), 'x');
  EXPECT_EQ(CellChar(1, 25), 'y');  // back to column 1 of the same line
  EXPECT_EQ(CursorLine(), 25);
  EXPECT_EQ(CellChar(1, 1), 'T');
  EXPECT_EQ(CellAttribute(80, 25), 0x1F);
}

TEST(Video, ClearToEndOfLineUsesTheCurrentAttributeFromTheCursor) {
  test::TestPlatform platform;
  SetTextAttribute(0x07);
  ClearScreen();
  GoToXY(1, 3);
  WriteText("keep");
  SetTextAttribute(0x4F);
  ClearToEndOfLine();
  EXPECT_EQ(CellChar(4, 3), 'p');
  EXPECT_EQ(CellAttribute(4, 3), 0x07);
  EXPECT_EQ(CellChar(5, 3), ' ');
  EXPECT_EQ(CellAttribute(5, 3), 0x4F);
  EXPECT_EQ(CellAttribute(80, 3), 0x4F);
  EXPECT_EQ(CellAttribute(1, 4), 0x07);
}

TEST(Video, PositionsOutsideTheScreenAreIgnored) {
  test::TestPlatform platform(25);
  GoToXY(5, 6);
  GoToXY(81, 1);
  GoToXY(1, 26);
  GoToXY(0, 3);
  EXPECT_EQ(CursorColumn(), 5);
  EXPECT_EQ(CursorLine(), 6);
  PutCell(0, 1, 'x', 0x07);
  PutCell(81, 50, 'x', 0x07);
  EXPECT_EQ(CellChar(1, 1), 0);
}

TEST(Video, TheDisplayShowsThePageAtDisplayStart) {
  test::TestPlatform platform;
  PutCell(1, 1, 'A', 0x07);
  VideoMemory()[SecondPageOffset] = 'B';
  EXPECT_EQ(platform.Text(1), "A");
  Video.displayStart = SecondPageOffset;
  EXPECT_EQ(platform.Text(1), "B");
}

}  // namespace
}  // namespace vext
