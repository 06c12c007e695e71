// The song position editor: the order list, the song length and the restart
// position, and the way into the pattern editor and the play screen.
#pragma once

namespace vext {

// True closes the module (Esc, or the end of a Space play); false goes to the
// sample editor (Tab beyond the song, Shift+Tab).
bool SongPositionEditor();

// Asks for the pattern number of the position Editor.editPosition.
void EditOrderEntry();

}  // namespace vext
