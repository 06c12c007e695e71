/*
 * Tests the PSF font reader and the two steps built on it, using fonts built in memory. Psf1 and
 * Psf2 write a header, glyphs whose every byte is the glyph's index, and optionally a Unicode
 * table, and Gzip wraps them as a .gz file. ParsePsf must give the size, glyph count, bitmaps and
 * code-to-glyph map. MakeCellFont turns an 8-pixel-wide font into text cells indexed by code page
 * byte and row. LoadConsoleFonts searches directories for the tall and 8x8 console fonts and
 * reports on one line what is missing or damaged.
 */
#include "platform/psf_font.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vext {
namespace {

using Bytes = std::vector<uint8_t>;

// Glyph g of a fixture font: every row holds g, so a glyph is known by its rows.
Bytes Glyphs(int count, int height) {
  // Each glyph is filled with its index, so a test finds glyph g by reading any of its bytes. The
  // index is stored as a byte, so it only tells glyphs apart up to 256.
  Bytes bytes;
  for (int g = 0; g < count; ++g)
    bytes.insert(bytes.end(), static_cast<size_t>(height), static_cast<uint8_t>(g));
  return bytes;
}

// Both PSF formats store their multi-byte fields little-endian.
void AddLe16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void AddLe32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A PSF1 font of 256 glyphs; with `table`, its Unicode table gives each glyph
// its own code and glyph 1 also U+2550 (and a sequence that must be ignored).
Bytes Psf1(int height, bool table) {
  // The first two bytes are the PSF1 magic, the third is the mode (2 when a Unicode table follows)
  // and the fourth is the glyph height. Each row is one byte, so every PSF1 glyph here is 8 pixels
  // wide.
  Bytes b = {0x36, 0x04, static_cast<uint8_t>(table ? 2 : 0), static_cast<uint8_t>(height)};
  const Bytes glyphs = Glyphs(256, height);
  b.insert(b.end(), glyphs.begin(), glyphs.end());
  // Each glyph's entry is a list of 16-bit codes ended by 0xFFFF. Glyph 2 also carries 0xFFFE and
  // then 'A', which ParsePsf must not take as a mapping of 'A'.
  if (table) {
    for (int g = 0; g < 256; ++g) {
      AddLe16(b, static_cast<uint16_t>(g == 1 ? 0x2550 : 0xE000 + g));
      if (g == 2) {
        AddLe16(b, 0xFFFE);
        AddLe16(b, 'A');
      }
      AddLe16(b, 0xFFFF);
    }
  }
  return b;
}

// A PSF2 font of `count` glyphs `width` pixels wide; with a table, glyph 1 is
// "═" (U+2550) and 'B', glyph 2 '?'.
Bytes Psf2(int count, int width, int height, bool table) {
  Bytes b;
  // The 32-byte header holds, in order: magic, version, header size, flags (1 for a table), glyph
  // count, bytes per glyph, height and width. The refusal test patches bytes at these offsets.
  AddLe32(b, 0x864AB572);
  AddLe32(b, 0);
  AddLe32(b, 32);
  AddLe32(b, table ? 1 : 0);
  AddLe32(b, static_cast<uint32_t>(count));
  // Rows are padded to whole bytes, so a 12-pixel-wide glyph takes 2 bytes a row and 20 bytes for
  // 10 rows.
  const int rowBytes = (width + 7) / 8;
  AddLe32(b, static_cast<uint32_t>(rowBytes * height));
  AddLe32(b, static_cast<uint32_t>(height));
  AddLe32(b, static_cast<uint32_t>(width));
  const Bytes glyphs = Glyphs(count, height * rowBytes);
  b.insert(b.end(), glyphs.begin(), glyphs.end());
  // PSF2 table entries are UTF-8 and end with 0xFF. Glyph 0's entry is empty, and glyph 2 names
  // only '?'.
  if (table) {
    for (int g = 0; g < count; ++g) {
      if (g == 1) {
        for (uint8_t c : std::string("═B")) b.push_back(c);
      }
      if (g == 2) b.push_back('?');
      b.push_back(0xFF);
    }
  }
  return b;
}

Bytes Gzip(const Bytes& plain) {
  z_stream z{};
  // A window bits value of 16 + MAX_WBITS makes zlib write a gzip header and trailer, and the 64
  // bytes beyond compressBound leave room for them.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  Bytes out(compressBound(static_cast<uLong>(plain.size())) + 64);
  z.next_in = const_cast<Bytef*>(plain.data());
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // total_out is what deflate wrote, so the buffer is cut to the real gzip size.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(PsfFont, ReadsPsf1AndPsf2PlainAndGzipped) {
  struct Case {
    const char* what;
    Bytes bytes;
    int width, height, glyphs;
    bool unicode;
  };
  const std::vector<Case> cases = {
      {"PSF1", Psf1(16, false), 8, 16, 256, false},
      {"PSF1 with a table, gzipped", Gzip(Psf1(8, true)), 8, 8, 256, true},
      {"PSF2", Psf2(3, 8, 16, true), 8, 16, 3, true},
      {"PSF2 12 wide, gzipped", Gzip(Psf2(4, 12, 10, false)), 12, 10, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PsfFont font;
    std::string error;
    ASSERT_TRUE(ParsePsf(c.bytes, font, error)) << error;
    EXPECT_EQ(font.width, c.width);
    EXPECT_EQ(font.height, c.height);
    EXPECT_EQ(font.glyphCount, c.glyphs);
    EXPECT_EQ(!font.unicode.empty(), c.unicode);
    // The first byte of the last glyph, at last * bytesPerGlyph, must hold its index, which checks
    // both glyph size and count. For the 12-wide font, 2 bytes by 10 rows puts glyph 3 at byte 60.
    const int last = c.glyphs - 1;
    EXPECT_EQ(font.bitmaps[static_cast<size_t>(last * font.bytesPerGlyph)], last);
  }
  PsfFont font;
  std::string error;
  ASSERT_TRUE(ParsePsf(Psf1(8, true), font, error));
  // U+2550 is the only code outside the private range that Psf1's table gives, to glyph 1. In
  // Psf2, glyph 1 is reached from both the multi-byte "═" and 'B'.
  EXPECT_EQ(font.unicode.at(0x2550), 1);
  EXPECT_EQ(font.unicode.count('A'), 0u) << "a sequence is no character of its own";
  ASSERT_TRUE(ParsePsf(Psf2(3, 8, 16, true), font, error));
  EXPECT_EQ(font.unicode.at(0x2550), 1);
  EXPECT_EQ(font.unicode.at('B'), 1);
}

TEST(PsfFont, RefusesWhatIsNoWholeFont) {
  // Flipping a middle byte damages the compressed data.
  Bytes badGzip = Gzip(Psf1(8, false));
  badGzip[badGzip.size() / 2] ^= 0xFF;
  // Byte 20 is the low byte of bytes per glyph, and byte 19 is the high byte of the glyph count,
  // which makes the count 0x7F000003.
  Bytes badPsf2Size = Psf2(3, 8, 16, false);
  badPsf2Size[20] = 99;  // bytes per glyph that do not fit width and height
  Bytes hugeCount = Psf2(3, 8, 16, false);
  hugeCount[19] = 0x7F;  // two thousand million glyphs
  const Bytes psf1 = Psf1(8, true);
  const Bytes psf2 = Psf2(3, 8, 16, false);
  const Bytes psf2Table = Psf2(3, 8, 16, true);
  const Bytes gzip = Gzip(Psf1(8, false));
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"nothing", {}},
      {"another format", {'P', 'K', 3, 4, 0, 0}},
      {"PSF1 header cut", {0x36, 0x04, 0}},
      {"PSF1 glyphs cut", Bytes(psf1.begin(), psf1.begin() + 100)},
      {"PSF1 table cut", Bytes(psf1.begin(), psf1.end() - 3)},
      {"PSF1 of no height", {0x36, 0x04, 0, 0}},
      {"PSF2 header cut", Bytes(psf2.begin(), psf2.begin() + 20)},
      {"PSF2 glyphs cut", Bytes(psf2.begin(), psf2.end() - 1)},
      {"PSF2 table cut", Bytes(psf2Table.begin(), psf2Table.end() - 1)},
      {"PSF2 sizes that disagree", badPsf2Size},
      {"PSF2 glyph count beyond the file", hugeCount},
      {"damaged gzip", badGzip},
      {"gzip cut short", Bytes(gzip.begin(), gzip.begin() + 30)},
      {"gzip of something else", Gzip({'h', 'e', 'l', 'l', 'o'})},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    PsfFont font;
    std::string error;
    // Every refusal must give error text and leave glyphCount at 0, so a failed parse leaves no
    // font behind.
    EXPECT_FALSE(ParsePsf(bytes, font, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(font.glyphCount, 0);
  }
}

TEST(PsfFont, CellFontTakesCodePage437ThroughTheUnicodeTable) {
  PsfFont font;
  std::string error;
  ASSERT_TRUE(ParsePsf(Psf2(3, 8, 16, true), font, error));
  CellFont cells;
  ASSERT_TRUE(MakeCellFont(font, cells, error)) << error;
  EXPECT_EQ(cells.height, 16);
  // Cell 0xCD reaches glyph 1 through the table's U+2550. 'C' has no entry in this 3-glyph font,
  // so it gets glyph 2, the one mapped from '?'.
  EXPECT_EQ(cells.rows[0xCD][0], 1) << "the double line is U+2550";
  EXPECT_EQ(cells.rows['B'][15], 1);
  EXPECT_EQ(cells.rows['C'][0], 2) << "what the font lacks shows as '?'";
  // Without a table the glyphs stand in code page order.
  ASSERT_TRUE(ParsePsf(Psf1(8, false), font, error));
  ASSERT_TRUE(MakeCellFont(font, cells, error));
  // Glyph 0xCD of the plain PSF1 font holds 0xCD in every row, so row 7 shows the glyph was taken
  // by position.
  EXPECT_EQ(cells.rows[0xCD][7], 0xCD);
  // Only fonts 8 pixels wide make text cells.
  ASSERT_TRUE(ParsePsf(Psf2(4, 12, 10, false), font, error));
  EXPECT_FALSE(MakeCellFont(font, cells, error));
}

TEST(PsfFont, ConsoleFontsFromADirectoryOrThePackageToInstall) {
  test::TempDir dir;
  const std::string path = dir.Path().string();
  ConsoleFonts fonts;
  std::string error;
  // With an empty directory, the error must name the package to install and stay on one line.
  EXPECT_FALSE(LoadConsoleFonts(fonts, error, {path}));
  EXPECT_NE(error.find("install the package console-data"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);

  // A font that is there but damaged is said to be damaged, not missing.
  dir.Write("default8x16.psf.gz", Bytes{0x1F, 0x8B, 0x08, 0x00, 0x12, 0x34});
  error.clear();
  // The file is only a gzip header cut short, so it exists but cannot be read; the error must name
  // the file and say it is damaged.
  EXPECT_FALSE(LoadConsoleFonts(fonts, error, {path}));
  EXPECT_NE(error.find("default8x16.psf.gz: damaged gzip data"), std::string::npos) << error;
  EXPECT_NE(error.find("is damaged"), std::string::npos) << error;
  EXPECT_EQ(error.find("not found"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);

  dir.Write("default8x16.psf.gz", Gzip(Psf1(16, true)));
  error.clear();
  EXPECT_FALSE(LoadConsoleFonts(fonts, error, {path})) << "no 8x8 font yet";
  EXPECT_NE(error.find("8x8"), std::string::npos) << error;

  // The 8x8 font in code page 865, three of its glyphs from code page 850.
  dir.Write("cp865-8x8.psf.gz", Gzip(Psf1(8, false)));
  Bytes cp850 = Psf1(8, false);
  // After the 4-byte PSF1 header, glyph 0xBD of the code page 850 font gets rows of 0x5A, so the
  // cells show where it is used.
  for (size_t row = 0; row < 8; ++row) cp850[4 + 0xBD * 8 + row] = 0x5A;
  dir.Write("cp850-8x8.psf.gz", Gzip(cp850));
  // The first directory does not exist, and loading still succeeds from the second.
  ASSERT_TRUE(LoadConsoleFonts(fonts, error, {"/nonexistent", path})) << error;
  EXPECT_EQ(fonts.tall.height, 16);
  EXPECT_EQ(fonts.short8.height, 8);
  EXPECT_EQ(fonts.tall.rows[0xCD][0], 1) << "through the table";
  EXPECT_EQ(fonts.short8.rows[0x41][0], 0x41);
  EXPECT_EQ(fonts.short8.rows[0x9B][0], 0x5A) << "the cent sign from code page 850";
  // Cell 0x9D holds a glyph filled with 0xBE, while 0xAF keeps the glyph at its own position.
  EXPECT_EQ(fonts.short8.rows[0x9D][0], 0xBE);
  EXPECT_EQ(fonts.short8.rows[0xAF][0], 0xAF);
}

}  // namespace
}  // namespace vext
