// Auto entry: the pattern editor's piano mode. Note keys write whole notes
// (period, instrument, no effect) under the cursor, sound them through the note
// preview and move the cursor on by the entry step, across the enabled tracks.
#pragma once

#include "platform/keycodes.h"

namespace vext {

// The mode is on; the pattern editor hands every key to AutoEntryKey then.
extern bool AutoEntryMode;

// F5 in the ordinary mode (refused while marking a block): the mode starts on
// the cursor's instrument field and the keyboard picture covers the order list.
void StartAutoEntry();

// Handles one key in the mode and returns the key the pattern editor goes on
// with: the key itself, 0 for Esc (back to the ordinary mode, the editor stays
// open) or Shift+Tab when a note on the pattern's last reachable row was
// followed by a key other than Backspace (the editor ends). Ctrl+Z or Ctrl+R
// read there is returned for the editor to undo or redo with.
KeyCode AutoEntryKey(KeyCode key);

// The cursor moves Editor.entryStep rows down (first to the next enabled track
// when asked); false, and nothing moves, when that passes row 64.
bool StepDown(bool toNextTrack);
// The cursor moves Editor.entryStep rows up (first to the previous enabled
// track when asked); nothing moves when that passes row 1.
void StepUp(bool toPreviousTrack);
// The cursor's track steps to the next / previous track that is enabled.
void NextEnabledTrack();
void PreviousEnabledTrack();
// Empties the cell under the cursor.
void ClearCell();
// Keeps the entry octave among the three octaves of the keyboard picture.
void AdjustKeyboardFirstOctave();

void ResetAutoEntry();

}  // namespace vext
