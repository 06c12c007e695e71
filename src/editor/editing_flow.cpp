#include "editor/editing_flow.h"

#include "core/editor_state.h"
#include "core/file_lists.h"
#include "core/input.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "core/text.h"
#include "core/undo_history.h"
#include "editor/editor_screen.h"
#include "editor/sample_editor.h"
#include "editor/save_keys.h"
#include "editor/song_position_editor.h"
#include "editor/undo_keys.h"
#include "modfile/mod_reader.h"
#include "modfile/mod_writer.h"
#include "modfile/search.h"
#include "platform/console.h"
#include "platform/video.h"

namespace vext {

EditingFlowState EditingFlow;

void ResetEditingFlow() {
  EditingFlow = EditingFlowState{};
}

bool EditModule(int slot, bool fromWorkDirectory) {
  EditingFlow.lastSave = SaveResult::Unchanged;
  TheModule.entrySlot = static_cast<uint16_t>(slot);
  ResetEditorState();
  // The history belongs to one module.
  ResetUndoHistory();
  ResetUndoKeys();
  ModuleModified = false;
  StartSaveKeys(fromWorkDirectory);
  if (!LoadModule(fromWorkDirectory)) return false;

  // The editor screen takes the terminal's height if it was resized meanwhile.
  FollowTerminalHeight();
  SetTextAttribute(EditorColour);
  ClearScreen();
  DrawEditorScreen(true);
  Editor.lastEffect = NoLastEffect;

  const auto release = [slot] {
    FreePatterns(TheModule.patternCount);
    FreeSamples(ModuleSlot(slot).instrumentCount);
  };
  while (true) {
    bool done = false;
    while (!done) {
      if (!TheModule.playOnly) done = SampleEditor();
      if (!done) done = SongPositionEditor();
    }
    if (TheModule.restartPosition != TheModule.loadedRestart) ModuleModified = true;
    // Ctrl+Q: the changes since the last save are dropped.
    if (SaveKeys.leaveWithoutSaving) ModuleModified = false;
    if (!ModuleModified) {
      release();
      break;
    }
    std::string problem;
    const SaveResult saved = SaveModuleFile(fromWorkDirectory, &problem);
    EditingFlow.lastSave = saved;
    // The file was not written (the changes are in a rescue copy or a file
    // beside it) or holds the module already: nothing new to store back.
    if (saved != SaveResult::NotSaved) {
      if (saved != SaveResult::Saved) ModuleModified = false;
      break;
    }
    // Not even a rescue copy: the editor stays open, so the user can make room
    // and leave again, or leave without saving on purpose. A program told to
    // end gives up and reports the module when it exits.
    if (QuitRequested()) {
      EditingFlow.lostEdits.push_back(ModuleSlot(slot).hostName);
      release();
      ModuleModified = false;
      break;
    }
    const KeyCode answer =
        ShowDataMessage(problem + ". Y: leave without saving; any other key: back to the editor");
    if (UpperChar(answer) == 'Y') {
      release();
      ModuleModified = false;
      break;
    }
    DrawEditorScreen(true);
  }
  // A save while editing changed the file, whatever the close did (an archive
  // member is stored back).
  if (SaveKeys.fileWritten) ModuleModified = true;
  ResetUndoHistory();
  ResetUndoKeys();
  SortEntries(ModuleList, CompareModuleEntries);
  return true;
}

}  // namespace vext
