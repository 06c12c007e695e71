/*
 * Carries out the pattern editor's block commands on raw pattern cells. MarkBlockCorner fills the
 * shared TheBlock over two calls and records with the first corner the pattern being edited. In
 * between, PaintMarkedBlock shades the growing rectangle. CopyOrSwapCells reads from that recorded
 * pattern and writes into the pattern of the position now edited, so a block can move between
 * patterns. The transpose functions work on the recorded pattern alone, and EffectSlide writes
 * below the cursor in the edited pattern. Each prompt is written over the grid's top border and
 * removed with DrawGridTopBorder.
 */
#include "editor/block_commands.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "core/editor_state.h"
#include "core/input.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "core/text.h"
#include "editor/editor_screen.h"
#include "editor/pattern_editor.h"
#include "platform/keycodes.h"
#include "platform/video.h"

namespace vext {

BlockState TheBlock;

namespace {

// Screen columns of one grid track; the highlight covers CellColumns of them from the column where
// DrawGridLine starts the track.
constexpr int TrackColumns = 19;
constexpr int CellColumns = 18;
constexpr int NoteCount = static_cast<int>(PeriodTable.size());
constexpr int MaxTranspose = 99;

constexpr uint16_t SwapHelpTopic = 79;
constexpr uint16_t CopyHelpTopic = 78;
constexpr uint16_t TransposeHelpTopic = 80;
constexpr uint16_t SlideHelpTopic = 59;

using Cell = std::array<uint8_t, CellBytes>;

// The line the prompts stand on: the grid's top border.
int PromptLine() {
  return ListBoxLines + 9;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// A pattern block that holds all 64 rows, or null.
Block* WholePattern(Block* pattern) {
  // Checking the size once lets CellAt reach every row of the pattern without further bounds
  // tests.
  return pattern != nullptr && pattern->size() >= PatternBytes ? pattern : nullptr;
}

Block* MarkedPattern() {
  const int n = TheBlock.markPattern;
  // markPattern is -1 when no pattern was in memory at marking; a number past the module's
  // patterns or an empty slot also gives null.
  if (n < 0 || n >= TheModule.patternCount || n >= static_cast<int>(PatternSlots)) return nullptr;
  Block& block = TheModule.patterns[static_cast<size_t>(n)];
  return block ? WholePattern(&block) : nullptr;
}

// The pattern number of the song position being edited, -1 when it has no
// pattern in memory.
int EditPatternNumber() {
  const Block* pattern = EditPattern();
  if (pattern == nullptr) return -1;
  return TheModule.orderList[static_cast<size_t>(Editor.editPosition)];
}

struct Rect {
  int rowLo, rowHi, trackLo, trackHi;
};

Rect BlockRect() {
  const BlockState& b = TheBlock;
  // Corners may be marked in either order, so min and max sort them and the clamps keep them in
  // 1..64 and 1..4. Example: rows marked 40 then 10 give rowLo 10 and rowHi 40.
  return {std::clamp(std::min(b.markStartRow, b.markEndRow), 1, PatternRows),
          std::clamp(std::max(b.markStartRow, b.markEndRow), 1, PatternRows),
          std::clamp(std::min(b.markStartTrack, b.markEndTrack), 1, PatternTracks),
          std::clamp(std::max(b.markStartTrack, b.markEndTrack), 1, PatternTracks)};
}

// Cell (row 1..64, track 1..4) of a whole pattern.
uint8_t* CellAt(Block& pattern, int row, int track) {
  return PatternCellAt(pattern, row - 1, track - 1).data();
}

uint16_t PeriodOfCell(const uint8_t* b) {
  // The period is the low 12 bits of the first two bytes; the high nibble of byte 0 belongs to the
  // instrument number, so SetPeriodOfCell keeps it.
  return static_cast<uint16_t>(((b[0] << 8) | b[1]) & 0x0FFF);
}

void SetPeriodOfCell(uint8_t* b, uint16_t period) {
  // Example: period 0x1AC with byte 0 = 0x20 gives byte 0 = 0x21 and byte 1 = 0xAC.
  b[0] = static_cast<uint8_t>((b[0] & 0xF0) | ((period >> 8) & 0x0F));
  b[1] = static_cast<uint8_t>(period & 0xFF);
}

// Asks the copy or swap question; true for "Y".
bool ConfirmCopyOrSwap(bool swap) {
  SetTextAttribute(HighlightColour);
  GoToXY(17, PromptLine());
  WriteText(swap ? " Data areas will be exchanged - continue (Y/N)? "
                 : " Underlying data will be lost - continue (Y/N)? ");
  // F1 shows help and waits for another key. Any key but Y or y counts as No.
  KeyCode key = ReadKeyCode();
  while (key == KeyF1) {
    RequestHelp(swap ? SwapHelpTopic : CopyHelpTopic);
    key = ReadKeyCode();
  }
  SetTextAttribute(EditorColour);
  return UpperChar(key) == 'Y';
}

// Visits the block's cells so that a destination cell is written only after
// it was read as a source: rows toward the destination's side first, and
// within a row likewise the tracks.
void CopyOrSwapBlock(Block& source, Block& destination, const Rect& r, int toRow, int toTrack,
                     bool swap) {
  // Works like memmove: when the destination starts at or above the source, rows go top-down,
  // otherwise bottom-up. Example: rows 10..20 copied to row 15 of the same pattern run from row 20
  // upward, so rows 15..20 are read before rows 10..15 land on them.
  const bool rowsUp = toRow <= r.rowLo;
  const bool tracksUp = toTrack <= r.trackLo;
  for (int i = 0; i <= r.rowHi - r.rowLo; ++i) {
    const int row = rowsUp ? r.rowLo + i : r.rowHi - i;
    for (int j = 0; j <= r.trackHi - r.trackLo; ++j) {
      const int track = tracksUp ? r.trackLo + j : r.trackHi - j;
      uint8_t* from = CellAt(source, row, track);
      // The destination keeps each cell's offset from the block's top-left corner; CopyOrSwapCells
      // has already checked that it fits.
      uint8_t* to = CellAt(destination, toRow + row - r.rowLo, toTrack + track - r.trackLo);
      if (swap) {
        std::swap_ranges(from, from + CellBytes, to);
      } else {
        std::copy(from, from + CellBytes, to);
      }
    }
  }
}

// The effect slide's five one-character fields.
struct SlideField {
  int column;
  bool hexDigit;  // else "+" or "-"
};
// The columns match the digits and sign of the texts EffectSlide writes: the "00" of " Length: 00
// " at 25 and 26, the "+" at 47, and the "00" of " Step: 00 " at 60 and 61.
constexpr std::array<SlideField, 5> SlideFields = {
    {{25, true}, {26, true}, {47, false}, {60, true}, {61, true}}};

struct SlideAnswer {
  // Starts as cancelled, so returning it unchanged reports Esc.
  bool cancelled = true;
  int length = 0;
  bool down = false;
  int step = 0;
};

// Waits in one field for an accepted key: its character, 8 for Backspace
// (never in the first field) or Esc.
KeyCode ReadSlideKey(size_t field) {
  const SlideField& f = SlideFields[field];
  PaintAttributes(f.column, PromptLine(), 1, HighlightColour);
  KeyCode accepted = 0;
  while (accepted == 0) {
    const KeyCode key = ReadKeyCode();
    const char c = UpperChar(key);
    if (key == KeyF1) {
      RequestHelp(SlideHelpTopic);
    } else if (key == KeyEsc || (key == KeyBackspace && field > 0)) {
      accepted = key;
    } else if (f.hexDigit ? IsHexDigit(c) : (c == '+' || c == '-')) {
      accepted = key;
    }
  }
  PaintAttributes(f.column, PromptLine(), 1, EditorColour);
  return accepted;
}

SlideAnswer AskSlide() {
  SlideAnswer answer;
  std::array<char, SlideFields.size()> typed{};
  size_t field = 0;
  while (field < SlideFields.size()) {
    const KeyCode key = ReadSlideKey(field);
    if (key == KeyEsc) return answer;
    if (key == KeyBackspace) {
      // The character already shown stays on screen until a new key in that field overwrites it.
      --field;
      continue;
    }
    typed[field] = UpperChar(key);
    GoToXY(SlideFields[field].column, PromptLine());
    WriteChar(static_cast<uint8_t>(key));
    ++field;
  }
  answer.cancelled = false;
  // Both numbers are two hex digits read from the stored upper-case characters, so 0..255; '1' and
  // '8' give 24. Any sign but '-' means raise.
  answer.length = ParseHex(std::string{typed[0], typed[1]}).value;
  answer.down = typed[2] == '-';
  answer.step = ParseHex(std::string{typed[3], typed[4]}).value;
  return answer;
}

}  // namespace

// The first call starts marking at the cursor. The second completes the block, sets markedThisCall
// and brings the cursor back to the first corner.
void MarkBlockCorner() {
  BlockState& b = TheBlock;
  if (!Editor.marking) {
    Editor.marking = true;
    b.markStartRow = CurrentRow();
    b.markStartTrack = Editor.cursorTrack;
    b.markPattern = EditPatternNumber();
    return;
  }
  Editor.marking = false;
  b.markEndRow = CurrentRow();
  b.markEndTrack = Editor.cursorTrack;
  Editor.blockDefined = true;
  b.markedThisCall = true;
  Editor.cursorTrack = b.markStartTrack;
  if (b.markStartRow < Editor.topRow) {
    Editor.topRow = b.markStartRow;
    Editor.cursorLine = 1;
  } else if (Editor.topRow + GridRows <= b.markStartRow) {
    Editor.topRow = b.markStartRow - GridRows + 1;
    Editor.cursorLine = GridRows;
  } else {
    Editor.cursorLine = b.markStartRow - Editor.topRow + 1;
  }
  SetTextAttribute(EditorColour);
  DrawPatternGrid();
}

void PaintMarkedBlock() {
  // The cursor is the moving corner here; markEndRow and markEndTrack are set only when marking
  // ends.
  const int row = CurrentRow();
  const int rowLo = std::min(TheBlock.markStartRow, row);
  const int rowHi = std::max(TheBlock.markStartRow, row);
  const int trackLo = std::min(TheBlock.markStartTrack, Editor.cursorTrack);
  const int trackHi = std::max(TheBlock.markStartTrack, Editor.cursorTrack);
  // Every visible cell is repainted, so cells leaving the rectangle lose their highlight. Rows off
  // the screen are not touched.
  for (int n = 1; n <= GridRows; ++n) {
    const int r = Editor.topRow + n - 1;
    for (int t = 1; t <= PatternTracks; ++t) {
      const bool inside = r >= rowLo && r <= rowHi && t >= trackLo && t <= trackHi;
      PaintAttributes(TrackColumns * (t - 1) + 2 + GridOffset, ListBoxLines + 9 + n, CellColumns,
                      inside ? HighlightColour : EditorColour);
    }
  }
}

void CopyOrSwapCells(bool swap) {
  if (!Editor.blockDefined || Editor.marking) return;
  const Rect r = BlockRect();
  const int toRow = CurrentRow();
  const int toTrack = Editor.cursorTrack;
  // The block must fit below and right of the cursor: a block over tracks 2..4 placed on track 3
  // would reach track 5 and is refused.
  if (toTrack + r.trackHi - r.trackLo > PatternTracks || toRow + r.rowHi - r.rowLo > PatternRows ||
      toRow < 1 || toTrack < 1) {
    return;
  }
  Block* source = MarkedPattern();
  Block* destination = WholePattern(EditPattern());
  if (source == nullptr || destination == nullptr) return;
  // A No changes nothing, but the grid and border are still redrawn, because the prompt overwrote
  // the top border.
  if (ConfirmCopyOrSwap(swap)) {
    ModuleModified = true;
    CopyOrSwapBlock(*source, *destination, r, toRow, toTrack, swap);
  }
  DrawPatternGrid();
  DrawGridTopBorder();
}

TransposeLimits TransposeRange() {
  Block* pattern = MarkedPattern();
  if (pattern == nullptr) return {};
  const Rect r = BlockRect();
  // Each note k allows amounts from -k to NoteCount - 1 - k, and the limits are the intersection
  // over all notes, starting from ±99. Example: a lowest index of 2 and a highest of NoteCount - 4
  // give -2..3.
  TransposeLimits limits{-MaxTranspose, MaxTranspose};
  bool anyNote = false;
  for (int row = r.rowLo; row <= r.rowHi; ++row) {
    for (int track = r.trackLo; track <= r.trackHi; ++track) {
      // NoteIndexOfPeriod maps a period missing from the table to its nearest entry, so such a
      // note limits the range as that entry.
      const uint8_t k = NoteIndexOfPeriod(PeriodOfCell(CellAt(*pattern, row, track)));
      if (k == NoNote) continue;
      anyNote = true;
      limits.lo = std::max(limits.lo, -static_cast<int>(k));
      limits.hi = std::min(limits.hi, NoteCount - 1 - static_cast<int>(k));
    }
  }
  return anyNote ? limits : TransposeLimits{};
}

void TransposeBlock(int amount) {
  Block* pattern = MarkedPattern();
  if (pattern == nullptr) return;
  const Rect r = BlockRect();
  for (int row = r.rowLo; row <= r.rowHi; ++row) {
    for (int track = r.trackLo; track <= r.trackHi; ++track) {
      uint8_t* cell = CellAt(*pattern, row, track);
      const uint8_t k = NoteIndexOfPeriod(PeriodOfCell(cell));
      if (k == NoNote) continue;
      const int moved = k + amount;
      if (moved < 0 || moved >= NoteCount) continue;  // outside TransposeRange
      // Writes the exact table entry, so a period off the table becomes a table period. The
      // instrument nibble in byte 0 is kept.
      SetPeriodOfCell(cell, PeriodTable[static_cast<size_t>(moved)]);
    }
  }
}

void TransposeCommand() {
  // Needs a block completed during this pattern editor call, not one left from an earlier call.
  if (!Editor.blockDefined || !TheBlock.markedThisCall || Editor.marking) return;
  SetTextAttribute(HighlightColour);
  GoToXY(24, PromptLine());
  WriteText(" Transposing (+,- to change): +00 ");
  const TransposeLimits limits = TransposeRange();
  int amount = 0;
  KeyCode key = 0;
  while (key != KeyEnter) {
    key = ReadKeyCode();
    if (key == KeyF1) {
      RequestHelp(TransposeHelpTopic);
    } else if (key == '+') {
      if (amount < limits.hi) ++amount;
    } else if (key == '-') {
      if (amount > limits.lo) --amount;
    } else if (key == KeyEsc) {
      amount = 0;
      key = KeyEnter;
    }
    SetTextAttribute(HighlightColour);
    // Column 54 is the "+" of "+00" in the prompt text.
    GoToXY(54, PromptLine());
    const int size = std::abs(amount);
    // Shows the sign and at least two digits: -5 shows as -05 and 12 as +12.
    WriteText((amount >= 0 ? "+" : "-") + std::string(size < 10 ? "0" : "") + std::to_string(size));
  }
  SetTextAttribute(EditorColour);
  if (amount != 0) {
    ModuleModified = true;
    TransposeBlock(amount);
    DrawPatternGrid();
  }
  DrawGridTopBorder();
}

// Relies on TheCell holding the cursor's cell: its effect and argument start the slide.
void EffectSlide() {
  const int y = PromptLine();
  GoToXY(16, y);
  WriteText(" Length: 00 ");
  GoToXY(33, y);
  WriteText(" Raise/Lower: + ");
  GoToXY(53, y);
  WriteText(" Step: 00 ");
  const SlideAnswer answer = AskSlide();
  Block* pattern = WholePattern(EditPattern());
  const int row = CurrentRow();
  if (!answer.cancelled && pattern != nullptr && row >= 1 && row <= PatternRows) {
    // The length counts the cursor row, so rows row + 1 .. row + length - 1 are written and a
    // length of 0 or 1 writes none. The length is cut to the rows left, so row 62 allows 3.
    const int length = std::min(answer.length, PatternRows + 1 - row);
    // acc holds the argument in sixteenths. The extra 15 when lowering keeps the start value on
    // the first row for steps under 16, as when raising. Raising from 0x10 by 8 gives acc 256,
    // then rows 264>>4 = 0x10, 0x11, 0x11. Lowering by 8 gives acc 271, then rows 0x10, 0x0F,
    // 0x0F.
    uint16_t acc = static_cast<uint16_t>(TheCell.argument * 16 + (answer.down ? 15 : 0));
    ModuleModified = true;
    for (int r = row + 1; r <= row + length - 1; ++r) {
      acc = static_cast<uint16_t>(answer.down ? acc - answer.step : acc + answer.step);
      uint8_t* cell = CellAt(*pattern, r, Editor.cursorTrack);
      // Only the low nibble of byte 2 is replaced, since its high nibble is part of the instrument
      // number. The new argument is bits 4..11 of acc.
      cell[2] = static_cast<uint8_t>((cell[2] & 0xF0) | (TheCell.effect & 0x0F));
      cell[3] = static_cast<uint8_t>((acc >> 4) & 0xFF);
    }
  }
  HideCursor();
  SetTextAttribute(EditorColour);
  DrawGridTopBorder();
}

// Back to row and track 1, no pattern (-1) and not marked in this call.
void ResetBlockCommands() {
  TheBlock = BlockState{};
}

}  // namespace vext
