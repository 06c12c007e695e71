/*
 * Draws the play screen's displays while the player runs: the pattern view highlights the row
 * being played in the editor's grid, the level meters fill the grid's note columns, and the track
 * view replaces the grid with a keyboard picture whose keys are lit per track. The play loop calls
 * BeginPlayDisplays first, then on each pass MarkPlayPosition and one of ShowPatternView,
 * DrawLevelMeters or ShowTrackView, with DrawTrackViewFrame drawn before the track view lights any
 * key. PlayDisplay carries what was last shown from one call to the next. Editor.editPosition
 * doubles as a flag: DisplaySwitchedPosition makes the next view call redraw the grid, or light
 * keys without unlighting.
 */
#include "editor/play_displays.h"

#include <algorithm>
#include <string>

#include "audio/player.h"
#include "core/config.h"
#include "core/editor_state.h"
#include "core/input.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "platform/cp437.h"
#include "platform/video.h"

namespace vext {

uint8_t PlayDisplayMode = PatternViewMode;
std::array<bool, 4> TrackShown{true, true, true, true};
PlayDisplayState PlayDisplay;

namespace {

// Order-list cells are 3 columns wide from column 2, 26 to a line; PaintOrderCell and the play
// screen's restore both use this layout.
constexpr int PositionsPerOrderLine = 26;
// Each track spans 19 grid columns; its cell's 18 characters start 2 columns into the span.
constexpr int TrackColumns = 19;
constexpr int CellCharacters = 18;
// The frame's inside holds a margin of 5, the 65-column keyboard strings (21 white keys of 3
// columns between one blank at each end) and another margin of 5.
constexpr int FrameInside = 75;
constexpr int KeyboardMargin = 5;
// Seven white keys of 3 columns make one octave of the picture.
constexpr int OctaveColumns = 21;
constexpr int FirstKeyOctave = 1;
constexpr int LastKeyOctave = 3;
constexpr uint8_t FullMark = 0xFE;
constexpr uint8_t HiddenMark = 0xF9;
constexpr uint8_t LowerHalf = 0xDC;
constexpr uint8_t UpperHalf = 0xDF;
constexpr uint8_t RightHalf = 0xDE;
constexpr uint8_t LeftHalf = 0xDD;
constexpr uint8_t FullBlock = 0xDB;

// Built once, on the first call to Shapes, from CP437 text; Repeat is static so the member
// initialisers can call it.
struct FrameShapes {
  std::string top = Cp437("╓") + Repeat(Cp437("─"), FrameInside) + Cp437("╖");
  std::string bottom = Cp437("╙") + Repeat(Cp437("─"), FrameInside) + Cp437("╜");
  std::string side = Cp437("║");
  std::string blackKeys =
      Cp437(" ██ ▐█ ▐█▌██ ▐█ ▐█ ▐█▌██ ▐█ ▐█▌██ ▐█ ▐█ ▐█▌██ ▐█ ▐█▌██ ▐█ ▐█ ▐█▌ ");
  std::string whiteKeys =
      Cp437(" ██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌ ");
  std::string trackLine =
      Cp437("║   TRACK 1            TRACK 2            TRACK 3            TRACK 4        ║");
  std::string dottedEnd = Cp437(" ··");

