#include "editor/editing_flow.h"

#include "core/editor_state.h"
#include "core/file_lists.h"
#include "core/module.h"
#include "core/screen_setup.h"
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

bool EditModule(int slot, bool fromWorkDirectory) {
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
    const SaveResult saved = SaveModuleFile(fromWorkDirectory);
    // The file was not written: the changes are in the rescue copy, there is
    // nothing new to store back.
    if (saved == SaveResult::Rescued) ModuleModified = false;
    if (saved != SaveResult::NotSaved) break;
    // Not even a rescue copy: the editor stays open, so the user can make room
    // and leave again. A program told to end gives up after one more try.
    if (QuitRequested()) {
      release();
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
