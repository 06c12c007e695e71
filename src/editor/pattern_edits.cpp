/*
 * The row and block edits of the pattern editor: inserting and deleting rows in one track or all
 * of them, and clearing, copying, cutting and pasting rectangles of cells through the shared
 * PasteBuffer. The plain edits take a Block with 1-based rows and tracks, and they do nothing when
 * the block is shorter than PatternBytes or the position is out of range. Each command finds the
 * pattern being edited, applies its edit inside ChangePattern so that it becomes one undo step,
 * reports on the message line through Say and redraws the grid. Copy reads the block from its own
 * pattern, while cut and clear need the block to lie in the pattern being edited.
 */
#include "editor/pattern_edits.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/editor_state.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "core/text.h"
#include "editor/block_commands.h"
#include "editor/editor_screen.h"
#include "editor/pattern_editor.h"
#include "editor/undo_keys.h"
#include "platform/video.h"

namespace vext {

// Holds the last copied or cut rectangle, rows by tracks. Its cells are stored row after row, with
// each row's tracks side by side, CellBytes each. A rows value of 0 or less means there is nothing
// to paste.
PasteBufferState PasteBuffer;

namespace {

// A pattern block that holds all 64 rows.
bool WholePattern(const Block& pattern) {
  // A missing or short block fails here, so every later PatternCellAt index stays within
  // PatternBytes.
  return pattern && pattern.size() >= PatternBytes;
}

// The tracks a row edit covers.
int FirstTrack(int track) {
  // AllTracks widens the edit to tracks 1 through PatternTracks.
  return track == AllTracks ? 1 : track;
}
int LastTrack(int track) {
  return track == AllTracks ? PatternTracks : track;
}

bool ValidRowEdit(const Block& pattern, int row, int track) {
  return WholePattern(pattern) && row >= 1 && row <= PatternRows &&
         (track == AllTracks || (track >= 1 && track <= PatternTracks));
}

bool EmptyCell(std::span<const uint8_t, CellBytes> cell) {
  return std::all_of(cell.begin(), cell.end(), [](uint8_t b) { return b == 0; });
}

// Rows and tracks are 1-based here, but PatternCellAt takes 0-based indices.
void CopyCell(Block& pattern, int fromRow, int toRow, int track) {
  const auto from = PatternCellAt(pattern, fromRow - 1, track - 1);
  std::copy(from.begin(), from.end(), PatternCellAt(pattern, toRow - 1, track - 1).begin());
}

void EmptyCellAt(Block& pattern, int row, int track) {
  const auto cell = PatternCellAt(pattern, row - 1, track - 1);
  std::fill(cell.begin(), cell.end(), uint8_t{0});
}

CellRect Clipped(const CellRect& r) {
  // Puts the corners in order and clamps them to the grid. For example, rows 70..5 and tracks 3..0
  // become rows 5..64 and tracks 1..3.
  return {std::clamp(std::min(r.rowLo, r.rowHi), 1, PatternRows),
          std::clamp(std::max(r.rowLo, r.rowHi), 1, PatternRows),
          std::clamp(std::min(r.trackLo, r.trackHi), 1, PatternTracks),
          std::clamp(std::max(r.trackLo, r.trackHi), 1, PatternTracks)};
}

// The message line: what a command did, shown until the next key.
void Say(std::string text) {
  UndoKeys.message = std::move(text);
}

std::string Rows(int n) {
  return std::to_string(n) + (n == 1 ? " row" : " rows");
}
std::string Tracks(int n) {
  return std::to_string(n) + (n == 1 ? " track" : " tracks");
}

// The completed block, or nothing (said on the line) while there is none.
std::optional<CellRect> MarkedRect() {
  // Editor.marking means only the first corner has been set so far.
  if (!Editor.blockDefined || Editor.marking) {
    Say(Editor.marking ? "Mark the block's other corner first (F10)" : "No block marked (F10)");
    return std::nullopt;
  }
  const BlockState& b = TheBlock;
  return Clipped({b.markStartRow, b.markEndRow, b.markStartTrack, b.markEndTrack});
}

int EditPatternNumber() {
  return EditPatternScope().pattern;
}

Block* PatternNumbered(int n) {
  // Returns nullptr for a number past the module's pattern count or the slot array, or for a slot
  // without a whole pattern.
  if (n < 0 || n >= TheModule.patternCount || n >= static_cast<int>(PatternSlots)) return nullptr;
  Block& block = TheModule.patterns[static_cast<size_t>(n)];
  return WholePattern(block) ? &block : nullptr;
}

// The block's rectangle when it lies in the pattern being edited; otherwise
// the line says where it is.
std::optional<CellRect> BlockInEditPattern() {
  const std::optional<CellRect> rect = MarkedRect();
  if (!rect) return std::nullopt;
  // Cut and clear need the block to be in the pattern being edited, and that pattern must exist.
  // Otherwise the line names the block's pattern in two hex digits.
  if (TheBlock.markPattern != EditPatternNumber() ||
      PatternNumbered(EditPatternNumber()) == nullptr) {
    Say("The block lies in pattern " + FormatHex(static_cast<uint16_t>(TheBlock.markPattern), 2));
    return std::nullopt;
  }
  return rect;
}

// One change of the pattern being edited, one step of the undo history; the
// module counts as changed only when a cell did change.
template <typename Edit>
void ChangePattern(std::string_view name, Block& pattern, Edit edit) {
  // The snapshot is taken before RecordChange runs the edit. This way an edit that changes no
  // byte, such as clearing an empty block, leaves ModuleModified as it was.
  std::array<uint8_t, PatternBytes> before{};
  std::memcpy(before.data(), pattern.data(), PatternBytes);
  RecordChange(name, UndoEditor::Pattern, EditPatternScope(), [&] {
    edit();
    if (std::memcmp(before.data(), pattern.data(), PatternBytes) != 0) ModuleModified = true;
  });
}

void Redraw() {
  SetTextAttribute(EditorColour);
  DrawPatternGrid();
}

}  // namespace

bool InsertPatternRow(Block& pattern, int row, int track) {
  if (!ValidRowEdit(pattern, row, track)) return false;
  bool lost = false;
  for (int t = FirstTrack(track); t <= LastTrack(track); ++t) {
    // The last row is checked before the shift, because the shift overwrites it.
    lost = lost || !EmptyCell(PatternCellAt(std::as_const(pattern), PatternRows - 1, t - 1));
    // This runs bottom-up, so each cell is read before the row below it is written. The row at the
    // cursor is then emptied.
    for (int r = PatternRows; r > row; --r) CopyCell(pattern, r - 1, r, t);
    EmptyCellAt(pattern, row, t);
  }
  return lost;
}

void DeletePatternRow(Block& pattern, int row, int track) {
  if (!ValidRowEdit(pattern, row, track)) return;
  for (int t = FirstTrack(track); t <= LastTrack(track); ++t) {
    // This runs top-down for the same reason, and the freed last row is emptied.
    for (int r = row; r < PatternRows; ++r) CopyCell(pattern, r + 1, r, t);
    EmptyCellAt(pattern, PatternRows, t);
  }
}

void ClearCells(Block& pattern, const CellRect& rect) {
  if (!WholePattern(pattern)) return;
  const CellRect r = Clipped(rect);
  for (int row = r.rowLo; row <= r.rowHi; ++row) {
    for (int t = r.trackLo; t <= r.trackHi; ++t) EmptyCellAt(pattern, row, t);
  }
}

void CopyToPasteBuffer(const Block& pattern, const CellRect& rect) {
  if (!WholePattern(pattern)) return;
  const CellRect r = Clipped(rect);
  // Any earlier buffer contents are replaced.
  PasteBuffer.rows = r.rowHi - r.rowLo + 1;
  PasteBuffer.tracks = r.trackHi - r.trackLo + 1;
  PasteBuffer.cells.clear();
  for (int row = r.rowLo; row <= r.rowHi; ++row) {
    for (int t = r.trackLo; t <= r.trackHi; ++t) {
      const auto cell = PatternCellAt(pattern, row - 1, t - 1);
      PasteBuffer.cells.insert(PasteBuffer.cells.end(), cell.begin(), cell.end());
    }
  }
}

PasteOutcome PasteCells(Block& pattern, int row, int track) {
  PasteOutcome outcome;
  const PasteBufferState& b = PasteBuffer;
  // This also refuses a buffer whose cell bytes are fewer than rows × tracks cells need.
  if (!WholePattern(pattern) || b.rows <= 0 || b.tracks <= 0 || row < 1 || row > PatternRows ||
      track < 1 || track > PatternTracks ||
      b.cells.size() < static_cast<size_t>(b.rows * b.tracks * CellBytes)) {
    return outcome;
  }
  // The paste is clipped at the pattern's edge. For example, a 10-row, 3-track buffer pasted at
  // row 60, track 3 gives 5 rows and 2 tracks, with clipped set.
  outcome.rows = std::min(b.rows, PatternRows + 1 - row);
  outcome.tracks = std::min(b.tracks, PatternTracks + 1 - track);
  outcome.clipped = outcome.rows < b.rows || outcome.tracks < b.tracks;
  for (int i = 0; i < outcome.rows; ++i) {
    for (int j = 0; j < outcome.tracks; ++j) {
      // The buffer stride is b.tracks, not outcome.tracks, so the columns that were cut off are
      // skipped.
      const auto from = b.cells.begin() + (i * b.tracks + j) * CellBytes;
      std::copy(from, from + CellBytes, PatternCellAt(pattern, row + i - 1, track + j - 1).begin());
    }
  }
  return outcome;
}

void InsertRowCommand(bool allTracks) {
  Block* pattern = PatternNumbered(EditPatternNumber());
  if (pattern == nullptr) return;
  const int row = CurrentRow();
  bool lost = false;
  ChangePattern(allTracks ? "insert row" : "insert row in track", *pattern, [&] {
    lost = InsertPatternRow(*pattern, row, allTracks ? AllTracks : Editor.cursorTrack);
  });
  // Row 3F is the pattern's last row, counted from 0.
  if (lost) Say("Row 3F went past the pattern's end - Ctrl+Z takes it back");
  Redraw();
}

void DeleteRowCommand(bool allTracks) {
  Block* pattern = PatternNumbered(EditPatternNumber());
  if (pattern == nullptr) return;
  const int row = CurrentRow();
  ChangePattern(allTracks ? "delete row" : "delete row in track", *pattern, [&] {
    DeletePatternRow(*pattern, row, allTracks ? AllTracks : Editor.cursorTrack);
  });
  Redraw();
}

void ClearBlockCommand() {
  const std::optional<CellRect> rect = BlockInEditPattern();
  if (!rect) return;
  // BlockInEditPattern has already checked that this pattern exists.
  Block* pattern = PatternNumbered(EditPatternNumber());
  ChangePattern("block clear", *pattern, [&] { ClearCells(*pattern, *rect); });
  Redraw();
}

void CopyBlockCommand() {
  const std::optional<CellRect> rect = MarkedRect();
  if (!rect) return;
  // Copy works from whichever pattern holds the block, not only the one being edited.
  const Block* pattern = PatternNumbered(TheBlock.markPattern);
  if (pattern == nullptr) return;
  CopyToPasteBuffer(*pattern, *rect);
  Say("Copied " + Rows(PasteBuffer.rows) + " of " + Tracks(PasteBuffer.tracks));
}

void CutBlockCommand() {
  const std::optional<CellRect> rect = BlockInEditPattern();
  if (!rect) return;
  Block* pattern = PatternNumbered(EditPatternNumber());
  // The cells are copied into the buffer before the clear, so the buffer holds what was cut.
  CopyToPasteBuffer(*pattern, *rect);
  ChangePattern("block cut", *pattern, [&] { ClearCells(*pattern, *rect); });
  Say("Cut " + Rows(PasteBuffer.rows) + " of " + Tracks(PasteBuffer.tracks));
  Redraw();
}

void PasteCommand() {
  // The buffer is empty until the first copy or cut, and again after ResetPatternEdits.
  if (PasteBuffer.rows <= 0) {
    Say("Nothing to paste: cut (Alt+Z) or copy (Alt+C) a block first");
    return;
  }
  Block* pattern = PatternNumbered(EditPatternNumber());
  if (pattern == nullptr) return;
  PasteOutcome outcome;
  const int row = CurrentRow();
  // The cursor's row and track become the top-left corner of the pasted rectangle.
  ChangePattern("paste", *pattern,
                [&] { outcome = PasteCells(*pattern, row, Editor.cursorTrack); });
  // Only a paste that was cut off gets a message.
  if (outcome.clipped) {
    Say("Pasted " + Rows(outcome.rows) + " of " + Tracks(outcome.tracks) +
        ", cut off at the pattern's edge");
  }
  Redraw();
}

void ResetPatternEdits() {
  // Clears the paste buffer, so the next paste reports that there is nothing to paste.
  PasteBuffer = PasteBufferState{};
}

}  // namespace vext
