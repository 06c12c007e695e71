/*
 * Draws the fixed parts of the file-list screen and lets the user pick the output device, both
 * working on the shared DeviceList and DeviceIndex. DrawListScreen lays out the list frame from
 * ListOffset to ListBottom, the title block from LogoTop, and the device box and key legend from
 * TitleBoxCentre + 3. ChooseDeviceOnList moves DeviceIndex with the keys, rewriting the name in
 * the box and the full host name on the line under the list. ChooseConfiguredDevice sets
 * DeviceIndex from Config at start-up, with no drawing.
 */
#include "browser/title_box.h"

#include <algorithm>
#include <string>

#include "audio/player.h"
#include "core/config.h"
#include "core/input.h"
#include "core/screen_setup.h"
#include "platform/cp437.h"
#include "platform/screen_library.h"
#include "platform/video.h"

namespace vext {
namespace {

// The device name starts in this column on DeviceLine; DeviceNameWidth columns from here are
// painted to highlight the choice.
constexpr int DeviceNameColumn = 7;
constexpr int DeviceNameWidth = 21;
// The help topic that F1 asks for while the device is being chosen.
constexpr uint16_t DeviceHelpTopic = 10;

// Writes a line of the left-hand blocks and moves to the next line; in the
// tall layout an empty line follows.
void BlockLine(int& line, const std::string& text, bool spaced) {
  GoToXY(1, line);
  WriteText(Cp437(text));
  line += spaced && TallLayout != 0 ? 2 : 1;
}

// The list line under the list: while the device is chosen, the whole name
// of the device shown (the box holds 21 characters of it); empty clears it.
void WriteListLine(const std::string& text) {
  // First is the column just after the frame's 35-space indent, and Width is the 44 columns of the
  // frame line, so the text stays under the frame.
  constexpr int First = 36;
  constexpr int Width = 44;
  constexpr int Centre = 56;
  GoToXY(First, ListBottom + 1);
  // The whole width is blanked first, so a shorter name leaves nothing of a longer one behind.
  WriteText(std::string(Width, ' '));
  const std::string shown = text.substr(0, Width);
  // The text is centred on column 56 but never starts left of First: a 10-character name starts at
  // 51, and a 44-character one at 36 rather than 34.
  GoToXY(std::max(First, Centre - static_cast<int>(shown.size()) / 2), ListBottom + 1);
  WriteText(shown);
}

void WriteDeviceName() {
  // DeviceIndex must be a valid index into DeviceList here.
  const OutputDeviceEntry& device = DeviceList[static_cast<size_t>(DeviceIndex)];
  GoToXY(DeviceNameColumn, DeviceLine);
  WriteText(device.name);
  // A device with no host name is the system default, shown as DefaultDeviceName followed by "
  // output".
  WriteListLine(Cp437(device.hostName.empty() ? std::string(DefaultDeviceName) + " output"
                                              : device.hostName));
}

}  // namespace

void ShowChosenDevice() {
  GoToXY(DeviceNameColumn, DeviceLine);
  WriteText(DeviceList[static_cast<size_t>(DeviceIndex)].name);
}

void DrawListScreen() {
  SetTextAttribute(ListColour);
  ClearScreen();
  // Thirty-five spaces put the frame's left edge at column 36, the First column of the list line.
  const std::string indent(35, ' ');
  GoToXY(1, ListOffset);
  WriteText(indent + Cp437("┌──────────────┬──────────────────────┬────┐"));
  // ListLines blank rows, with the frame's sides only, lie between the top edge at ListOffset and
  // the bottom edge at ListBottom.
  for (int i = 1; i <= ListLines; ++i) {
    GoToXY(1, ListOffset + i);
    WriteText(indent + Cp437("│              │                      │    │"));
  }
  GoToXY(1, ListBottom);
  WriteText(indent + Cp437("└──────────────┴──────────────────────┴────┘"));

  const std::string rule = "        ══════════════════";
  int line = LogoTop;
  BlockLine(line, rule, true);
  BlockLine(line, "", true);
  BlockLine(line, "          V  E  X  T", true);
  BlockLine(line, "    M O D   E D I T O R", true);
  BlockLine(line, "", true);
  BlockLine(line, rule, true);
  BlockLine(line, "       Version " VEXT_VERSION, true);
  BlockLine(line, "", true);
  BlockLine(line, "    Playback by libxmp", true);
  BlockLine(line, "    Sound out by SDL2", true);
  BlockLine(line, std::string("    Screen by ") + ScreenLibrary(), true);
  BlockLine(line, "    Tests by GoogleTest", true);

  // The device section is placed relative to TitleBoxCentre, not after the title lines, so its
  // position is the same in both layouts.
  line = TitleBoxCentre + 3;
  BlockLine(line, "", true);
  BlockLine(line, "          Output Devices", true);
  BlockLine(line, "       [Press TAB to alter]", true);
  // The box lines are unspaced so the box stays closed; in the tall layout, empty inner rows go
  // above and below the name instead.
  BlockLine(line, "    ┌────────────────────────┐", false);
  if (TallLayout != 0) BlockLine(line, "    │                        │", false);
  BlockLine(line, "    │ " + Cp437ToUtf8(DeviceList[static_cast<size_t>(DeviceIndex)].name) + "  │",
            false);
  if (TallLayout != 0) BlockLine(line, "    │                        │", false);
  BlockLine(line, "    └────────────────────────┘", false);
  BlockLine(line, "        Space.........Play", false);
  BlockLine(line, "        Enter.........Edit", false);
  BlockLine(line, "        Insert......Create", false);
}

char ChooseDeviceOnList() {
  // Kept so that Esc can restore the device chosen before.
  const int remembered = DeviceIndex;
  SetTextAttribute(ListColour);
  WriteDeviceName();
  while (true) {
    // The box is highlighted only while a key is awaited and is repainted in ListColour right
    // after, so every exit leaves it unhighlighted.
    PaintAttributes(DeviceNameColumn, DeviceLine, DeviceNameWidth, HighlightColour);
    const KeyCode key = ReadKeyCode();
    PaintAttributes(DeviceNameColumn, DeviceLine, DeviceNameWidth, ListColour);
    SetTextAttribute(ListColour);
    if (key == KeyUp) {
      if (DeviceIndex > 0) {
        --DeviceIndex;
        WriteDeviceName();
      }
    } else if (key == KeyDown) {
      // The last listed device is never offered: with DeviceCount() of 5, Down stops at index 3.
      if (DeviceIndex < DeviceCount() - 2) {
        ++DeviceIndex;
        WriteDeviceName();
      }
    } else if (key == KeyEnter || key == KeyTab || key == KeyShiftTab) {
      break;
    } else if (key == KeyEsc) {
      DeviceIndex = remembered;
      WriteDeviceName();
      break;
    } else if (key == KeyF1) {
      // Help does not end the choice; the loop goes on reading keys.
      RequestHelp(DeviceHelpTopic);
    }
  }
  SetTextAttribute(ListColour);
  // Clears the host name from the line under the list.
  WriteListLine({});
  return DeviceList[static_cast<size_t>(DeviceIndex)].letter;
}

char ChooseConfiguredDevice() {
  // A host output is kept by its name (its letter follows the order the sound
  // system lists the outputs in, which may change); a setting without a name
  // (the system default, or a letter set by hand) goes by its letter.
  if (!Config.deviceName.empty()) {
    // A negative result means that no offered device has that name.
    const int found = FindOfferedDevice(Config.deviceName);
    if (found >= 0) {
      DeviceIndex = found;
    } else {
      // Index 0 is the system default.
      DeviceIndex = 0;
      NoteGoneDevice(Config.deviceName);
    }
    return DeviceList[static_cast<size_t>(DeviceIndex)].letter;
  }
  // Only the offered devices, 0 to DeviceCount() - 2, are searched; when no letter matches,
  // DeviceIndex keeps its earlier value.
  for (int i = 0; i <= DeviceCount() - 2; ++i) {
    if (DeviceList[static_cast<size_t>(i)].letter == static_cast<char>(Config.deviceLetter)) {
      DeviceIndex = i;
      break;
    }
  }
  return DeviceList[static_cast<size_t>(DeviceIndex)].letter;
}

}  // namespace vext
