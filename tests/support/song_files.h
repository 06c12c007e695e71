// Small module files of other formats and channel counts than the editor's,
// for the command-line player's tests: MODs of any channel count and XMs, each
// a song that jumps back to an earlier position, its notes on a looped square
// wave so that every channel sounds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vext::test {

inline void PutWord(std::vector<uint8_t>& out, uint32_t value) {  // little-endian 16 bits
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
inline void PutLong(std::vector<uint8_t>& out, uint32_t value) {  // little-endian 32 bits
  PutWord(out, value & 0xFFFF);
  PutWord(out, value >> 16);
}
inline void PutText(std::vector<uint8_t>& out, const std::string& text, size_t size) {
  for (size_t i = 0; i < size; ++i)
    out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

// Rows last 3 ticks of 20 ms in both kinds of song: 60 ms a row.
inline constexpr int SongRowMs = 60;

// A MOD of `channels` channels ("M.K." for 4, else "6CHN", "8CHN" or "nnCH"):
// positions 0, 1 and 2 play patterns 0, 1 and 2; row 15 of pattern 2 jumps
// back to position 1. One pass: 64 + 64 + 16 rows, 8.64 s.
inline std::vector<uint8_t> JumpBackMod(int channels, const std::string& title = "jumps back") {
  std::vector<uint8_t> out;
  PutText(out, title, 20);
  constexpr uint16_t SampleWords = 512;
  for (int i = 1; i <= 31; ++i) {
    PutText(out, "", 22);
    const uint16_t words = i == 1 ? SampleWords : 0;
    out.push_back(static_cast<uint8_t>(words >> 8));
    out.push_back(static_cast<uint8_t>(words));
    out.push_back(0);                // finetune
    out.push_back(i == 1 ? 64 : 0);  // volume
    out.push_back(0);                // loop start
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(words >> 8));  // loop length: the whole sample
    out.push_back(static_cast<uint8_t>(i == 1 ? words : 1));
  }
  out.push_back(3);    // song length
  out.push_back(127);  // restart
  for (int p = 0; p < 128; ++p) out.push_back(p < 3 ? static_cast<uint8_t>(p) : 0);
  const std::string signature = channels == 4   ? "M.K."
                                : channels < 10 ? std::to_string(channels) + "CHN"
                                                : std::to_string(channels) + "CH";
  PutText(out, signature, 4);
  for (int pattern = 0; pattern < 3; ++pattern) {
    for (int row = 0; row < 64; ++row) {
      for (int c = 0; c < channels; ++c) {
        uint8_t cell[4] = {0, 0, 0, 0};
        if (row == 0 && pattern == 0) {  // C-2 with instrument 1
          cell[0] = 428 >> 8;
          cell[1] = 428 & 0xFF;
          cell[2] = 0x10;
        }
        if (row == 0 && c == 0) {  // speed 3
          cell[2] = static_cast<uint8_t>(cell[2] | 0x0F);
          cell[3] = 3;
        }
        if (pattern == 2 && row == 15 && c == 1) {  // back to position 1
          cell[2] = 0x0B;
          cell[3] = 1;
        }
        out.insert(out.end(), cell, cell + 4);
      }
    }
  }
  for (int i = 0; i < SampleWords * 2; ++i) out.push_back(i % 32 < 16 ? 0x40 : 0xC0);
  return out;
}

// One pass of JumpBackMod in milliseconds.
inline constexpr int JumpBackModMs = (64 + 64 + 16) * SongRowMs;

// An XM of `channels` channels (up to 64): positions 0 and 1 play patterns 0
// and 1 of 16 rows; the last row of pattern 1 jumps back to position 0. One
// pass: 32 rows, 1.92 s.
inline std::vector<uint8_t> JumpBackXm(int channels, const std::string& title = "xm song") {
  std::vector<uint8_t> out;
  PutText(out, "Extended Module: ", 17);
  PutText(out, title, 20);
  out.push_back(0x1A);
  PutText(out, "vext tests", 20);
  PutWord(out, 0x0104);
  PutLong(out, 276);
  PutWord(out, 2);  // song length
  PutWord(out, 0);  // restart
  PutWord(out, static_cast<uint32_t>(channels));
  PutWord(out, 2);  // patterns
  PutWord(out, 1);  // instruments
  PutWord(out, 1);  // linear frequencies
  PutWord(out, 3);  // speed
  PutWord(out, 125);
  for (int p = 0; p < 256; ++p) out.push_back(p < 2 ? static_cast<uint8_t>(p) : 0);
  constexpr int Rows = 16;
  for (int pattern = 0; pattern < 2; ++pattern) {
    PutLong(out, 9);
    out.push_back(0);
    PutWord(out, Rows);
    PutWord(out, static_cast<uint32_t>(Rows * channels * 5));
    for (int row = 0; row < Rows; ++row) {
      for (int c = 0; c < channels; ++c) {
        uint8_t note[5] = {0, 0, 0, 0, 0};
        if (row == 0) {
          note[0] = 49;  // C-4
          note[1] = 1;
        }
        if (pattern == 1 && row == Rows - 1 && c == 0) {
          note[3] = 0x0B;  // back to position 0
          note[4] = 0;
        }
        out.insert(out.end(), note, note + 5);
      }
    }
  }
  // The instrument: one sample, a looped square wave.
  constexpr uint32_t SampleBytes = 256;
  PutLong(out, 263);
  PutText(out, "square", 22);
  out.push_back(0);
  PutWord(out, 1);
  PutLong(out, 40);
  out.insert(out.end(), 96 + 48 + 48, 0);  // key map, envelopes
  out.insert(out.end(), 14, 0);            // envelope points and flags, vibrato
  PutWord(out, 0);                         // fade-out
  PutWord(out, 0);
  out.insert(out.end(), 263 - 243, 0);
  PutLong(out, SampleBytes);
  PutLong(out, 0);
  PutLong(out, SampleBytes);
  out.push_back(64);   // volume
  out.push_back(0);    // finetune
  out.push_back(1);    // forward loop, 8 bits
  out.push_back(128);  // panning
  out.push_back(0);    // relative note
  out.push_back(0);
  PutText(out, "square", 22);
  int8_t last = 0;
  for (uint32_t i = 0; i < SampleBytes; ++i) {
    const int8_t value = i % 32 < 16 ? 64 : -64;
    out.push_back(static_cast<uint8_t>(value - last));  // stored as differences
    last = value;
  }
  return out;
}

inline constexpr int JumpBackXmMs = 32 * SongRowMs;

}  // namespace vext::test
