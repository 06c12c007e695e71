#include "editor/editor_screen.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "audio/player.h"
#include "core/blocks.h"
#include "core/config.h"
#include "core/editor_state.h"
#include "core/file_lists.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "platform/video.h"
#include "support/test_platform.h"

namespace vext {
namespace {

const std::string BoxTop =
    " ┌──┬────────────────────────┬────┐  ┌──────────────┬────────────────────────┐";
const std::string BoxBottom =
    " └──┴────────────────────────┴────┘  └──────────────┴────────────────────────┘";
const std::string GridTop =
    "╓────┬─────┬───────╥────┬─────┬───────╥────┬─────┬───────╥────┬─────┬───────╖";
const std::string GridBottom =
    "╙────┴─────┴───────╨────┴─────┴───────╨────┴─────┴───────╨────┴─────┴───────╜";
const std::string EmptyGridLine =
    "║    │     │       ║    │     │       ║    │     │       ║    │     │       ║";
const std::string StatusTemplate =
    " INS: ......................   NOTE: ..   OCT: ..   LEN: .......   FUNC: .....";

std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

std::string Spaces(int n) {
  return std::string(static_cast<size_t>(n), ' ');
}

// The screen geometry the start-up would set for these settings.
void UseScreen(int lines, bool keyHelp, bool rowNumbers) {
  ComputeGeometry(static_cast<uint16_t>(lines), keyHelp);
  GridOffset = rowNumbers ? 0 : 1;
  Config.keyHelpLine = keyHelp ? 1 : 0;
  Config.rowNumbers = rowNumbers ? 1 : 0;
  SetScreenLines(lines);
  SetTextAttribute(EditorColour);
}

// Writes a cell's four bytes as a MOD file holds them.
void PutCellBytes(int pattern, int row, int track, std::array<uint8_t, 4> bytes) {
  auto cell = PatternCellAt(TheModule.patterns[static_cast<size_t>(pattern)], row, track - 1);
  for (size_t i = 0; i < bytes.size(); ++i) cell[i] = bytes[i];
}

void PutNote(int pattern, int row, int track, uint16_t period, int instrument, uint8_t effect = 0,
             uint8_t argument = 0) {
  PutCellBytes(pattern, row, track,
               {static_cast<uint8_t>((instrument & 0xF0) | (period >> 8)),
                static_cast<uint8_t>(period & 0xFF),
                static_cast<uint8_t>(((instrument & 0x0F) << 4) | effect), argument});
}

std::array<uint8_t, 4> CellBytesAt(int pattern, int row, int track) {
  auto cell = PatternCellAt(TheModule.patterns[static_cast<size_t>(pattern)], row, track - 1);
  return {cell[0], cell[1], cell[2], cell[3]};
}

// A module of three empty patterns and five song positions (patterns 1 0 2 2 1,
// restart at the third), three named instruments, listed as SONG.MOD with 15
// instruments; two sample files in the sample list.
void BuildSong() {
  TheModule.patternCount = 3;
  for (size_t n = 0; n < 3; ++n) ASSERT_TRUE(AllocBlock(TheModule.patterns[n], PatternBytes));
  TheModule.songLength = 5;
  const std::array<uint8_t, 5> order = {1, 0, 2, 2, 1};
  for (size_t p = 0; p < order.size(); ++p) TheModule.orderList[p + 1] = order[p];
  TheModule.restartPosition = 2;
  TheModule.loadedRestart = 2;  // as loaded: nothing unsaved
  TheModule.instruments[0].name.assign("Bass drum");
  TheModule.instruments[0].volume = 0x40;
  TheModule.instruments[1].name.assign("Snare");
  TheModule.instruments[1].volume = 0x20;
  TheModule.instruments[2].name.assign("Hi-hat");
  TheModule.instruments[2].volume = 0x3F;

  auto entry = NewFileEntry();
  ASSERT_NE(entry, nullptr);
  entry->hostName = "SONG.MOD";
  entry->fileName.assign("SONG.MOD");
  entry->title.assign("My Song");
  entry->instrumentCount = 15;
  ModuleList.push_back(std::move(entry));
  TheModule.entrySlot = 1;

  const std::array<std::array<const char*, 2>, 2> samples = {
      {{"KICK.SMP", "Kick drum sample"}, {"SNARE.SMP", "Snare sample"}}};
  for (const auto& [name, title] : samples) {
    auto sample = NewSampleEntry();
    ASSERT_NE(sample, nullptr);
    sample->hostName = name;
    sample->fileName.assign(name);
    sample->title.assign(title);
    SampleList.push_back(std::move(sample));
  }
  Editor.editPosition = 1;
  Editor.topRow = 1;
}

// The expected text of an instrument box row and a sample box row.
std::string BoxRow(const std::string& number, const std::string& name, const std::string& volume,
                   const std::string& file, const std::string& title) {
  auto pad = [](std::string text, size_t width) {
    text.resize(std::max(width, text.size()), ' ');
    return text;
  };
  return " │" + pad(number, 2) + "│ " + pad(name, 22) + " │ " + pad(volume, 2) + " │  │ " +
         pad(file, 12) + " │ " + pad(title, 22) + " │";
}

class EditorScreen : public ::testing::Test {
 protected:
  EditorScreen() : platform(50) {}

