/*
 * Tests the text painter on SDL surfaces: glyphs drawn from a cell font in colours taken from an
 * attribute byte, cursor shapes over a cell's rows, fitting the text screen by a whole scale
 * factor and centring it, mapping pixels back to cells, and the cursor blink. Every test gets its
 * ScreenPlace from FitScreen and hands it to PaintCell, PaintCursor, CellRect or CellAt, so the
 * painter and the pixel-to-cell mapping agree on the same geometry. The helpers read a painted
 * cell back as rows of text, so each expectation is a string comparison.
 */
#include "platform/text_painter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vext {
namespace {

using SurfacePtr = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

// A 32-bit ARGB8888 surface, freed by SDL_FreeSurface when the pointer goes out of scope, so Pixel
// can read one uint32_t per pixel.
SurfacePtr Surface(int w, int h) {
  return {SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888), SDL_FreeSurface};
}

uint32_t Pixel(const SDL_Surface* s, int x, int y) {
  // Rows are stepped by pitch, which may be wider than w times 4; the ptrdiff_t cast keeps y times
  // pitch out of int arithmetic.
  const auto* row = static_cast<const uint8_t*>(s->pixels) + static_cast<ptrdiff_t>(y) * s->pitch;
  // The mask drops the alpha byte, so pixels compare equal to plain 0xRRGGBB colours.
  return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
}

// A font whose glyph 'A' is a frame with a dot, the rest blank.
CellFont FixtureFont(int height) {
  CellFont font;
  font.height = height;
  // 0xFF, 0x81 and 0x18 are a full row, the two edge pixels and the two middle pixels, matching
  // the expected rows "########", "#......#" and "...##...".
  font.rows['A'][0] = 0xFF;
  font.rows['A'][1] = 0x81;
  font.rows['A'][2] = 0x18;
  font.rows['A'][static_cast<size_t>(height - 1)] = 0xFF;
  // Every row of this glyph is set, so a painted cell has no background pixel left.
  font.rows[0xDB].fill(0xFF);
  return font;
}

