// The text screen: a byte array standing for the PC's colour text segment, and
// the screen routines every screen draws through. Nothing else holds screen text.
//
// Cell (column c, line y), both from 1, is at offset ((y - 1) * 80 + (c - 1)) * 2:
// the code page 437 character, then the attribute (background in the high
// nibble, foreground in the low one). The routines write page 0 (offset 0); the
// terminal shows the page that starts at DisplayStart (0 or 8192).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vext {

inline constexpr int ScreenColumns = 80;
inline constexpr int MaxScreenLines = 50;
inline constexpr int VideoMemorySize = 32768;
inline constexpr uint16_t SecondPageOffset = 8192;

struct VideoState {
  std::array<uint8_t, VideoMemorySize> memory{};
  uint16_t displayStart = 0;
  int lines = 25;  // lines the screen routines and the display use
  int cursorColumn = 1;
  int cursorLine = 1;
  uint8_t attribute = 0x07;
  enum class Cursor : uint8_t { Hidden, Underline, Block } cursorShape = Cursor::Underline;
  int bells = 0;  // bells rung since the last reset (the display rings them)
};

extern VideoState Video;

// Clears the video memory and puts every setting back to its start value.
void ResetVideo();

inline uint8_t* VideoMemory() {
  return Video.memory.data();
}
// Offset of a cell in a page; 0 for positions outside the screen.
int CellOffset(int column, int line);

// The screen routines (page 0). Positions outside 1..80 x 1..lines are ignored.
void SetScreenLines(int lines);
int ScreenLineCount();
void GoToXY(int column, int line);
int CursorColumn();
int CursorLine();
void SetTextAttribute(uint8_t attribute);
uint8_t TextAttribute();
// Writes code page 437 bytes at the cursor in the current attribute; every byte
// is a glyph. Wraps from column 80 to column 1 of the next line; the bottom line
// never scrolls: past its last cell the cursor goes to column 1 of that line.
void WriteText(std::string_view text);
void WriteChar(uint8_t ch);
// End of line: cursor to column 1 of the next line (no scrolling on the last).
void WriteLineEnd();
void ClearScreen();
void ClearToEndOfLine();
void SetCursorShape(VideoState::Cursor shape);
void RingBell();

// Direct cell access for screens that paint video memory, as the PC allowed.
void PutCell(int column, int line, uint8_t ch, uint8_t attribute);
uint8_t CellChar(int column, int line, uint16_t page = 0);
uint8_t CellAttribute(int column, int line, uint16_t page = 0);

}  // namespace vext