  int B() const { return ListBoxLines; }
  int R() const { return GridRows; }
  int GridLineY(int n) const { return ListBoxLines + 9 + n; }
  int StatusY() const { return ListBoxLines + 11 + GridRows; }

  test::TestPlatform platform;
};

TEST_F(EditorScreen, DrawsTheWholeScreenOn25LinesWithKeyHelpAndRowNumbers) {
  UseScreen(25, true, true);
  BuildSong();
  DrawEditorScreen(true);

  const std::vector<std::string> expected = {
      " FILE: SONG.MOD" + Spaces(22) + "NAME: My Song" + Spaces(21) + "PT:  ON",
      BoxTop,
      BoxRow("01", "Bass drum", "40", "KICK.SMP", "Kick drum sample"),
      BoxRow("02", "Snare", "20", "SNARE.SMP", "Snare sample"),
      BoxRow("03", "Hi-hat", "3F", "", ""),
      BoxRow("04", "", "00", "", ""),
      BoxBottom,
      " 01 00>02 02 01" + Repeat(" ..", 21),
      Repeat(" ..", 26),
      Repeat(" ..", 26),
      Repeat(" ..", 26),
      Repeat(" ..", 24),
      GridTop,
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(platform.Text(static_cast<int>(i) + 1), expected[i]) << "line " << i + 1;
  }
  for (int line = 14; line <= 22; ++line) {
    EXPECT_EQ(platform.Line(line), EmptyGridLine + " ··") << "line " << line;
  }
  EXPECT_EQ(platform.Text(23), GridBottom);
  EXPECT_EQ(platform.Text(24), StatusTemplate);
  EXPECT_EQ(platform.Text(25), "");  // left free for the key-help line
  EXPECT_EQ(platform.Attr(1, 1), EditorColour);
  EXPECT_EQ(platform.Attr(7, 8), EditorColour);
  EXPECT_EQ(platform.Attr(80, 22), EditorColour);
}

// Where each part of the screen lands for the screen sizes and settings.
TEST_F(EditorScreen, PlacesBoxesOrderListGridAndStatusLineForEachGeometry) {
  struct Case {
    int lines;
    bool keyHelp;
    bool rowNumbers;
    int boxLines;
    int gridRows;
    int statusLine;
  };
  const Case cases[] = {
      {25, true, true, 4, 9, 24},   {25, false, false, 5, 9, 25},   {25, true, false, 4, 9, 24},
      {50, true, true, 15, 23, 49}, {50, false, false, 15, 24, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lines << " lines, key help " << c.keyHelp
                                    << ", row numbers " << c.rowNumbers);
    test::TestPlatform screen(c.lines);
    UseScreen(c.lines, c.keyHelp, c.rowNumbers);
    BuildSong();
    DrawEditorScreen(true);
    const int b = c.boxLines;
    const std::string shift = c.rowNumbers ? "" : " ";
    EXPECT_EQ(screen.Text(2), BoxTop);
    EXPECT_EQ(screen.Text(3), BoxRow("01", "Bass drum", "40", "KICK.SMP", "Kick drum sample"));
    EXPECT_EQ(screen.Text(b + 2), BoxRow(FormatHex(static_cast<uint16_t>(b), 2), "", "00", "", ""));
    EXPECT_EQ(screen.Text(b + 3), BoxBottom);
    EXPECT_EQ(screen.Text(b + 4), " 01 00>02 02 01" + Repeat(" ..", 21));
    EXPECT_EQ(screen.Text(b + 8), Repeat(" ..", 24));
    EXPECT_EQ(screen.Text(b + 9), shift + GridTop);
    for (int n = 1; n <= c.gridRows; ++n) {
      EXPECT_EQ(screen.Text(b + 9 + n), shift + EmptyGridLine + (c.rowNumbers ? " ··" : ""))
          << "grid line " << n;
    }
    EXPECT_EQ(screen.Text(b + 10 + c.gridRows), shift + GridBottom);
    EXPECT_EQ(b + 11 + c.gridRows, c.statusLine);
    EXPECT_EQ(screen.Text(c.statusLine), StatusTemplate);
    if (c.keyHelp) {
      EXPECT_EQ(screen.Text(c.lines), "");
    }
  }
}

TEST_F(EditorScreen, HeaderStaysBlankWithoutAListEntryAndShowsThePTSetting) {
  UseScreen(25, true, true);
  BuildSong();
  TheModule.entrySlot = 2;  // no such entry
  TogglePT();
  DrawEditorScreen(true);
  EXPECT_EQ(platform.Line(1), " FILE: " + Spaces(30) + "NAME: " + Spaces(28) + "PT: OFF  ");
  EXPECT_EQ(TextAttribute(), EditorColour);
}

TEST_F(EditorScreen, LowerPartAloneRestoresTheEmptyGridAndStatusLine) {
  UseScreen(25, true, false);
  BuildSong();
  DrawEditorScreen(true);
  PutNote(1, 0, 1, 428, 1);
  DrawPatternGrid();
  GoToXY(1, 13);
  WriteText("Prompt over the border");
  GoToXY(1, 24);
  WriteText("Status text");
  const std::string boxes = platform.Text(3);
  const std::string order = platform.Text(8);

  DrawEditorScreen(false);
  EXPECT_EQ(platform.Text(13), " " + GridTop);
  EXPECT_EQ(platform.Text(14), " " + EmptyGridLine);
  EXPECT_EQ(platform.Text(23), " " + GridBottom);
  EXPECT_EQ(platform.Text(24), StatusTemplate);
  EXPECT_EQ(platform.Text(3), boxes);
  EXPECT_EQ(platform.Text(8), order);
}

TEST_F(EditorScreen, TopBorderIsRedrawnOverAPrompt) {
  for (const bool rowNumbers : {true, false}) {
    SCOPED_TRACE(rowNumbers ? "row numbers" : "no row numbers");
    UseScreen(25, true, rowNumbers);
    GoToXY(1, 13);
    WriteText("Save module (Y/N)?");
    DrawGridTopBorder();
    EXPECT_EQ(platform.Text(13), (rowNumbers ? "" : " ") + GridTop);
  }
}

TEST_F(EditorScreen, ListBoxesFollowTheFirstListedInstrumentAndSample) {
  UseScreen(25, true, true);
  BuildSong();
  TheModule.instruments[30].name.assign("Last one");
  TheModule.instruments[30].volume = 0x0A;
  Editor.firstListedInstrument = 29;
  Editor.firstListedSample = 2;
  DrawEditorScreen(true);
  EXPECT_EQ(platform.Text(3), BoxRow("1D", "", "00", "SNARE.SMP", "Snare sample"));
  EXPECT_EQ(platform.Text(5), BoxRow("1F", "Last one", "0A", "", ""));
  // Past instrument 31 the row is empty.
  EXPECT_EQ(platform.Text(6), BoxRow("", "", "", "", ""));
}

TEST_F(EditorScreen, OrderListOf128PositionsFillsAllFiveLines) {
  UseScreen(25, true, true);
  BuildSong();
  TheModule.songLength = 128;
  for (int p = 1; p <= 128; ++p) TheModule.orderList[static_cast<size_t>(p)] = (p - 1) % 64;
  TheModule.restartPosition = NoRestartPosition;
  DrawEditorScreen(true);

  const int counts[] = {26, 26, 26, 26, 24};
  int position = 0;
  for (int i = 0; i < 5; ++i) {
    std::string expected;
    for (int k = 0; k < counts[i]; ++k, ++position) {
      expected += " " + FormatHex(static_cast<uint16_t>(position % 64), 2);
    }
    EXPECT_EQ(platform.Text(8 + i), expected) << "order line " << i + 1;
  }
  EXPECT_EQ(platform.ScreenText().find('>'), std::string::npos);
}

TEST_F(EditorScreen, RestartMarkerStandsInFrontOfTheRestartPosition) {
  struct Case {
    int songLength;
    int restart;
    int column;  // 0: no marker
    int line;
  };
  const Case cases[] = {
      {5, 0, 1, 8},     {5, 4, 13, 8}, {60, 26, 1, 9}, {128, 126, 67, 12},
      {128, 127, 0, 0}, {5, 5, 0, 0},  {5, 90, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.songLength << ", restart " << c.restart);
    test::TestPlatform screen(25);
    UseScreen(25, true, true);
    BuildSong();
    TheModule.songLength = static_cast<uint16_t>(c.songLength);
    TheModule.restartPosition = static_cast<uint16_t>(c.restart);
    SetTextAttribute(HighlightColour);
    DrawOrderList();
    const std::string area =
        screen.Text(8) + screen.Text(9) + screen.Text(10) + screen.Text(11) + screen.Text(12);
    if (c.column == 0) {
      EXPECT_EQ(area.find('>'), std::string::npos);
      continue;
    }
    EXPECT_EQ(screen.Cells(c.column, c.line, 1), ">");
    EXPECT_EQ(screen.Attr(c.column, c.line), EditorColour);
    DrawRestartMarker(false);
    EXPECT_EQ(screen.Cells(c.column, c.line, 1), " ");
  }
}

TEST_F(EditorScreen, RedrawOrderAreaReplacesTheAutoEntryPanel) {
  UseScreen(25, true, true);
  BuildSong();
  DrawEditorScreen(true);
  std::vector<std::string> before;
  for (int line = 8; line <= 12; ++line) before.push_back(platform.Text(line));
  DrawEntryKeyboard();
  DrawCellStatus(1);
  RedrawOrderArea();
  for (int line = 8; line <= 12; ++line) {
    EXPECT_EQ(platform.Text(line), before[static_cast<size_t>(line - 8)]) << "line " << line;
  }
}

TEST_F(EditorScreen, GridLineShowsEachKindOfCell) {
  struct Case {
    const char* what;
    uint16_t period;
    int instrument;
    uint8_t effect;
    uint8_t argument;
    const char* shown;  // the track's 18 cell characters
  };
  const Case cases[] = {
      {"empty cell", 0, 0, 0, 0, "    │     │       "},
      {"note without instrument", 856, 0, 0, 0, "    │ C 1 │       "},
      {"instrument only", 0, 1, 0, 0, " 01 │     │       "},
      {"arpeggio 05", 0, 0, 0, 0x05, "    │     │ ARP05 "},
      {"everything", 808, 2, 0xC, 0x40, " 02 │ C#1 │ VL=40 "},
      {"instrument above the count", 428, 20, 0xF, 0x06, " 14 │ C 2 │ SD=06 "},
      {"effect with argument 0", 113, 31, 0xE, 0x00, " 1F │ B 3 │ E**00 "},
      {"period off the table", 1700, 0, 0, 0, "    │ C 0 │       "},
  };
  for (const bool rowNumbers : {true, false}) {
    UseScreen(25, true, rowNumbers);
    BuildSong();
    ClearScreen();
    DrawEditorScreen(true);
    Editor.topRow = 16;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (rowNumbers ? "" : ", no row numbers"));
      PutNote(1, 17, 2, c.period, c.instrument, c.effect, c.argument);
      DrawGridLine(3);
      const int y = GridLineY(3);
      EXPECT_EQ(platform.Cells(21 + GridOffset, y, 18), c.shown);
      // The other tracks of the row are empty.
      EXPECT_EQ(platform.Cells(2 + GridOffset, y, 18), "    │     │       ");
      if (rowNumbers) {
        EXPECT_EQ(platform.Cells(77, y, 4), "║ 11");
      } else {
        EXPECT_EQ(platform.Cells(78, y, 3), "║  ");
      }
    }
    ModuleList.clear();
    SampleList.clear();
  }
}

