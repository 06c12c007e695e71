/*
 * Checks that DrawKeyHints writes a hint line on the last screen line. The word after each '~' is
 * drawn as a key name in the HelpHighlight colour up to the next space, the rest in the HelpText
 * colour, and what is left of the line is cleared; the text attribute is left at EditorColour.
 * With Config.keyHelpLine at 0 it draws nothing and leaves the attribute alone.
 */
#include "help/key_hints.h"

#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "core/screen_setup.h"
#include "platform/video.h"
#include "support/test_platform.h"

namespace vext {
namespace {

class KeyHints : public ::testing::Test {
 protected:
  // Geometry and screen lines are set to the platform's 25 lines. The two colours differ so that
  // Colours can tell them apart.
  KeyHints() : platform(25) {
    ComputeGeometry(25, true);
    SetScreenLines(25);
    Config.colours[ColourSlot::HelpText] = 0x70;
    Config.colours[ColourSlot::HelpHighlight] = 0x71;
  }

  // One letter per cell of the last line: t for help text colour, k for the
  // key colour, ? for anything else, up to `count` cells.
  std::string Colours(int count) const {
    std::string colours;
    for (int column = 1; column <= count; ++column) {
      const uint8_t attribute = platform.Attr(column, 25);
      colours += attribute == 0x70 ? 't' : attribute == 0x71 ? 'k' : '?';
    }
    return colours;
  }

  test::TestPlatform platform;
};

TEST_F(KeyHints, KeyNamesAreHighlightedUpToTheNextSpace) {
  // A different attribute is set first, so the last check shows that EditorColour is restored
  // rather than the attribute that was found.
  SetTextAttribute(HighlightColour);
  DrawKeyHints("~F1 Help  ~Shift-F10 Play to End");
  EXPECT_EQ(platform.Text(25), " F1 Help  Shift-F10 Play to End");
  // Column 1 is a leading space, "F1" takes columns 2 and 3, and "Shift-F10" takes 11 to 19.
  EXPECT_EQ(Colours(31),
            "tkkttttttt"
            "kkkkkkkkk"
            "tttttttttttt");
  // The rest of the line is cleared in the help text colour.
  EXPECT_EQ(platform.Attr(80, 25), 0x70);
  EXPECT_EQ(TextAttribute(), EditorColour);
}

TEST_F(KeyHints, DrawsOnTheLastLineAndClearsWhatWasThere) {
  struct Case {
    int lines;
    const char* text;
    const char* shown;
    const char* colours;
  };
  // A doubled '~' highlights the key just as a single one does, and an empty text still clears the
  // line in the text colour.
  const Case cases[] = {
      {25, "~F1 Help", " F1 Help", "tkkttttt"},
      {50, "Press ~Esc", " Press Esc", "tttttttkkk"},
      {25, "~~F9 x", " F9 x", "tkktt"},
      {25, "", "", "t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::TestPlatform screen(c.lines);
    ComputeGeometry(static_cast<uint16_t>(c.lines), true);
    SetScreenLines(c.lines);
    GoToXY(1, c.lines);
    // The line is filled with x first, so that the clearing shows.
    WriteText(std::string(80, 'x'));
    DrawKeyHints(c.text);
    EXPECT_EQ(screen.Text(c.lines), c.shown);
    const std::string colours = c.colours;
    for (size_t i = 0; i < colours.size(); ++i) {
      EXPECT_EQ(screen.Attr(static_cast<int>(i) + 1, c.lines),
                colours[i] == 'k' ? Config.colours[ColourSlot::HelpHighlight]
                                  : Config.colours[ColourSlot::HelpText])
          << "column " << i + 1;
    }
    EXPECT_EQ(screen.Attr(80, c.lines), Config.colours[ColourSlot::HelpText]);
    EXPECT_EQ(screen.Text(c.lines - 1), "");
  }
}

TEST_F(KeyHints, ALongTextStopsAtTheEndOfTheLine) {
  const std::string text = "~F1 " + std::string(100, 'a');
  DrawKeyHints(text);
  // The leading space and "F1 " take four columns, leaving room for 76 of the 100 letters in 80
  // columns.
  EXPECT_EQ(platform.Line(25), " F1 " + std::string(76, 'a'));
}

TEST_F(KeyHints, NothingIsDrawnWhenTheKeyHelpLineIsOff) {
  Config.keyHelpLine = 0;
  GoToXY(1, 25);
  SetTextAttribute(0x1E);
  WriteText("status");
  DrawKeyHints("~F1 Help");
  EXPECT_EQ(platform.Text(25), "status");
  EXPECT_EQ(platform.Attr(1, 25), 0x1E);
  EXPECT_EQ(TextAttribute(), 0x1E);
}

}  // namespace
}  // namespace vext
