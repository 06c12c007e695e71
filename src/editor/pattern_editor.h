// The pattern editor: a cursor over the instrument, note and effect fields of
// the grid's cells, the editing of those fields, the cursor jumps, and the way
// into the block commands. It edits the pattern of the song position
// Editor.editPosition in place and sets ModuleModified for every change.
#pragma once

#include <cstdint>

#include "platform/keycodes.h"
#include "platform/memory.h"

namespace vext {

// No octave typed yet in this call.
inline constexpr uint8_t NoOctaveTyped = 0xFF;

// The cursor's fields within a track.
inline constexpr int InstrumentField = 1;
inline constexpr int NoteField = 2;
inline constexpr int EffectField = 3;

struct PatternEditorState {
  bool backToSongEditor = false;    // the last call ended with Shift+Tab
  uint8_t lastInstrumentTyped = 0;  // 0 at the start of each call
  uint8_t lastOctaveTyped = NoOctaveTyped;
};

extern PatternEditorState PatternEdit;

// Edits the pattern at Editor.editPosition (which must lie within the song) on
// the drawn EditorScreen. True when left with Esc; false with Tab or Shift+Tab,
// which put the empty grid back, PatternEdit.backToSongEditor telling which.
bool RunPatternEditor();

// The 1-based pattern row under the cursor.
int CurrentRow();

// The raw tests on a stored cell (row 1..64, track 1..4; false outside the
// pattern or without one). A note: the upper half of byte 0 or byte 1 is
// non-zero, so a cell holding only an instrument of 10h and up counts too. An
// effect: the effect number or its argument is non-zero.
bool NoteTest(const Block* pattern, int row, int track);
bool EffectTest(const Block* pattern, int row, int track);

// Rows from the cursor row to the next row of the cursor's track that passes
// NoteTest, or to the end of the pattern.
int NoteLength();

struct NeighbourNote {
  uint8_t instrument = 1;
  uint8_t octave = 1;
};

// The instrument and octave of the nearest cell of the cursor's track with a
// note and an instrument, looking upward first and then downward; 1 and 1 when
// there is none. TheCell is left as it was.
NeighbourNote FindNeighbourNote();

// The field editors: each changes TheCell (the cursor's cell) by the key and
// sets ModuleModified for the keys that mean something there. The caller
// writes the cell back and redraws the grid. The effect field hands F8 to the
// effect slide.
void EditInstrumentField(KeyCode key);
void EditNoteField(KeyCode key);
void EditEffectField(KeyCode key);

// The help topic F1 shows for the field under the cursor and TheCell.
uint16_t FieldHelpTopic();

// Back to the start values.
void ResetPatternEditor();

}  // namespace vext
