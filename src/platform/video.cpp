#include "platform/video.h"

#include <algorithm>

namespace vext {

VideoState Video;

void ResetVideo() {
  Video = VideoState{};
}

int CellOffset(int column, int line) {
  if (column < 1 || column > ScreenColumns || line < 1 || line > MaxScreenLines) return 0;
  return ((line - 1) * ScreenColumns + (column - 1)) * 2;
}

void SetScreenLines(int lines) {
  Video.lines = std::clamp(lines, 1, MaxScreenLines);
}
int ScreenLineCount() {
  return Video.lines;
}

void GoToXY(int column, int line) {
  if (column < 1 || column > ScreenColumns || line < 1 || line > Video.lines) return;
  Video.cursorColumn = column;
  Video.cursorLine = line;
}

int CursorColumn() {
  return Video.cursorColumn;
}
int CursorLine() {
  return Video.cursorLine;
}
void SetTextAttribute(uint8_t attribute) {
  Video.attribute = attribute;
}
uint8_t TextAttribute() {
  return Video.attribute;
}

void WriteChar(uint8_t ch) {
  const int offset = CellOffset(Video.cursorColumn, Video.cursorLine);
  Video.memory[offset] = ch;
  Video.memory[offset + 1] = Video.attribute;
  if (++Video.cursorColumn > ScreenColumns) {
    Video.cursorColumn = 1;
    if (Video.cursorLine < Video.lines) ++Video.cursorLine;
  }
}

void WriteText(std::string_view text) {
  for (char ch : text) WriteChar(static_cast<uint8_t>(ch));
}

void WriteLineEnd() {
  Video.cursorColumn = 1;
  if (Video.cursorLine < Video.lines) ++Video.cursorLine;
}

void ClearScreen() {
  for (int line = 1; line <= Video.lines; ++line) {
    for (int column = 1; column <= ScreenColumns; ++column) {
      PutCell(column, line, ' ', Video.attribute);
    }
  }
  Video.cursorColumn = 1;
  Video.cursorLine = 1;
}

void ClearToEndOfLine() {
  for (int column = Video.cursorColumn; column <= ScreenColumns; ++column) {
    PutCell(column, Video.cursorLine, ' ', Video.attribute);
  }
}

void SetCursorShape(VideoState::Cursor shape) {
  Video.cursorShape = shape;
}

void RingBell() {
  ++Video.bells;
}

void PutCell(int column, int line, uint8_t ch, uint8_t attribute) {
  if (column < 1 || column > ScreenColumns || line < 1 || line > MaxScreenLines) return;
  const int offset = CellOffset(column, line);
  Video.memory[offset] = ch;
  Video.memory[offset + 1] = attribute;
}

uint8_t CellChar(int column, int line, uint16_t page) {
  return Video.memory[(page + CellOffset(column, line)) % VideoMemorySize];
}

uint8_t CellAttribute(int column, int line, uint16_t page) {
  return Video.memory[(page + CellOffset(column, line) + 1) % VideoMemorySize];
}

}  // namespace vext
