// Code page 437, the PC's screen character set. Every text inside the program is
// a byte string in this code page; only the terminal output converts to Unicode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vext {

// The glyph of a code page 437 byte. Control bytes (00h-1Fh, 7Fh) map to their
// PC glyphs (00h to a space), never to control characters.
char32_t Cp437ToUnicode(uint8_t byte);

// The code page 437 byte that shows `c`, or 0 when the code page has no such glyph.
// Printable ASCII maps to itself; the PC control glyphs map to 01h-1Fh and 7Fh.
uint8_t UnicodeToCp437(char32_t c);

// Converts UTF-8 text (source literals such as "│") to code page 437 bytes.
// A character the code page lacks becomes '?'.
std::string Cp437(std::string_view utf8);

// Converts code page 437 bytes to UTF-8, each byte as its glyph.
std::string Cp437ToUtf8(std::string_view cp437);

// Appends the UTF-8 encoding of `c` to `out`.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace vext
