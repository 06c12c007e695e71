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

// A text being edited: `width` characters, numbered 1..width as the cursor
// counts them, and the cursor.
struct Field {
  std::string& text;
  int width;
  int cursor = 1;

  char& At(int i) { return text[static_cast<size_t>(i - 1)]; }
};

// Closes the gap at `from`: the characters after it move one to the left and a
// space comes in at the end.
void ShiftLeftFrom(Field& f, int from) {
  for (int i = from; i < f.width; ++i) f.At(i) = f.At(i + 1);
  f.At(f.width) = ' ';
}

// The cursor goes just after the last character that is not a space.
void CursorToEnd(Field& f) {
  int c = f.width;
  while (c > 0 && f.At(c) == ' ') --c;
  if (c < f.width) ++c;
  f.cursor = c;
}

// A typed character: inserted (the last one falls off) or put over the one at
// the cursor; the cursor moves on unless it stands on the last character.
void TypeChar(Field& f, char ch) {
  if (InsertMode) {
    for (int i = f.width; i > f.cursor; --i) f.At(i) = f.At(i - 1);
  }
  f.At(f.cursor) = ch;
  if (f.cursor < f.width) ++f.cursor;
}

// The keys that edit the text or move the cursor; others are ignored.
void EditField(Field& f, KeyCode key) {
  switch (key) {
    case KeyInsert:
      InsertMode = !InsertMode;
      break;
    case KeyCtrlY:
      f.text.assign(static_cast<size_t>(f.width), ' ');
      f.cursor = 1;
      break;
    case KeyBackspace:
      if (f.cursor > 1) {
        --f.cursor;
        ShiftLeftFrom(f, f.cursor);
      }
      break;
    case KeyDelete:
      ShiftLeftFrom(f, f.cursor);
      break;
    case KeyHome:
      f.cursor = 1;
      break;
    case KeyLeft:
      if (f.cursor > 1) --f.cursor;
      break;
    case KeyRight:
      if (f.cursor < f.width) ++f.cursor;
      break;
    case KeyEnd:
      CursorToEnd(f);
      break;
    default:
      if ((key >> 8) == 0 && IsTextChar(static_cast<uint8_t>(key))) {
        TypeChar(f, static_cast<char>(key));
      }
      break;
  }
}

// The text, and the cursor on it in the shape of the typing mode.
void ShowField(int column, int line, const Field& f) {
  WriteAt(column, line, f.text);
  GoToXY(column + f.cursor - 1, line);
  if (InsertMode) {
    UnderlineCursor();
  } else {
    BlockCursor();
  }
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
  SetCursorShape(Cursor::Hidden);
}
void UnderlineCursor() {
  SetCursorShape(Cursor::Underline);
}
void BlockCursor() {
  SetCursorShape(Cursor::Block);
}

bool InputLine(uint8_t restoreColour, int column, int line, int width, std::string& text) {
  const int w = std::clamp(width, 1, static_cast<int>(MaxTextLength));
  const std::string kept = text;
  SetTextAttribute(HighlightColour);
  CleanText(text, static_cast<size_t>(w));
  text = PadRight(text, static_cast<size_t>(w));
  text.resize(static_cast<size_t>(w), ' ');  // PadRight adds at most 47 spaces
  Field field{text, w};
  while (true) {
    ShowField(column, line, field);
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
      default:
        EditField(field, key);
        break;
    }
  }
}

void ShowError(const std::string& message) {
  if (ErrorMessageHandler) {
    ErrorMessageHandler(message);
    return;
  }
  ShowErrorOnScreen(message);
}

void ShowErrorOnScreen(const std::string& message) {
  const uint8_t remembered = TextAttribute();
  std::string e = " ERROR: " + message + " ";
  if (e.size() > ScreenColumns) e.resize(ScreenColumns);
  const int length = static_cast<int>(e.size());
  const int column = std::max(1, 40 - length / 2);
  // The bottom line (the key-help line of the editors) is cleared for the
  // message, so that no word of it stands beside the message, and is put
  // back afterwards.
  std::vector<std::pair<uint8_t, uint8_t>> saved;
  for (int c = 1; c <= ScreenColumns; ++c) {
    saved.emplace_back(CellChar(c, ScreenLines), CellAttribute(c, ScreenLines));
    PutCell(c, ScreenLines, ' ', CellAttribute(c, ScreenLines));
  }
  SetTextAttribute(ErrorColour);
  WriteAt(column, ScreenLines, e);
  Sleep(1000);
  for (int c = 1; c <= ScreenColumns; ++c) {
    const auto& [ch, attribute] = saved[static_cast<size_t>(c - 1)];
    PutCell(c, ScreenLines, ch, attribute);
  }
  if (Config.beepOnError != 0) {
    RingBell();
  } else {
    Sleep(500);
  }
  SetTextAttribute(remembered);
}

KeyCode ShowDataMessage(const std::string& message) {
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
  const KeyCode key = ReadKey();
  size_t cell = 0;
  for (int line = first; line <= ScreenLines; ++line) {
    for (int column = 1; column <= ScreenColumns; ++column, ++cell) {
      PutCell(column, line, saved[cell].first, saved[cell].second);
    }
  }
  SetTextAttribute(remembered);
  return key;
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