TEST_F(EditorScreen, PatternGridShowsThePatternOfTheEditPosition) {
  UseScreen(25, true, true);
  BuildSong();
  PutNote(2, 0, 4, 214, 3, 0xD, 0x00);
  PutNote(2, 8, 1, 1712, 1, 0xF, 0x06);
  PutNote(1, 0, 4, 1712, 2);
  Editor.editPosition = 3;  // pattern 2
  DrawEditorScreen(true);
  DrawPatternGrid();
  // Argument 0 with a non-zero effect still shows the effect.
  EXPECT_EQ(platform.Line(14),
            "║    │     │       ║    │     │       ║    │     │       ║ 03 │ C 3 │ BRK00 ║ 00");
  EXPECT_EQ(platform.Line(22),
            "║ 01 │ C 0 │ SD=06 ║    │     │       ║    │     │       ║    │     │       ║ 08");
}

TEST_F(EditorScreen, GridOfAPositionWithoutPatternIsEmpty) {
  UseScreen(25, true, true);
  BuildSong();
  TheModule.orderList[6] = 9;  // the place after the song; no pattern 9
  Editor.editPosition = 6;
  DrawEditorScreen(true);
  DrawPatternGrid();
  for (int line = 14; line <= 22; ++line) {
    EXPECT_EQ(platform.Text(line),
              EmptyGridLine + " " + FormatHex(static_cast<uint16_t>(line - 14), 2));
  }
}

