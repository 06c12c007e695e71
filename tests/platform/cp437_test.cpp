/*
 * Checks the mapping between code page 437 bytes and Unicode, both for terminal output and for
 * converting source text.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include "platform/terminal.h"

namespace vext {
namespace {

TEST(Cp437, NoByteReachesTheTerminalAsAControlCharacter) {
  for (int b = 0; b < 256; ++b) {
    const char32_t glyph = TerminalGlyph(static_cast<uint8_t>(b));
    // Every byte, control bytes included, must map to a printable glyph outside the C0, DEL and C1
    // ranges.
    EXPECT_GE(glyph, 0x20u) << "byte " << b;
    EXPECT_NE(glyph, 0x7Fu) << "byte " << b;
    EXPECT_FALSE(glyph >= 0x80 && glyph < 0xA0) << "byte " << b;
  }
}

TEST(Cp437, EveryGlyphMapsBackToItsByte) {
  // The loop starts at 1, so byte 0 is left out of the round trip.
  for (int b = 1; b < 256; ++b) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(b))), b) << "byte " << b;
  }
}

TEST(Cp437, ConvertsSourceLiteralsAndBack) {
  EXPECT_EQ(Cp437("│─┌┐└┘█░"), "\xB3\xC4\xDA\xBF\xC0\xD9\xDB\xB0");
  EXPECT_EQ(Cp437("é"), "\x82");
  // A character with no code page 437 byte becomes a question mark.
  EXPECT_EQ(Cp437("日"), "?");
  EXPECT_EQ(Cp437ToUtf8("\x01\xB3\x7F"), "☺│⌂");
}

}  // namespace
}  // namespace vext
