// Enter and Space on a module line of the file list: open the module, edit it
// (or only play it), write it back when it changed.
#pragma once

#include <string>
#include <vector>

#include "modfile/mod_writer.h"

namespace vext {

// What the editing flow leaves for the screens around it.
struct EditingFlowState {
  // How the last module opened was closed (Unchanged also when it was not changed).
  SaveResult lastSave = SaveResult::Unchanged;
  // Modules whose changes could be written nowhere when the program was told
  // to end (a signal, a lost display): their names, for the exit report.
  std::vector<std::string> lostEdits;
};
extern EditingFlowState EditingFlow;
void ResetEditingFlow();

// Opens the module of ModuleList slot `slot` (from the WorkDirectory when
// `fromWorkDirectory`), runs the editors until one of them ends the work,
// writes the module when it changed or releases it, and sorts the list again.
// When the module can be written nowhere (nor as a rescue copy), the message
// says why and asks: Y leaves without saving, any other key goes back to the
// editor; a program told to end leaves at once and notes the module in
// EditingFlow.lostEdits. False when the module was not opened (loading failed
// or was cancelled).
bool EditModule(int slot, bool fromWorkDirectory);

}  // namespace vext
