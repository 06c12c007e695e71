// Ctrl+Z and Ctrl+R in the editors: undo and redo through the module's undo
// history, the editors taken to the place of the change, and the short message
// on the grid's top border line that says what was done.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/undo_history.h"
#include "platform/keycodes.h"

namespace vext {

inline constexpr KeyCode KeyUndo = 0x001A;  // Ctrl+Z
inline constexpr KeyCode KeyRedo = 0x0012;  // Ctrl+R

struct UndoKeyState {
  // The editor that is to show the place of the last undo or redo, until it
  // does; the editors hand control on towards it.
  std::optional<UndoEditor> target;
  std::string message;        // shown before the next key is read
  bool messageShown = false;  // on the screen until a key is read
};

extern UndoKeyState UndoKeys;

bool IsUndoKey(KeyCode key);

// Undoes (Ctrl+Z) or redoes (Ctrl+R) one step: the module changes, the editor
// state takes the place of the change (fitted to the screen as it is now), the
// list boxes and the order list are drawn again and the message is set. The
// editor that shows the place, also left in UndoKeys.target; none when there
// was nothing to undo or redo.
std::optional<UndoEditor> UndoByKey(KeyCode key);

// What ReadEditorKey returns when the terminal's height changed instead of a
// key: the editor screen is drawn anew, the editors do nothing with it but
// show their cursors again.
inline constexpr KeyCode KeyRelayout = 0xFE00;

// Reads a key for an editor: the pending message is shown on the grid's top
// border line while the key is awaited and taken away when it comes. When the
// terminal's height changes meanwhile, the editor screen follows it at once
// (RelayoutEditorScreen) and KeyRelayout is returned.
KeyCode ReadEditorKey();

// The pattern of the song position being edited, as the scope of a change.
UndoScope EditPatternScope();

// One change of the module, recorded as one step of the undo history.
template <typename Change>
void RecordChange(std::string_view name, UndoEditor editor, const UndoScope& scope, Change change) {
  BeginChange(name, editor, scope);
  change();
  CommitChange();
}

void ResetUndoKeys();

}  // namespace vext
