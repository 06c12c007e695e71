// The pattern editor's row and buffer edits: a row inserted or deleted at the
// cursor (in the cursor's track or in all four), the marked block cleared,
// copied or cut into the paste buffer, and the buffer pasted at the cursor.
// The paste buffer outlives the pattern and the module it was taken from: it
// lasts for the whole run.
//
// The model functions work on a pattern block of 64 rows; the commands apply
// them to the pattern being edited as one step of the undo history and say on
// the grid's top border line what happened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/memory.h"

namespace vext {

// All four tracks, where a track number 1..4 is asked for.
inline constexpr int AllTracks = 0;

// A rectangle of cells: rows 1..64, tracks 1..4, both ends included.
struct CellRect {
  int rowLo = 1;
  int rowHi = 1;
  int trackLo = 1;
  int trackHi = 1;
  bool operator==(const CellRect&) const = default;
};

// Cells copied out of a pattern, row by row, `tracks` cells to a row.
struct PasteBufferState {
  int rows = 0;
  int tracks = 0;
  std::vector<uint8_t> cells;  // rows * tracks * 4 bytes
};

extern PasteBufferState PasteBuffer;

// Inserts an empty row at `row` of `track` (AllTracks: every track): the rows
// below move one down and the last one leaves the pattern. True when a cell
// that left held anything.
bool InsertPatternRow(Block& pattern, int row, int track);
// Deletes row `row` of `track` (AllTracks: every track): the rows below move
// one up and an empty row comes in at the end.
void DeletePatternRow(Block& pattern, int row, int track);

// Every cell of the rectangle emptied.
void ClearCells(Block& pattern, const CellRect& rect);
// The rectangle's cells into the paste buffer (what it held before goes).
void CopyToPasteBuffer(const Block& pattern, const CellRect& rect);

// What a paste did.
struct PasteOutcome {
  int rows = 0;  // rows and tracks written
  int tracks = 0;
  bool clipped = false;  // the buffer reached past row 64 or track 4
};
// The paste buffer over the cells from (row, track) on, cut off where the
// pattern ends; nothing for an empty buffer.
PasteOutcome PasteCells(Block& pattern, int row, int track);

// The pattern editor's commands on the pattern being edited (the cursor's row
// and track); each change is one step of the undo history and the grid is
// drawn again.
void InsertRowCommand(bool allTracks);
void DeleteRowCommand(bool allTracks);
// The marked block, which must lie in the pattern being edited for a clear or
// a cut; a copy takes it from any pattern.
void ClearBlockCommand();
void CopyBlockCommand();
void CutBlockCommand();
void PasteCommand();

// The paste buffer emptied.
void ResetPatternEdits();

}  // namespace vext
