// Text routines shared by every screen: cleaning fixed-width fields, padding,
// hexadecimal formatting and parsing, upper-casing.
//
// Texts are std::string holding code page 437 bytes, at most MaxTextLength of
// them. Fixed-width text fields of records (song title, instrument names, file
// names) are FixedText: a length byte followed by N characters, every character
// beyond the length normally 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/keycodes.h"

namespace vext {

// The longest text the program handles.
inline constexpr size_t MaxTextLength = 255;

// The most spaces PadRight adds.
inline constexpr size_t MaxPadding = 47;

// The digits of FormatHex and ParseHex (the first 16 characters), followed by the
// '.' and the space that the editors show for empty hexadecimal fields.
inline constexpr std::string_view HexDigits = "0123456789ABCDEF. ";

// TextChars: the characters 32..127 (space to DEL), the only ones CleanText keeps
// and the input line accepts.
constexpr bool IsTextChar(uint8_t c) {
  return c >= 32 && c <= 127;
}

// Cleans a field of chars.size() characters in place (see CleanText) and returns
// the length of the text left in it.
uint8_t CleanField(std::span<uint8_t> chars);

template <size_t N>
struct FixedText {
  static_assert(N >= 1 && N <= MaxTextLength, "a text field holds 1..255 characters");
  static constexpr size_t capacity = N;

  uint8_t length = 0;
  std::array<uint8_t, N> chars{};

  // The text: the first `length` characters (never more than N).
  std::string str() const {
    const size_t n = length < N ? length : N;
    return std::string(reinterpret_cast<const char*>(chars.data()), n);
  }

  // Takes the first N characters of `text`; the characters beyond become 0.
  void assign(std::string_view text) {
    const size_t n = text.size() < N ? text.size() : N;
    chars.fill(0);
    for (size_t i = 0; i < n; ++i) chars[i] = static_cast<uint8_t>(text[i]);
    length = static_cast<uint8_t>(n);
  }

  bool operator==(const FixedText&) const = default;
};

// CleanText: walks the field and stops at the first zero byte, turning every
// byte outside TextChars into a space; zeroes everything from the stop on;
// turns the trailing spaces before the stop into zeros; sets the length to what
// is left. The old length is ignored.
template <size_t N>
void CleanText(FixedText<N>& field) {
  field.length = CleanField(field.chars);
}

// CleanText for a text taken as a field of n characters (at most 255): bytes
// beyond the text's end count as zeros, bytes beyond n are dropped. The text
// ends up holding exactly the cleaned characters.
void CleanText(std::string& text, size_t n);

// ZeroFill: the characters beyond the length become 0, so that the bytes written
// after the text are zero.
template <size_t N>
void ZeroFill(FixedText<N>& field) {
  for (size_t i = field.length; i < N; ++i) field.chars[i] = 0;
}

// The text followed by (width - its length) spaces, at most MaxPadding of them
// and never beyond MaxTextLength characters; a text already at least `width`
// long comes back unchanged (never cut).
std::string PadRight(std::string_view text, size_t width);

// The `digits` lowest hexadecimal digits of `value`, most significant first,
// upper case with leading zeros. 0 digits give the empty text.
std::string FormatHex(uint16_t value, size_t digits);

struct ParseHexResult {
  uint16_t value = 0;
  int code = 1;  // 0 success, 1 empty text or a character that is no digit
};

// Reads a hexadecimal number from right to left in 16-bit arithmetic: digits
// left of the last four are still tested but add nothing. On a bad character the
// value holds what the characters right of it contributed.
ParseHexResult ParseHex(std::string_view text);

// Letters a-z become A-Z; every other byte stays.
std::string UpperCase(std::string_view text);

// The character a key code types, a-z as A-Z; 0 for a key that types none
// (codes 0 and above FFh).
char UpperChar(KeyCode key);

}  // namespace vext
