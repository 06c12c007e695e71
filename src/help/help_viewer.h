// The help viewer: a framed window with a drop shadow over the current screen,
// showing one topic of the help file with its links, a history of visited
// topics, keyboard and mouse. Also the titled box and the mouse routines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vext {

// The window's corners (1-based cells) and its text area.
inline constexpr int HelpLeft = 10;
inline constexpr int HelpTop = 4;
inline constexpr int HelpRight = 70;
inline constexpr int HelpBottom = 22;
inline constexpr int HelpTextColumn = 12;
inline constexpr int HelpTextLastColumn = HelpRight - 1;

inline constexpr size_t MaxLinkText = 30;
inline constexpr size_t MaxHelpHistory = 50;
inline constexpr uint16_t DefaultClickDelay = 300;

struct HelpLink {
  uint16_t column = 0;  // first cell of the link text
  uint16_t row = 0;
  uint16_t width = 0;  // cells drawn
  std::string text;    // at most MaxLinkText characters
  uint16_t target = 0;
};

struct HelpStep {
  uint16_t topic = 0;
  uint16_t link = 1;
};

struct HelpViewerState {
  uint16_t topic = 0;  // the shown topic
  std::string title;
  std::vector<std::string> lines;  // at most MaxHelpLines
  std::array<HelpLink, 25> links{};
  size_t linkCount = 0;
  uint16_t selected = 1;  // 1..linkCount, 1 without links
  std::array<HelpStep, MaxHelpHistory> history{};
  uint16_t historyDepth = 0;
  uint8_t edgeColour = 0;                   // the half-cell marks beside the selected link
  uint16_t clickDelay = DefaultClickDelay;  // milliseconds
  std::array<bool, 2> held{};               // left, right button seen down at the last look
};

extern HelpViewerState HelpViewer;

// Shows `topic` until the user leaves help; nothing when help is unavailable.
// The screen is restored exactly and the text cursor hidden afterwards.
void ShowHelp(uint16_t topic);
// Reads `topic` and draws it in the window; false (nothing drawn) when it is not
// in the file, cannot be read or its block is damaged (the message is shown).
bool LoadTopic(uint16_t topic);
// The key and mouse loop of the window.
void RunHelpViewer();
// Draws one text line with its links and highlights; appends the links.
void DrawHelpLine(int column, int row, const std::string& line);
// The link to select with Up and Down from link `selected` (1-based).
uint16_t LinkAbove(uint16_t selected);
uint16_t LinkBelow(uint16_t selected);
// The link under the mouse cell (column, row counted from 0), or -1.
int LinkAtPosition(int column, int row);
// A frame of `style` (1: single line) in `colour`, cleared inside, with the
// title between half-cell marks centred on the top row.
void DrawTitledBox(int left, int top, int right, int bottom, uint8_t colour, int style,
                   const std::string& title);

// Pushes a step; with a full history the oldest step is dropped.
void PushHelpStep(HelpStep step);
void ClearHelpHistory();
// The selection edge colour from the help text and selected-link colours.
void ComputeHelpEdgeColour();
// Reads the help index and installs ShowHelp as the F1 handler.
void InstallHelp();

// The mouse, as the program knows it from the terminal's reports.
void MouseInit();
void MouseShow();
void MouseHide();
// True when exactly `button` (1 left, 2 right) is down.
bool MouseButtonDown(int button);
// The cell under the pointer counted from 0; -1, -1 without a mouse.
void MouseTextPosition(int& column, int& row);

void ResetHelpViewer();

}  // namespace vext
