#include "core/screen_setup.h"

#include <algorithm>

#include "core/config.h"

namespace vext {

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

uint8_t ListColour = DefaultColours[5];
uint8_t EditorColour = DefaultColours[6];
uint8_t HighlightColour = DefaultColours[7];
uint8_t ErrorColour = DefaultColours[8];
uint8_t ShadowColour = DefaultColours[9];
uint8_t MeterColour = DefaultColours[10];
uint8_t MeterTipColour = DefaultColours[11];

namespace {

// The working colours a colour screen takes from a colour table.
void TakeWorkingColours(const std::array<uint8_t, 16>& table) {
  ListColour = table[5];
  EditorColour = table[6];
  HighlightColour = table[7];
  ErrorColour = table[8];
  ShadowColour = table[9];
  MeterColour = table[10];
  MeterTipColour = table[11];
}

}  // namespace

std::string StartDirectory;
std::string WorkDirectory;
std::string MemberDirectory;
std::string SampleDirectory;
std::vector<std::string> DriveTable;

void ComputeGeometry(uint16_t screenLines, bool keyHelpLine) {
  ScreenLines = screenLines;
  KeyHelpLine = keyHelpLine;
  ListLines = static_cast<uint16_t>(ScreenLines - 7);
  ListOffset = 3;
  ListBottom = static_cast<uint16_t>(ListLines + ListOffset + 1);
  TitleBoxCentre = static_cast<uint16_t>(ScreenLines / 2);
  const int k = keyHelpLine ? 1 : 0;
  const int t = ScreenLines - 11 - k;
  // t div 2 - 2 taken as unsigned, then at most 15.
  const auto boxLines = static_cast<uint16_t>(t / 2 - 2);
  ListBoxLines = std::min<uint16_t>(boxLines, 15);
  GridRows = static_cast<uint16_t>(t - ListBoxLines);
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

void SetWorkingColours(bool monochrome) {
  auto& table = Config.colours;
  if (monochrome) {
    ListColour = 0x07;
    EditorColour = 0x07;
    HighlightColour = 0x70;
    ErrorColour = 0x0F;
    ShadowColour = 0x07;
    MeterColour = 0x07;
    MeterTipColour = 0x0F;
    table[0] = 0x0F;
    table[1] = 0x07;
    table[2] = 0x0F;
    table[3] = 0x70;
    table[4] = 0x01;
    table[12] = 0x07;
    table[14] = 0x7F;
    table[15] = 0x07;
    return;
  }
  TakeWorkingColours(table);
}

void ResetScreenSetup() {
  StartMode = ColourTextMode;
  GridOffset = 0;
  ComputeGeometry(25, true);
  TakeWorkingColours(DefaultColours);
  StartDirectory.clear();
  WorkDirectory.clear();
  MemberDirectory.clear();
  SampleDirectory.clear();
  DriveTable.clear();
}

}  // namespace vext
