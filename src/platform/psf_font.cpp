/*
 * Reads console fonts in PSF1 or PSF2 form into a PsfFont, inflating them first when the bytes
 * start with the gzip mark. MakeCellFont turns an 8-pixel-wide font into a CellFont indexed by
 * code page 437 byte. LoadConsoleFonts looks for a 16-row font and then an 8-row font. For each
 * file name it tries every directory, and LoadCellFont patches chosen glyphs from a second file in
 * the same directory. A file that exists but fails is remembered, so the final message can say
 * damaged rather than missing.
 */
#include "platform/psf_font.h"

#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/cp437.h"

namespace vext {
namespace {

// No console font comes near this; anything larger is not one.
constexpr size_t MaxFontBytes = 4 * 1024 * 1024;
// Limits for the PSF2 header; a larger glyph count or side is taken for a header that describes no
// font.
constexpr int MaxGlyphs = 65536;
constexpr int MaxSide = 64;

uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Inflates the whole input in 16 KiB steps into `out`; the size check after each step stops a
// small archive from growing without bound.
bool Gunzip(std::span<const uint8_t> in, std::vector<uint8_t>& out, std::string& error) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer rather than a raw
  // zlib stream.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
    error = "cannot start zlib";
    return false;
  }
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  out.clear();
  int status = Z_OK;
  uint8_t chunk[16384];
  while (status == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    if (out.size() > MaxFontBytes) {
      inflateEnd(&z);
      error = "too large for a console font";
      return false;
    }
    // Z_OK with all input used and room left in the chunk means zlib wants data that is not there;
    // leaving here reports the cut stream as damaged.
    if (status == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;  // input ended early
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END) {
    error = "damaged gzip data";
    return false;
  }
  return true;
}

// Decodes one UTF-8 character at `i`; 0 and `i` unchanged when there is none.
char32_t NextUtf8(std::span<const uint8_t> b, size_t end, size_t& i) {
  const uint8_t lead = b[i];
  size_t length = lead < 0x80             ? 1
                  : (lead & 0xE0) == 0xC0 ? 2
                  : (lead & 0xF0) == 0xE0 ? 3
                  : (lead & 0xF8) == 0xF0 ? 4
                                          : 0;
  if (length == 0 || i + length > end) return 0;
  // The lead byte keeps 7 - length payload bits: 0x7F >> 2 = 0x1F for two bytes, 0x0F for three,
  // 0x07 for four.
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((b[i + k] & 0xC0) != 0x80) return 0;
    c = c << 6 | (b[i + k] & 0x3F);
  }
  i += length;
  return c;
}

bool ParsePsf1(std::span<const uint8_t> b, PsfFont& font, std::string& error) {
  if (b.size() < 4) {
    error = "truncated PSF1 header";
    return false;
  }
  // Bit 0 of the mode doubles the glyphs to 512, and bits 1 or 2 announce a Unicode table after
  // them. The height is also the bytes per glyph, since rows are one byte wide. For example,
  // height 16 with 256 glyphs gives 4096 glyph bytes at offset 4 and a table from 4100.
  const uint8_t mode = b[2];
  font.width = 8;
  font.height = b[3];
  font.glyphCount = (mode & 1) ? 512 : 256;
  font.bytesPerGlyph = font.height;
  if (font.height == 0) {
    error = "PSF1 glyphs of no height";
    return false;
  }
  const size_t glyphBytes = static_cast<size_t>(font.glyphCount) * font.bytesPerGlyph;
  if (b.size() < 4 + glyphBytes) {
    error = "truncated PSF1 glyphs";
    return false;
  }
  font.bitmaps.assign(b.begin() + 4, b.begin() + 4 + static_cast<std::ptrdiff_t>(glyphBytes));
  if ((mode & 6) == 0) return true;
  // The table: for each glyph, 16-bit characters, FFFE before sequences, FFFF at its end.
  size_t i = 4 + glyphBytes;
  for (int glyph = 0; glyph < font.glyphCount; ++glyph) {
    bool inSequence = false;
    while (true) {
      if (i + 2 > b.size()) {
        error = "truncated PSF1 Unicode table";
        return false;
      }
      const uint16_t c = static_cast<uint16_t>(b[i] | b[i + 1] << 8);
      i += 2;
      if (c == 0xFFFF) break;
      if (c == 0xFFFE) inSequence = true;
      // Only characters before a glyph's first FFFE stand alone; try_emplace keeps the first glyph
      // seen when several glyphs list one character.
      if (!inSequence) font.unicode.try_emplace(c, glyph);
    }
  }
  return true;
}

