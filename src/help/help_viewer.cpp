/*
 * Shows help topics in a framed window over the screen and lets the user move between their links.
 * ShowHelp saves the cells under the window and its shadow, has LoadTopic read, decode and draw
 * the topic, runs RunHelpViewer until Esc, then writes the saved cells back. DrawHelpLine parses
 * the link and highlight markup while drawing and fills HelpViewer.links; selection, arrow keys
 * and mouse clicks all number those links from 1. Following a link or opening the contents pushes
 * a step on HelpViewer.history and Backspace pops one; a topic that fails to load puts the history
 * back as it was. The mouse is read from the terminal's reports, with a click delay that shortens
 * while a button stays held.
 */
#include "help/help_viewer.h"

#include <algorithm>

#include "core/config.h"
#include "core/input.h"
#include "core/screen_setup.h"
#include "help/help_file.h"
#include "platform/console.h"
#include "platform/terminal.h"
#include "platform/video.h"

namespace vext {

// Shared by the viewer's functions; the history and the click delay carry over from one ShowHelp
// to the next.
HelpViewerState HelpViewer;

namespace {

// The edge marks of the selected link and of the title.
constexpr uint8_t LeftHalfBlock = 0xDD;
constexpr uint8_t RightHalfBlock = 0xDE;
// Pause after a link is chosen, before the next topic is drawn.
constexpr int FollowDelayMs = 100;

// The shadow: two columns right of the window, one row below it.
constexpr int ShadowRow = HelpBottom + 1;
constexpr int ShadowFirstColumn = HelpLeft + 2;
constexpr int ShadowLastColumn = HelpRight + 2;

constexpr uint8_t CharTab = 0x09;
constexpr uint8_t CharEnter = 0x0D;
constexpr uint8_t CharBackspace = 0x08;
constexpr uint8_t CharEsc = 0x1B;
// Scan codes arrive with a zero character; see HelpInput.
constexpr uint8_t ScanF1 = 0x3B;
constexpr uint8_t ScanHome = 0x47;
constexpr uint8_t ScanEnd = 0x4F;
constexpr uint8_t ScanShiftTab = 0x0F;
constexpr uint8_t ScanUp = 0x48;
constexpr uint8_t ScanDown = 0x50;
constexpr uint8_t ScanLeft = 0x4B;
constexpr uint8_t ScanRight = 0x4D;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attribute = 0;
};

Cell ReadCell(int column, int row) {
  return {CellChar(column, row), CellAttribute(column, row)};
}

void WriteCell(int column, int row, const Cell& cell) {
  PutCell(column, row, cell.ch, cell.attribute);
}

uint8_t FrameColour() {
  return Config.colours[ColourSlot::HelpFrame];
}
uint8_t TextColour() {
  return Config.colours[ColourSlot::HelpText];
}
uint8_t LinkColour() {
  return Config.colours[ColourSlot::HelpLink];
}
uint8_t SelectedColour() {
  return Config.colours[ColourSlot::SelectedLink];
}
uint8_t HighlightTextColour() {
  return Config.colours[ColourSlot::HelpHighlight];
}

// Draws inside the text area only: a long line never reaches the frame.
void PutText(int column, int row, uint8_t ch, uint8_t attribute) {
  // Cells left of the frame's inner edge or right of HelpTextLastColumn are not drawn.
  if (column >= HelpLeft + 1 && column <= HelpTextLastColumn) PutCell(column, row, ch, attribute);
}

size_t LinkCount() {
  return HelpViewer.linkCount;
}

const HelpLink& Link(uint16_t number) {
  // Numbers count from 1 and are clamped to the array, so 0 gives the first entry and too large a
  // number the last.
  return HelpViewer.links[std::clamp<size_t>(number, 1, HelpViewer.links.size()) - 1];
}

void DrawLinkText(const HelpLink& link, uint8_t attribute) {
  for (size_t i = 0; i < link.text.size(); ++i) {
    PutText(link.column + static_cast<int>(i), link.row, static_cast<uint8_t>(link.text[i]),
            attribute);
  }
}

// The cells the selection's two edge marks cover, as they were before.
struct LinkEdges {
  Cell before;
  Cell after;
};

// The two cells beside the link are read before the marks cover them; UnmarkLink needs this result
// to put them back.
LinkEdges MarkLink(uint16_t number) {
  const HelpLink& link = Link(number);
  const LinkEdges kept{ReadCell(link.column - 1, link.row),
                       ReadCell(link.column + link.width, link.row)};
  DrawLinkText(link, SelectedColour());
  PutText(link.column - 1, link.row, RightHalfBlock, HelpViewer.edgeColour);
  PutText(link.column + link.width, link.row, LeftHalfBlock, HelpViewer.edgeColour);
  return kept;
}

// The link in its colour again, and its neighbours as they were.
void UnmarkLink(uint16_t number, const LinkEdges& kept) {
  const HelpLink& link = Link(number);
  DrawLinkText(link, LinkColour());
  PutText(link.column - 1, link.row, kept.before.ch, kept.before.attribute);
  PutText(link.column + link.width, link.row, kept.after.ch, kept.after.attribute);
}

HelpStep PopHelpStep() {
  // An empty history gives a default-constructed step.
  if (HelpViewer.historyDepth == 0) return {};
  --HelpViewer.historyDepth;
  return HelpViewer.history[HelpViewer.historyDepth];
}

uint16_t ValidLink(uint16_t link) {
  // A remembered link number fitted to the links of the topic just loaded; 1 when it has none.
  return static_cast<uint16_t>(std::clamp<size_t>(link, 1, std::max<size_t>(LinkCount(), 1)));
}

// The message of a damaged block, with the bottom line kept as it was.
void ShowDamagedBlock(const char* message) {
  const int row = ScreenLineCount();
  std::array<Cell, ScreenColumns> line;
  for (int c = 1; c <= ScreenColumns; ++c) line[static_cast<size_t>(c - 1)] = ReadCell(c, row);
  ShowError(message);
  for (int c = 1; c <= ScreenColumns; ++c) WriteCell(c, row, line[static_cast<size_t>(c - 1)]);
}

bool StartsWithHeader(const std::string& line) {
  return line.rfind("~~", 0) == 0;
}

// Follows the selected link; a topic that cannot be shown leaves everything as
// it was.
void FollowLink() {
  // The whole array is kept, not only the depth, since PushHelpStep shifts the entries when the
  // history is full.
  const auto kept = HelpViewer.history;
  const uint16_t keptDepth = HelpViewer.historyDepth;
  const HelpStep left{HelpViewer.topic, HelpViewer.selected};
  PushHelpStep(left);
  Sleep(FollowDelayMs);
  if (!LoadTopic(Link(HelpViewer.selected).target)) {
    HelpViewer.history = kept;
    HelpViewer.historyDepth = keptDepth;
    return;
  }
  // In the new topic the link that leads back to the topic left is selected when there is one,
  // else the first link.
  HelpViewer.selected = 1;
  for (size_t i = 0; i < LinkCount(); ++i) {
    if (HelpViewer.links[i].target == left.topic) {
      HelpViewer.selected = static_cast<uint16_t>(i + 1);
      break;
    }
  }
}

void ShowContents() {
  const auto kept = HelpViewer.history;
  const uint16_t keptDepth = HelpViewer.historyDepth;
  PushHelpStep({HelpViewer.topic, HelpViewer.selected});
  if (!LoadTopic(0)) {
    HelpViewer.history = kept;
    HelpViewer.historyDepth = keptDepth;
    return;
  }
  HelpViewer.selected = 1;
}

void GoBack() {
  const HelpStep step = PopHelpStep();
  // On failure the popped step stays off the history.
  if (LoadTopic(step.topic)) HelpViewer.selected = ValidLink(step.link);
}

}  // namespace

