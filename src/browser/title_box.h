// The fixed parts of the file-list screen (the list frame, the title block,
// the output device box, the key legend) and the choice of the output device.
#pragma once

namespace vext {

// Clears the screen in ListColour and draws the frame, the title block, the
// device box with the chosen device and the key legend.
void DrawListScreen();

// Tab and Shift+Tab on the file list: Up and Down walk the offered devices,
// Enter, Tab or Shift+Tab keep the choice, Esc puts the old one back. Returns
// the letter of the chosen device.
char ChooseDeviceOnList();

// At start-up: the first offered device (all but the last listed) whose letter
// is the configured one; otherwise the device chosen before stays. Returns the
// letter of the chosen device.
char ChooseConfiguredDevice();

}  // namespace vext