  static std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  }
};

const FrameShapes& Shapes() {
  static const FrameShapes shapes;
  return shapes;
}

// DrawTrackViewFrame writes this at TrackLine() + 2 as the empty status line.
constexpr char StatusTemplate[] =
    " INS: ......................   NOTE: ..   OCT: ..   LEN: .......   FUNC: .....";

// Grid line n (1..GridRows) is screen line GridTop() + n, so TrackLine is the grid's last line.
int GridTop() {
  return ListBoxLines + 9;
}
int TrackLine() {
  return ListBoxLines + 9 + GridRows;
}

bool DisplaysOn() {
  return Config.playScreenDisplays != 0;
}

std::string Spaces(int count) {
  return std::string(static_cast<size_t>(std::max(count, 0)), ' ');
}

// The layout of the track view for the grid's height.
struct KeyboardLayout {
  int k = 1;      // lines per quarter of the picture
  int above = 0;  // blank frame lines above the picture
  int below = 0;  // lines below it, the TRACK line included
  int key0 = 0;   // the first black-key row
};

// Example: GridRows 20 gives k = 2, above = 6, below = 6, key0 = B + 18; GridRows 10 gives k = 1,
// above = 3, below = 3, key0 = B + 14. key0 skips the top border, the blank lines and the k blank
// keyboard lines.
KeyboardLayout Layout() {
  KeyboardLayout l;
  const int rows = GridRows;
  l.k = rows >= 16 ? 2 : 1;
  l.above = std::max(0, (rows - 4 * l.k) / 2);
  l.below = rows - l.above - 4 * l.k;
  l.key0 = ListBoxLines + 10 + l.above + l.k;
  return l;
}

// The two digits of song position p's order-list cell.
void PaintOrderCell(int position, uint8_t attribute) {
  // Positions outside 0..MaxSongPositions - 1 paint nothing. Example: position 30 sits at column 4
  // * 3 + 2 = 14 on line B + 5.
  if (position < 0 || position >= MaxSongPositions) return;
  PaintAttributes((position % PositionsPerOrderLine) * 3 + 2,
                  ListBoxLines + 4 + position / PositionsPerOrderLine, 2, attribute);
}

// Paints the 18 cell characters of each track on the grid line of pattern row
// `row` (1-based), when that row is on the grid; only the tracks not muted when
// `mutedToo` is false.
void PaintGridRow(int row, uint8_t attribute, bool mutedToo) {
  const int line = row - Editor.topRow + 1;
  if (row < 1 || line < 1 || line > GridRows) return;
  for (int t = 0; t < PatternTracks; ++t) {
    // Muted channels keep their plain colour, so the highlight shows only on tracks that are
    // heard.
    if (!mutedToo && PlayDisplay.channelVolumes[static_cast<size_t>(t)] == 0) continue;
    PaintAttributes(GridOffset + 2 + TrackColumns * t, GridTop() + line, CellCharacters, attribute);
  }
}

// Uses the attribute already set; past the frame come two blanks when the grid is offset, else the
// dotted end.
void FrameLine(int line, const std::string& inside) {
  const FrameShapes& shapes = Shapes();
  GoToXY(1, line);
  WriteText(Spaces(GridOffset));
  WriteText(inside);
  WriteText(GridOffset != 0 ? Spaces(2) : shapes.dottedEnd);
}

void BlankFrameLine(int line) {
  const FrameShapes& shapes = Shapes();
  FrameLine(line, shapes.side + Spaces(FrameInside) + shapes.side);
}

// The frame's side and margins stay in EditorColour; only the key strings take KeyboardColour.
void KeyboardLine(int line, const std::string& keys) {
  const FrameShapes& shapes = Shapes();
  GoToXY(1, line);
  SetTextAttribute(EditorColour);
  WriteText(Spaces(GridOffset));
  WriteText(shapes.side + Spaces(KeyboardMargin));
  SetTextAttribute(KeyboardColour());
  WriteText(keys);
  SetTextAttribute(EditorColour);
  WriteText(Spaces(KeyboardMargin) + shapes.side);
  WriteText(GridOffset != 0 ? Spaces(2) : shapes.dottedEnd);
}

// The pattern cell's note as a PeriodTable index, NoNote when there is none or
// the cell is not in memory.
uint8_t NoteInCell(int pattern, int row, int track) {
  // Here row is 0-based, unlike the grid's rows; a pattern whose block is missing or shorter than
  // PatternBytes reads as no note.
  if (pattern < 0 || pattern >= TheModule.patternCount || row < 0 || row >= PatternRows ||
      track < 0 || track >= PatternTracks) {
    return NoNote;
  }
  const Block& block = TheModule.patterns[static_cast<size_t>(pattern)];
  if (!block || block.size() < PatternBytes) return NoNote;
  return NoteIndexOfPeriod(CellPeriod(PatternCellAt(block, row, track)));
}

bool ColourScreen() {
  return StartMode != MonochromeTextMode;
}

// Attributes keep the background in the high nibble and the foreground in the low. WithBackground
// takes its high nibble from another attribute, not from a colour number. Example:
// WithForeground(0x1E, 0x47) is 0x17.
uint8_t WithForeground(uint8_t attribute, uint8_t foreground) {
  return static_cast<uint8_t>((attribute & 0xF0) | (foreground & 0x0F));
}
uint8_t WithBackground(uint8_t attribute, uint8_t background) {
  return static_cast<uint8_t>((attribute & 0x0F) | (background & 0xF0));
}

}  // namespace

