#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <string>

namespace vext {
namespace {

// The sequence that shows a cursor shape, from the terminal's Ss capability:
// nothing without one, nothing for the hidden cursor.
TEST(CursorStyleSequenceTest, UnderlineForInsertBlockForOverwrite) {
  const std::string xterm = "\033[%p1%d q";
  const struct {
    std::string setStyle;
    Cursor shape;
    std::string expected;
  } cases[] = {
      {xterm, Cursor::Underline, "\033[3 q"},
      {xterm, Cursor::Block, "\033[1 q"},
      {xterm, Cursor::Hidden, ""},
      {"", Cursor::Underline, ""},
      {"", Cursor::Block, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CursorStyleSequence(c.setStyle, c.shape), c.expected)
        << static_cast<int>(c.shape) << " with \"" << c.setStyle.substr(1) << '"';
  }
}

// A screen update's runs of SGR sequences go out as one sequence each, with
// the same rendition: a reset or colour that a later one overrides is left
// out, the character set shifts between them come first, and everything else
// stays where it is.
TEST(CompactSgrTest, JoinsRunsOfSgrSequences) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"\033[97m\033[44mtext", "\033[97;44mtext"},
      {"\033[m\017\033[39;49m\033[37m\033[40m", "\017\033[0;37;40m"},
      {"\033[1m\033[m", "\033[m"},
      {"\033[38;5;39m\033[48;5;0m", "\033[38;5;39;48;5;0m"},
      {"\033[38;5;39m\033[97m", "\033[97m"},
      {"\033[4;12H\033[97mA\033[40m\342\224\202", "\033[4;12H\033[97mA\033[40m\342\224\202"},
      {"\033[m\017x", "\033[m\017x"},
      {"\033[?25l\033[Kabc", "\033[?25l\033[Kabc"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompactSgr(c.in), c.out) << c.in.substr(1);
  }
}

// A line scrolled in is cleared with blanks and then written: the blanks go.
// Blanks that stay on the screen, or whose cells the output later reaches
// in ways not followed, are kept.
TEST(DropOverwrittenBlanksTest, DropsOnlyBlanksWrittenOverLater) {
  const std::string blanks(6, ' ');
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      // Written over from column 1 after a scroll region reset.
      {"\033[3;5r\033[5;1H\r\n" + blanks + "\033[1;9r\033[5;1Habcdef",
       "\033[3;5r\033[5;1H\r\n\033[1;9r\033[5;1Habcdef"},
      // Only part of the run is written again.
      {"\033[5;1H" + blanks + "\033[5;1Habc", "\033[5;1H" + blanks + "\033[5;1Habc"},
      // What follows the run depends on where it left the cursor.
      {"\033[5;1H" + blanks + "x\033[5;1Habcdef", "\033[5;1H" + blanks + "x\033[5;1Habcdef"},
      // A line feed may scroll the run away before it is written again.
      {"\033[5;1H" + blanks + "\033[4;1H\n\033[5;1Habcdef",
       "\033[5;1H" + blanks + "\033[4;1H\n\033[5;1Habcdef"},
      // An erase the cursor's place is not followed through.
      {"\033[5;1H" + blanks + "\033[5;1H\033[Kabcdef",
       "\033[5;1H" + blanks + "\033[5;1H\033[Kabcdef"},
      // Colours and wide characters between: the cells still count.
      {"\033[5;3H" + blanks + "\033[5;3H\033[97;44m\342\225\221bcdef",
       "\033[5;3H\033[5;3H\033[97;44m\342\225\221bcdef"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DropOverwrittenBlanks(c.in, 25, 80), c.out) << c.in.substr(1);
  }
}

}  // namespace
}  // namespace vext