void ShowHelp(uint16_t topic) {
  // Without a readable help file, help opens nothing.
  if (HelpUnavailable) return;
  SetMouseReports(true);
  ForgetMousePresses();
  // The cursor position is kept and set again when the window closes.
  const int cursorColumn = CursorColumn();
  const int cursorLine = CursorLine();

  // Cells under the bottom shadow row are saved before anything is drawn; the shadow itself is
  // drawn after the window, keeping their characters in ShadowColour.
  std::array<Cell, ShadowLastColumn - ShadowFirstColumn + 1> bottom;
  for (size_t i = 0; i < bottom.size(); ++i) {
    bottom[i] = ReadCell(ShadowFirstColumn + static_cast<int>(i), ShadowRow);
  }
  // The two right shadow columns cover rows HelpTop + 1 to HelpBottom; entry 2 * (row - HelpTop -
  // 1) + k, with only the attribute changed on screen.
  std::array<Cell, 2 * (HelpBottom - HelpTop)> right;
  for (int row = HelpTop + 1; row <= HelpBottom; ++row) {
    for (int k = 0; k < 2; ++k) {
      const size_t i = static_cast<size_t>(2 * (row - HelpTop - 1) + k);
      right[i] = ReadCell(HelpRight + 1 + k, row);
      PutCell(HelpRight + 1 + k, row, right[i].ch, ShadowColour);
    }
  }
  constexpr int Width = HelpRight - HelpLeft + 1;
  constexpr int Height = HelpBottom - HelpTop + 1;
  // The window's cells are saved row by row, Width per row, then blanked in the text colour.
  std::array<Cell, Width * Height> window;
  for (int row = HelpTop; row <= HelpBottom; ++row) {
    for (int column = HelpLeft; column <= HelpRight; ++column) {
      const size_t i = static_cast<size_t>((row - HelpTop) * Width + (column - HelpLeft));
      window[i] = ReadCell(column, row);
      PutCell(column, row, ' ', TextColour());
    }
  }
  for (size_t i = 0; i < bottom.size(); ++i) {
    PutCell(ShadowFirstColumn + static_cast<int>(i), ShadowRow, bottom[i].ch, ShadowColour);
  }

  // The viewer runs only when the first topic loads; otherwise the blank window is taken away at
  // once.
  if (LoadTopic(topic)) RunHelpViewer();

  // The three saved areas do not overlap, so the order they are written back in does not matter.
  for (int row = HelpTop; row <= HelpBottom; ++row) {
    for (int column = HelpLeft; column <= HelpRight; ++column) {
      WriteCell(column, row,
                window[static_cast<size_t>((row - HelpTop) * Width + (column - HelpLeft))]);
    }
  }
  for (size_t i = 0; i < bottom.size(); ++i) {
    WriteCell(ShadowFirstColumn + static_cast<int>(i), ShadowRow, bottom[i]);
  }
  for (int row = HelpTop + 1; row <= HelpBottom; ++row) {
    for (int k = 0; k < 2; ++k) {
      WriteCell(HelpRight + 1 + k, row, right[static_cast<size_t>(2 * (row - HelpTop - 1) + k)]);
    }
  }
  GoToXY(cursorColumn, cursorLine);
  HideCursor();
  SetMouseReports(false);
}

