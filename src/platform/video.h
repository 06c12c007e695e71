// The text screen: a byte array standing for the PC's colour text segment, and
// the screen routines every screen draws through. Nothing else holds screen text.
//
// Cell (column c, line y), both from 1, is at offset ((y - 1) * 80 + (c - 1)) * 2:
// the code page 437 character, then the attribute (background in the high
// nibble, foreground in the low one). The routines write page 0 (offset 0); the
// terminal shows the page that starts at DisplayStart (0 or 8192).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vext {

inline constexpr int ScreenColumns = 80;
inline constexpr int MaxScreenLines = 50;
inline constexpr int VideoMemorySize = 32768;
inline constexpr uint16_t SecondPageOffset = 8192;

enum class Cursor : uint8_t { Hidden, Underline, Block };

// Clears the video memory and puts every setting back to its start value.
void ResetVideo();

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
void SetCursorShape(Cursor shape);
Cursor CursorShape();
void RingBell();
// Bells rung since the last reset (the display rings them).
int BellCount();

// Direct cell access for screens that paint video memory, as the PC allowed.
void PutCell(int column, int line, uint8_t ch, uint8_t attribute);
uint8_t CellChar(int column, int line, uint16_t page = 0);
uint8_t CellAttribute(int column, int line, uint16_t page = 0);
// As PutCell, on the page that starts at `page` (0 or SecondPageOffset).
void PutPageCell(uint16_t page, int column, int line, uint8_t ch, uint8_t attribute);

// Moves `count` whole lines of page 0 starting at line `from` so that they start
// at line `to`, characters and attributes, overlapping or not. Moves that would
// reach outside lines 1..50 are ignored.
void MoveLines(int from, int to, int count);

// Pages: each page is SecondPageOffset bytes; a page is named by its offset.
// Copies the page at `from` over the page at `to`.
void CopyPage(uint16_t from, uint16_t to);
// Makes the display show the page at `page`.
void ShowPage(uint16_t page);
uint16_t DisplayStart();

// Raw bytes of the video memory, by offset from its start (taken modulo its size).
uint8_t VideoByte(size_t offset);
void SetVideoByte(size_t offset, uint8_t value);
// The whole video memory, read-only.
const std::array<uint8_t, VideoMemorySize>& VideoBytes();

}  // namespace vext
