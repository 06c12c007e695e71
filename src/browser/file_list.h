// The main file list: the program's main screen.
#pragma once

namespace vext {

// Runs the list until Esc.
void RunFileList();

// Writes the entries from `firstSlot` on into the list window, as many as fit,
// in the current text attribute; empty lines below the last entry.
void DrawFileList(int firstSlot);

// "PT:  ON" or "PT: OFF" at column 73 of line 2.
void DrawPTIndicator();

}  // namespace vext