void InitPlayDisplays() {
  // A stored mode of PlayDisplayModes or more falls back to the pattern view. The lambda reads the
  // global when it is called, so the save sees the mode last used.
  PlayDisplayMode =
      Config.playDisplayMode < PlayDisplayModes ? Config.playDisplayMode : PatternViewMode;
  TrackShown = {true, true, true, true};
  RuntimeSettings.playDisplayMode = [] { return PlayDisplayMode; };
}

void BeginPlayDisplays(int position, const std::array<uint8_t, 4>& volumes) {
  // Everything else returns to its defaults: no row highlighted and every track's last note
  // NoNote.
  PlayDisplay = PlayDisplayState{};
  PlayDisplay.markedPosition = position;
  PlayDisplay.channelVolumes = volumes;
}

void MarkPlayPosition(int position) {
  // Only the new cell and the old one are repainted.
  if (position == PlayDisplay.markedPosition) return;
  PaintOrderCell(position, HighlightColour);
  PaintOrderCell(PlayDisplay.markedPosition, EditorColour);
  PlayDisplay.markedPosition = position;
}

void ShowPatternView(int position, int row) {
  const int rows = GridRows;
  SetTextAttribute(EditorColour);
  // The first four branches redraw the whole grid rather than repainting the old row.
  if (Editor.editPosition != position) {
    Editor.editPosition = position;
    Editor.topRow = 1;
    DrawPatternGrid();
  } else if (row < Editor.topRow) {
    Editor.topRow = row;
    DrawPatternGrid();
  } else if (row >= Editor.topRow + rows) {
    // The grid pages: the marked row becomes its first line, as far as the
    // pattern reaches.
    Editor.topRow = row;
    // Example: with 20 grid lines and row 50, topRow becomes 50, then 45, so the grid's last line
    // shows row 64.
    if (Editor.topRow + rows - 1 > PatternRows) Editor.topRow = PatternRows + 1 - rows;
    DrawPatternGrid();
  } else if (PlayDisplay.displayChanged) {
    DrawPatternGrid();
  } else if (PlayDisplay.highlightedRow != row || PlayDisplay.channelKeyPressed) {
    // The old row is restored on every track, muted ones too, because a channel key may have muted
    // a track after its row was highlighted; the same row is then highlighted again on the tracks
    // still heard.
    PaintGridRow(PlayDisplay.highlightedRow, EditorColour, true);
  }
  if (row >= Editor.topRow && row < Editor.topRow + rows) {
    PaintGridRow(row, HighlightColour, false);
  }
  PlayDisplay.channelKeyPressed = false;
  PlayDisplay.displayChanged = false;
  // Recorded even when nothing was painted; PaintGridRow ignores rows off the grid.
  PlayDisplay.highlightedRow = row;
}

void DrawLevelMeters(const std::array<int, 4>& levels) {
  const int bottom = ScreenLines - 2 - (KeyHelpLine ? 1 : 0);
  const int height = std::min<int>(MeterHeight, GridRows);
  // Tall meters take 2 levels a step, short ones 4, and each line holds two steps. A level of 63
  // makes 31 or 15 steps, and only `height` lines are drawn, so a meter may be cut off at the top.
  const int levelsPerStep = MeterHeight >= 18 ? 2 : 4;
  const auto empty = static_cast<uint8_t>((EditorColour & 0xF0) | MeterTipColour);
  const auto bar = static_cast<uint8_t>((empty & 0x0F) | ((MeterColour << 4) & 0xF0));
  for (int c = 0; c < PatternTracks; ++c) {
    const int steps = std::clamp(levels[static_cast<size_t>(c)], 0, 63) / levelsPerStep;
    const int left = GridOffset + 8 + TrackColumns * c;
    for (int j = 0; j < height; ++j) {
      // u is this line's share of the steps: 1 draws the lower half in the tip colour over the
      // editor background, 2 the upper half in the tip colour over the bar colour, 3 or more a
      // full bar, 0 or less a blank. Example: 5 steps give full, full, then a lower half, from the
      // bottom up.
      const int u = steps - 2 * j;
      uint8_t ch = ' ';
      uint8_t attribute = empty;
      if (u == 1) {
        ch = LowerHalf;
      } else if (u == 2) {
        ch = UpperHalf;
        attribute = bar;
      } else if (u >= 3) {
        attribute = bar;
      }
      for (int x = left; x < left + 3; ++x) PutCell(x, bottom - j, ch, attribute);
    }
  }
}