// The cell's pixels as text, one character per font pixel: '#' foreground,
// '.' background, '?' anything else; every screen pixel of a font pixel must agree.
std::vector<std::string> CellPixels(const SDL_Surface* s, const ScreenPlace& place, int column,
                                    int line, uint32_t fg, uint32_t bg) {
  const SDL_Rect cell = CellRect(place, column, line);
  std::vector<std::string> rows;
  for (int y = 0; y < place.cellHeight; ++y) {
    std::string row;
    for (int x = 0; x < CellWidth; ++x) {
      char c = '?';
      // The first screen pixel of each font pixel decides the character; any other pixel in its
      // scale-by-scale block that differs turns it into '?', which exposes scaling faults.
      const uint32_t first = Pixel(s, cell.x + x * place.scale, cell.y + y * place.scale);
      if (first == fg)
        c = '#';
      else if (first == bg)
        c = '.';
      for (int dy = 0; dy < place.scale; ++dy) {
        for (int dx = 0; dx < place.scale; ++dx) {
          if (Pixel(s, cell.x + x * place.scale + dx, cell.y + y * place.scale + dy) != first)
            c = '?';
        }
      }
      row += c;
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(TextPainter, GlyphsInTheAttributesColours) {
  const CellFont font = FixtureFont(16);
  auto surface = Surface(1280, 800);
  const ScreenPlace place = FitScreen(1280, 800, 25, 16);
  // 1280x800 is exactly twice 640x400, which is 80 cells of 8 pixels by 25 cells of 16.
  ASSERT_EQ(place.scale, 2);
  struct Case {
    uint8_t attribute;
    uint32_t fg, bg;
  };
  // Yellow on blue; black on bright white (bit 7 a bright background); light
  // grey on black, the default.
  const std::vector<Case> cases = {
      {0x1E, 0xFFFF55, 0x0000AA}, {0xF0, 0x000000, 0xFFFFFF}, {0x07, 0xAAAAAA, 0x000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    PaintCell(surface.get(), place, font, 80, 25, 'A', c.attribute);
    const auto rows = CellPixels(surface.get(), place, 80, 25, c.fg, c.bg);
    EXPECT_EQ(rows[0], "########");
    EXPECT_EQ(rows[1], "#......#");
    EXPECT_EQ(rows[2], "...##...");
    EXPECT_EQ(rows[3], "........");
    EXPECT_EQ(rows[15], "########");
  }
  // The neighbours are untouched, the bottom right cell ends at the surface's edge.
  EXPECT_EQ(Pixel(surface.get(), 1279 - 16, 799), 0u);
  EXPECT_EQ(CellRect(place, 80, 25).x + CellRect(place, 80, 25).w, 1280);
  // A full block in blue on red leaves no red.
  PaintCell(surface.get(), place, font, 1, 1, 0xDB, 0x41);
  EXPECT_EQ(CellPixels(surface.get(), place, 1, 1, 0x0000AA, 0xAA0000),
            std::vector<std::string>(16, "########"));
}

TEST(TextPainter, CursorShapes) {
  const CellFont font = FixtureFont(16);
  // 25 lines of 16 and 50 lines of 8 both fill 400 pixels, so both fit at scale 1.
  for (int cellHeight : {16, 8}) {
    SCOPED_TRACE(cellHeight);
    const int lines = cellHeight == 16 ? 25 : 50;
    auto surface = Surface(640, 400);
    const ScreenPlace place = FitScreen(640, 400, lines, cellHeight);
    ASSERT_EQ(place.scale, 1);
    struct Case {
      Cursor shape;
      std::string rows;  // '#' where the cursor covers the cell's row
    };
    const std::vector<Case> cases = {
        {Cursor::Underline, cellHeight == 16 ? ".............##." : "......##"},
        {Cursor::Block, std::string(static_cast<size_t>(cellHeight), '#')},
        {Cursor::Hidden, std::string(static_cast<size_t>(cellHeight), '.')},
    };
    for (const Case& c : cases) {
      // The cell is repainted blank first, so the previous shape's rows do not carry over.
      PaintCell(surface.get(), place, font, 5, 7, ' ', 0x1E);
      PaintCursor(surface.get(), place, 5, 7, 0x1E, c.shape);
      const auto rows = CellPixels(surface.get(), place, 5, 7, 0xFFFF55, 0x0000AA);
      std::string covered;
      for (const std::string& row : rows)
        covered += row == "########" ? '#' : row == "........" ? '.' : '?';
      EXPECT_EQ(covered, c.rows);
    }
  }
}

TEST(TextPainter, ScreenFitsByWholeFactorsCentred) {
  struct Case {
    int width, height, lines, cellHeight;
    int scale, x, y;
  };
  // Worked cases: 1300x820 leaves 20 spare pixels each way, giving offset 10,10; 1279 wide is too
  // narrow for 1280, so scale 1 and x (1279-640)/2=319; 43 lines of 8 are 344 high, 1080/344 gives
  // 3, and y=(1080-1032)/2=24; 300x200 stays at scale 1 with offset 0, not negative.
  const std::vector<Case> cases = {
      {640, 400, 25, 16, 1, 0, 0},       {1280, 800, 25, 16, 2, 0, 0},
      {1300, 820, 25, 16, 2, 10, 10},    {2000, 900, 25, 16, 2, 360, 50},
      {1279, 1200, 25, 16, 1, 319, 400}, {640, 400, 50, 8, 1, 0, 0},
      {1920, 1080, 43, 8, 3, 0, 24},     {300, 200, 25, 16, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const ScreenPlace place = FitScreen(c.width, c.height, c.lines, c.cellHeight);
    EXPECT_EQ(place.scale, c.scale);
    EXPECT_EQ(place.x, c.x);
    EXPECT_EQ(place.y, c.y);
  }
  // Pixels to cells, clamped to the screen.
  const ScreenPlace place = FitScreen(1300, 820, 25, 16);
  int column = 0;
  int line = 0;
  CellAt(place, 25, 10 + 16 * 4 + 15, 10 + 32 * 2, column, line);
  EXPECT_EQ(column, 5);
  EXPECT_EQ(line, 3);
  // x 0 lies left of the offset and clamps to column 1; y 819 gives (819-10)/32, about 25.3, past
  // the last line, and clamps to 25.
  CellAt(place, 25, 0, 819, column, line);
  EXPECT_EQ(column, 1);
  EXPECT_EQ(line, 25);
}

TEST(TextPainter, CursorBlinksAtTheVgaRate) {
  // On through the first phase, off through the second, on again at two phases: the period is two
  // phases.
  EXPECT_TRUE(CursorBlinkOn(0));
  EXPECT_TRUE(CursorBlinkOn(CursorBlinkPhase - 1));
  EXPECT_FALSE(CursorBlinkOn(CursorBlinkPhase));
  EXPECT_TRUE(CursorBlinkOn(2 * CursorBlinkPhase));
  EXPECT_NEAR(static_cast<double>(CursorBlinkPhase), 228571.0, 1.0);
}

}  // namespace
}  // namespace vext
