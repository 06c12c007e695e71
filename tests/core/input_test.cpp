/*
 * Tests the one-line text field InputLine and the screen helpers around it. Keys are queued on a
 * test platform, and InputLine(attribute, column, row, width, text) edits the text in place,
 * returning true only when Esc ends the edit. Insert mode lives in the global InsertMode and is
 * kept between fields, and F1 reaches ShowHelpHandler with HelpTopic. ShowError briefly takes over
 * the bottom line and then restores it. PaintAttributes recolours a run of cells while keeping the
 * foreground of separator cells.
 */
#include "core/input.h"

#include <gtest/gtest.h>

#include "core/config.h"
#include "core/screen_setup.h"
#include "platform/video.h"
#include "support/test_platform.h"

namespace vext {
namespace {

// One table row: the text passed in, the field width, the insert mode set beforehand, the keys
// typed, the text expected back and whether Esc ended the edit.
struct InputCase {
  const char* name;
  std::string start;
  int width;
  bool insertMode;
  std::vector<std::string> keys;
  std::string result;
  bool escaped;
};

class InputLineCases : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputLineCases, EditsTheField) {
  const InputCase& c = GetParam();
  test::TestPlatform platform;
  // Set per case because the mode is global and outlives each field.
  InsertMode = c.insertMode;
  for (const std::string& k : c.keys) platform.Keys({k});
  std::string text = c.start;
  // The field is drawn at column 10 of row 5.
  EXPECT_EQ(InputLine(0x1F, 10, 5, c.width, text), c.escaped);
  EXPECT_EQ(text, c.result);
}

// In a full field, insert drops the last character ("31" becomes "13"). End stands after the text,
// but on the last cell of a full field, and Right stops at the last cell with a space filling the
// gap. Esc hands back the text exactly as passed, while Enter trims trailing spaces and control
// bytes. Function, Ctrl and Alt keys, and bytes outside plain text, are ignored.
INSTANTIATE_TEST_SUITE_P(
    Input, InputLineCases,
    ::testing::Values(
        InputCase{"InsertPushesTheLastCharacterOut", "31", 2, true, {"1", "Enter"}, "13", false},
        InputCase{"OverwriteReplaces", "31", 2, false, {"1", "Enter"}, "11", false},
        InputCase{"BackspaceAtTheStartDoesNothing", "ab", 5, true, {"BS", "Enter"}, "ab", false},
        InputCase{
            "BackspaceRemovesLeftOfTheCursor", "abc", 5, true, {"End", "BS", "Enter"}, "ab", false},
        InputCase{
            "EndStandsAfterTheLastCharacter", "ab", 5, true, {"End", "x", "Enter"}, "abx", false},
        InputCase{"EndInAFullFieldStaysOnTheLast",
                  "abcde",
                  5,
                  false,
                  {"End", "x", "Enter"},
                  "abcdx",
                  false},
        InputCase{"EndInAnEmptyFieldIsPositionOne", "", 5, true, {"End", "x", "Enter"}, "x", false},
        InputCase{
            "DeleteAndHome", "abc", 5, true, {"Right", "Del", "Home", "Del", "Enter"}, "c", false},
        InputCase{"CtrlYEmptiesTheField", "abc", 5, true, {"C-y", "z", "Enter"}, "z", false},
        InputCase{"EscBringsTheTextBackAsPassed", "ab  ", 5, true, {"x", "Esc"}, "ab  ", true},
        InputCase{
            "EnterCleansTrailingSpacesAndControlBytes", "a\x01 ", 5, true, {"Enter"}, "a", false},
        InputCase{"OnlyTextCharactersAreTyped",
                  "",
                  5,
                  true,
                  {"F2", "C-p", "A-x", "\x82", "q", "Enter"},
                  "q",
                  false},
        InputCase{"RightStopsAtTheLastPosition",
                  "",
                  2,
                  true,
                  {"Right", "Right", "Right", "x", "Enter"},
                  " x",
                  false}),
    [](const ::testing::TestParamInfo<InputCase>& testInfo) { return testInfo.param.name; });

TEST(Input, InsertTogglesAndTheModeOutlivesTheField) {
  test::TestPlatform platform;
  platform.Keys({"Ins", "Enter", "1", "Enter"});
  std::string text;
  // Ins turns insert off in this field, and the next field, still in overwrite mode, turns "31"
  // into "11".
  InputLine(0x1F, 1, 1, 3, text);
  EXPECT_FALSE(InsertMode);
  text = "31";
  InputLine(0x1F, 1, 1, 2, text);
  EXPECT_EQ(text, "11");
}

TEST(Input, TheFieldIsDrawnHighlightedWithACursorAndRestoredWhenLeft) {
  test::TestPlatform platform;
  HighlightColour = 0x0F;
  platform.Keys({"a"}).Then([&] {
    // Column 10 is index 9 of the line's text, so the substring starts with the field.
    EXPECT_EQ(platform.Text(5).substr(9), "ax");
    EXPECT_EQ(platform.Attr(10, 5), 0x0F);
    EXPECT_EQ(platform.Attr(14, 5), 0x0F);
    // Typing 'a' at the start of "x" leaves the cursor on column 11.
    EXPECT_EQ(CursorColumn(), 11);
    EXPECT_EQ(CursorShape(), Cursor::Underline);
  });
  platform.Keys({"Enter"});
  std::string text = "x";
  InputLine(0x1F, 10, 5, 5, text);
  EXPECT_EQ(text, "ax");
  // Leaving repaints columns 10 to 14 in the attribute passed and hides the cursor.
  EXPECT_EQ(platform.Attr(10, 5), 0x1F);
  EXPECT_EQ(platform.Attr(14, 5), 0x1F);
  EXPECT_EQ(CursorShape(), Cursor::Hidden);
}

TEST(Input, F1ShowsTheFieldsHelpTopic) {
  test::TestPlatform platform;
  std::vector<uint16_t> shown;
  ShowHelpHandler = [&](uint16_t topic) { shown.push_back(topic); };
  HelpTopic = 4;
  // F1 does not end the field; the Enter after it does.
  platform.Keys({"F1", "Enter"});
  std::string text;
  InputLine(0x1F, 1, 1, 5, text);
  EXPECT_EQ(shown, std::vector<uint16_t>{4});
}

TEST(Input, RequestHelpShowsTheTopicOnlyThroughAnInstalledHandler) {
  test::TestPlatform platform;
  // With no handler installed, RequestHelp reports false.
  EXPECT_FALSE(RequestHelp(7));
  std::vector<uint16_t> shown;
  ShowHelpHandler = [&](uint16_t topic) { shown.push_back(topic); };
  EXPECT_TRUE(RequestHelp(7));
  EXPECT_EQ(shown, std::vector<uint16_t>{7});
}

TEST(Input, ShowErrorShowsTheMessageForASecondThenBeepsOrPauses) {
  for (const bool beep : {true, false}) {
    test::TestPlatform platform;
    Config.beepOnError = beep ? 1 : 0;
    ErrorColour = 0x4F;
    ListColour = 0x1F;
    // A key-help line stands on the bottom line: the message stands alone on
    // it (no "F9 Load Sampl ERROR: ..."), and the line comes back after it.
    const std::string keyHelp =
        "F9 Load Sampl  F10 Save Sampl  Tab Song positions  Esc Leave the editor  F1 Help";
    SetTextAttribute(0x30);
    GoToXY(1, 25);
    WriteText(keyHelp.substr(0, 80));
    SetTextAttribute(0x2E);
    const std::string shown = " ERROR: Sample too big. ";
    // The 24-character message is centred on column 40: 40 − 12 = 28.
    const int column = 40 - static_cast<int>(shown.size()) / 2;
    // At 999 ms the message is still shown, alone on the line and in the error colour.
    platform.WaitMs(999).Then([&] {
      EXPECT_EQ(platform.Text(25), std::string(column - 1, ' ') + " ERROR: Sample too big.");
      EXPECT_EQ(platform.Attr(column, 25), 0x4F);
    });
    ShowError("Sample too big.");
    EXPECT_EQ(platform.Line(25), keyHelp.substr(0, 80));
    EXPECT_EQ(platform.Attr(column, 25), 0x30);
    // The message stays one second when a beep follows; without a beep the wait is 1.5 seconds.
    EXPECT_EQ(platform.Now(), beep ? 1'000'000 : 1'500'000);
    EXPECT_EQ(platform.Bells(), beep ? 1 : 0);
    // The caller's text attribute is restored too.
    EXPECT_EQ(TextAttribute(), 0x2E);
  }
}

TEST(Input, PaintAttributesKeepsTheForegroundOfColumnSeparators) {
  test::TestPlatform platform;
  SetTextAttribute(0x1F);
  ClearScreen();
  GoToXY(1, 2);
  WriteText(
      "ab\xB3"
      "c");
  // The separator cell carries foreground Eh.
  PutCell(3, 2, 0xB3, 0x1E);
  PaintAttributes(1, 2, 4, 0x70);
  EXPECT_EQ(platform.Attr(1, 2), 0x70);
  // The separator takes background 7 from 70h but keeps its foreground Eh, giving 7Eh.
  EXPECT_EQ(platform.Attr(3, 2), 0x7E);
  EXPECT_EQ(platform.Attr(4, 2), 0x70);
  // Column 5 lies outside the four painted cells.
  EXPECT_EQ(platform.Attr(5, 2), 0x1F);
  EXPECT_EQ(CellChar(3, 2), 0xB3);
  PaintAttributes(78, 2, 10, 0x70);  // stops at the edge of the line
  // Painting from column 78 stops at column 80 and never wraps to row 3.
  EXPECT_EQ(platform.Attr(1, 3), 0x1F);
}

}  // namespace
}  // namespace vext
