/*
 * Carries out the pattern editor's auto entry mode, in which every key goes to AutoEntryKey while
 * AutoEntryMode is set. AutoEntryKey tries each key against fixed groups in turn: Ctrl+P and F1,
 * cursor keys, leave keys, setting keys, Space, then note keys. A key taken by an earlier group
 * never reaches a later one. A note is written into the shared TheCell and encoded into the
 * pattern as one undoable step, then StepDown moves on. All settings live in the shared Editor
 * fields, and StartAutoEntry must set the mode before keys arrive.
 */
#include "editor/auto_entry.h"

#include <algorithm>
#include <array>
#include <optional>

#include "audio/player.h"
#include "core/editor_state.h"
#include "core/file_lists.h"
#include "core/input.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "core/text.h"
#include "editor/editor_screen.h"
#include "editor/note_preview.h"
#include "editor/pattern_editor.h"
#include "editor/undo_keys.h"

namespace vext {

bool AutoEntryMode = false;

namespace {

constexpr uint16_t AutoEntryHelpTopic = 43;
constexpr int MaxEntryStep = 8;
constexpr int TopNotePlace = 13;  // K, the C above the octave

// Alt+3 .. Alt+6 set these steps.
constexpr std::array<int, 4> AltSteps = {8, 4, 2, 1};

void Leave() {
  AutoEntryMode = false;
  RedrawOrderArea();
}

// Enters the note of a note key; returns the key the editor goes on with.
KeyCode EnterNote(char key, int place) {
  // AdjustKeyboardFirstOctave keeps entryOctave at most two above keyboardFirstOctave, so this
  // holds only when the entry octave is the picture's last one. Then the top C key writes nothing.
  // Example: first octave 1 and entry octave 3 give 1 + 2 <= 3, so K is refused.
  if (place == TopNotePlace && Editor.keyboardFirstOctave + 2 <= Editor.entryOctave) return key;
  const std::optional<uint16_t> period = NotePeriod(Editor.entryOctave, place);
  if (!period) return key;
  // The whole cell is replaced, effect and argument cleared, and EncodeCell stores it at the
  // cursor, which has not moved yet.
  RecordChange("note", UndoEditor::Pattern, EditPatternScope(), [&period] {
    TheCell.period = *period;
    TheCell.instrument = static_cast<uint8_t>(Editor.entryInstrument);
    TheCell.effect = 0;
    TheCell.argument = 0;
    EncodeCell();
    ModuleModified = true;
  });
  DrawGridLine(Editor.cursorLine);
  // StepDown(true) moves to the next enabled track and then entryStep rows down; true means the
  // step fitted, and the note is sounded from its new place.
  if (StepDown(true)) {
    ShowKeyPreview(Editor.entryInstrument, Editor.entryOctave, key);
    return key;
  }
  // The pattern ends here: the next key either takes the note back or ends
  // the editor. Ctrl+Z (and Ctrl+R) go back to the editor, which undoes the
  // note at once and stays in auto entry.
  ShowKeyPreview(Editor.entryInstrument, Editor.entryOctave, key);
  const KeyCode next = ReadKeyCode();
  // StepDown moved nothing, so the cursor is still on the new note and ClearCell removes exactly
  // that note.
  if (next == KeyBackspace) {
    ClearCell();
    return key;
  }
  if (IsUndoKey(next)) return next;
  Leave();
  return KeyShiftTab;
}

// Wraps at both ends: with 31 instruments, +1 from 31 gives 1 and -1 from 1 gives 31. With no
// instruments the result is 0.
void StepInstrument(int delta) {
  const int n = InstrumentCount();
  int instrument = Editor.entryInstrument + delta;
  if (instrument < 1) instrument = n;
  if (instrument > n) instrument = 1;
  Editor.entryInstrument = instrument;
  DrawEntryInfo();
}

void StepOctave(int delta) {
  // Adding HighestOctave + 1 keeps the sum non-negative for delta -1, so octave 0 stepped down
  // becomes HighestOctave and HighestOctave stepped up becomes 0.
  Editor.entryOctave = (Editor.entryOctave + delta + HighestOctave + 1) % (HighestOctave + 1);
  AdjustKeyboardFirstOctave();
  DrawOctaveRuler();
}

void ChangeStep(int delta) {
  // Works 0-based to keep the step in 1..8: step 8 plus one gives (7 + 1 + 8) % 8 + 1 = 1, and
  // step 1 minus one gives (0 - 1 + 8) % 8 + 1 = 8.
  Editor.entryStep = (Editor.entryStep - 1 + delta + MaxEntryStep) % MaxEntryStep + 1;
  DrawEntryInfo();
}

void ToggleTrack(int track) {
  if (track == Editor.cursorTrack) return;
  auto& enabled = Editor.trackEnabled;
  const auto t = static_cast<size_t>(track - 1);
  enabled[t] = !enabled[t];
  // Switching off the last enabled track is undone at once, so this toggle never leaves all tracks
  // disabled.
  if (std::none_of(enabled.begin(), enabled.end(), [](bool on) { return on; })) {
    enabled[t] = true;
  }
  DrawEntryInfo();
}

// The keys that move the cursor or clear cells; false for the others.
bool CursorKey(KeyCode key) {
  switch (key) {
    case KeyLeft:
    case KeyCtrlLeft:
      PreviousEnabledTrack();
      return true;
    case KeyRight:
    case KeyCtrlRight:
      NextEnabledTrack();
      return true;
    case KeyDown:
      StepDown(false);
      return true;
    case KeyUp:
      StepUp(false);
      return true;
    // When the cursor is within entryStep rows of row 1, StepUp moves nothing (track included),
    // and the cell under the cursor is cleared instead.
    case KeyBackspace:
      StepUp(true);
      ClearCell();
      return true;
    case KeyDelete:
      ClearCell();
      return true;
    default:
      return false;
  }
}

// The keys that change the entry settings; false for the others.
bool SettingKey(KeyCode key) {
  // The low-byte test and the shift by 8 pick the AltSteps entry from the distance to
  // AltDigitKey('3'): Alt+3 gives step 8 and Alt+6 gives step 1.
  if (key >= AltDigitKey('3') && key <= AltDigitKey('6') && (key & 0xFF) == 0) {
    Editor.entryStep = AltSteps[static_cast<size_t>((key - AltDigitKey('3')) >> 8)];
    DrawEntryInfo();
    return true;
  }
  if (key == KeyPgUp || key == KeyPgDn) {
    StepInstrument(key == KeyPgUp ? -1 : 1);
    return true;
  }
  const char c = UpperChar(key);
  if (c >= '1' && c <= '4') {
    ToggleTrack(c - '0');
  } else if (c == 'O' || c == 'P') {
    StepOctave(c == 'O' ? -1 : 1);
  } else if (c == '+' || c == '-') {
    ChangeStep(c == '+' ? 1 : -1);
  } else {
    return false;
  }
  return true;
}

}  // namespace

void StartAutoEntry() {
  if (Editor.marking) return;
  AutoEntryMode = true;
  Editor.cursorColumn = InstrumentField;
  DrawEntryKeyboard();
}

// Setting keys are tested before note keys, so the digits 1 to 4, O, P, + and - never enter notes.
// Esc comes back as 0, so the editor stays open in its ordinary mode.
KeyCode AutoEntryKey(KeyCode key) {
  if (key == KeyCtrlP) {
    TogglePT();
    DrawEditorPTIndicator();
    return key;
  }
  if (key == KeyF1) {
    RequestHelp(AutoEntryHelpTopic);
    return key;
  }
  if (CursorKey(key)) return key;
  if (key == KeyTab || key == KeyShiftTab || key == KeyEsc) {
    Leave();
    return key == KeyEsc ? 0 : key;
  }
  if (SettingKey(key)) return key;
  if (key == KeySpace) {
    ClearCell();
    StepDown(false);
    return key;
  }
  const int place = NoteKeyPlace(key);
  if (place >= 1 && place <= NoteKeyCount) return EnterNote(UpperChar(key), place);
  return key;
}

// Rows are 1-based: from row 60 with step 4 the cursor reaches 64, while from row 61 the step is
// refused. The track changes only after this test, so a refused step moves neither row nor track.
bool StepDown(bool toNextTrack) {
  if (CurrentRow() + Editor.entryStep > PatternRows) return false;
  if (toNextTrack) NextEnabledTrack();
  Editor.cursorLine += Editor.entryStep;
  if (Editor.cursorLine > GridRows) {
    Editor.topRow += Editor.cursorLine - GridRows;
    Editor.cursorLine = GridRows;
    DrawPatternGrid();
  }
  return true;
}

void StepUp(bool toPreviousTrack) {
  if (CurrentRow() <= Editor.entryStep) return;
  if (toPreviousTrack) PreviousEnabledTrack();
  if (Editor.cursorLine <= Editor.entryStep) {
    Editor.topRow = CurrentRow() - Editor.entryStep;
    Editor.cursorLine = 1;
    DrawPatternGrid();
  } else {
    Editor.cursorLine -= Editor.entryStep;
  }
}

// Makes at most PatternTracks moves, wrapping from the last track to 1. With tracks 1 and 3
// enabled, track 3 goes to 4 and then 1. With no track enabled it ends where it started.
void NextEnabledTrack() {
  for (int i = 0; i < PatternTracks; ++i) {
    Editor.cursorTrack = Editor.cursorTrack % PatternTracks + 1;
    if (Editor.trackEnabled[static_cast<size_t>(Editor.cursorTrack - 1)]) return;
  }
}

void PreviousEnabledTrack() {
  for (int i = 0; i < PatternTracks; ++i) {
    Editor.cursorTrack = Editor.cursorTrack == 1 ? PatternTracks : Editor.cursorTrack - 1;
    if (Editor.trackEnabled[static_cast<size_t>(Editor.cursorTrack - 1)]) return;
  }
}

void ClearCell() {
  RecordChange("clear", UndoEditor::Pattern, EditPatternScope(), [] {
    TheCell.period = 0;
    TheCell.instrument = 0;
    TheCell.effect = 0;
    TheCell.argument = 0;
    EncodeCell();
    ModuleModified = true;
  });
  DrawGridLine(Editor.cursorLine);
}

// Keeps the entry octave within keyboardFirstOctave..+2: first octave 0 with entry octave 3 makes
// the first octave 1, and wrapping down to octave 0 makes it 0.
void AdjustKeyboardFirstOctave() {
  if (Editor.entryOctave < Editor.keyboardFirstOctave) {
    Editor.keyboardFirstOctave = Editor.entryOctave;
  }
  if (Editor.keyboardFirstOctave < Editor.entryOctave - 2) {
    Editor.keyboardFirstOctave = Editor.entryOctave - 2;
  }
}

// Clears only the flag, redrawing nothing, unlike Leave.
void ResetAutoEntry() {
  AutoEntryMode = false;
}

}  // namespace vext
