/*
 * Sorts the module-file keys shared by the editors: SaveKey turns a key into an immediate save, a
 * confirmed leave without saving, or nothing. SaveModuleNow writes the file and, only when it was
 * written, marks the module and the undo history as saved. SaveKeys holds the flags for the open
 * module, cleared by StartSaveKeys or ResetSaveKeys.
 */
#include "editor/save_keys.h"

#include <string>

#include "core/editor_state.h"
#include "core/file_lists.h"
#include "core/input.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "core/text.h"
#include "core/undo_history.h"
#include "editor/editor_screen.h"
#include "editor/undo_keys.h"
#include "modfile/mod_writer.h"
#include "platform/video.h"

namespace vext {

SaveKeyState SaveKeys;

namespace {

// Asks on the grid's top border line; true for "Y".
bool ConfirmLeave() {
  // The question's line is drawn again as the grid border afterwards, and the caller's attribute
  // is restored.
  const uint8_t remembered = TextAttribute();
  SetTextAttribute(HighlightColour);
  GoToXY(18, ListBoxLines + 9);
  WriteText(" Leave without saving the changes (Y/N)? ");
  const KeyCode key = ReadKeyCode();
  SetTextAttribute(EditorColour);
  DrawGridTopBorder();
  SetTextAttribute(remembered);
  return UpperChar(key) == 'Y';
}

}  // namespace

SaveKeyOutcome SaveKey(KeyCode key, bool ctrlSTaken) {
  if (key == KeySaveModule || (key == KeyCtrlSave && !ctrlSTaken)) {
    SaveModuleNow();
    return SaveKeyOutcome::Handled;
  }
  if (key != KeyLeaveUnsaved) return SaveKeyOutcome::None;
  // A module without unsaved changes leaves at once; answering anything but "Y" keeps the editor
  // open.
  if (UnsavedChanges() && !ConfirmLeave()) return SaveKeyOutcome::Handled;
  SaveKeys.leaveWithoutSaving = true;
  return SaveKeyOutcome::Leave;
}

void SaveModuleNow() {
  const uint8_t remembered = TextAttribute();
  const SaveResult result = SaveModuleFile(SaveKeys.inWorkDirectory, nullptr, true);
  if (result == SaveResult::Saved) {
    ModuleModified = false;
    TheModule.loadedRestart = TheModule.restartPosition;
    MarkHistoryUnsaved();
    SaveKeys.fileWritten = true;
    const int slot = TheModule.entrySlot;
    // A slot outside 1..ModuleCount leaves the message as "Saved " alone.
    UndoKeys.message =
        "Saved " + (slot >= 1 && slot <= ModuleCount() ? ModuleSlot(slot).fileName.str() : "");
  }
  // The unsaved mark is redrawn even when the save failed.
  SetTextAttribute(EditorColour);
  DrawUnsavedMark();
  SetTextAttribute(remembered);
}

void StartSaveKeys(bool inWorkDirectory) {
  SaveKeys = SaveKeyState{};
  SaveKeys.inWorkDirectory = inWorkDirectory;
}

void ResetSaveKeys() {
  SaveKeys = SaveKeyState{};
}

}  // namespace vext
