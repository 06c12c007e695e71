// The EditorScreen shared by the song position editor, the pattern editor, the
// sample editor and the play screen: a header line, the instrument and sample
// file boxes, the order-list area, the pattern grid with four tracks and the
// status line.
//
// With B = ListBoxLines and R = GridRows the lines are:
//   1            header (file name, song title, PT indicator at column 72)
//   2 .. B+3     the two list boxes with their borders
//   B+4 .. B+8   the order list (in auto-entry mode: the auto-entry panel)
//   B+9          grid top border
//   B+10 .. B+9+R  grid lines 1..R
//   B+10+R       grid bottom border
//   B+11+R       status line (ScreenLines, or the line above the key-help line)
//
// Track t (1..4) of the grid has its double line at column 19(t-1) + 1 +
// GridOffset and 18 cell characters after it: the instrument field (1-4), a
// single line (5), the note field (6-10), a single line (11) and the effect
// field (12-18). With GridOffset 0 each grid line ends with its row number in
// columns 79-80.
//
// Everything draws in the current text attribute unless stated otherwise; the
// callers set EditorColour first. Nothing here reads keys, and the module
// changes only through EncodeCell.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vext {

// The noteIndex of a cell without a note.
inline constexpr uint8_t NoNote = 0xFF;

// One pattern cell taken apart.
struct CellView {
  uint16_t period = 0;         // 12 bits, 0 = no note
  uint8_t instrument = 0;      // 0 = none, 1..31 (a cell can hold up to 255)
  uint8_t effect = 0;          // 0..15
  uint8_t argument = 0;        // effect argument
  uint8_t noteIndex = NoNote;  // PeriodTable index of the nearest note, or NoNote
};

// The cell the editors work on: DecodeCell fills it, the drawing of a grid line
// and the status fields show it, and the pattern editor changes it and writes it
// back with EncodeCell.
extern CellView TheCell;

// Three characters per effect number 0..15.
inline constexpr std::array<std::string_view, 16> EffectNames = {
    "ARP", "PR^", "PRv", "TON", "VIB", "t&s", "v&s", "trm",
    "?8?", "so=", "VLs", "JMP", "VL=", "BRK", "E**", "SD="};

// How an effect stands in the grid and the status line: its name and the
// argument ("ARP05"), or, with the hex effect entry, the three hex digits of
// effect and argument ("005"). The empty text for effect 0 with argument 0.
std::string EffectText(uint8_t effect, uint8_t argument);

// The noteIndex of a period: its first entry in the PeriodTable, else the
// nearest note by the midpoints between neighbouring entries (above 1712 the
// first note, below the last midpoint the last one); NoNote for 0.
uint8_t NoteIndexOfPeriod(uint16_t period);

// The whole screen (full) or only the part from the grid's top border down: the
// empty grid templates, the bottom border and the status line template.
void DrawEditorScreen(bool full);

// After the terminal's height changed: the geometry follows it and the whole
// editor screen is drawn again (boxes, order list, grid, key hints), the
// cursors kept on their instrument, sample file and pattern row.
void RelayoutEditorScreen();

// The rows of the instrument box (from Editor.firstListedInstrument) and of
// the sample file box (from Editor.firstListedSample).
void DrawListBoxes();

// The pattern numbers of song positions 1..songLength, 26 to a line (24 on the
// fifth), then the restart marker. Places after the song keep what they show.
void DrawOrderList();

// ">" (on) or " " (off) in front of the restart position's pattern number, in
// EditorColour; nothing when there is no restart position within the song.
void DrawRestartMarker(bool on);

// The empty order-list area in EditorColour, then the order list (used after
// the auto-entry panel covered it).
void RedrawOrderArea();

// The grid's top border again, after a prompt was written over its line.
void DrawGridTopBorder();

// Fills TheCell from row Editor.topRow + line - 1 (1-based) and track 1..4 of
// the pattern of Editor.editPosition. The line may lie outside the grid, so any
// row of the pattern can be read; a row outside the pattern, a track outside
// 1..4 or a position without a pattern in memory reads as an empty cell.
void DecodeCell(int line, int track);

// Writes TheCell into the cell under the cursor (row Editor.topRow +
// Editor.cursorLine - 1, track Editor.cursorTrack). The period keeps its 12
// bits and the effect its 4, so neither can spill into the instrument. Nothing
// is written when the cursor is outside the pattern or there is no pattern.
void EncodeCell();

// Grid line 1..GridRows from the pattern of Editor.editPosition; leaves TheCell
// holding track 4's cell.
void DrawGridLine(int line);
// Every grid line.
void DrawPatternGrid();
// The grid lines move one line up (ScrollGridUp, the new last line is drawn)
// or down (ScrollGridDown, the new first line is drawn) in the video memory.
void ScrollGridUp();
void ScrollGridDown();

// The position field (pattern number and row of the cursor) and the status
// line fields of TheCell; `length` is the note length in rows.
void DrawCellStatus(int length);

// A note length in rows as a sum of powers of two: 24 gives "16-8", 31 gives
// "16-8-7"; the empty text for 0 and below.
std::string NoteLengthText(int n);

// The auto-entry panel over the order-list area: the entry instrument, the
// tracks in use, the step and the position label.
void DrawEntryInfo();
// The ruler over the keyboard picture marking the entry octave.
void DrawOctaveRuler();
// The ruler, the three octaves of keys, then DrawEntryInfo.
void DrawEntryKeyboard();

// Whether the open module holds changes its file does not: ModuleModified, or
// a restart position other than the one loaded or saved last.
bool UnsavedChanges();
// The header line's mark of unsaved changes, "*" right after the file name
// (column 20), or a blank; the text attribute stays.
void DrawUnsavedMark();

// "PT:  ON" or "PT: OFF" at column 72 of line 1 in EditorColour, which stays
// the text attribute. It is the play screen's indicator; the editors redraw it
// after Ctrl+P.
void DrawEditorPTIndicator();

}  // namespace vext
