/*
 * Carries out Ctrl+Z and Ctrl+R for the editors and reads their keys. UndoByKey runs UndoChange or
 * RedoChange and moves the editor state to the recorded place through GoTo. GoTo fits the saved
 * cursor to the grid and list box heights the screen has now, and UndoByKey leaves a message and a
 * target editor in UndoKeys. ReadEditorKey shows that message on the grid's top border line while
 * it waits for a key, then draws the border again once the key comes, so the message lasts for one
 * key. A resize, which ReadKeyOrResize reports as key 0, is turned into KeyRelayout after the
 * screen is laid out anew.
 */
#include "editor/undo_keys.h"

#include <algorithm>

#include "core/editor_state.h"
#include "core/file_lists.h"
#include "core/input.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "editor/auto_entry.h"
#include "editor/editor_screen.h"
#include "platform/console.h"
#include "platform/video.h"

namespace vext {

// Shared by UndoByKey, ReadEditorKey and the editors; ResetUndoKeys puts it back to its defaults.
UndoKeyState UndoKeys;

namespace {

// The line the undo message is written on, nine lines below the list boxes' height.
int MessageLine() {
  return ListBoxLines + 9;
}

// A grid row and a first row shown that fit the grid as high as it is now.
void FitGridPlace(const UndoPlace& place) {
  // At least one row, so a zero-height grid still gives a non-empty range for the clamps below.
  const int rows = std::max<int>(GridRows, 1);
  const int lastTop = std::max(1, PatternRows + 1 - rows);
  // The absolute row of the place. Example: 64 pattern rows, 20 grid rows, topRow 50 and
  // cursorLine 10 give row 59; lastTop is 45, topRow is clamped into 40 to 45 and becomes 45, and
  // cursorLine becomes 15.
  const int row = std::clamp(place.topRow + place.cursorLine - 1, 1, PatternRows);
  // The first row shown stays where it was when the row is on the grid from it.
  Editor.topRow = std::clamp(place.topRow, std::max(1, row - rows + 1), std::min(row, lastTop));
  Editor.cursorLine = row - Editor.topRow + 1;
  Editor.cursorTrack = std::clamp(place.cursorTrack, 1, PatternTracks);
  Editor.cursorColumn = std::clamp(place.cursorColumn, 1, 3);
}

// The instrument of the place on the instrument box as high as it is now.
void FitInstrumentPlace(const UndoPlace& place) {
  const int lines = std::max<int>(ListBoxLines, 1);
  const int count = std::max(InstrumentCount(), 1);
  // Same fit as FitGridPlace, on the instrument list: the instrument is clamped to the count, and
  // the first listed one moves only as far as it must to keep that instrument in the box.
  const int instrument =
      std::clamp(place.firstListedInstrument + place.instrumentCursorLine - 1, 1, count);
  const int lastFirst = std::max(1, count - lines + 1);
  Editor.firstListedInstrument =
      std::clamp(place.firstListedInstrument, std::max(1, instrument - lines + 1),
                 std::min(instrument, lastFirst));
  Editor.instrumentCursorLine = instrument - Editor.firstListedInstrument + 1;
}

// Puts the editor state at the place and returns the editor that is to show it.
UndoEditor GoTo(const UndoPlace& place) {
  switch (place.editor) {
    case UndoEditor::Samples:
      FitInstrumentPlace(place);
      // The instrument box gets the focus rather than the sample box.
      Editor.sampleBoxActive = false;
      return UndoEditor::Samples;
    case UndoEditor::Pattern:
      Editor.editPosition = std::clamp(place.editPosition, 1, int{MaxSongPositions});
      // The pattern editor works only on positions of the song.
      if (Editor.editPosition > TheModule.songLength) return UndoEditor::SongPositions;
      FitGridPlace(place);
      return UndoEditor::Pattern;
    case UndoEditor::SongPositions:
      break;
  }
  // Reached only for SongPositions; the position is clamped to the order list's size, not to the
  // song length.
  Editor.editPosition = std::clamp(place.editPosition, 1, int{MaxSongPositions});
  return UndoEditor::SongPositions;
}

}  // namespace

bool IsUndoKey(KeyCode key) {
  return key == KeyUndo || key == KeyRedo;
}

std::optional<UndoEditor> UndoByKey(KeyCode key) {
  const bool redo = key == KeyRedo;
  // One step in the chosen direction; an empty outcome when the history has nothing that way.
  const std::optional<UndoOutcome> outcome = redo ? RedoChange() : UndoChange();
  if (!outcome) {
    UndoKeys.message = redo ? "Nothing to redo" : "Nothing to undo";
    return std::nullopt;
  }
  UndoKeys.message = (redo ? "Redo: " : "Undo: ") + outcome->name;
  const UndoEditor target = GoTo(outcome->place);
  UndoKeys.target = target;
  // The attribute is kept and set back, so the caller's drawing colour survives the redraws.
  const uint8_t remembered = TextAttribute();
  SetTextAttribute(EditorColour);
  DrawListBoxes();
  // Not drawn while AutoEntryMode is set.
  if (!AutoEntryMode) RedrawOrderArea();
  SetTextAttribute(remembered);
  return target;
}

UndoScope EditPatternScope() {
  // Pattern -1 when EditPattern gives null, that is, when no pattern is being edited.
  return {.pattern = EditPattern() != nullptr ? PatternAtSongPosition(Editor.editPosition) : -1};
}

KeyCode ReadEditorKey() {
  if (!UndoKeys.message.empty()) {
    const uint8_t remembered = TextAttribute();
    const std::string text = " " + UndoKeys.message + " ";
    SetTextAttribute(HighlightColour);
    // Centred on column 41: a 20-character text starts at column 31; a text wider than the screen
    // starts at column 1.
    GoToXY(std::max(1, 41 - static_cast<int>(text.size()) / 2), MessageLine());
    WriteText(text);
    SetTextAttribute(remembered);
    UndoKeys.message.clear();
    // Tells the code after the key read that the border must be drawn again.
    UndoKeys.messageShown = true;
  }
  {
    const uint8_t remembered = TextAttribute();
    SetTextAttribute(EditorColour);
    // Drawn before every key, so the mark follows each change.
    DrawUnsavedMark();
    SetTextAttribute(remembered);
  }
  KeyCode key = ReadKeyOrResize();
  if (key == 0) {
    // The terminal's height changed: the editor screen in the new geometry.
    RelayoutEditorScreen();
    key = KeyRelayout;
  }
  if (UndoKeys.messageShown) {
    const uint8_t remembered = TextAttribute();
    SetTextAttribute(EditorColour);
    // Drawing the top border again removes the message.
    DrawGridTopBorder();
    SetTextAttribute(remembered);
    UndoKeys.messageShown = false;
  }
  return key;
}

void ResetUndoKeys() {
  UndoKeys = UndoKeyState{};
}

}  // namespace vext
