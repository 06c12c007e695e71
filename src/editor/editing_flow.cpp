#include "editor/editing_flow.h"

#include "browser/file_lists.h"
#include "browser/search.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "editor/editor_screen.h"
#include "editor/editor_state.h"
#include "editor/sample_editor.h"
#include "editor/song_position_editor.h"
#include "modfile/mod_reader.h"
#include "modfile/mod_writer.h"
#include "platform/video.h"

namespace vext {

bool EditModule(int slot, bool fromWorkDirectory) {
  TheModule.entrySlot = static_cast<uint16_t>(slot);
  ResetEditorState();
  ModuleModified = false;
  if (!LoadModule(fromWorkDirectory)) return false;

  SetTextAttribute(EditorColour);
  ClearScreen();
  DrawEditorScreen(true);
  Editor.lastEffect = NoLastEffect;

  bool done = false;
  while (!done) {
    if (!TheModule.playOnly) done = SampleEditor();
    if (!done) done = SongPositionEditor();
  }

  if (TheModule.restartPosition != TheModule.loadedRestart) ModuleModified = true;
  if (ModuleModified) {
    SaveModule(fromWorkDirectory);
  } else {
    FreePatterns(TheModule.patternCount);
    FreeSamples(ModuleSlot(slot).instrumentCount);
  }
  SortEntries(ModuleList, CompareModuleEntries);
  return true;
}

}  // namespace vext