bool LoadTopic(uint16_t topic) {
  MouseHide();
  auto block = ReadHelpBlock(topic);
  if (!block) {
    MouseShow();
    return false;
  }
  const HelpDecodeResult decoded = DecodeHelpBlock(*block);
  if (decoded != HelpDecodeResult::Ok) {
    ShowDamagedBlock(decoded == HelpDecodeResult::RunMarkerAtEnd ? "Error 1" : "Error 2");
    MouseShow();
    return false;
  }
  const std::vector<uint8_t>& text = *block;
  size_t position = 0;
  std::string header;
  bool found = false;
  // A block may hold more than one topic; lines are read until a header with this topic's number.
  while (position < text.size() && !found) {
    header = NextHelpLine(text, position);
    found = StartsWithHeader(header) && TopicHeaderNumber(header) == topic;
  }
  if (!found) {
    MouseShow();
    return false;
  }
  const size_t close = header.find("~~", 2);
  std::string title = close == std::string::npos ? std::string() : header.substr(close + 2);
  title.erase(0, std::min(title.size(), title.find_first_not_of(' ')));

  std::vector<std::string> lines;
  bool ended = false;
  // Text lines run up to the next header; lines longer than MaxHelpLineLength are cut.
  while (position < text.size() && !ended) {
    std::string line = NextHelpLine(text, position);
    ended = StartsWithHeader(line);
    if (line.size() > MaxHelpLineLength) line.resize(MaxHelpLineLength);
    lines.push_back(std::move(line));
  }
  // The last line read is the next header (or the text's end).
  if (!lines.empty()) lines.pop_back();
  // Only the first MaxHelpLines lines are kept.
  if (lines.size() > MaxHelpLines) lines.resize(MaxHelpLines);

  HelpViewer.topic = topic;
  HelpViewer.title = title;
  HelpViewer.lines = std::move(lines);
  // Links are counted again as DrawHelpLine draws each line.
  HelpViewer.linkCount = 0;
  DrawTitledBox(HelpLeft, HelpTop, HelpRight, HelpBottom, FrameColour(), 1, " " + title + " ");
  for (size_t i = 0; i < HelpViewer.lines.size(); ++i) {
    // Text starts two rows below the frame's top.
    DrawHelpLine(HelpTextColumn, HelpTop + 2 + static_cast<int>(i), HelpViewer.lines[i]);
  }
  MouseShow();
  return true;
}

