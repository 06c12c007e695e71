// Enter and Space on a module line of the file list: open the module, edit it
// (or only play it), write it back when it changed.
#pragma once

namespace vext {

// Opens the module of ModuleList slot `slot` (from the WorkDirectory when
// `fromWorkDirectory`), runs the editors until one of them ends the work,
// writes the module when it changed or releases it, and sorts the list again.
// False when the module was not opened (loading failed or was cancelled).
bool EditModule(int slot, bool fromWorkDirectory);

}  // namespace vext