void DrawTrackViewFrame() {
  const FrameShapes& shapes = Shapes();
  const KeyboardLayout l = Layout();
  SetTextAttribute(EditorColour);
  int line = GridTop();
  GoToXY(1, line);
  WriteText(Spaces(GridOffset) + shapes.top);
  for (int i = 0; i < l.above; ++i) BlankFrameLine(++line);
  // First k blank keyboard lines, then 2k black-key rows from key0, then k white-key rows; the
  // below - 1 blank lines that follow bring the frame to the TRACK line.
  for (int i = 1; i <= 4 * l.k; ++i) {
    if (i <= l.k) {
      KeyboardLine(++line, Spaces(static_cast<int>(shapes.whiteKeys.size())));
    } else if (i <= 3 * l.k) {
      KeyboardLine(++line, shapes.blackKeys);
    } else {
      KeyboardLine(++line, shapes.whiteKeys);
    }
  }
  for (int i = 0; i < l.below - 1; ++i) BlankFrameLine(++line);
  FrameLine(TrackLine(), shapes.trackLine);
  GoToXY(1, TrackLine() + 1);
  WriteText(Spaces(GridOffset) + shapes.bottom);
  GoToXY(1, TrackLine() + 2);
  WriteText(StatusTemplate);
  DrawTrackMarks();
}

void DrawTrackKey(int note, int track, bool lit) {
  const int octave = note / 12;
  if (note < 0 || octave < FirstKeyOctave || octave > LastKeyOctave || track < 1 ||
      track > PatternTracks) {
    return;
  }
  // note % 12 picks a two-character name whose second character is '#' for a sharp. w counts
  // letters from C, so A is 5 and B is 6. Example: an F in octave 2 has w = 3 and x = 21 + 9 + 8 +
  // GridOffset = 38 + GridOffset.
  const std::string_view name = NoteNames.substr(static_cast<size_t>(note % 12) * 2, 2);
  const bool black = name[1] == '#';
  const int w = (name[0] - 'A' + 5) % 7;
  const int x = OctaveColumns * (octave - 1) + 3 * w + (black ? 10 : 8) + GridOffset;
  uint8_t colour = KeyboardColour();
  if (lit) {
    const ColourPair& pair = TrackColourPairs[static_cast<size_t>(track - 1)];
    // Track colours need both the setting and a colour start mode; a pair's first colour lights
    // sharps, its second naturals.
    if (Config.trackColours != 0 && ColourScreen()) {
      colour = black ? pair.first : pair.second;
    } else {
      colour = black ? LitBlackKeyColour() : LitWhiteKeyColour();
    }
  }
  const KeyboardLayout l = Layout();
  // Black-key rows run from key0 for 2k lines, white-key rows for k lines after them.
  const int firstWhiteRow = l.key0 + 2 * l.k;
  if (black) {
    // The right half of the key's second cell shows the white key beside it.
    const uint8_t right = CellAttribute(x + 1, l.key0);
    for (int y = l.key0; y < firstWhiteRow; ++y) {
      // The sharp takes the key colour as background: all of cell x and the left half of x + 1.
      // The foreground is read back from the screen at key0, so a lit neighbour keeps its light.
      PutCell(x, y, ' ', WithForeground(colour, right));
      PutCell(x + 1, y, RightHalf, WithForeground(colour, right));
    }
    return;
  }
  // A white key's part on the black-key rows keeps the background of the
  // sharp to its left, if any.
  const uint8_t left = CellAttribute(x, l.key0);
  const uint8_t upper = WithBackground(colour, left);
  const char letter = name[0];
  for (int y = l.key0; y < firstWhiteRow; ++y) {
    // C and F have no sharp to their left and fill both cells; the others take only the right half
    // of x, whose left half is the sharp's second cell. On these rows x + 2 belongs to the next
    // sharp, except after E and B, which have none.
    if (letter == 'C' || letter == 'F') {
      PutCell(x, y, FullBlock, upper);
      PutCell(x + 1, y, FullBlock, upper);
    } else {
      PutCell(x, y, RightHalf, upper);
      PutCell(x + 1, y, FullBlock, upper);
      if (letter == 'E' || letter == 'B') PutCell(x + 2, y, LeftHalf, colour);
    }
  }
  // Below the sharps every white key is two full blocks and a left half wide, as in the picture.
  for (int y = firstWhiteRow; y < firstWhiteRow + l.k; ++y) {
    PutCell(x, y, FullBlock, colour);
    PutCell(x + 1, y, FullBlock, colour);
    PutCell(x + 2, y, LeftHalf, colour);
  }
}