void DrawHelpLine(int column, int row, const std::string& line) {
  // The appended space ends the last word like any other, so a link at the line's end is stored.
  std::string text = line + ' ';
  // A blank line draws nothing but still runs through the loop.
  const bool blank = text == " ";
  bool linkMode = false;
  bool highlight = false;
  int offset = 0;
  HelpLink link;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '|' && !linkMode) highlight = true;
    // Same rule as the compiler: a tilde outside a highlight, with a closing one at most four
    // characters on; any non-digits between them are skipped.
    if (text[i] == '~' && !highlight) {
      const size_t close = text.find('~', i + 1);
      if (close != std::string::npos && close <= i + 4) {
        unsigned target = 0;
        for (size_t k = i + 1; k < close; ++k) {
          if (text[k] >= '0' && text[k] <= '9') target = target * 10 + (text[k] - '0');
        }
        ++i;
        // The number and closing tilde are cut out and i moves to the first link character, so the
        // opening tilde is never drawn. Example: "~12~Go" at offset 0 gives a link at column + 0,
        // target 12, width 2.
        text.erase(i, close - i + 1);
        linkMode = true;
        link = HelpLink{};
        link.column = static_cast<uint16_t>(column + offset);
        link.row = static_cast<uint16_t>(row);
        link.target = static_cast<uint16_t>(target);
      }
    }
    // A space or the last character ends both modes; the link is stored then, with its width
    // known. Links beyond the array's size are not stored.
    if (text[i] == ' ' || i + 1 == text.size()) {
      highlight = false;
      if (linkMode) {
        linkMode = false;
        if (HelpViewer.linkCount < HelpViewer.links.size()) {
          HelpViewer.links[HelpViewer.linkCount++] = link;
        }
      }
    }
    // Underscores join words in links and highlights and are drawn as spaces.
    if (text[i] == '_' && (linkMode || highlight)) text[i] = ' ';
    // Bars are not drawn and take no column.
    if (blank || text[i] == '|') continue;
    const auto ch = static_cast<uint8_t>(text[i]);
    if (linkMode) {
      PutText(column + offset, row, ch, LinkColour());
      ++link.width;
      // Width counts every shown character and is what MarkLink uses for the edge marks; the text
      // keeps at most MaxLinkText of them.
      if (link.text.size() < MaxLinkText) link.text += text[i];
    } else {
      PutText(column + offset, row, ch, highlight ? HighlightTextColour() : TextColour());
    }
    ++offset;
  }
}