// Fills pattern 1 with a different cell in every row and track.
void FillPattern() {
  for (int row = 0; row < PatternRows; ++row) {
    for (int track = 1; track <= PatternTracks; ++track) {
      PutNote(1, row, track, PeriodTable[static_cast<size_t>((row + track * 7) % 60)],
              (row + track) % 32, static_cast<uint8_t>(row % 16), static_cast<uint8_t>(row * 3));
    }
  }
}

struct Picture {
  std::vector<std::string> text;
  std::vector<uint8_t> attributes;
  bool operator==(const Picture&) const = default;
};

Picture GridPicture(const test::TestPlatform& screen) {
  Picture picture;
  for (int line = ListBoxLines + 9; line <= ListBoxLines + 10 + GridRows; ++line) {
    picture.text.push_back(screen.Line(line));
    for (int column = 1; column <= ScreenColumns; ++column) {
      picture.attributes.push_back(screen.Attr(column, line));
    }
  }
  return picture;
}

TEST_F(EditorScreen, ScrollingGivesTheSamePictureAsARedraw) {
  struct Case {
    int lines;
    bool rowNumbers;
    bool up;
    int topRow;
  };
  const Case cases[] = {
      {25, true, true, 10},  {25, true, false, 10}, {25, false, true, 1},
      {25, false, false, 2}, {50, true, true, 30},  {50, false, false, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lines << " lines, row numbers " << c.rowNumbers
                                    << (c.up ? ", up" : ", down") << " from row " << c.topRow);
    test::TestPlatform screen(c.lines);
    UseScreen(c.lines, true, c.rowNumbers);
    BuildSong();
    FillPattern();
    DrawEditorScreen(true);
    Editor.topRow = c.topRow;
    DrawPatternGrid();
    const Picture before = GridPicture(screen);

    Editor.topRow += c.up ? 1 : -1;
    if (c.up) {
      ScrollGridUp();
    } else {
      ScrollGridDown();
    }
    const Picture scrolled = GridPicture(screen);
    DrawPatternGrid();
    EXPECT_EQ(scrolled, GridPicture(screen));
    EXPECT_NE(scrolled, before);
  }
}

