// The layout of the help file "vext.vbh", shared by the reader and by the tool
// that writes it: the limits, the scrambling key and the byte rearrangement.
//
// File: blocks of scrambled, run-length coded text anywhere in the first 64 KiB,
// each a 16-bit length and its data; then the index, one 16-bit block position
// per topic (0: no such topic); then the 16-bit entry count. All little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vext {

inline constexpr std::string_view HelpFileName = "vext.vbh";

inline constexpr size_t MaxHelpTopics = 101;      // topics 0 to 100
inline constexpr size_t MaxHelpLines = 16;        // text lines of a topic
inline constexpr size_t MaxHelpLineLength = 100;  // characters of a text line
inline constexpr size_t MaxHelpLinks = 25;        // links of a topic
inline constexpr size_t MaxHelpBlockText = 2000;  // decoded bytes of a block
inline constexpr size_t MaxHelpBlockStart = 65535;
// The help window's text area: columns 12 to 69.
inline constexpr size_t HelpTextColumns = 58;

// Separates the lines of the decoded text.
inline constexpr uint8_t HelpLineEnd = 0xFF;
// Bytes below this value are run markers in the coded text.
inline constexpr uint8_t HelpRunLimit = 10;

inline constexpr uint16_t HelpScrambleKey = 0xA53C;
// Unscrambling moves the byte at k + HelpBytePermutation[j] to k + j.
inline constexpr std::array<uint8_t, 4> HelpBytePermutation = {2, 0, 3, 1};

// One unscrambling step on the four bytes from `window`: the exclusive-or of the
// first two with the key, then the rearrangement.
inline void UnscrambleWindow(uint8_t* window) {
  window[0] = static_cast<uint8_t>(window[0] ^ (HelpScrambleKey & 0xFF));
  window[1] = static_cast<uint8_t>(window[1] ^ (HelpScrambleKey >> 8));
  const std::array<uint8_t, 4> kept = {window[0], window[1], window[2], window[3]};
  for (size_t j = 0; j < 4; ++j) window[j] = kept[HelpBytePermutation[j]];
}

// The inverse of UnscrambleWindow: the rearrangement undone, then the same
// exclusive-or.
inline void ScrambleWindow(uint8_t* window) {
  const std::array<uint8_t, 4> kept = {window[0], window[1], window[2], window[3]};
  for (size_t j = 0; j < 4; ++j) window[HelpBytePermutation[j]] = kept[j];
  window[0] = static_cast<uint8_t>(window[0] ^ (HelpScrambleKey & 0xFF));
  window[1] = static_cast<uint8_t>(window[1] ^ (HelpScrambleKey >> 8));
}

}  // namespace vext
