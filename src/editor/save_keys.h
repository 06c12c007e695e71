// The keys every editor takes for the module's file: F2 and Ctrl+S save the
// module now and the editor stays open; Ctrl+Q leaves the module without
// writing it, after a "Y" to the question when it holds unsaved changes. Esc
// still writes a changed module when it is closed.
#pragma once

#include "platform/keycodes.h"

namespace vext {

inline constexpr KeyCode KeySaveModule = 0x3C00;  // F2
inline constexpr KeyCode KeyCtrlSave = KeyCtrlS;
inline constexpr KeyCode KeyLeaveUnsaved = 0x0011;  // Ctrl+Q

struct SaveKeyState {
  bool inWorkDirectory = false;     // the module is an archive member's work copy
  bool leaveWithoutSaving = false;  // Ctrl+Q was confirmed: close without writing
  bool fileWritten = false;         // a save during this editing wrote the file
};

extern SaveKeyState SaveKeys;

// What a key meant.
enum class SaveKeyOutcome {
  None,     // not one of these keys: the editor goes on with it
  Handled,  // saved, or the question was answered "no"
  Leave,    // close the module (SaveKeys.leaveWithoutSaving is set)
};

// F2 always, Ctrl+S unless `ctrlSTaken` (the effect field's "so=" key), and
// Ctrl+Q.
SaveKeyOutcome SaveKey(KeyCode key, bool ctrlSTaken = false);

// Writes the module to its file the way closing it does (the backup, the
// rescue copy and their messages) and keeps it open. When the file was
// written, the module counts as unchanged, the restart position as the one on
// disk, and every state of the undo history as changed; the line says
// "Saved" and the file's name.
void SaveModuleNow();

// A new module is opened: nothing written yet, `inWorkDirectory` as given.
void StartSaveKeys(bool inWorkDirectory);

void ResetSaveKeys();

}  // namespace vext
