/*
 * Cleans fixed-width text fields, pads, formats and parses hexadecimal, and upper-cases.
 * CleanField does the cleaning in place on a byte span; the FixedText overload calls it directly,
 * while the std::string overload first copies the text into a zero-filled field of the requested
 * size.
 */
#include "core/text.h"

#include <algorithm>
#include <vector>

namespace vext {

// Example: 'A', 'B', 01h, ' ', 0: 01h becomes a space, the walk stops at the zero, both trailing
// spaces are zeroed, and 2 is returned.
uint8_t CleanField(std::span<uint8_t> chars) {
  // Only the first 255 bytes are examined, but the zero fill reaches the span's real end.
  const size_t n = std::min(chars.size(), MaxTextLength);
  // Walk up to the first zero byte, replacing what is not a text character.
  size_t stop = 0;
  while (stop < n && chars[stop] != 0) {
    if (!IsTextChar(chars[stop])) chars[stop] = ' ';
    ++stop;
  }
  // Everything from the stop to the end of the field becomes zero.
  std::fill(chars.begin() + static_cast<std::ptrdiff_t>(stop), chars.end(), uint8_t{0});
  // Trailing spaces before the stop become zero too.
  while (stop > 0 && chars[stop - 1] == ' ') chars[--stop] = 0;
  // The stop is at most 255, so the length always fits the byte.
  return static_cast<uint8_t>(stop);
}

void CleanText(std::string& text, size_t n) {
  n = std::min(n, MaxTextLength);
  std::vector<uint8_t> field(n, 0);
  // A text longer than n loses its tail; a shorter one is followed by the zeros that end the walk.
  std::copy_n(text.begin(), std::min(n, text.size()), field.begin());
  const uint8_t length = CleanField(field);
  text.assign(field.begin(), field.begin() + length);
}

std::string PadRight(std::string_view text, size_t width) {
  std::string result(text);
  if (result.size() >= width) return result;
  // Example: "AB" padded to width 100 gets 47 spaces, 49 characters in all.
  size_t spaces = std::min(width - result.size(), MaxPadding);
  if (result.size() + spaces > MaxTextLength) {
    spaces = MaxTextLength > result.size() ? MaxTextLength - result.size() : 0;
  }
  result.append(spaces, ' ');
  return result;
}

std::string FormatHex(uint16_t value, size_t digits) {
  digits = std::min(digits, MaxTextLength);
  std::string result(digits, '0');
  uint32_t rest = value;
  // The loop leaves early once the value is used up, since the leading zeros are already in place;
  // digits above the fourth always stay '0'. Example: 1A3h with 2 digits gives "A3", and the 1 is
  // dropped.
  for (size_t i = digits; i > 0 && rest != 0; --i) {
    result[i - 1] = HexDigits[rest & 0x0F];
    rest >>= 4;
  }
  return result;
}

ParseHexResult ParseHex(std::string_view text) {
  ParseHexResult result{0, 1};
  if (text.empty()) return result;
  // The multiplier wraps to 0 after the fourth digit (16^4 overflows 16 bits), so further digits
  // add nothing.
  uint16_t multiplier = 1;
  for (size_t i = text.size(); i > 0; --i) {
    char c = text[i - 1];
    // Lower-case letters are folded first, so "ff" reads as FFh.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const size_t place = HexDigits.find(c);
    // Only the first 16 places are digits; '.' and the space are not.
    if (place == std::string_view::npos || place >= 16) return result;
    result.value = static_cast<uint16_t>(result.value + place * multiplier);
    multiplier = static_cast<uint16_t>(multiplier * 16);
  }
  // The code becomes 0 only after every character was a digit; "1G2" returns value 2 with code 1.
  result.code = 0;
  return result;
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

char UpperChar(KeyCode key) {
  // Codes 80h..FFh come back unchanged, as their byte values.
  if (key == 0 || key > 0xFF) return 0;
  const char c = static_cast<char>(key);
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace vext
