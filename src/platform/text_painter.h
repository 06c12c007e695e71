// Text cells as pixels: how the window draws the 80-column text screen in the
// PC's font and 16 colours onto an SDL surface. Pure drawing, no display needed.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>

#include "platform/psf_font.h"
#include "platform/video.h"

namespace vext {

// The VGA's 16 text colours as 0xRRGGBB, by PC colour number.
inline constexpr std::array<uint32_t, 16> VgaPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

inline constexpr int CellWidth = 8;

// Where the screen stands in a drawable: each font pixel a `scale` x `scale`
// square, the screen's top-left corner at (x, y), black around it.
struct ScreenPlace {
  int scale = 1;
  int x = 0;
  int y = 0;
  int cellHeight = 16;
};

// The font height of a screen of `lines` lines: 16 up to 25 lines, else 8.
int CellHeightFor(int lines);
// The screen's size in font pixels.
int ScreenPixelWidth();
int ScreenPixelHeight(int lines, int cellHeight);
// The largest whole scale at which the screen fits `width` x `height` (at
// least 1), centred.
ScreenPlace FitScreen(int width, int height, int lines, int cellHeight);

// The cell's rectangle in the drawable.
SDL_Rect CellRect(const ScreenPlace& place, int column, int line);
// The cell under a pixel, clamped to the screen.
void CellAt(const ScreenPlace& place, int lines, int x, int y, int& column, int& line);

// Draws one cell: the glyph of `ch` in the attribute's foreground on its
// background (bit 7 a bright background, as the terminal shows it).
void PaintCell(SDL_Surface* surface, const ScreenPlace& place, const CellFont& font, int column,
               int line, uint8_t ch, uint8_t attribute);

// How a monochrome adapter shows an attribute, in colours the painter draws:
// light grey (white where bright) on black, black on light grey where the
// background is set, nothing where black is on black, an underline for blue.
struct MonochromeLook {
  uint8_t attribute = 0x07;
  bool underline = false;
};
MonochromeLook MonochromeAttribute(uint8_t attribute);
// Draws a monochrome cell's underline in its foreground: the row above the bottom one.
void PaintUnderline(SDL_Surface* surface, const ScreenPlace& place, int column, int line,
                    uint8_t attribute);

// The font rows the cursor covers (first, last) for a shape in a cell of
// `cellHeight` rows; first > last for none.
struct CursorRows {
  int first = 1;
  int last = 0;
};
CursorRows CursorRowsFor(Cursor shape, int cellHeight);
// Draws the cursor over a painted cell in the cell's foreground colour.
void PaintCursor(SDL_Surface* surface, const ScreenPlace& place, int column, int line,
                 uint8_t attribute, Cursor shape);

// Whether the cursor shows at `now` (microseconds): the VGA blinks it every
// 16 of its 70 frames a second, on first.
inline constexpr int64_t CursorBlinkPhase = 16 * 1'000'000 / 70;
bool CursorBlinkOn(int64_t now);

}  // namespace vext