std::string StatusLineOf(const test::TestPlatform& screen) {
  return screen.Text(ListBoxLines + 11 + GridRows);
}

TEST_F(EditorScreen, CellStatusShowsTheFieldsOfTheCell) {
  struct Case {
    const char* what;
    uint16_t period;
    int instrument;
    uint8_t effect;
    uint8_t argument;
    int length;
    const char* status;
  };
  const Case cases[] = {
      {"full cell", 808, 1, 0xC, 0x40, 24,
       " INS: Bass drum                NOTE: C#   OCT: 01   LEN: 16-8      FUNC: VL=40"},
      {"empty cell", 0, 0, 0, 0, 5,
       " INS: ????                     NOTE: ??   OCT: ??   LEN: ???????   FUNC: NONE"},
      {"instrument above the count", 0, 20, 0, 0x05, 5,
       " INS: ????                     NOTE: ??   OCT: ??   LEN: ???????   FUNC: ARP05"},
      {"unnamed instrument in the count", 1, 15, 0x1, 0x00, 63,
       " INS:                          NOTE: B    OCT: 09   LEN: 32-16-F   FUNC: PR^00"},
      {"lowest note, one row", 1712, 3, 0, 0, 1,
       " INS: Hi-hat                   NOTE: C    OCT: 00   LEN: 1         FUNC: NONE"},
  };
  UseScreen(25, true, true);
  BuildSong();
  DrawEditorScreen(true);
  TheModule.orderList[2] = 0x0A;
  Editor.editPosition = 2;
  Editor.topRow = 30;
  Editor.cursorLine = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TheCell = CellView{c.period, static_cast<uint8_t>(c.instrument), c.effect, c.argument,
                       NoteIndexOfPeriod(c.period)};
    DrawCellStatus(c.length);
    EXPECT_EQ(StatusLineOf(platform), c.status);
    EXPECT_EQ(platform.Cells(74, 12, 5), "0A:1F");
  }
}