void ShowTrackView(int pattern, int row) {
  // Right after a display switch or the start of a play the picture is freshly drawn, so keys are
  // only lit, never unlit.
  const bool fresh = Editor.editPosition == DisplaySwitchedPosition;
  for (int t = 0; t < PatternTracks; ++t) {
    const auto i = static_cast<size_t>(t);
    // Row 0 stands before the pattern: nothing new to read.
    const uint8_t note = row >= 1 ? NoteInCell(pattern, row - 1, t) : NoNote;
    uint8_t& last = PlayDisplay.lastNotes[i];
    // A key is unlit when its track is hidden or a different note arrives; an empty cell keeps the
    // last note lit.
    if (!fresh && last != NoNote && (!TrackShown[i] || (note != NoNote && note != last))) {
      DrawTrackKey(last, t + 1, false);
    }
    if (note != NoNote) last = note;
  }
  // All unlighting is done before any lighting, so a key two tracks share is not put out by the
  // other track's old note.
  for (int t = 0; t < PatternTracks; ++t) {
    const auto i = static_cast<size_t>(t);
    if (!TrackShown[i]) {
      PlayDisplay.lastNotes[i] = NoNote;
    } else if (PlayDisplay.lastNotes[i] != NoNote) {
      DrawTrackKey(PlayDisplay.lastNotes[i], t + 1, true);
    }
  }
  // Clears the switched mark, so later calls unlight.
  Editor.editPosition = 1;
  SetTextAttribute(EditorColour);
}

void DrawTrackMarks() {
  if (PlayDisplayMode != TrackViewMode) return;
  SetTextAttribute(EditorColour);
  for (int t = 0; t < PatternTracks; ++t) {
    // Each mark sits at column 13 of its track's span on the TRACK line, after the track's name.
    GoToXY(GridOffset + 13 + TrackColumns * t, TrackLine());
    WriteChar(TrackShown[static_cast<size_t>(t)] ? FullMark : HiddenMark);
  }
}

void ApplyChannelVolumes(const std::array<uint8_t, 4>& volumes) {
  SetChannelVolumes(volumes);
  PlayDisplay.channelVolumes = volumes;
  // The player's volumes change in every mode; only the OFF text depends on the display.
  if (!DisplaysOn() || PlayDisplayMode == PatternViewMode) return;
  SetTextAttribute(EditorColour);
  for (int t = 0; t < PatternTracks; ++t) {
    // OFF sits at column 15 of each span; an unmuted channel gets blanks over any earlier OFF.
    GoToXY(GridOffset + 15 + TrackColumns * t, TrackLine());
    WriteText(volumes[static_cast<size_t>(t)] == 0 ? "OFF" : "   ");
  }
}

void ResetPlayDisplays() {
  PlayDisplayMode = PatternViewMode;
  TrackShown = {true, true, true, true};
  PlayDisplay = PlayDisplayState{};
}

}  // namespace vext
