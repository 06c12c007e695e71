#include "core/input.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/screen_setup.h"
#include "core/text.h"
#include "platform/console.h"
#include "platform/video.h"

namespace vext {

bool InsertMode = true;
uint16_t HelpTopic = 0;
std::function<void(uint16_t)> ShowHelpHandler;
std::function<void(const std::string&)> ErrorMessageHandler;

namespace {

constexpr uint8_t SingleVerticalLine = 0xB3;

void WriteAt(int column, int line, const std::string& text) {
  GoToXY(column, line);
  WriteText(text);
}

}  // namespace

bool RequestHelp(uint16_t topic) {
  if (!ShowHelpHandler) return false;
  ShowHelpHandler(topic);
  return true;
}

void ResetInput() {
  InsertMode = true;
  HelpTopic = 0;
  ShowHelpHandler = nullptr;
  ErrorMessageHandler = nullptr;
}

KeyCode ReadKeyCode() {
  return ReadKey();
}

void HideCursor() {
  SetCursorShape(VideoState::Cursor::Hidden);
}
void UnderlineCursor() {
  SetCursorShape(VideoState::Cursor::Underline);
}
void BlockCursor() {
  SetCursorShape(VideoState::Cursor::Block);
}

bool InputLine(uint8_t restoreColour, int column, int line, int width, std::string& text) {
  const int w = std::clamp(width, 1, static_cast<int>(MaxTextLength));
  const std::string kept = text;
  SetTextAttribute(HighlightColour);
  CleanText(text, static_cast<size_t>(w));
  text = PadRight(text, static_cast<size_t>(w));
  text.resize(static_cast<size_t>(w), ' ');  // PadRight adds at most 47 spaces
  int c = 1;
  // Characters are numbered 1..w as the cursor counts them.
  auto at = [&text](int i) -> char& { return text[static_cast<size_t>(i - 1)]; };
  auto shiftLeftFrom = [&](int from) {
    for (int i = from; i < w; ++i) at(i) = at(i + 1);
    at(w) = ' ';
  };
  while (true) {
    WriteAt(column, line, text);
    GoToXY(column + c - 1, line);
    if (InsertMode) {
      UnderlineCursor();
    } else {
      BlockCursor();
    }
    const KeyCode key = ReadKeyCode();
    HideCursor();
    switch (key) {
      case KeyF1:
        RequestHelp(HelpTopic);
        break;
      case KeyEsc: {
        SetTextAttribute(restoreColour);
        text = kept;
        const int spaces = std::max(0, w - static_cast<int>(text.size()));
        WriteAt(column, line, text + std::string(static_cast<size_t>(spaces), ' '));
        return true;
      }
      case KeyEnter:
        SetTextAttribute(restoreColour);
        WriteAt(column, line, text);
        CleanText(text, static_cast<size_t>(w));
        return false;
      case KeyInsert:
        InsertMode = !InsertMode;
        break;
      case KeyCtrlY:
        text.assign(static_cast<size_t>(w), ' ');
        c = 1;
        break;
      case KeyBackspace:
        if (c > 1) {
          --c;
          shiftLeftFrom(c);
        }
        break;
      case KeyDelete:
        shiftLeftFrom(c);
        break;
      case KeyHome:
        c = 1;
        break;
      case KeyLeft:
        if (c > 1) --c;
        break;
      case KeyRight:
        if (c < w) ++c;
        break;
      case KeyEnd:
        c = w;
        while (c > 0 && at(c) == ' ') --c;
        if (c < w) ++c;
        break;
      default:
        if ((key >> 8) == 0 && IsTextChar(static_cast<uint8_t>(key))) {
          if (InsertMode) {
            for (int i = w; i > c; --i) at(i) = at(i - 1);
          }
          at(c) = static_cast<char>(key);
          if (c < w) ++c;
        }
        break;
    }
  }
}

void ShowError(const std::string& message) {
  if (ErrorMessageHandler) {
    ErrorMessageHandler(message);
    return;
  }
  const uint8_t remembered = TextAttribute();
  std::string e = " ERROR: " + message + " ";
  if (e.size() > ScreenColumns) e.resize(ScreenColumns);
  const int length = static_cast<int>(e.size());
  const int column = std::max(1, 40 - length / 2);
  SetTextAttribute(ErrorColour);
  WriteAt(column, ScreenLines, e);
  SetTextAttribute(ListColour);
  Sleep(1000);
  WriteAt(column, ScreenLines, std::string(static_cast<size_t>(length), ' '));
  if (Config.beepOnError != 0) {
    RingBell();
  } else {
    Sleep(500);
  }
  SetTextAttribute(remembered);
}

void ShowDataMessage(const std::string& message) {
  const uint8_t remembered = TextAttribute();
  const std::string text = " ERROR: " + message + " ";
  constexpr size_t Width = ScreenColumns;
  // Broken at a space where one is near the end of a line; a long message gets
  // whole lines, so that nothing of the screen below shows between its parts.
  std::vector<std::string> lines;
  size_t at = 0;
  while (text.size() - at > Width) {
    size_t cut = text.rfind(' ', at + Width);
    cut = cut == std::string::npos || cut <= at + Width / 2 ? at + Width : cut + 1;
    lines.push_back(text.substr(at, cut - at));
    at = cut;
  }
  lines.push_back(text.substr(at));
  if (lines.size() > 1) {
    for (std::string& line : lines) line.resize(Width, ' ');
  }
  const int first = std::max(1, ScreenLines - static_cast<int>(lines.size()) + 1);
  std::vector<std::pair<uint8_t, uint8_t>> saved;
  for (int line = first; line <= ScreenLines; ++line) {
    for (int column = 1; column <= ScreenColumns; ++column) {
      saved.emplace_back(CellChar(column, line), CellAttribute(column, line));
    }
  }
  SetTextAttribute(ErrorColour);
  for (int line = first; line <= ScreenLines; ++line) {
    const std::string& part = lines[static_cast<size_t>(line - first)];
    const int column = lines.size() == 1 ? std::max(1, 40 - static_cast<int>(part.size()) / 2) : 1;
    WriteAt(column, line, part);
  }
  if (Config.beepOnError != 0) RingBell();
  ReadKey();
  size_t cell = 0;
  for (int line = first; line <= ScreenLines; ++line) {
    for (int column = 1; column <= ScreenColumns; ++column, ++cell) {
      PutCell(column, line, saved[cell].first, saved[cell].second);
    }
  }
  SetTextAttribute(remembered);
}

void PaintAttributes(int column, int line, int count, uint8_t attribute) {
  for (int i = 0; i < count && column + i <= ScreenColumns; ++i) {
    const int x = column + i;
    if (x < 1) continue;
    if (CellChar(x, line) == SingleVerticalLine) {
      const uint8_t old = CellAttribute(x, line);
      PutCell(x, line, SingleVerticalLine, static_cast<uint8_t>((old & 0x0F) | (attribute & 0xF0)));
    } else {
      PutCell(x, line, CellChar(x, line), attribute);
    }
  }
}

}  // namespace vext