TEST_F(EditorScreen, NoteLengthIsASumOfPowersOfTwo) {
  const std::pair<int, const char*> cases[] = {
      {64, "64"},   {48, "32-16"}, {50, "32-16-2"}, {63, "32-16-F"}, {15, "8-4-2-1"},
      {24, "16-8"}, {13, "8-4-1"}, {31, "16-8-7"},  {1, "1"},        {2, "2"},
      {7, "4-2-1"}, {20, "16-4"},  {0, ""},         {-3, ""},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(NoteLengthText(n), text) << "length " << n;
}

TEST_F(EditorScreen, AutoEntryPanelShowsKeyboardRulerAndSettings) {
  UseScreen(25, true, true);
  BuildSong();
  DrawEditorScreen(true);
  Editor.entryInstrument = 2;
  Editor.entryOctave = 2;
  Editor.keyboardFirstOctave = 1;
  Editor.entryStep = 4;
  Editor.trackEnabled = {true, false, true, true};
  TheModule.orderList[1] = 0x0A;
  Editor.topRow = 30;
  Editor.cursorLine = 3;
  SetTextAttribute(HighlightColour);
  DrawEntryKeyboard();
  DrawCellStatus(1);

  const std::string upper = " ██ ▐█ ▐█▌██ ▐█ ▐█ ▐█▌██ ▐█ ▐█▌██ ▐█ ▐█ ▐█▌██ ▐█ ▐█▌██ ▐█ ▐█ ▐█▌ ";
  const std::string lower = " ██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌ ";
  EXPECT_EQ(platform.Line(8),
            " INSTRUMENT: [02] Snare" + Spaces(17) + Spaces(11) + "TRACKS: 1 x 3 4" + Spaces(14));
  EXPECT_EQ(platform.Text(9), Spaces(23) + "───────── 2 ─────────");
  EXPECT_EQ(platform.Cells(1, 10, 66), " " + upper);
  EXPECT_EQ(platform.Text(11), " " + upper + " STEP:     4");
  EXPECT_EQ(platform.Text(12), " " + lower + " POS:  0A:1F");

  // Colours: the picture in KeyboardColour, its margins in EditorColour.
  for (int line = 9; line <= 12; ++line) {
    EXPECT_EQ(platform.Attr(1, line), EditorColour) << "line " << line;
    EXPECT_EQ(platform.Attr(2, line), Config.colours[ColourSlot::Keyboard]) << "line " << line;
    EXPECT_EQ(platform.Attr(66, line), Config.colours[ColourSlot::Keyboard]) << "line " << line;
    EXPECT_EQ(platform.Attr(67, line), EditorColour) << "line " << line;
  }
  EXPECT_EQ(platform.Attr(1, 8), EditorColour);
  EXPECT_EQ(TextAttribute(), EditorColour);
}

TEST_F(EditorScreen, OctaveRulerMarksOnlyTheEntryOctave) {
  UseScreen(50, true, true);
  const std::pair<int, std::string> cases[] = {
      {1, "  ───────── 1 ─────────"},
      {3, Spaces(44) + "───────── 3 ─────────"},
      {4, ""},
  };
  Editor.keyboardFirstOctave = 1;
  for (const auto& [octave, text] : cases) {
    Editor.entryOctave = octave;
    DrawOctaveRuler();
    EXPECT_EQ(platform.Text(B() + 5), text) << "octave " << octave;
  }
}

class CellCoding : public EditorScreen {};

TEST_F(CellCoding, DecodesEveryFieldAndTheNearestNote) {
  struct Case {
    std::array<uint8_t, 4> bytes;
    uint16_t period;
    uint8_t instrument;
    uint8_t effect;
    uint8_t argument;
    uint8_t noteIndex;
  };
  const Case cases[] = {
      {{0x00, 0x00, 0x00, 0x00}, 0, 0, 0, 0, NoNote},
      {{0x06, 0xB0, 0x10, 0x00}, 1712, 1, 0, 0, 0},  // first table entry
      {{0x06, 0xA4, 0x10, 0x00}, 1700, 1, 0, 0, 0},  // nearer to C-0
      {{0x06, 0x86, 0x00, 0x00}, 1670, 0, 0, 0, 0},  // just above the midpoint
      {{0x06, 0x72, 0x00, 0x00}, 1650, 0, 0, 0, 1},  // below it: C#0
      {{0x07, 0xD0, 0x00, 0x00}, 2000, 0, 0, 0, 0},  // above the table
      {{0x1F, 0xFF, 0xFC, 0xFF}, 0xFFF, 0x1F, 0xC, 0xFF, 0},
      {{0x03, 0x58, 0x2A, 0x0F}, 856, 2, 0xA, 0x0F, 12},
      {{0x00, 0x0D, 0x00, 0x00}, 13, 0, 0, 0, 84},  // first of two equal entries
      {{0x00, 0x08, 0x00, 0x00}, 8, 0, 0, 0, 92},   // first of three
      {{0x00, 0x03, 0x00, 0x00}, 3, 0, 0, 0, 108},
      {{0x00, 0x01, 0x00, 0x00}, 1, 0, 0, 0, 119},        // below the last midpoint
      {{0xF0, 0x00, 0xF0, 0x00}, 0, 0xFF, 0, 0, NoNote},  // instrument bits only
  };
  UseScreen(25, true, true);
  BuildSong();
  Editor.topRow = 11;
  Editor.cursorLine = 4;
  Editor.cursorTrack = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "period " << c.period);
    PutCellBytes(1, 13, 3, c.bytes);
    DecodeCell(4, 3);
    EXPECT_EQ(TheCell.period, c.period);
    EXPECT_EQ(TheCell.instrument, c.instrument);
    EXPECT_EQ(TheCell.effect, c.effect);
    EXPECT_EQ(TheCell.argument, c.argument);
    EXPECT_EQ(TheCell.noteIndex, c.noteIndex);
    // Written back, the cell has the same bytes.
    PutCellBytes(1, 13, 3, {0, 0, 0, 0});
    EncodeCell();
    EXPECT_EQ(CellBytesAt(1, 13, 3), c.bytes);
  }
}

