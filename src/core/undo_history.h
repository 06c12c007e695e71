// The undo history of the open module: every change the editors make is one
// step, which keeps a copy of only what the change touched (the order list and
// the song's length, restart and pattern count, the instrument headers, the
// patterns and the sample it may have changed), the place the change was made
// and a short name. Undoing a step exchanges the copy with the module, so the
// same step then serves to redo it; nothing is allocated while undoing or
// redoing. The history belongs to one module: it is emptied when a module is
// opened and when it is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vext {

// The steps kept, and the memory their copies may take; the oldest steps give
// way first.
inline constexpr size_t MaxUndoSteps = 1000;
inline constexpr size_t MaxUndoBytes = size_t{16} << 20;

// The editor a change was made in.
enum class UndoEditor : uint8_t { Samples, SongPositions, Pattern };

// Where a change was made: the editor and its cursor at that moment.
struct UndoPlace {
  UndoEditor editor = UndoEditor::SongPositions;
  int editPosition = 1;
  int topRow = 1;
  int cursorLine = 1;
  int cursorTrack = 1;
  int cursorColumn = 1;
  int firstListedInstrument = 1;
  int instrumentCursorLine = 1;
};

// What a change may touch besides the order list and the instrument headers,
// which every step covers.
struct UndoScope {
  int pattern = -1;           // a pattern number whose cells may change
  int otherPattern = -1;      // a second one (a block copied or swapped between patterns)
  bool allPatterns = false;   // every pattern (instruments renumbered)
  bool newPattern = false;    // a pattern may be added at patternCount
  int sampleOf = 0;           // instrument 1..31 whose sample may be replaced
  int deletedInstrument = 0;  // instrument 1..31 taken out, the later ones moving down
};

// Starts a change made at the editors' current place (Editor) in `editor`,
// copying what `scope` names. A change that cannot be copied for lack of memory
// still happens; the history then forgets everything before it.
void BeginChange(std::string_view name, UndoEditor editor, const UndoScope& scope);
// Ends the change begun last: kept as a step when it changed the module (the
// steps that could be redone are dropped then), forgotten otherwise.
void CommitChange();

// What an undo or a redo did.
struct UndoOutcome {
  std::string name;  // the step's name, "block copy"
  UndoPlace place;   // where the change was made
};

// Takes the module back before the last step, or forward over the step undone
// last, ModuleModified included. Nothing when there is no such step.
std::optional<UndoOutcome> UndoChange();
std::optional<UndoOutcome> RedoChange();

// The module was saved: every state the history holds, before or after the
// present one, now differs from the file, so undoing or redoing to it makes
// the module count as changed (ModuleModified).
void MarkHistoryUnsaved();

// The steps that can be undone and redone, and the bytes the history holds.
size_t UndoSteps();
size_t RedoSteps();
size_t UndoHistoryBytes();

// Empties the history, releasing every copy.
void ResetUndoHistory();

}  // namespace vext