namespace {

// A key of the viewer as the PC had it: a character, or 0 and a scan code.
struct HelpInput {
  uint8_t ch = 0;
  uint8_t scan = 0;
};

// Opening a topic that is the last step of the history takes that step off.
void ForgetShownTopicStep() {
  // Run when the viewer starts, so the step pushed at the last Esc does not lead back to the same
  // topic.
  if (HelpViewer.historyDepth > 0 &&
      HelpViewer.history[HelpViewer.historyDepth - 1].topic == HelpViewer.topic) {
    --HelpViewer.historyDepth;
  }
}

// A left click on the selected link follows it (Enter); on another link it
// selects that one.
HelpInput LeftClick() {
  HelpInput input;
  int column = 0;
  int row = 0;
  MouseTextPosition(column, row);
  // Positions here are 0-based, as MouseTextPosition gives them and LinkAtPosition takes them.
  const int link = LinkAtPosition(column, row);
  if (link == HelpViewer.selected) {
    input.ch = CharEnter;
  } else if (link > 0) {
    HelpViewer.selected = static_cast<uint16_t>(link);
  }
  // clickDelay shrinks while a button stays held (MouseButtonDown), so a held click repeats
  // faster.
  Sleep(HelpViewer.clickDelay / 2);
  return input;
}

// Waits for a key or a mouse button. The right button goes back (Backspace), or
// closes the viewer (Esc) at the start of the history; the left one wins over
// both.
HelpInput WaitForHelpInput() {
  MouseShow();
  Present();
  // Waits only for a key or one of the two buttons.
  WaitUntil(Never, [] { return KeyPressed() || MouseButtonDown(1) || MouseButtonDown(2); });
  MouseHide();
  HelpInput input;
  if (KeyPressed()) {
    const KeyCode key = ReadKeyCode();
    input.ch = static_cast<uint8_t>(key & 0xFF);
    // A key with a zero low byte is an extended key whose high byte is the scan code.
    input.scan = input.ch == 0 ? static_cast<uint8_t>(key >> 8) : 0;
  }
  if (MouseButtonDown(2)) {
    input.ch = HelpViewer.historyDepth > 0 ? CharBackspace : CharEsc;
    input.scan = 0;
    Sleep(HelpViewer.clickDelay);
  }
  // The left button is checked last and replaces any key or right-button input.
  if (MouseButtonDown(1)) input = LeftClick();
  // Presses are forgotten so that each click is taken once.
  ForgetMousePresses();
  return input;
}

void HandleHelpChar(uint8_t ch) {
  const auto count = static_cast<uint16_t>(LinkCount());
  uint16_t& selected = HelpViewer.selected;
  switch (ch) {
    case CharTab:
      // Tab wraps from the last link to the first; nothing happens without links.
      if (count > 0) selected = selected >= count ? 1 : selected + 1;
      break;
    case CharEnter:
      if (count > 0) FollowLink();
      break;
    case CharBackspace:
      if (HelpViewer.historyDepth > 0) GoBack();
      break;
    default:
      break;
  }
}

void HandleHelpScan(uint8_t scan) {
  const auto count = static_cast<uint16_t>(LinkCount());
  uint16_t& selected = HelpViewer.selected;
  switch (scan) {
    case ScanF1:
      // F1 opens the contents, topic 0, unless that is the topic shown.
      if (HelpViewer.topic != 0) ShowContents();
      break;
    case ScanHome:
      selected = 1;
      break;
    case ScanEnd:
      // End selects the last link, or 1 when there are none.
      selected = std::max<uint16_t>(count, 1);
      break;
    case ScanShiftTab:
      if (count > 0) selected = selected <= 1 ? count : selected - 1;
      break;
    case ScanUp:
      // Up and Down go to a link whose columns overlap the selected one's; see LinkAbove and
      // LinkBelow.
      selected = LinkAbove(selected);
      break;
    case ScanDown:
      selected = LinkBelow(selected);
      break;
    case ScanLeft:
      // Left and Right step by number without wrapping.
      if (selected > 1) --selected;
      break;
    case ScanRight:
      if (selected < count) ++selected;
      break;
    default:
      break;
  }
}

}  // namespace

