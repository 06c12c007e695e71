/*
 * Tests the displays drawn while a song plays: the pattern view's paging and row mark, the
 * order-list mark, the level meters, the track view's keyboard and lit keys, and the OFF marks of
 * muted channels. Each test builds a `Screen`, which computes the geometry before it draws, so
 * that `ListBoxLines`, `GridRows` and the grid lines match the editor's layout. It then either
 * calls a display function directly after `BeginPlayDisplays`, or scripts keys and waits on the
 * test platform and runs `PlayScreen`, which consumes the script. The displays share the globals
 * `Editor`, `PlayDisplay`, `PlayDisplayMode`, `TrackShown` and `Config` with the code under test.
 */
#include "editor/play_displays.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/player.h"
#include "audio/song_in_memory.h"
#include "core/config.h"
#include "core/editor_state.h"
#include "core/input.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "core/text.h"
#include "editor/editor_screen.h"
#include "editor/play_screen.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/video.h"
#include "support/image_builder.h"
#include "support/test_platform.h"

namespace vext {
namespace {

using test::SongInMemory;

// Note periods for the track view tests; `PeriodC4` and `PeriodC0` serve as notes that have no key
// on the drawn keyboard.
constexpr uint16_t PeriodE2 = 340;
constexpr uint16_t PeriodB3 = 113;
constexpr uint16_t PeriodCSharp1 = 808;
constexpr uint16_t PeriodC4 = 107;
constexpr uint16_t PeriodC0 = 1712;

// An editor screen of `lines` lines.
struct Screen {
  test::TestPlatform platform;
  // The geometry must be set before `Draw`, since drawing reads it; `gridOffset` shifts every grid
  // column right by that many cells.
  explicit Screen(int lines = 25, bool keyHelp = true, int gridOffset = 0) : platform(lines) {
    ComputeGeometry(static_cast<uint16_t>(lines), keyHelp);
    GridOffset = static_cast<uint8_t>(gridOffset);
  }
  void Draw() {
    SetTextAttribute(EditorColour);
    ClearScreen();
    DrawEditorScreen(true);
  }
  // Line `ListBoxLines + 9` is the grid's top border, so grid row n (1-based) lies n lines below
  // it and the track-label line follows the last row.
  int GridLine(int n) const { return ListBoxLines + 9 + n; }
  int TrackLine() const { return ListBoxLines + 9 + GridRows; }
};

// Track t is muted by its zero volume in `BeginPlayDisplays`, so only tracks 0, 1 and 3 may carry
// the mark of the playing row.
TEST(PatternView, PagesWhenTheRowPassesTheGridAndSkipsMutedTracks) {
  Screen s;
  SongInMemory song({0}, 1);
  for (int row = 0; row < 64; ++row) song.Note(0, row, row % 4, test::PeriodC2);
  s.Draw();
  BeginPlayDisplays(0, {255, 255, 0, 255});
  // `ShowPatternView` must replace this position with the one it shows.
  Editor.editPosition = DisplaySwitchedPosition;
  std::vector<int> tops;
  for (int r = 1; r <= 64; ++r) {
    SCOPED_TRACE(r);
    ShowPatternView(1, r);
    // Records each new top row once, so `tops` lists the pages in order.
    if (tops.empty() || tops.back() != Editor.topRow) tops.push_back(Editor.topRow);
    ASSERT_EQ(Editor.editPosition, 1);
    // The grid shows the rows from TopRow: its first line carries that row number.
    EXPECT_EQ(s.platform.Cells(79, s.GridLine(1), 2), FormatHex(Editor.topRow - 1, 2));
    for (int n = 1; n <= GridRows; ++n) {
      const bool marked = Editor.topRow + n - 1 == r;
      for (int t = 0; t < 4; ++t) {
        // Tracks are 19 columns apart; the playing row is marked only on unmuted tracks.
        const uint8_t want = marked && t != 2 ? HighlightColour : EditorColour;
        ASSERT_EQ(s.platform.Attr(2 + 19 * t, s.GridLine(n)), want)
            << "line " << n << " track " << t;
      }
    }
  }
  // On 25 lines the grid holds nine rows, so it pages by nine from 1 to 55; the last page starts
  // at 56, so that its ninth row is row 64 rather than a row past the pattern.
  EXPECT_EQ(tops, (std::vector<int>{1, 10, 19, 28, 37, 46, 55, 56}));

  // A channel muted meanwhile: its cells lose the mark at once.
  PlayDisplay.channelVolumes = {0, 255, 0, 255};
  // Changing volumes alone is not enough here: the key-press flag makes the view repaint the marks
  // with the new volumes.
  PlayDisplay.channelKeyPressed = true;
  ShowPatternView(1, 64);
  EXPECT_EQ(s.platform.Attr(2, s.GridLine(9)), EditorColour);
  EXPECT_EQ(s.platform.Attr(21, s.GridLine(9)), HighlightColour);
}

TEST(MarkPlayPosition, MovesTheHighlightInTheOrderList) {
  Screen s;
  SongInMemory song(std::vector<int>(30, 0), 1);
  s.Draw();
  BeginPlayDisplays(0, {255, 255, 255, 255});
  // Order cells are three columns wide, 26 to a line, starting at x 2, so this marks position 0
  // and position 27 lies at x 5 and 6 on the second line.
  PaintAttributes(2, ListBoxLines + 4, 2, HighlightColour);  // as the editor leaves it
  MarkPlayPosition(27);
  EXPECT_EQ(s.platform.Attr(5, ListBoxLines + 5), HighlightColour);
  EXPECT_EQ(s.platform.Attr(6, ListBoxLines + 5), HighlightColour);
  // Marking a new position clears the old mark.
  EXPECT_EQ(s.platform.Attr(2, ListBoxLines + 4), EditorColour);
  // Marking the same position again leaves the mark in place.
  MarkPlayPosition(27);
  EXPECT_EQ(s.platform.Attr(5, ListBoxLines + 5), HighlightColour);
  EXPECT_EQ(PlayDisplay.markedPosition, 27);
}

// The meter of channel c read back from the bottom up: F a full cell, U the
// upper half in the tip colour, L the lower half, '.' empty.
std::string MeterCells(const Screen& s, int c, int bottom, uint8_t empty, uint8_t bar) {
  std::string cells;
  for (int j = 0; j < MeterHeight; ++j) {
    // Each meter cell is three columns wide and starts eight columns into its track; all three
    // columns must match the first.
    const int x = GridOffset + 8 + 19 * c;
    const uint8_t ch = CellChar(x, bottom - j);
    const uint8_t attribute = s.platform.Attr(x, bottom - j);
    for (int dx = 1; dx < 3; ++dx) {
      EXPECT_EQ(CellChar(x + dx, bottom - j), ch);
      EXPECT_EQ(s.platform.Attr(x + dx, bottom - j), attribute);
    }
    if (ch == ' ' && attribute == bar) {
      cells += 'F';
    } else if (ch == 0xDF && attribute == bar) {
      cells += 'U';
    } else if (ch == 0xDC && attribute == empty) {
      cells += 'L';
    } else if (ch == ' ' && attribute == empty) {
      cells += '.';
    } else {
      // Any other character or colour gives '?', so a wrong cell shows up in the compared string.
      cells += '?';
    }
  }
  return cells;
}

TEST(LevelMeters, StepsOfTwoPerLineInTheMeterColours) {
  struct Case {
    int lines;
    bool keyHelp;
    int bottom;
    std::array<std::string, 4> meters;  // levels 63, 8, 4, 0
  } cases[] = {
      {25, true, 22, {"FFFFFFFL.", "U........", "L........", "........."}},
      {25, false, 23, {"FFFFFFFL.", "U........", "L........", "........."}},
      {50,
       true,
       47,
       {"FFFFFFFFFFFFFFFL..", "FU................", "U.................", ".................."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lines << " lines, key help " << c.keyHelp);
    Screen s(c.lines, c.keyHelp);
    SongInMemory song({0}, 1);
    s.Draw();
    DrawLevelMeters({63, 8, 4, 0});
    // Tip colour 04h on the editor's blue; the bar in the meter colour 02h.
    for (int m = 0; m < 4; ++m) {
      EXPECT_EQ(MeterCells(s, m, c.bottom, 0x14, 0x24), c.meters[static_cast<size_t>(m)]) << m;
    }
  }
}

TEST(LevelMeters, AMeterFallsFourLevelsATickAfterItsNote) {
  Screen s;
  SongInMemory song({0}, 1);
  s.Draw();
  test::ImageBuilder b(1, 1);
  b.Instrument(1, 30000, 64);
  b.Cell(0, 0, 0, test::PeriodC2, 1);
  // Starts real playback of one cell with instrument 1 at volume 64, so that `ChannelLevel` reads
  // a level from the player.
  ASSERT_TRUE(StartPlaying(b.image, b.table, 0, 0));
  auto draw = [] {
    DrawLevelMeters({ChannelLevel(0), ChannelLevel(1), ChannelLevel(2), ChannelLevel(3)});
  };
  draw();
  EXPECT_EQ(MeterCells(s, 0, 22, 0x14, 0x24), "FFFFFFFL.");  // 63: 15 steps
  // Ten ticks later the level in thirds, 63 x 3 = 189, has lost 4 x 10 = 40.
  WaitUntil(10 * test::TickMs * 1000);
  draw();
  EXPECT_EQ(MeterCells(s, 0, 22, 0x14, 0x24), "FFFFFU...");  // (189 - 40) / 3 = 49: 12 steps
}

// The keyboard picture of three octaves, black-key and white-key rows.
const std::string BlackKeys = " ██ ▐█ ▐█▌██ ▐█ ▐█ ▐█▌██ ▐█ ▐█▌██ ▐█ ▐█ ▐█▌██ ▐█ ▐█▌██ ▐█ ▐█ ▐█▌ ";
// Between the five blank columns on each side, the keys fill the 65 columns of the 75-column
// interior.
const std::string WhiteKeys = " ██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌ ";

TEST(TrackViewFrame, FillsTheGridAreaWithTheKeyboard) {
  struct Case {
    int lines;
    int gridOffset;
    int above, k;
  } cases[] = {{25, 0, 2, 1}, {25, 1, 2, 1}, {50, 0, 7, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lines << " lines, offset " << c.gridOffset);
    Screen s(c.lines, true, c.gridOffset);
    SongInMemory song({0}, 1);
    s.Draw();
    PlayDisplayMode = TrackViewMode;
    TrackShown = {true, false, true, true};
    DrawTrackViewFrame();
    // With an offset of one, the frame moves right one column and the cells past its right edge
    // are not part of the line.
    const std::string pre = c.gridOffset ? " " : "";
    const std::string post = c.gridOffset ? "" : " ··";
    const std::string dashes = [] {
      std::string d;
      for (int i = 0; i < 75; ++i) d += "─";
      return d;
    }();
    const std::string blank = pre + "║" + std::string(75, ' ') + "║" + post;
    auto keyLine = [&](const std::string& keys) { return pre + "║     " + keys + "     ║" + post; };
    std::vector<std::string> want = {pre + "╓" + dashes + "╖"};
    for (int i = 0; i < c.above; ++i) want.push_back(blank);
    for (int i = 0; i < c.k; ++i) want.push_back(keyLine(std::string(65, ' ')));
    for (int i = 0; i < 2 * c.k; ++i) want.push_back(keyLine(BlackKeys));
    for (int i = 0; i < c.k; ++i) want.push_back(keyLine(WhiteKeys));
    while (static_cast<int>(want.size()) < GridRows) want.push_back(blank);
    want.push_back(pre +
                   "║   TRACK 1 ■          TRACK 2 ∙          TRACK 3 ■          TRACK 4 ■      ║" +
                   post);
    want.push_back(pre + "╙" + dashes + "╜");
    want.push_back(
        " INS: ......................   NOTE: ..   OCT: ..   LEN: .......   FUNC: .....");
    // Top border, interior, track line, bottom border and status line make `GridRows + 3` lines.
    ASSERT_EQ(static_cast<int>(want.size()), GridRows + 3);
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(s.platform.Text(ListBoxLines + 9 + static_cast<int>(i)), want[i]) << "line " << i;
    }
    // The first black-key line comes after the border, the blank lines and the `k` empty key
    // lines.
    const int key0 = ListBoxLines + 10 + c.above + c.k;
    EXPECT_EQ(s.platform.Attr(7 + c.gridOffset, key0), Config.colours[ColourSlot::Keyboard]);
    EXPECT_EQ(s.platform.Attr(71 + c.gridOffset, key0 + 2 * c.k),
              Config.colours[ColourSlot::Keyboard]);
    // The keyboard colour covers only the key columns, not the blank margins beside them.
    EXPECT_EQ(s.platform.Attr(6 + c.gridOffset, key0), EditorColour);
    EXPECT_EQ(s.platform.Attr(72 + c.gridOffset, key0), EditorColour);
  }
}

// Reads the characters and attributes of `count` cells.
struct Cells {
  std::string text;
  std::vector<uint8_t> attributes;
  // The defaulted equality compares text and attributes together, and `operator<<` prints both, so
  // a failing `EXPECT_EQ` shows the attributes in hex.
  bool operator==(const Cells&) const = default;
};
Cells Read(const Screen& s, int x, int line, int count) {
  Cells cells{s.platform.Cells(x, line, count), {}};
  for (int i = 0; i < count; ++i) cells.attributes.push_back(s.platform.Attr(x + i, line));
  return cells;
}
std::ostream& operator<<(std::ostream& out, const Cells& c) {
  out << "\"" << c.text << "\"";
  for (uint8_t a : c.attributes) out << " " << FormatHex(a, 2);
  return out;
}

TEST(TrackView, LightsTheKeysInTheTracksColours) {
  struct Case {
    bool trackColours;
    bool monochrome;
    uint8_t sharp;  // C#1 on track 3 (black key colour)
    uint8_t white;  // C-1 on track 4 (white key colour)
  } cases[] = {{true, false, 0x20, 0x0D}, {false, false, 0x40, 0x0C}, {true, true, 0x40, 0x0C}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.trackColours << " " << c.monochrome);
    Screen s;
    Config.trackColours = c.trackColours ? 1 : 0;
    // In monochrome text mode, lit keys take the configured colour even with track colours on, as
    // `e2` and `b3` below expect.
    StartMode = c.monochrome ? MonochromeTextMode : ColourTextMode;
    SongInMemory song({0}, 1);
    // E-2 on track 1, B-3 on track 2, C#1 on track 3 and C-1 on track 4 all sound on row 0.
    song.Note(0, 0, 0, PeriodE2).Note(0, 0, 1, PeriodB3);
    song.Note(0, 0, 2, PeriodCSharp1).Note(0, 0, 3, test::PeriodC1);
    s.Draw();
    PlayDisplayMode = TrackViewMode;
    DrawTrackViewFrame();
    BeginPlayDisplays(0, {255, 255, 255, 255});
    Editor.editPosition = DisplaySwitchedPosition;
    ShowTrackView(0, 1);
    EXPECT_EQ(Editor.editPosition, 1);
    const int key0 = ListBoxLines + 13;  // R = 9: k = 1, two lines above
    const int whiteRow = key0 + 2;
    const uint8_t f = 0x0F;  // the keyboard colour: white on black
    // C#1: " ▐" with the key's background, the right half as the white key
    // beside it shows.
    for (int y : {key0, key0 + 1}) {
      EXPECT_EQ(Read(s, 10, y, 2),
                (Cells{" ▐", {uint8_t(c.sharp | 0x0F), uint8_t(c.sharp | 0x0F)}}));
    }
    // C-1: two full blocks on the black-key rows over the black key row's own
    // background, and "██▌" below.
    EXPECT_EQ(Read(s, 8, key0, 2), (Cells{"██", {c.white, c.white}}));
    EXPECT_EQ(Read(s, 8, whiteRow, 3), (Cells{"██▌", {c.white, c.white, c.white}}));
    // E-2 on track 1, B-3 on track 2: "▐█▌" above, "██▌" below.
    const ColourPair one = TrackColourPairs[0];
    const ColourPair two = TrackColourPairs[1];
    const uint8_t e2 =
        c.trackColours && !c.monochrome ? one.second : Config.colours[ColourSlot::LitWhiteKey];
    const uint8_t b3 =
        c.trackColours && !c.monochrome ? two.second : Config.colours[ColourSlot::LitWhiteKey];
    // Upper parts of a white key beside black keys keep only the foreground nibble of the lit
    // colour, which puts them on a black background; the full block takes the whole attribute.
    EXPECT_EQ(Read(s, 35, key0, 3), (Cells{"▐█▌", {uint8_t(e2 & 0x0F), uint8_t(e2 & 0x0F), e2}}));
    EXPECT_EQ(Read(s, 35, whiteRow, 3), (Cells{"██▌", {e2, e2, e2}}));
    EXPECT_EQ(Read(s, 68, whiteRow, 3), (Cells{"██▌", {b3, b3, b3}}));
    // A key nobody plays keeps the keyboard colour.
    EXPECT_EQ(Read(s, 11, whiteRow, 3), (Cells{"██▌", {f, f, f}}));
  }
}

TEST(TrackView, ANoteWithoutAKeyDarkensThePreviousOne) {
  for (const uint16_t outside : {PeriodC4, PeriodC0}) {
    SCOPED_TRACE(outside);
    Screen s;
    SongInMemory song({0}, 1);
    // C-2 on row 0 lights the white key at x 29; the note on row 1 has no key.
    song.Note(0, 0, 0, test::PeriodC2).Note(0, 1, 0, outside);
    s.Draw();
    PlayDisplayMode = TrackViewMode;
    DrawTrackViewFrame();
    BeginPlayDisplays(0, {255, 255, 255, 255});
    Editor.editPosition = DisplaySwitchedPosition;
    const int whiteRow = ListBoxLines + 15;
    const Cells unlit = Read(s, 29, whiteRow, 3);
    ShowTrackView(0, 1);
    EXPECT_NE(Read(s, 29, whiteRow, 3), unlit);
    // Row 0 stands before the pattern: nothing changes.
    ShowTrackView(0, 0);
    // Row 0 changes nothing, so the C-2 key stays lit.
    EXPECT_NE(Read(s, 29, whiteRow, 3), unlit);
    ShowTrackView(0, 2);
    EXPECT_EQ(Read(s, 29, whiteRow, 3), unlit);
    // The note without a key is still recorded as the channel's last note.
    EXPECT_EQ(PlayDisplay.lastNotes[0], NoteIndexOfPeriod(outside));
  }
}

TEST(TrackView, HidingATrackDarkensItsKeyAndMarksIt) {
  Screen s;
  SongInMemory song({0}, 1);
  // The jump on the last row back to the first position keeps the song playing until the scripted
  // Esc keys.
  song.Note(0, 0, 0, test::PeriodC2).Effect(0, 63, 3, 0xB, 0x00);
  s.Draw();
  PlayDisplayMode = TrackViewMode;
  const int whiteRow = ListBoxLines + 15;
  const int trackLine = s.TrackLine();
  s.platform.WaitMs(50).Then([&] {
    EXPECT_EQ(s.platform.Attr(29, whiteRow), TrackColourPairs[0].second);
    EXPECT_EQ(s.platform.Cells(13, trackLine, 1), "■");
  });
  // The first "!" hides track 1: its key goes back to the keyboard colour and its marker becomes
  // "∙".
  s.platform.WaitMs(500).Keys({"!"}).WaitMs(20).Then([&] {
    EXPECT_EQ(s.platform.Attr(29, whiteRow), Config.colours[ColourSlot::Keyboard]);
    EXPECT_EQ(s.platform.Cells(13, trackLine, 1), "∙");
    EXPECT_FALSE(TrackShown[0]);
  });
  // Shown again, the track lights its next note.
  s.platform.Keys({"!"}).WaitMs(20).Then([&] {
    EXPECT_EQ(s.platform.Cells(13, trackLine, 1), "■");
    // Shown again, the track does not light the note that is still sounding; the key stays dark
    // until the note is struck again.
    EXPECT_EQ(s.platform.Attr(29, whiteRow), Config.colours[ColourSlot::Keyboard]);
  });
  // After one more pattern, the song has looped and struck C-2 again, which lights the key.
  s.platform.WaitMs(test::PatternMs).Then([&] {
    EXPECT_EQ(s.platform.Attr(29, whiteRow), TrackColourPairs[0].second);
  });
  // Outside the track view the track keys do nothing.
  s.platform.Keys({"Tab", "@"}).WaitMs(20).Then([] { EXPECT_TRUE(TrackShown[1]); });
  // The first Esc starts the fade and the second stops at once; `PlayScreen` then runs the whole
  // script.
  s.platform.Keys({"Esc", "Esc"});
  PlayScreen(0, true);
  EXPECT_TRUE(s.platform.ScriptDone());
}

TEST(ChannelVolumes, MutedChannelsShowOffOnTheLastLine) {
  struct Case {
    uint8_t mode;
    int gridOffset;
  } cases[] = {{PatternViewMode, 0}, {LevelMetersMode, 0}, {TrackViewMode, 0},
               {NoDisplayMode, 0},   {LevelMetersMode, 1}, {TrackViewMode, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.mode} << " " << c.gridOffset);
    Screen s(25, true, c.gridOffset);
    SongInMemory song({0}, 1);
    song.Effect(0, 63, 3, 0xB, 0x00);
    s.Draw();
    PlayDisplayMode = c.mode;
    const int g = c.gridOffset;
    auto marks = [&] {
      std::string all;
      // Three cells per track, 15 columns into it, hold the OFF mark.
      for (int t = 0; t < 4; ++t) all += s.platform.Cells(g + 15 + 19 * t, s.TrackLine(), 3) + "|";
      return all;
    };
    // Every mode but the pattern view shows OFF under muted channels 2 and 4, even with no display
    // at all.
    const std::string off = c.mode == PatternViewMode ? "   |   |   |   |" : "   |OFF|   |OFF|";
    s.platform.Keys({"2", "4"}).WaitMs(20).Then([&] { EXPECT_EQ(marks(), off); });
    // "4" again unmutes channel 4, and its mark is cleared.
    s.platform.Keys({"4"}).WaitMs(20).Then([&] {
      EXPECT_EQ(marks(), c.mode == PatternViewMode ? "   |   |   |   |" : "   |OFF|   |   |");
    });
    // A new display shows the marks at once.
    s.platform.Keys({"Tab"}).WaitMs(20).Then([&] {
      EXPECT_EQ(marks(),
                PlayDisplayMode == PatternViewMode ? "   |   |   |   |" : "   |OFF|   |   |");
    });
    s.platform.Keys({"Esc", "Esc"});
    PlayScreen(0, true);
    EXPECT_TRUE(s.platform.ScriptDone());
  }
}

}  // namespace
}  // namespace vext
