// The editors' shared position and cursor: read and changed by the song
// position editor, the pattern editor, the sample editor, the play screen and
// the editor screen's drawing. Given its starting values whenever a module is
// opened (StartEditing).
#pragma once

#include <array>
#include <cstdint>

#include "platform/memory.h"

namespace vext {

// No effect remembered yet (LastEffect).
inline constexpr uint8_t NoLastEffect = 0xFF;

struct EditorState {
  // Song position editor.
  int editPosition = 1;  // 1-based song position; songLength + 1 is the empty place after the song
  // Pattern editor.
  int topRow = 1;        // 1-based pattern row shown on grid line 1
  int cursorLine = 1;    // grid line of the cursor, 1..GridRows
  int cursorTrack = 1;   // 1..4
  int cursorColumn = 1;  // the field under the cursor within the track
  uint8_t lastEffect = NoLastEffect;
  uint8_t lastArgument = 0;
  bool blockDefined = false;
  bool marking = false;
  // Auto entry.
  int entryInstrument = 1;
  int entryOctave = 2;
  int entryStep = 4;
  int keyboardFirstOctave = 1;
  std::array<bool, 4> trackEnabled{true, true, true, true};
  // Sample editor.
  int firstListedInstrument = 1;
  int firstListedSample = 1;
  int instrumentCursorLine = 1;
  int sampleCursorLine = 1;
  bool sampleBoxActive = false;  // false: the instrument box is active
};

extern EditorState Editor;

// The pattern block of the song position `Editor.editPosition` (the pattern
// the grid shows), or null when that position has no pattern in memory.
Block* EditPattern();

// The starting values of a newly opened module (LastEffect stays none).
void ResetEditorState();

}  // namespace vext