bool ParsePsf2(std::span<const uint8_t> b, PsfFont& font, std::string& error) {
  if (b.size() < 32) {
    error = "truncated PSF2 header";
    return false;
  }
  const uint32_t headerSize = Le32(b, 8);
  const uint32_t flags = Le32(b, 12);
  const uint32_t count = Le32(b, 16);
  const uint32_t bytesPerGlyph = Le32(b, 20);
  const uint32_t height = Le32(b, 24);
  const uint32_t width = Le32(b, 28);
  // Rows take whole bytes, so 8 wide and 16 high needs 16 bytes a glyph, and 12 wide and 24 high
  // needs 2 x 24 = 48. Keeping headerSize within the file stops the subtraction below from
  // wrapping.
  if (width == 0 || height == 0 || width > MaxSide || height > MaxSide || count == 0 ||
      count > MaxGlyphs || bytesPerGlyph != (width + 7) / 8 * height || headerSize < 32 ||
      headerSize > b.size()) {
    error = "a PSF2 header that describes no font";
    return false;
  }
  const size_t glyphBytes = static_cast<size_t>(count) * bytesPerGlyph;
  if (b.size() - headerSize < glyphBytes) {
    error = "truncated PSF2 glyphs";
    return false;
  }
  font.width = static_cast<int>(width);
  font.height = static_cast<int>(height);
  font.glyphCount = static_cast<int>(count);
  font.bytesPerGlyph = static_cast<int>(bytesPerGlyph);
  const auto start = b.begin() + headerSize;
  font.bitmaps.assign(start, start + static_cast<std::ptrdiff_t>(glyphBytes));
  if ((flags & 1) == 0) return true;
  // The table: for each glyph, UTF-8 characters, FE before sequences, FF at its end.
  size_t i = headerSize + glyphBytes;
  for (uint32_t glyph = 0; glyph < count; ++glyph) {
    bool inSequence = false;
    while (true) {
      if (i >= b.size()) {
        error = "truncated PSF2 Unicode table";
        return false;
      }
      // FF ends this glyph's entries and FE starts its sequences; neither byte can begin a UTF-8
      // character.
      if (b[i] == 0xFF) {
        ++i;
        break;
      }
      if (b[i] == 0xFE) {
        inSequence = true;
        ++i;
        continue;
      }
      const char32_t c = NextUtf8(b, b.size(), i);
      if (c == 0) {
        error = "bad UTF-8 in the PSF2 Unicode table";
        return false;
      }
      if (!inSequence) font.unicode.try_emplace(c, static_cast<int>(glyph));
    }
  }
  return true;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A read error, or a plain file over the cap, fails like an unreadable one.
  return !in.bad() && bytes.size() <= MaxFontBytes;
}

// One place to look for a font: its file name, and glyphs of the PC's code
// page that another font of the same package holds better (file, glyph, byte).
struct Borrowed {
  const char* file;
  int glyph;
  uint8_t cp437;
};
struct FontFile {
  const char* name;
  std::vector<Borrowed> borrowed;
};

// A font file that is there but cannot be used sets `damaged` (the first such
// file, and why) and the search goes on.
bool LoadCellFont(const std::vector<std::string>& directories, const std::vector<FontFile>& files,
                  int height, CellFont& cells, std::string& damaged) {
  for (const FontFile& file : files) {
    for (const std::string& directory : directories) {
      PsfFont font;
      std::string ignored;
      const std::string path = directory + "/" + file.name;
      std::string why;
      if (!LoadPsfFile(path, font, why)) {
        std::error_code ec;
        // LoadPsfFile's reason already names the path; a file that is simply absent leaves
        // `damaged` alone.
        if (damaged.empty() && std::filesystem::exists(path, ec)) damaged = why;
        continue;
      }
      if (font.height != height) continue;
      if (!MakeCellFont(font, cells, why)) {
        if (damaged.empty()) damaged = path + ": " + why;
        continue;
      }
      for (const Borrowed& b : file.borrowed) {
        PsfFont other;
        if (LoadPsfFile(directory + "/" + b.file, other, ignored) && other.width == 8 &&
            other.height == height && b.glyph < other.glyphCount) {
          for (int row = 0; row < height; ++row) {
            cells.rows[b.cp437][static_cast<size_t>(row)] =
                other.bitmaps[static_cast<size_t>(b.glyph * other.bytesPerGlyph + row)];
          }
        }
      }
      return true;
    }
  }
  return false;
}

std::vector<std::string> FontDirectories(const std::vector<std::string>& given) {
  if (!given.empty()) return given;
  return {"/usr/share/consolefonts", "/usr/share/kbd/consolefonts", "/usr/lib/kbd/consolefonts"};
}

}  // namespace