TEST_F(CellCoding, ReadsAnyRowOfThePatternAndNothingBeyondIt) {
  UseScreen(25, true, true);
  BuildSong();
  PutNote(1, 0, 1, 428, 1);
  PutNote(1, 63, 4, 214, 2);
  Editor.topRow = 60;
  struct Case {
    int line;
    int track;
    uint16_t period;
  };
  const Case cases[] = {
      {5, 4, 214}, {-58, 1, 428}, {6, 4, 0}, {-59, 1, 0}, {5, 0, 0}, {5, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "line " << c.line << ", track " << c.track);
    TheCell = CellView{999, 9, 9, 9, 9};
    DecodeCell(c.line, c.track);
    EXPECT_EQ(TheCell.period, c.period);
    if (c.period == 0) {
      EXPECT_EQ(TheCell.instrument, 0);
      EXPECT_EQ(TheCell.effect, 0);
      EXPECT_EQ(TheCell.argument, 0);
      EXPECT_EQ(TheCell.noteIndex, NoNote);
    }
  }
  // A position whose pattern is not in memory reads as empty.
  TheModule.orderList[2] = 40;
  Editor.editPosition = 2;
  DecodeCell(5, 4);
  EXPECT_EQ(TheCell.period, 0);
  EXPECT_EQ(TheCell.noteIndex, NoNote);
}

