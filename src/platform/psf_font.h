// The PC's text fonts, read at run time from the system's console fonts (PSF
// version 1 or 2, plain or gzip-compressed) for the window display.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace vext {

// A console font as its file holds it.
struct PsfFont {
  int width = 0;
  int height = 0;
  int glyphCount = 0;
  int bytesPerGlyph = 0;
  std::vector<uint8_t> bitmaps;  // glyphCount * bytesPerGlyph, rows of (width + 7) / 8 bytes
  // The font's Unicode table: character to glyph. Empty when the font has none
  // (its glyphs then stand in their code page's order).
  std::unordered_map<char32_t, int> unicode;
};

// Reads a PSF1 or PSF2 font from its file bytes, gzip-compressed or plain.
// False with a reason for anything that is not a whole, sane font.
bool ParsePsf(std::span<const uint8_t> bytes, PsfFont& font, std::string& error);
bool LoadPsfFile(const std::string& path, PsfFont& font, std::string& error);

// A font for text cells: 8 pixels wide, one glyph per code page 437 byte, each
// row one byte with the leftmost pixel in bit 7.
struct CellFont {
  int height = 0;  // 1..32
  std::array<std::array<uint8_t, 32>, 256> rows{};
};

// The code page 437 glyphs of an 8-pixel-wide font: through its Unicode table
// when it has one, else in the font's own order. A character the table lacks
// takes the glyph of '?'. False with a reason when the font is not 8 pixels wide
// or not 1..32 rows tall.
bool MakeCellFont(const PsfFont& font, CellFont& cells, std::string& error);

// The 8x16 font (25 lines) and the 8x8 font (43 and 50 lines) of the PC, from
// the console fonts installed on the system. `directories` are searched in
// order; empty means the system's usual places. False with one line naming the
// package to install when a font is missing.
struct ConsoleFonts {
  CellFont tall;    // 8x16
  CellFont short8;  // 8x8
};
bool LoadConsoleFonts(ConsoleFonts& fonts, std::string& error,
                      const std::vector<std::string>& directories = {});

// The package that installs the console fonts.
inline constexpr const char* ConsoleFontPackage = "console-data";

}  // namespace vext