bool ParsePsf(std::span<const uint8_t> bytes, PsfFont& font, std::string& error) {
  // The font starts empty and is reset again on failure, so the caller never holds half a font.
  font = PsfFont{};
  std::vector<uint8_t> inflated;
  if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) {
    if (!Gunzip(bytes, inflated, error)) return false;
    bytes = inflated;
  }
  bool ok = false;
  if (bytes.size() >= 2 && bytes[0] == 0x36 && bytes[1] == 0x04) {
    ok = ParsePsf1(bytes, font, error);
  } else if (bytes.size() >= 4 && Le32(bytes, 0) == 0x864AB572) {
    ok = ParsePsf2(bytes, font, error);
  } else {
    error = "not a PSF font";
  }
  if (!ok) font = PsfFont{};
  return ok;
}

bool LoadPsfFile(const std::string& path, PsfFont& font, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, bytes)) {
    error = path + ": cannot be read";
    return false;
  }
  if (!ParsePsf(bytes, font, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool MakeCellFont(const PsfFont& font, CellFont& cells, std::string& error) {
  if (font.width != 8 || font.height < 1 || font.height > 32 || font.glyphCount < 1) {
    error = "not an 8-pixel-wide font of 1..32 rows";
    return false;
  }
  cells = CellFont{};
  cells.height = font.height;
  const auto question = font.unicode.find(U'?');
  // The glyph for a missing character is the table's '?' when it has one, else glyph 0x3F by
  // position, else glyph 0.
  const int fallback = font.unicode.empty() || question == font.unicode.end()
                           ? ('?' < font.glyphCount ? '?' : 0)
                           : question->second;
  for (int ch = 0; ch < 256; ++ch) {
    // Without a table, byte n takes glyph n (0x41 takes glyph 0x41), and bytes past the glyph
    // count take the fallback. With a table, each byte goes through its Unicode character instead.
    int glyph = ch < font.glyphCount ? ch : fallback;
    if (!font.unicode.empty()) {
      const auto it = font.unicode.find(Cp437ToUnicode(static_cast<uint8_t>(ch)));
      glyph = it != font.unicode.end() ? it->second : fallback;
    }
    for (int row = 0; row < font.height; ++row) {
      cells.rows[static_cast<size_t>(ch)][static_cast<size_t>(row)] =
          font.bitmaps[static_cast<size_t>(glyph * font.bytesPerGlyph + row)];
    }
  }
  return true;
}

bool LoadConsoleFonts(ConsoleFonts& fonts, std::string& error,
                      const std::vector<std::string>& directories) {
  const std::vector<std::string> places = FontDirectories(directories);
  // The VGA font of console-data, in code page 437 with a Unicode table; the
  // VGA-style fonts of console-setup where it is missing.
  const std::vector<FontFile> tall = {{"default8x16.psf.gz", {}},
                                      {"default8x16.psfu.gz", {}},
                                      {"default8x16.psf", {}},
                                      {"Uni2-VGA16.psf.gz", {}}};
  // The VGA 8x8 font in code page 865, which differs from 437 in three glyphs
  // (for the cent and yen signs and the right guillemet): code page 850 of the
  // same design has them.
  const std::vector<Borrowed> cp850 = {{"cp850-8x8.psf.gz", 0xBD, 0x9B},
                                       {"cp850-8x8.psf.gz", 0xBE, 0x9D},
                                       {"cp850-8x8.psf.gz", 0xAF, 0xAF}};
  const std::vector<FontFile> short8 = {{"cp865-8x8.psf.gz", cp850}, {"Uni2-VGA8.psf.gz", {}}};
  const char* missing = nullptr;
  std::string damaged;
  // The 8x8 search runs only once the 16-row font is found, and `damaged` is cleared first so the
  // message describes the font that failed. The not-found message names only the first directory.
  if (!LoadCellFont(places, tall, 16, fonts.tall, damaged)) {
    missing = "an 8x16 console font (default8x16.psf.gz)";
  } else if (damaged.clear(); !LoadCellFont(places, short8, 8, fonts.short8, damaged)) {
    missing = "an 8x8 console font (cp865-8x8.psf.gz)";
  }
  if (missing == nullptr) return true;
  if (!damaged.empty()) {
    // There, but not usable: another message than a font that is missing.
    error = std::string("vext: ") + missing + " is damaged: " + damaged +
            "; reinstall the package " + ConsoleFontPackage;
  } else {
    error = std::string("vext: ") + missing + " was not found in " + places.front() +
            "; install the package " + ConsoleFontPackage;
  }
  return false;
}

}  // namespace vext