TEST_F(CellCoding, EncodeWritesOnlyTheCursorCellInsideThePattern) {
  UseScreen(25, true, true);
  BuildSong();
  const Block& pattern = TheModule.patterns[1];
  const std::vector<uint8_t> empty(pattern.data(), pattern.data() + pattern.size());
  auto unchanged = [&] {
    return std::vector<uint8_t>(pattern.data(), pattern.data() + pattern.size()) == empty;
  };
  TheCell = CellView{428, 1, 0xC, 0x20, 24};
  struct Place {
    int topRow;
    int cursorLine;
    int cursorTrack;
  };
  for (const Place place : {Place{60, 6, 1}, Place{1, 0, 1}, Place{1, 1, 0}, Place{1, 1, 5}}) {
    Editor.topRow = place.topRow;
    Editor.cursorLine = place.cursorLine;
    Editor.cursorTrack = place.cursorTrack;
    EncodeCell();
    EXPECT_TRUE(unchanged()) << "row " << place.topRow + place.cursorLine - 2 << ", track "
                             << place.cursorTrack;
  }
  // No pattern in memory: nothing to write.
  TheModule.orderList[2] = 40;
  Editor.editPosition = 2;
  Editor.topRow = 1;
  Editor.cursorLine = 1;
  Editor.cursorTrack = 1;
  EncodeCell();

  // The period keeps 12 bits and the effect 4: neither spills into the instrument.
  Editor.editPosition = 1;
  Editor.topRow = 64;
  Editor.cursorTrack = 4;
  TheCell = CellView{0x1ABC, 0x05, 0x1F, 0x33, 0};
  EncodeCell();
  EXPECT_EQ(CellBytesAt(1, 63, 4), (std::array<uint8_t, 4>{0x0A, 0xBC, 0x5F, 0x33}));
}

}  // namespace
}  // namespace vext
