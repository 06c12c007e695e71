/*
 * Holds the screen geometry, working colours, directories and drive list, and the routines that
 * set them. ChooseScreenLines picks a line count, ComputeGeometry derives every layout value from
 * it, and FollowTerminalHeight chains the two after a resize before telling the screen routines
 * and the blanker. SetWorkingColours fills the working colours from the configured colour table or
 * a fixed monochrome set. ResetScreenSetup puts back the 25-line colour values.
 */
#include "core/screen_setup.h"

#include <algorithm>

#include "core/config.h"
#include "core/screen_blanker.h"
#include "platform/console.h"
#include "platform/video.h"

namespace vext {

// These start-up values match ComputeGeometry(25, true).
uint16_t StartMode = ColourTextMode;
uint16_t ScreenLines = 25;
uint16_t ListLines = 18;
uint16_t ListOffset = 3;
uint16_t ListBottom = 22;
uint16_t ListBoxLines = 4;
uint16_t GridRows = 9;
bool KeyHelpLine = true;
uint8_t GridOffset = 0;
uint8_t MeterHeight = 9;
uint16_t TitleBoxCentre = 12;
uint16_t LogoTop = 2;
uint16_t DeviceLine = 19;
uint8_t TallLayout = 0;

// Until SetWorkingColours runs, the working colours are the default colour table's.
uint8_t ListColour = DefaultColours[ColourSlot::List];
uint8_t EditorColour = DefaultColours[ColourSlot::Editor];
uint8_t HighlightColour = DefaultColours[ColourSlot::Highlight];
uint8_t ErrorColour = DefaultColours[ColourSlot::Error];
uint8_t ShadowColour = DefaultColours[ColourSlot::Shadow];
uint8_t MeterColour = DefaultColours[ColourSlot::Meter];
uint8_t MeterTipColour = DefaultColours[ColourSlot::MeterTip];

namespace {

// The working colours a colour screen takes from a colour table.
void TakeWorkingColours(const std::array<uint8_t, 16>& table) {
  ListColour = table[ColourSlot::List];
  EditorColour = table[ColourSlot::Editor];
  HighlightColour = table[ColourSlot::Highlight];
  ErrorColour = table[ColourSlot::Error];
  ShadowColour = table[ColourSlot::Shadow];
  MeterColour = table[ColourSlot::Meter];
  MeterTipColour = table[ColourSlot::MeterTip];
}

}  // namespace

std::string StartDirectory;
std::string WorkDirectory;
std::string WorkDirectoryNote;
std::string MemberDirectory;
std::string SampleDirectory;
std::vector<std::string> DriveTable;

// Example: a 47-line terminal gives 43 with mode 2, 25 with mode 1, and 47 otherwise.
uint16_t ChooseScreenLines(int terminalLines, uint8_t screenMode) {
  if (screenMode == 1) return 25;
  if (screenMode == 2) {
    if (terminalLines >= 50) return 50;
    if (terminalLines >= 43) return 43;
    return 25;
  }
  // Any other mode follows the terminal: 60 lines give 50, 20 give 24.
  return static_cast<uint16_t>(std::clamp(terminalLines, 24, 50));
}

// A monochrome start mode passes mode 0, so only the terminal's height counts.
bool FollowTerminalHeight() {
  const int height = TakeResizedHeight();
  if (height <= 0) return false;
  const uint16_t lines =
      ChooseScreenLines(height, StartMode == MonochromeTextMode ? 0 : Config.screenMode);
  // An unchanged line count does nothing, so the next screen drawn keeps its layout.
  if (lines == ScreenLines) return false;
  // Lines the smaller screen no longer has are emptied.
  const size_t lineBytes = ScreenColumns * 2;
  // This runs only when the screen shrinks, and it must come before ComputeGeometry, which
  // overwrites the old ScreenLines the loop ends at.
  for (size_t offset = lines * lineBytes; offset < ScreenLines * lineBytes; ++offset) {
    SetVideoByte(offset, 0);
  }
  // The blanker learns the new height too; its block grid is derived from it.
  ComputeGeometry(lines, KeyHelpLine);
  SetScreenLines(lines);
  SetBlankerLines(lines);
  return true;
}

// Worked for 25 lines with the key-help line: ListLines 18, ListBottom 22, TitleBoxCentre 12, t
// 13, ListBoxLines 4, GridRows 9.
void ComputeGeometry(uint16_t screenLines, bool keyHelpLine) {
  ScreenLines = screenLines;
  KeyHelpLine = keyHelpLine;
  ListLines = static_cast<uint16_t>(ScreenLines - 7);
  ListOffset = 3;
  ListBottom = static_cast<uint16_t>(ListLines + ListOffset + 1);
  TitleBoxCentre = static_cast<uint16_t>(ScreenLines / 2);
  const int k = keyHelpLine ? 1 : 0;
  // At 50 lines with the key-help line, t is 38; 38 / 2 - 2 = 17 is cut to 15, which leaves 23
  // grid rows.
  const int t = ScreenLines - 11 - k;
  // t div 2 - 2 taken as unsigned, then at most 15.
  const auto boxLines = static_cast<uint16_t>(t / 2 - 2);
  ListBoxLines = std::min<uint16_t>(boxLines, 15);
  // The instrument boxes and the pattern grid share the t lines between them.
  GridRows = static_cast<uint16_t>(t - ListBoxLines);
  // On 43 lines, the centre becomes 21 + 2 = 23, so LogoTop is 1 and DeviceLine is 34.
  if (ScreenLines >= 43) {
    TallLayout = 10;
    TitleBoxCentre = static_cast<uint16_t>(TitleBoxCentre + 2);
    LogoTop = static_cast<uint16_t>(TitleBoxCentre - 22);
    DeviceLine = static_cast<uint16_t>(TitleBoxCentre + 11);
    MeterHeight = 18;
  } else {
    TallLayout = 0;
    LogoTop = static_cast<uint16_t>(TitleBoxCentre - 10);
    DeviceLine = static_cast<uint16_t>(TitleBoxCentre + 7);
    MeterHeight = 9;
  }
}

// On a colour screen, only the seven working colours change; the colour table stays as loaded.
void SetWorkingColours(bool monochrome) {
  auto& table = Config.colours;
  // The monochrome set also writes help, blanker and key colours into the table, where later
  // readers take them.
  if (monochrome) {
    ListColour = 0x07;
    EditorColour = 0x07;
    HighlightColour = 0x70;
    ErrorColour = 0x0F;
    ShadowColour = 0x07;
    MeterColour = 0x07;
    MeterTipColour = 0x0F;
    table[ColourSlot::HelpFrame] = 0x0F;
    table[ColourSlot::HelpText] = 0x07;
    table[ColourSlot::HelpLink] = 0x0F;
    table[ColourSlot::SelectedLink] = 0x70;
    table[ColourSlot::HelpHighlight] = 0x01;
    table[ColourSlot::Blanker] = 0x07;
    table[ColourSlot::LitBlackKey] = 0x7F;
    table[ColourSlot::LitWhiteKey] = 0x07;
    return;
  }
  TakeWorkingColours(table);
}

// ComputeGeometry resets ScreenLines, KeyHelpLine and every derived value; Config is not touched.
void ResetScreenSetup() {
  StartMode = ColourTextMode;
  GridOffset = 0;
  ComputeGeometry(25, true);
  TakeWorkingColours(DefaultColours);
  StartDirectory.clear();
  WorkDirectory.clear();
  WorkDirectoryNote.clear();
  MemberDirectory.clear();
  SampleDirectory.clear();
  DriveTable.clear();
}

}  // namespace vext
