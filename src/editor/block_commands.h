// The pattern editor's block commands: marking a rectangle of cells (F10),
// copying it to the cursor (F9) or exchanging it with the cells there (F6),
// transposing its notes (F7), and filling the rows below the cursor with a
// sliding effect argument (F8). Their prompts stand on the grid's top border
// line and are answered in place.
#pragma once

#include <cstdint>

#include "platform/memory.h"

namespace vext {

// The corners of the block; Editor.marking and Editor.blockDefined say how far
// the marking has come.
struct BlockState {
  int markStartRow = 1;  // 1..64
  int markEndRow = 1;
  int markStartTrack = 1;  // 1..4
  int markEndTrack = 1;
  int markPattern = -1;         // pattern number the block lies in, -1 for none
  bool markedThisCall = false;  // completed in the current pattern editor call
};

extern BlockState TheBlock;

// F10: sets the first corner at the cursor, or the second one, which completes
// the block and takes the cursor back to the first corner.
void MarkBlockCorner();

// While marking: the rectangle from the first corner to the cursor in
// HighlightColour, every other cell of the grid in EditorColour.
void PaintMarkedBlock();

// F9 (swap false) or F6 (swap true): after a "Y" to the question, copies the
// block to the cursor or exchanges the two. Overlapping copies behave as if
// made through a buffer. Refused without a block, while marking, or when the
// destination would pass track 4 or row 64.
void CopyOrSwapCells(bool swap);

struct TransposeLimits {
  int lo = 0;  // -99..0
  int hi = 0;  // 0..99
};

// The amounts that keep every note of the block inside the period table (0..0
// for a block without notes).
TransposeLimits TransposeRange();
// Moves every note of the block by `amount` table entries; cells without a
// note stay as they are.
void TransposeBlock(int amount);
// F7: the transpose prompt, for a block completed in this call.
void TransposeCommand();

// F8 in the effect field: asks for a length, a direction and a step, then
// fills the rows below the cursor with the cursor cell's effect and an
// argument that moves by step/16 per row.
void EffectSlide();

// Back to the start values.
void ResetBlockCommands();

}  // namespace vext
