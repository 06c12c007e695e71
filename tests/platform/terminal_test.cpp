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

}  // namespace
}  // namespace vext
