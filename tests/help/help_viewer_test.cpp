/*
 * Drives the help viewer end to end. The fixture compiles a small help source into vext.vbh in a
 * temporary program directory, installs it and fills the screen with a known pattern. Each test
 * first queues keys, mouse events, waits and checks on the test platform, then calls ShowHelp,
 * which plays that queue while it reads input and returns on Esc, or on a right click when there
 * is no history. Checks inside Then run while the viewer is open. After ShowHelp returns,
 * ScriptDone confirms the whole queue was used, and the screen is compared with how it was before.
 */
#include "help/help_viewer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/screen_setup.h"
#include "help/help_compiler.h"
#include "help/help_file.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/video.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace vext {
namespace {

// Topic 0 lays out five links in two columns. Topic 7 has three links over two lines and a
// highlight. Topics 30 and 31 link only to each other, 40 opens with an empty line, 50 puts links
// against punctuation, and there is no topic 55.
constexpr const char* Source =
    "~~0~~ Contents\n"
    " ~7~Seven      ~12~Twelve\n"
    " ~20~Twenty    ~30~Thirty\n"
    " ~40~Forty\n"
    "~~7~~ Seven\n"
    "Go ~12~twelve or ~20~twenty_words here\n"
    "|high_light and ~0~back\n"
    "~~12~~ Twelve\n"
    "~0~contents ~7~seven\n"
    "~~20~~ Twenty\n"
    "No links here.\n"
    "~~30~~ Thirty\n"
    "~31~on\n"
    "~~31~~ Thirty-one\n"
    "~30~on\n"
    "~~40~~ Forty\n"
    "\n"
    "after an empty line\n"
    "~~50~~ Fifty\n"
    "(~12~twelve) x~7~seven\n";

class HelpViewerTest : public ::testing::Test {
 protected:
  HelpViewerTest() {
    SetProgramDirectory(dir.Path().string());
    const HelpCompileResult compiled = CompileHelp({{"test.txt", Source}}, {});
    EXPECT_TRUE(compiled.errors.empty()) << compiled.errors.front();
    dir.Write("vext.vbh", compiled.file);
    ShadowColour = 0x08;
    InstallHelp();
    SetMousePresent(true);
    // A known screen: every cell a different letter in a list colour.
    for (int line = 1; line <= 25; ++line) {
      for (int column = 1; column <= ScreenColumns; ++column) {
        PutCell(column, line, static_cast<uint8_t>('A' + (column + line) % 26), 0x1E);
      }
    }
  }

  // The press and the release go out as two deliveries 100 ms apart, so the viewer sees the button
  // held down. The tap test below sends both at once.
  void Press(uint8_t buttons, int column, int line) {
    platform.Then([=] { DeliverMouse({buttons, column, line}); }).WaitMs(100);
    platform.Then([=] { DeliverMouse({0, column, line}); }).WaitMs(100);
  }
  // Checks once the program has done what the keys before asked, past the
  // delays of following a link and of the mouse buttons.
  void Expect(uint16_t topic, uint16_t selected) {
    platform.WaitMs(400).Then([=] {
      EXPECT_EQ(HelpViewer.topic, topic);
      EXPECT_EQ(HelpViewer.selected, selected) << "topic " << topic;
    });
  }

