// Values computed once at start-up and read, never changed, by every screen:
// the screen geometry, the working colours, the directories and the drives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vext {

// Text modes as the screen routines report them: 3 colour, 7 monochrome.
inline constexpr uint16_t ColourTextMode = 3;
inline constexpr uint16_t MonochromeTextMode = 7;

extern uint16_t StartMode;
extern uint16_t ScreenLines;
extern uint16_t ListLines;     // ScreenLines - 7: lines of the file list window
extern uint16_t ListOffset;    // the list's first entry is on line ListOffset + 1
extern uint16_t ListBottom;    // line of the list frame's bottom border
extern uint16_t ListBoxLines;  // editor screen: lines of the instrument boxes
extern uint16_t GridRows;      // editor screen: rows of the pattern grid
extern bool KeyHelpLine;       // the bottom line carries the key-help line
extern uint8_t GridOffset;     // 0 with row numbers, else 1
extern uint8_t MeterHeight;    // 9, or 18 on 43 lines and more
extern uint16_t TitleBoxCentre;
extern uint16_t LogoTop;
extern uint16_t DeviceLine;
extern uint8_t TallLayout;  // 10 on 43 lines and more, else 0

extern uint8_t ListColour;
extern uint8_t EditorColour;
extern uint8_t HighlightColour;
extern uint8_t ErrorColour;
extern uint8_t ShadowColour;
extern uint8_t MeterColour;
extern uint8_t MeterTipColour;

extern std::string StartDirectory;
extern std::string WorkDirectory;
// What is wrong with the workDir setting (a directory that does not exist or
// cannot be written), said once on the list line; empty when nothing is.
extern std::string WorkDirectoryNote;
// The private directory of the archive run in progress, where the member's work
// copy lives; empty when no archive member is open.
extern std::string MemberDirectory;
extern std::string SampleDirectory;
// The drives shown in the lists: on Linux the root "/" and the home "~".
extern std::vector<std::string> DriveTable;

// The lines the screen uses: the terminal's height limited to 24..50; with
// screenMode 1 always 25, with 2 the tall 50- or 43-line screen when the
// terminal has room for it, else 25.
uint16_t ChooseScreenLines(int terminalLines, uint8_t screenMode);
// The geometry for a screen of `screenLines` lines.
void ComputeGeometry(uint16_t screenLines, bool keyHelpLine);
// After the terminal was resized: the lines and the geometry for its new
// height, taken by the next screen drawn (the list screen, the editor screen).
// True when the geometry changed.
bool FollowTerminalHeight();
// The working colours from the colour table, or the fixed monochrome ones
// (which also overwrite some colour table entries in memory, never in the file).
void SetWorkingColours(bool monochrome);
// Back to the values of a 25-line colour screen with the default colours.
void ResetScreenSetup();

}  // namespace vext
