// What the play screen shows while a module plays: the pattern view, the four
// level meters or the track view in the pattern-grid area of the editor screen,
// the played position highlighted in the order list, and the OFF marks of the
// muted channels.
//
// With B = ListBoxLines, R = GridRows and g = GridOffset the grid area runs from
// line B + 9 (its top border) to B + 10 + R (its bottom border). The track view
// replaces it with a frame holding a three-octave keyboard picture:
//   k = 2 when R >= 16, else 1; above = (R - 4k) / 2 blank lines, then k blank
//   keyboard lines, 2k black-key rows (the first is line key0 = B + 10 + above
//   + k), k white-key rows, and the TRACK line at B + 9 + R.
// Octave o (1..3) of the picture starts 21 (o - 1) columns right of the first;
// the white key of a note with letter L stands at 21 (o - 1) + 3w + 8 + g and a
// sharp at 21 (o - 1) + 3w + 10 + g, w = 0 for C .. 6 for B.
#pragma once

#include <array>
#include <cstdint>

#include "editor/editor_screen.h"

namespace vext {

// The display modes of the play screen.
inline constexpr uint8_t PatternViewMode = 0;
inline constexpr uint8_t LevelMetersMode = 1;
inline constexpr uint8_t TrackViewMode = 2;
inline constexpr uint8_t NoDisplayMode = 3;
inline constexpr uint8_t PlayDisplayModes = 4;

// The EditPosition that tells the displays they were just switched on: the
// pattern view redraws its grid, the track view lights keys without unlighting.
inline constexpr int DisplaySwitchedPosition = 999;

// The display mode in use (playDisplayMode); taken from the configuration at
// start-up and saved back at exit.
extern uint8_t PlayDisplayMode;

// Which tracks the track view shows; all set at start-up, kept for the run.
extern std::array<bool, 4> TrackShown;

// The displays' state of one play.
struct PlayDisplayState {
  int markedPosition = 0;  // 0-based song position highlighted in the order list
  int highlightedRow = 0;  // 1-based row the pattern view highlighted last, 0 none
  bool channelKeyPressed = false;
  bool displayChanged = false;
  std::array<uint8_t, 4> channelVolumes{255, 255, 255, 255};         // 0: the channel is muted
  std::array<uint8_t, 4> lastNotes{NoNote, NoNote, NoNote, NoNote};  // PeriodTable index or NoNote
};

extern PlayDisplayState PlayDisplay;

// At start-up: the display mode from the configuration (a value outside 0..3
// counts as the pattern view), every track shown, and the mode handed to the
// configuration's save at exit.
void InitPlayDisplays();

// The start of a play from position `position` with the channel volumes
// `volumes`: that position counts as marked, no row highlighted, no notes lit.
void BeginPlayDisplays(int position, const std::array<uint8_t, 4>& volumes);

// Highlights the order-list cell of song position `position` (0-based) and
// paints the one marked before back; nothing when it is already marked.
void MarkPlayPosition(int position);

// The pattern view: the grid shows the pattern of song position `position`
// (1-based) and highlights row `row` (1-based) on the tracks that are not muted,
// paging so that a row below the grid becomes its first line.
void ShowPatternView(int position, int row);

// Four meters of the levels 0..63 (ChannelLevel) in the note columns of the
// grid, MeterHeight lines high, bottom on the grid's last line.
void DrawLevelMeters(const std::array<int, 4>& levels);

// The track view's frame, keyboard picture, TRACK line, bottom border, the
// empty status line and the track marks.
void DrawTrackViewFrame();

// Lights the keys of the notes sounding in row `row` (1-based: the cell of
// pattern row row - 1) of pattern `pattern`, unlighting the keys whose note
// changed. A key stays lit until another note comes on its track. Row 0 reads
// no row and keeps the notes lit.
void ShowTrackView(int pattern, int row);

// Draws the key of PeriodTable note `note` lit in the colours of track
// `track` (1..4) or unlit in KeyboardColour. Notes outside octaves 1..3 have no
// key.
void DrawTrackKey(int note, int track, bool lit);

// In the track view: a square mark after each shown track's name on the TRACK
// line, a small dot after a hidden one's.
void DrawTrackMarks();

// Sets the channel volumes and, when the displays are on and the mode is not
// the pattern view, writes "OFF" under each muted channel on line B + 9 + R.
void ApplyChannelVolumes(const std::array<uint8_t, 4>& volumes);

// Everything as at program start.
void ResetPlayDisplays();

}  // namespace vext