void RunHelpViewer() {
  ForgetShownTopicStep();
  HelpViewer.selected = 1;
  HelpInput input;
  do {
    // The handlers below may change selected, so the number marked is kept and the marks come off
    // the link they were drawn on.
    const uint16_t marked = HelpViewer.selected;
    const bool hasLinks = LinkCount() > 0;
    LinkEdges edges;
    if (hasLinks) edges = MarkLink(marked);
    input = WaitForHelpInput();
    if (hasLinks) UnmarkLink(marked, edges);
    HandleHelpChar(input.ch);
    HandleHelpScan(input.scan);
  } while (input.ch != CharEsc);
  // The topic shown at Esc stays on the history, so Backspace in a later opening can return to it;
  // ForgetShownTopicStep takes it off when that same topic is opened again.
  if (HelpViewer.historyDepth == 0 ||
      HelpViewer.history[HelpViewer.historyDepth - 1].topic != HelpViewer.topic) {
    PushHelpStep({HelpViewer.topic, HelpViewer.selected});
  }
}

uint16_t LinkAbove(uint16_t selected) {
  // Numbers outside 2 to the link count are returned unchanged.
  if (selected <= 1 || selected > LinkCount()) return selected;
  const HelpLink& s = Link(selected);
  const int first = s.column;
  const int last = s.column + s.width - 1;
  // Searches back from the previous link for one whose columns overlap; k stops at 1, and with no
  // overlap the previous link is taken. Example: a selected link at columns 20 to 25 and an
  // earlier one at 18 to 21 overlap.
  for (uint16_t k = selected - 1; k >= 1; --k) {
    const HelpLink& l = Link(k);
    if (l.column <= last && l.column + l.width - 1 >= first) return k;
  }
  return selected - 1;
}

uint16_t LinkBelow(uint16_t selected) {
  // The last link or any later number is returned unchanged.
  if (selected >= LinkCount()) return selected;
  const HelpLink& s = Link(selected);
  const int first = s.column;
  const int last = s.column + s.width - 1;
  for (size_t k = selected + 1u; k <= LinkCount(); ++k) {
    const HelpLink& l = Link(static_cast<uint16_t>(k));
    if (l.column <= last && l.column + l.width - 1 >= first) return static_cast<uint16_t>(k);
  }
  return selected + 1;
}

int LinkAtPosition(int column, int row) {
  // The 0-based position becomes the 1-based columns and rows the links use. A hit includes the
  // edge-mark column on each side, and the last matching link wins; -1 when none matches.
  const int x = column + 1;
  const int y = row + 1;
  int found = -1;
  for (size_t i = 0; i < LinkCount(); ++i) {
    const HelpLink& l = HelpViewer.links[i];
    if (l.row == y && x >= l.column - 1 && x <= l.column + l.width) found = static_cast<int>(i + 1);
  }
  return found;
}

