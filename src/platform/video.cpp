/*
 * Keeps one VideoState for the whole program, holding the video memory and the text routines'
 * settings; ResetVideo replaces it with start values. The cursor routines write at the cursor's
 * place in the current attribute through CellOffset. PutCell and PutPageCell write any cell of a
 * page, with offsets taken modulo the memory size. The display start and the library name are only
 * recorded here for other code to read.
 */
#include "platform/video.h"

#include <algorithm>
#include <cstring>

#include "platform/screen_library.h"

namespace vext {

namespace {

struct VideoState {
  std::array<uint8_t, VideoMemorySize> memory{};
  uint16_t displayStart = 0;
  int lines = 25;  // lines the screen routines and the display use
  int cursorColumn = 1;
  int cursorLine = 1;
  uint8_t attribute = 0x07;
  Cursor cursorShape = Cursor::Underline;
  int bells = 0;  // bells rung since the last reset (the display rings them)
  // SetScreenLibrary stores the caller's pointer, not a copy of its text.
  const char* library = "ncursesw";
};

VideoState Video;

}  // namespace

void ResetVideo() {
  Video = VideoState{};
}

int CellOffset(int column, int line) {
  // Out-of-range positions give offset 0, so WriteChar with an unchecked cursor lands on cell (1,
  // 1) rather than outside the array.
  if (column < 1 || column > ScreenColumns || line < 1 || line > MaxScreenLines) return 0;
  // Example: (80, 50) gives (49 * 80 + 79) * 2 = 7998, so a 50-line page ends at byte 7999, inside
  // its 8192 bytes.
  return ((line - 1) * ScreenColumns + (column - 1)) * 2;
}

void SetScreenLines(int lines) {
  // The cursor is left where it is.
  Video.lines = std::clamp(lines, 1, MaxScreenLines);
}
int ScreenLineCount() {
  return Video.lines;
}

void GoToXY(int column, int line) {
  // Checked against the current line count, not 50, so a move below the screen is ignored.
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
  // On the bottom line, the cursor wraps to column 1 of that same line, so later text overwrites
  // the line's start.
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
      // Goes through PutCell, so page 0 is cleared whatever page is shown.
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

void SetCursorShape(Cursor shape) {
  Video.cursorShape = shape;
}
Cursor CursorShape() {
  return Video.cursorShape;
}

void RingBell() {
  ++Video.bells;
}
int BellCount() {
  return Video.bells;
}

void PutCell(int column, int line, uint8_t ch, uint8_t attribute) {
  PutPageCell(0, column, line, ch, attribute);
}

void PutPageCell(uint16_t page, int column, int line, uint8_t ch, uint8_t attribute) {
  if (column < 1 || column > ScreenColumns || line < 1 || line > MaxScreenLines) return;
  // The page is added to the cell's offset before the modulo. For example, page 8192 with cell (1,
  // 2) writes bytes 8352 and 8353.
  const size_t offset = page + static_cast<size_t>(CellOffset(column, line));
  Video.memory[offset % VideoMemorySize] = ch;
  Video.memory[(offset + 1) % VideoMemorySize] = attribute;
}

uint8_t CellChar(int column, int line, uint16_t page) {
  // Unlike PutPageCell, a position outside the screen reads cell (1, 1) of the page, through
  // CellOffset's 0.
  return Video.memory[(page + CellOffset(column, line)) % VideoMemorySize];
}

uint8_t CellAttribute(int column, int line, uint16_t page) {
  return Video.memory[(page + CellOffset(column, line) + 1) % VideoMemorySize];
}

void MoveLines(int from, int to, int count) {
  if (count <= 0) return;
  const int last = std::max(from, to) + count - 1;
  if (std::min(from, to) < 1 || last > MaxScreenLines) return;
  constexpr size_t lineBytes = ScreenColumns * 2;
  uint8_t* memory = Video.memory.data();
  // memmove is used because the blocks overlap whenever from and to are fewer than count lines
  // apart.
  std::memmove(memory + CellOffset(1, to), memory + CellOffset(1, from),
               lineBytes * static_cast<size_t>(count));
}

void CopyPage(uint16_t from, uint16_t to) {
  // A page must start at or below 32768 - 8192 = 24576, so no copy runs past the end of memory.
  if (from == to || from > VideoMemorySize - SecondPageOffset ||
      to > VideoMemorySize - SecondPageOffset) {
    return;
  }
  std::memmove(Video.memory.data() + to, Video.memory.data() + from, SecondPageOffset);
}

void ShowPage(uint16_t page) {
  Video.displayStart = page;
}
uint16_t DisplayStart() {
  return Video.displayStart;
}

uint8_t VideoByte(size_t offset) {
  // Offsets past the end wrap, so offset 32768 reads byte 0.
  return Video.memory[offset % VideoMemorySize];
}
void SetVideoByte(size_t offset, uint8_t value) {
  Video.memory[offset % VideoMemorySize] = value;
}
const std::array<uint8_t, VideoMemorySize>& VideoBytes() {
  return Video.memory;
}

void SetScreenLibrary(const char* name) {
  Video.library = name;
}

const char* ScreenLibrary() {
  return Video.library;
}

}  // namespace vext
