/*
 * Holds the editors' shared state and finds the pattern block of the song position being edited.
 */
#include "core/editor_state.h"

#include "core/module.h"

namespace vext {

EditorState Editor;

Block* EditPattern() {
  const int position = Editor.editPosition;
  // orderList is indexed by the 1-based position itself.
  if (position < 1 || position > MaxSongPositions) return nullptr;
  const int pattern = TheModule.orderList[static_cast<size_t>(position)];
  if (pattern < 0 || pattern >= TheModule.patternCount) return nullptr;
  Block& block = TheModule.patterns[static_cast<size_t>(pattern)];
  // A block without memory is also reported as null.
  return block ? &block : nullptr;
}

void ResetEditorState() {
  Editor = EditorState{};
}

}  // namespace vext