void DrawTitledBox(int left, int top, int right, int bottom, uint8_t colour, int style,
                   const std::string& title) {
  // Style 1 is a single line; 2 a double one.
  const bool twin = style == 2;
  const uint8_t horizontal = twin ? 0xCD : 0xC4;
  const uint8_t vertical = twin ? 0xBA : 0xB3;
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      uint8_t ch = ' ';
      const bool edgeRow = row == top || row == bottom;
      const bool edgeColumn = column == left || column == right;
      if (edgeRow && edgeColumn) {
        if (row == top) {
          ch = column == left ? (twin ? 0xC9 : 0xDA) : (twin ? 0xBB : 0xBF);
        } else {
          ch = column == left ? (twin ? 0xC8 : 0xC0) : (twin ? 0xBC : 0xD9);
        }
      } else if (edgeRow) {
        ch = horizontal;
      } else if (edgeColumn) {
        ch = vertical;
      }
      PutCell(column, row, ch, colour);
    }
  }
  // The title is centred on the top edge between two half blocks; characters that would fall on or
  // beyond a corner are not drawn. Example: left 10, right 70 and a 20-character title put the
  // first mark at column 29.
  int column = left + (right - left) / 2 - static_cast<int>(title.size()) / 2 - 1;
  auto put = [&](uint8_t ch) {
    if (column > left && column < right) PutCell(column, top, ch, colour);
    ++column;
  };
  put(LeftHalfBlock);
  for (const char ch : title) put(static_cast<uint8_t>(ch));
  put(RightHalfBlock);
}

void PushHelpStep(HelpStep step) {
  // A full history drops its oldest step and shifts the rest down by one.
  if (HelpViewer.historyDepth >= HelpViewer.history.size()) {
    std::move(HelpViewer.history.begin() + 1, HelpViewer.history.end(), HelpViewer.history.begin());
    HelpViewer.historyDepth = static_cast<uint16_t>(HelpViewer.history.size() - 1);
  }
  HelpViewer.history[HelpViewer.historyDepth++] = step;
}

void ClearHelpHistory() {
  // Only the depth is reset; the entries above it are no longer read.
  HelpViewer.historyDepth = 0;
}

void ComputeHelpEdgeColour() {
  // The edge marks' attribute: the text colour's upper four bits, with the selected colour's upper
  // four bits below them, so the half blocks join the selection's background to the text's.
  HelpViewer.edgeColour = static_cast<uint8_t>((TextColour() & 0xF0) | (SelectedColour() >> 4));
}

void InstallHelp() {
  MouseInit();
  LoadHelpIndex();
  // Set even when the index could not be read; ShowHelp checks HelpUnavailable itself.
  ShowHelpHandler = ShowHelp;
}

void MouseInit() {
  HelpViewer.clickDelay = DefaultClickDelay;
  HelpViewer.held = {};
}

// The terminal draws its own pointer; there is nothing to show or hide.
void MouseShow() {}
void MouseHide() {}

bool MouseButtonDown(int button) {
  // Only buttons 1 and 2 are known.
  if (!MousePresent() || (button != 1 && button != 2)) return false;
  bool& held = HelpViewer.held[static_cast<size_t>(button - 1)];
  // A click whose press and release came together (or between two looks)
  // counts as the button down until the input is taken.
  if (MouseState().buttons != button && (MousePresses() & button) != 0) return true;
  if (MouseState().buttons == button) {
    // Each look while the button stays held takes 10 off the click delay until it is below 10; a
    // look with the button up sets it back to DefaultClickDelay.
    if (held && HelpViewer.clickDelay >= 10) HelpViewer.clickDelay -= 10;
    held = true;
    return true;
  }
  held = false;
  HelpViewer.clickDelay = DefaultClickDelay;
  return false;
}

void MouseTextPosition(int& column, int& row) {
  if (!MousePresent()) {
    column = -1;
    row = -1;
    return;
  }
  // Where a press let go already was made, else where the pointer is.
  const MouseReport report =
      MouseState().buttons == 0 && MousePresses() != 0 ? LastMousePress() : MouseState();
  // Report positions count from 1; the result counts from 0, and is -1 for both without a mouse.
  column = report.column - 1;
  row = report.line - 1;
}

void ResetHelpViewer() {
  HelpViewer = HelpViewerState{};
}

}  // namespace vext
