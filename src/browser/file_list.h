// The main file list: the program's main screen.
#pragma once

#include <string>

namespace vext {

// Runs the list until Esc. The cursor starts on the module file named
// `cursorName` in the current directory when the list holds it, else on the
// first entry.
void RunFileList(const std::string& cursorName = {});

// Writes the entries from `firstSlot` on into the list window, as many as fit,
// in the current text attribute; empty lines below the last entry.
void DrawFileList(int firstSlot);

// "PT:  ON" or "PT: OFF" at column 73 of line 2.
void DrawPTIndicator();

}  // namespace vext
