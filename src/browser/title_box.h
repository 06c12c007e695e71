// The fixed parts of the file-list screen (the list frame, the title block,
// the output device box, the key legend) and the choice of the output device.
#pragma once

namespace vext {

// Clears the screen in ListColour and draws the frame, the title block, the
// device box with the chosen device and the key legend.
void DrawListScreen();

// Writes the chosen device's name into the device box, in the text attribute.
void ShowChosenDevice();

// Tab and Shift+Tab on the file list: Up and Down walk the offered devices,
// Enter, Tab or Shift+Tab keep the choice, Esc puts the old one back. Returns
// the letter of the chosen device.
char ChooseDeviceOnList();

// At start-up: the offered device (all but the last listed) of the configured
// name, or, where the settings hold no name, the first whose letter is the
// configured one (otherwise the device chosen before stays). A named device
// that is not there leaves the system default chosen, with a note
// (TakeDeviceNote). Returns the letter of the chosen device.
char ChooseConfiguredDevice();

}  // namespace vext