  test::TestPlatform platform{25};
  test::TempDir dir;
};

TEST_F(HelpViewerTest, WindowAndShadowCoverTheScreenWhichComesBackAfterEsc) {
  const auto before = VideoBytes();
  platform.Then([&] {
    EXPECT_EQ(CellChar(10, 4), 0xDA);
    EXPECT_EQ(CellChar(70, 22), 0xD9);
    EXPECT_EQ(CellAttribute(10, 4), 0x70);
    // The title is centred on the top border: twelve cells starting at column 34, around column
    // 40, the middle of the 10 to 70 window.
    EXPECT_EQ(platform.Cells(34, 4, 12), "▌ Contents ▐");
    EXPECT_EQ(platform.Cells(10, 5, 61), "│" + std::string(59, ' ') + "│");
    // The shadow keeps the characters beneath it.
    for (const auto& [column, line] :
         std::vector<std::pair<int, int>>{{71, 5}, {72, 22}, {12, 23}, {72, 23}, {40, 23}}) {
      EXPECT_EQ(CellChar(column, line), before[static_cast<size_t>(CellOffset(column, line))]);
      EXPECT_EQ(CellAttribute(column, line), 0x08) << column << "," << line;
    }
    for (const auto& [column, line] :
         std::vector<std::pair<int, int>>{{71, 4}, {73, 5}, {11, 23}, {73, 23}, {40, 24}}) {
      EXPECT_EQ(CellAttribute(column, line), 0x1E) << column << "," << line;
    }
  });
  platform.Keys({"Esc"});
  ShowHelp(0);
  EXPECT_TRUE(platform.ScriptDone());
  EXPECT_EQ(VideoBytes(), before);
  EXPECT_EQ(CursorShape(), Cursor::Hidden);
}

TEST_F(HelpViewerTest, LinksAndHighlightsAreDrawnWithSpacesForUnderscores) {
  platform.Then([&] {
    EXPECT_EQ(platform.Cells(12, 6, 31), "Go▐twelve▌or twenty words here ");
    EXPECT_EQ(platform.Cells(12, 7, 17), "high light and ba");
    // links is indexed from 0 while selected counts from 1, so links[1] is the link that selected
    // 2 names in the tests below.
    ASSERT_EQ(HelpViewer.linkCount, 3u);
    EXPECT_EQ(HelpViewer.links[1].text, "twenty words");
    EXPECT_EQ(HelpViewer.links[1].width, 12);
    EXPECT_EQ(HelpViewer.links[1].column, 25);
    EXPECT_EQ(HelpViewer.links[1].target, 20);
    // Selected link 1 with its edge marks; the others in the link colour.
    EXPECT_EQ(CellChar(14, 6), 0xDE);
    EXPECT_EQ(CellAttribute(14, 6), 0x76);
    EXPECT_EQ(CellChar(21, 6), 0xDD);
    for (int c = 15; c <= 20; ++c) EXPECT_EQ(CellAttribute(c, 6), 0x6E);
    for (int c = 25; c <= 36; ++c) EXPECT_EQ(CellAttribute(c, 6), 0x74) << c;
    EXPECT_EQ(CellAttribute(12, 6), 0x70);
    // "high light" takes columns 12 to 21 in its own colour; column 23 is plain text again.
    for (int c = 12; c <= 21; ++c) EXPECT_EQ(CellAttribute(c, 7), 0x71) << c;
    EXPECT_EQ(CellAttribute(23, 7), 0x70);
  });
  // Tab moves to link 2: column 14 is a space again, and the marks stand at 24 and 37, one cell
  // either side of 25 to 36.
  platform.Keys({"Tab"});
  platform.Then([&] {
    EXPECT_EQ(CellChar(14, 6), ' ');
    EXPECT_EQ(CellAttribute(15, 6), 0x74);
    EXPECT_EQ(CellChar(24, 6), 0xDE);
    EXPECT_EQ(CellChar(37, 6), 0xDD);
  });
  platform.Keys({"Esc"});
  ShowHelp(7);
  EXPECT_TRUE(platform.ScriptDone());
}

// The selection's edge marks stand on the characters next to the link; when
// the selection moves on, those characters come back as they were.
TEST_F(HelpViewerTest, CharactersNextToALinkComeBackWhenTheSelectionLeaves) {
  // As the strings show, the link text runs up to the next space, so the first link is "twelve)".
  // Its marks cover the '(' at 12 and the space at 20, and the second link's left mark covers the
  // 'x' at 21.
  platform.Then([&] { EXPECT_EQ(platform.Cells(12, 6, 15), "▐twelve)▌xseven"); });
  platform.Keys({"Tab"});
  platform.Then([&] {
    EXPECT_EQ(platform.Cells(12, 6, 16), "(twelve) ▐seven▌");
    EXPECT_EQ(CellAttribute(12, 6), 0x70);
  });
  platform.Keys({"Tab"});
  platform.Then([&] {
    EXPECT_EQ(platform.Cells(12, 6, 16), "▐twelve)▌xseven ");
    EXPECT_EQ(CellAttribute(21, 6), 0x70);
  });
  platform.Keys({"Esc"});
  ShowHelp(50);
  EXPECT_TRUE(platform.ScriptDone());
}

TEST_F(HelpViewerTest, KeysMoveTheSelection) {
  // Links: 1 Seven and 3 Twenty and 5 Forty in the left column, 2 Twelve and
  // 4 Thirty in the right one.
  const std::pair<const char*, uint16_t> steps[] = {
      {"Down", 3}, {"Down", 5},  {"Up", 3},    {"Up", 1},  {"Right", 2}, {"Down", 4}, {"Down", 5},
      {"Up", 3},   {"End", 5},   {"Right", 5}, {"Tab", 1}, {"S-Tab", 5}, {"Home", 1}, {"Left", 1},
      {"Up", 1},   {"S-Tab", 5}, {"Left", 4},  {"Up", 2},  {"Down", 4},  {"Down", 5},
  };
  // Left and Right step one link and stop at the ends, while Tab and Shift-Tab wrap around. Up and
  // Down go to a link on the neighbouring line, so Down from 4 lands on 5, the only link below it.
  for (const auto& [key, selected] : steps) {
    platform.Keys({key});
    // The key and the expected value are copied because the lambda runs later, inside ShowHelp,
    // after the loop has ended.
    platform.Then([&, pressed = key, expected = selected] {
      EXPECT_EQ(HelpViewer.selected, expected) << pressed;
    });
  }
  platform.Keys({"Esc"});
  ShowHelp(0);
  EXPECT_TRUE(platform.ScriptDone());
}

TEST_F(HelpViewerTest, FollowingALinkAndBackspaceComeBackToTheSameLink) {
  // Tab selects "twenty words" and Enter follows it to topic 20, which has no links and reports
  // selection 1.
  platform.Keys({"Tab", "Enter"});
  platform.WaitMs(400).Then([&] { EXPECT_EQ(platform.Cells(35, 4, 10), "▌ Twenty ▐"); });
  Expect(20, 1);
  // Backspace returns to topic 7 with the followed link selected again.
  platform.Keys({"BS"});
  Expect(7, 2);
  // From Twelve the link back to Seven is selected.
  platform.Keys({"S-Tab", "Enter"});
  Expect(12, 2);
  platform.Keys({"BS", "BS"});  // the second one finds no history
  Expect(7, 1);
  platform.Keys({"Esc"});
  ShowHelp(7);
  EXPECT_TRUE(platform.ScriptDone());
}

TEST_F(HelpViewerTest, HistoryKeepsTheLatestFiftySteps) {
  // Each Enter swaps between 30 and 31, and 150 ms between presses lets each follow finish. After
  // 55 steps from 30 the topic is 31, and the first five steps have been dropped.
  for (int i = 0; i < 55; ++i) platform.Keys({"Enter"}).WaitMs(150);
  platform.WaitMs(400).Then([&] {
    EXPECT_EQ(HelpViewer.topic, 31);
    ASSERT_EQ(HelpViewer.historyDepth, 50);
    EXPECT_EQ(HelpViewer.history[0].topic, 31);  // step 6
    EXPECT_EQ(HelpViewer.history[49].topic, 30);
  });
  // Fifty Backspaces unwind to where step 6 started, on topic 31, leaving a depth of 0.
  for (int i = 0; i < 50; ++i) platform.Keys({"BS"});
  Expect(31, 1);
  platform.Then([&] { EXPECT_EQ(HelpViewer.historyDepth, 0); });
  platform.Keys({"Esc"});
  ShowHelp(30);
  EXPECT_TRUE(platform.ScriptDone());
}

TEST_F(HelpViewerTest, F1ShowsTheContentsExceptOnTheContents) {
  // F1 from topic 7 with link 2 selected records one step; the second F1, on the contents, records
  // none.
  platform.Keys({"Tab", "F1"});
  Expect(0, 1);
  platform.Then([&] { EXPECT_EQ(HelpViewer.historyDepth, 1); });
  platform.Keys({"F1"});
  platform.Then([&] { EXPECT_EQ(HelpViewer.historyDepth, 1); });
  platform.Keys({"BS"});
  Expect(7, 2);
  platform.Keys({"Esc"});
  ShowHelp(7);
  EXPECT_TRUE(platform.ScriptDone());
}

TEST_F(HelpViewerTest, ReopeningOnAnotherTopicBackspaceShowsTheTopicLeft) {
  // These run in ShowHelp(7) below and leave topic 7 with link 2 selected.
  platform.Keys({"Tab", "Esc"});
  ShowHelp(7);
  // Queued before ShowHelp(12), so they run there: Backspace goes back to topic 7, the topic that
  // was left, with link 2 selected.
  platform.Keys({"BS"});
  Expect(7, 2);
  platform.Keys({"Esc"});
  ShowHelp(12);
  // Reopened on the topic it was left on: that step is not offered again.
  platform.Keys({"BS"});
  Expect(7, 1);
  platform.Then([&] { EXPECT_EQ(HelpViewer.historyDepth, 0); });
  platform.Keys({"Esc"});
  ShowHelp(7);
  EXPECT_TRUE(platform.ScriptDone());
}

TEST_F(HelpViewerTest, RightButtonGoesBackOrLeaves) {
  const auto before = VideoBytes();
  // Enter follows link 1 to topic 12. The first right press goes back, and the second, with no
  // history, closes the viewer.
  platform.Keys({"Enter"});
  Expect(12, 2);
  Press(2, 40, 10);
  Expect(7, 1);
  Press(2, 40, 10);
  ShowHelp(7);
  EXPECT_TRUE(platform.ScriptDone());
  EXPECT_EQ(VideoBytes(), before);
}

TEST_F(HelpViewerTest, AClickSelectsALinkAndASecondClickFollowsIt) {
  Press(1, 30, 6);  // on "twenty words"
  Expect(7, 2);
  Press(1, 50, 12);  // no link there
  Expect(7, 2);
  Press(1, 37, 6);  // the edge mark right of the link counts as the link
  Expect(20, 1);
  platform.Keys({"Esc"});
  ShowHelp(7);
  EXPECT_TRUE(platform.ScriptDone());
}

// A fast click or a tap: the press and the release arrive in one read, and
// the viewer never sees the button down; it acts on the click all the same.
TEST_F(HelpViewerTest, AClickWhosePressAndReleaseComeTogetherActsAsAClick) {
  // Both events go out within one Then, with no wait between them.
  const auto tap = [&](uint8_t buttons, int column, int line) {
    platform
        .Then([=] {
          DeliverMouse({buttons, column, line});
          DeliverMouse({0, column, line});
        })
        .WaitMs(100);
  };
  tap(1, 30, 6);  // selects "twenty words"
  Expect(7, 2);
  tap(1, 30, 6);  // follows it
  Expect(20, 1);
  tap(2, 10, 10);  // the right button goes back
  Expect(7, 2);
  platform.Keys({"Esc"});
  ShowHelp(7);
  EXPECT_TRUE(platform.ScriptDone());
}

TEST_F(HelpViewerTest, MissingTopicOrNoHelpFileShowsNothing) {
  const auto before = VideoBytes();
  ShowHelp(55);
  EXPECT_EQ(VideoBytes(), before);
  ShowHelp(7000);
  EXPECT_EQ(VideoBytes(), before);
  HelpUnavailable = true;
  ShowHelp(0);
  EXPECT_EQ(VideoBytes(), before);
}

TEST_F(HelpViewerTest, DamagedBlockShowsTheErrorAndLeavesHelp) {
  // Only blocks 0 and 5 are filled. Block 5 is four bytes passed through ScrambleWindow, and
  // ShowHelp(5) shows an error for it.
  std::vector<std::vector<uint8_t>> blocks(6);
  blocks[0] = EncodeHelpBlock({'~', '~', '0', '~', '~', 'A', 0xFF, '~', '~'});
  blocks[5] = {'A', 'B', 'C', 4};
  for (size_t k = 0; k + 4 <= blocks[5].size(); ++k) ScrambleWindow(&blocks[5][k]);
  dir.Write("vext.vbh", BuildHelpFile(blocks));
  // Reads the index of the file just rewritten, after the one the fixture installed.
  LoadHelpIndex();
  const auto before = VideoBytes();
  platform.Then([&] { EXPECT_NE(platform.Text(25).find("ERROR: Error 1"), std::string::npos); });
  ShowHelp(5);
  EXPECT_TRUE(platform.ScriptDone());
  EXPECT_EQ(VideoBytes(), before);
}

TEST_F(HelpViewerTest, EmptyLinesStayEmpty) {
  platform.Then([&] {
    // The empty first line of topic 40 is kept as an empty string and drawn as blank cells.
    EXPECT_EQ(HelpViewer.lines, (std::vector<std::string>{"", "after an empty line"}));
    EXPECT_EQ(platform.Cells(12, 6, 5), "     ");
    EXPECT_EQ(platform.Cells(12, 7, 5), "after");
  });
  platform.Keys({"Esc"});
  ShowHelp(40);
  EXPECT_TRUE(platform.ScriptDone());
}

}  // namespace
}  // namespace vext
