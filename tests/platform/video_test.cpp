#include "platform/video.h"

#include <gtest/gtest.h>

#include <string>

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
  // Both writes are off the screen, so this cell keeps the 0 of a fresh platform.
  EXPECT_EQ(CellChar(1, 1), 0);
}

TEST(Video, TheDisplayShowsThePageAtDisplayStart) {
  test::TestPlatform platform;
  PutCell(1, 1, 'A', 0x07);
  // Writing to the second page changes nothing on the displayed page until ShowPage moves the
  // display start.
  PutPageCell(SecondPageOffset, 1, 1, 'B', 0x1E);
  EXPECT_EQ(DisplayStart(), 0);
  EXPECT_EQ(platform.Text(1), "A");
  ShowPage(SecondPageOffset);
  EXPECT_EQ(DisplayStart(), SecondPageOffset);
  EXPECT_EQ(platform.Text(1), "B");
  EXPECT_EQ(platform.Attr(1, 1), 0x1E);
  ShowPage(0);
  EXPECT_EQ(platform.Text(1), "A");
}

TEST(Video, APageCellGoesOnlyToItsPageAndOnlyInsideTheScreen) {
  test::TestPlatform platform;
  PutPageCell(SecondPageOffset, 80, 50, 'z', 0x4F);
  PutPageCell(SecondPageOffset, 0, 1, 'x', 0x4F);
  PutPageCell(SecondPageOffset, 1, 51, 'x', 0x4F);
  EXPECT_EQ(CellChar(80, 50, SecondPageOffset), 'z');
  EXPECT_EQ(CellAttribute(80, 50, SecondPageOffset), 0x4F);
  EXPECT_EQ(CellChar(80, 50), 0);
  EXPECT_EQ(CellChar(1, 1, SecondPageOffset), 0);
  // The first byte of the following page stays 0, so the write stayed within its own page.
  EXPECT_EQ(VideoByte(2 * SecondPageOffset), 0);  // the page after is left alone
}

TEST(Video, CopyPageCopiesAWholePageAndNothingBeyondIt) {
  test::TestPlatform platform;
  // Byte i holds i*7+1 truncated to a byte, e.g. byte 1 holds 8, so any misplaced byte of the copy
  // shows.
  for (size_t i = 0; i < SecondPageOffset; ++i) SetVideoByte(i, static_cast<uint8_t>(i * 7 + 1));
  // A marker just past the destination page, to check the copy stops at the page's end.
  SetVideoByte(2 * SecondPageOffset, 0xAA);
  CopyPage(0, SecondPageOffset);
  for (size_t i = 0; i < SecondPageOffset; ++i) {
    ASSERT_EQ(VideoByte(SecondPageOffset + i), static_cast<uint8_t>(i * 7 + 1)) << i;
  }
  EXPECT_EQ(VideoByte(2 * SecondPageOffset), 0xAA);
  // Back again: page 0 drawn over meanwhile gets the saved page.
  ClearScreen();
  CopyPage(SecondPageOffset, 0);
  EXPECT_EQ(VideoByte(0), 1);
  EXPECT_EQ(VideoByte(SecondPageOffset - 1), static_cast<uint8_t>((SecondPageOffset - 1) * 7 + 1));
}

TEST(Video, MoveLinesMovesCharactersAndAttributesOverlappingOrNot) {
  const struct {
    const char* what;
    int from, to, count;
    const char* lines;  // first character of lines 1..8 afterwards
  } cases[] = {
      {"up, overlapping", 2, 1, 3, "bcddefgh"}, {"down, overlapping", 1, 2, 3, "aabcefgh"},
      {"apart", 1, 6, 2, "abcdeabh"},           {"no lines", 1, 2, 0, "abcdefgh"},
      {"from line 0", 0, 2, 2, "abcdefgh"},     {"past line 50", 49, 50, 2, "abcdefgh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestPlatform platform(50);
    for (int line = 1; line <= 8; ++line) {
      GoToXY(1, line);
      SetTextAttribute(static_cast<uint8_t>(0x10 + line));
      WriteText(std::string(ScreenColumns, static_cast<char>('a' + line - 1)));
    }
    MoveLines(c.from, c.to, c.count);
    for (int line = 1; line <= 8; ++line) {
      const char expected = c.lines[line - 1];
      EXPECT_EQ(CellChar(1, line), expected) << "line " << line;
      EXPECT_EQ(CellChar(80, line), expected) << "line " << line;
      // Line n was written with attribute 0x10+n, so this checks that the attribute moved with its
      // character.
      EXPECT_EQ(CellAttribute(80, line), 0x10 + (expected - 'a' + 1)) << "line " << line;
    }
  }
}

TEST(Video, RawBytesWrapAroundTheVideoMemory) {
  test::TestPlatform platform;
  SetVideoByte(SecondPageOffset + 2, 'Q');
  SetVideoByte(SecondPageOffset + 3, 0x5A);
  EXPECT_EQ(CellChar(2, 1, SecondPageOffset), 'Q');
  EXPECT_EQ(CellAttribute(2, 1, SecondPageOffset), 0x5A);
  // VideoMemorySize + 1 wraps to byte 1, and reads wrap the same way below.
  SetVideoByte(VideoMemorySize + 1, 0x33);
  EXPECT_EQ(VideoByte(1), 0x33);
  EXPECT_EQ(VideoBytes()[1], 0x33);
  EXPECT_EQ(VideoByte(VideoMemorySize + SecondPageOffset + 2), 'Q');
}

TEST(Video, ResetPutsBackTheCursorShapeAndTheBellCount) {
  test::TestPlatform platform;
  RingBell();
  RingBell();
  SetCursorShape(Cursor::Block);
  ShowPage(SecondPageOffset);
  EXPECT_EQ(BellCount(), 2);
  EXPECT_EQ(CursorShape(), Cursor::Block);
  // Reset sets the bell count to 0, the shape to Underline and the display start to 0.
  ResetVideo();
  EXPECT_EQ(BellCount(), 0);
  EXPECT_EQ(CursorShape(), Cursor::Underline);
  EXPECT_EQ(DisplayStart(), 0);
}

}  // namespace
}  // namespace vext
