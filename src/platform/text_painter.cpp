/*
 * Turns text cells into pixels on an SDL surface. FitScreen picks a whole scale and a centring
 * offset, and CellRect and CellAt map between cells and pixels through that ScreenPlace. PaintCell
 * fills a cell's background, then draws its font rows in the foreground, with colours taken from
 * the 16-entry VGA palette by attribute nibble. PaintUnderline and PaintCursor draw over a cell
 * already painted, so the cell goes first.
 */
#include "platform/text_painter.h"

#include <algorithm>

namespace vext {
namespace {

uint32_t MapColour(const SDL_Surface* surface, int colour) {
  // colour & 15 keeps the index inside the 16 entries, so a background nibble with bit 7 set, such
  // as 9, picks a bright colour.
  const uint32_t rgb = VgaPalette[static_cast<size_t>(colour & 15)];
  return SDL_MapRGB(surface->format, static_cast<uint8_t>(rgb >> 16),
                    static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb));
}

void FillRect(SDL_Surface* surface, int x, int y, int w, int h, uint32_t pixel) {
  SDL_Rect rect{x, y, w, h};
  SDL_FillRect(surface, &rect, pixel);
}

}  // namespace

int CellHeightFor(int lines) {
  // 25 lines of 16 rows are 400 pixels high, and 50 lines of 8 rows are 400 as well.
  return lines <= 25 ? 16 : 8;
}

int ScreenPixelWidth() {
  return ScreenColumns * CellWidth;
}

int ScreenPixelHeight(int lines, int cellHeight) {
  return lines * cellHeight;
}

ScreenPlace FitScreen(int width, int height, int lines, int cellHeight) {
  const int w = ScreenPixelWidth();
  const int h = ScreenPixelHeight(lines, cellHeight);
  ScreenPlace place;
  place.cellHeight = cellHeight;
  // Example: a 1920 x 1080 area for a 640 x 400 screen gives min(3, 2) = 2, x = (1920 - 1280) / 2
  // = 320 and y = (1080 - 800) / 2 = 140. An area smaller than the screen still gets scale 1 and
  // offset 0.
  place.scale = std::max(1, std::min(width / w, height / h));
  place.x = std::max(0, (width - w * place.scale) / 2);
  place.y = std::max(0, (height - h * place.scale) / 2);
  return place;
}

SDL_Rect CellRect(const ScreenPlace& place, int column, int line) {
  return {place.x + (column - 1) * CellWidth * place.scale,
          place.y + (line - 1) * place.cellHeight * place.scale, CellWidth * place.scale,
          place.cellHeight * place.scale};
}

void CellAt(const ScreenPlace& place, int lines, int x, int y, int& column, int& line) {
  const int cellW = CellWidth * place.scale;
  const int cellH = place.cellHeight * place.scale;
  // The clamp holds pixels past the right or bottom edge to the last cell, and `lines` bounds the
  // line to the screen shown rather than to 50.
  column = std::clamp((x - place.x) / cellW + 1, 1, ScreenColumns);
  line = std::clamp((y - place.y) / cellH + 1, 1, lines);
  if (x < place.x) column = 1;
  if (y < place.y) line = 1;
}

void PaintCell(SDL_Surface* surface, const ScreenPlace& place, const CellFont& font, int column,
               int line, uint8_t ch, uint8_t attribute) {
  const SDL_Rect cell = CellRect(place, column, line);
  const uint32_t background = MapColour(surface, attribute >> 4);
  const uint32_t foreground = MapColour(surface, attribute & 15);
  SDL_FillRect(surface, &cell, background);
  const int s = place.scale;
  // Only rows within both the cell and the font are drawn, and any other rows keep the background.
  const int rows = std::min(place.cellHeight, font.height);
  for (int row = 0; row < rows; ++row) {
    const uint8_t bits = font.rows[ch][static_cast<size_t>(row)];
    // Runs of set pixels as one rectangle each.
    for (int x = 0; x < CellWidth;) {
      // Bit 7 is the leftmost pixel: bits 0x3C set pixels 2 to 5, which are drawn as one rectangle
      // 4 * s wide.
      if ((bits & (0x80 >> x)) == 0) {
        ++x;
        continue;
      }
      int end = x;
      while (end < CellWidth && (bits & (0x80 >> end)) != 0) ++end;
      FillRect(surface, cell.x + x * s, cell.y + row * s, (end - x) * s, s, foreground);
      x = end;
    }
  }
}

MonochromeLook MonochromeAttribute(uint8_t attribute) {
  const int foreground = attribute & 0x0F;
  const int background = attribute >> 4;
  MonochromeLook look;
  // Bit 3 of the foreground chooses white over light grey.
  const uint8_t text = (foreground & 8) != 0 ? 0x0F : 0x07;
  // Any background colour gives black on light grey (0x19 gives 0x70). Black on black shows
  // nothing unless bright, so 0x08 gives white. A blue foreground (colour 1 or 9) adds the
  // underline, so 0x01 gives 0x07 underlined.
  if ((background & 7) != 0) {
    look.attribute = 0x70;
  } else if ((foreground & 7) == 0) {
    look.attribute = (foreground & 8) != 0 ? text : 0x00;
  } else {
    look.attribute = text;
    look.underline = (foreground & 7) == 1;
  }
  return look;
}

void PaintUnderline(SDL_Surface* surface, const ScreenPlace& place, int column, int line,
                    uint8_t attribute) {
  const SDL_Rect cell = CellRect(place, column, line);
  // The line is one font row high, at row cellHeight - 2: row 14 of 16 or row 6 of 8.
  FillRect(surface, cell.x, cell.y + (place.cellHeight - 2) * place.scale, cell.w, place.scale,
           MapColour(surface, attribute & 15));
}

CursorRows CursorRowsFor(Cursor shape, int cellHeight) {
  switch (shape) {
    case Cursor::Underline:
      // The VGA's underline: the two rows above the bottom one (13-14 of 16, 6-7 of 8).
      return cellHeight >= 16 ? CursorRows{cellHeight - 3, cellHeight - 2}
                              : CursorRows{cellHeight - 2, cellHeight - 1};
    case Cursor::Block:
      return {0, cellHeight - 1};
    case Cursor::Hidden:
      break;
  }
  // Hidden yields the default {1, 0}, with first above last, which PaintCursor treats as nothing
  // to draw.
  return {};
}

void PaintCursor(SDL_Surface* surface, const ScreenPlace& place, int column, int line,
                 uint8_t attribute, Cursor shape) {
  const CursorRows rows = CursorRowsFor(shape, place.cellHeight);
  if (rows.first > rows.last) return;
  const SDL_Rect cell = CellRect(place, column, line);
  FillRect(surface, cell.x, cell.y + rows.first * place.scale, cell.w,
           (rows.last - rows.first + 1) * place.scale, MapColour(surface, attribute & 15));
}

bool CursorBlinkOn(int64_t now) {
  // Phases alternate from time 0. With a phase of 228571 us, times 0 to 228570 are on and the next
  // phase is off.
  return (now / CursorBlinkPhase) % 2 == 0;
}

}  // namespace vext
