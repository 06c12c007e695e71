// Builds small module images and their sample tables for player tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/player_image.h"

namespace vext::test {

// Each setter returns the builder so calls chain; image holds header and patterns, while sample
// bytes live apart in samples and are reached through table.
struct ImageBuilder {
  std::vector<uint8_t> image;
  std::vector<std::vector<uint8_t>> samples = std::vector<std::vector<uint8_t>>(31);
  // Holds pointers into samples, so an entry is valid only while this builder lives and that
  // instrument's vector is not resized again.
  SamplePointerTable table{};

  // `patterns` empty patterns, positions 0..songLength-1 playing pattern 0,
  // restart position 127 (written as 128).
  ImageBuilder(int patterns, int songLength) {
    image.assign(ImageHeaderBytes + static_cast<size_t>(patterns) * ImagePatternBytes, 0);
    image[ImageSongLengthOffset] = static_cast<uint8_t>(songLength);
    image[ImageRestartOffset] = 128;
    std::memcpy(image.data() + ImageSignatureOffset, "M.K.", 4);
  }

  ImageBuilder& Order(int position, int pattern) {
    image[ImageOrderOffset + static_cast<size_t>(position)] = static_cast<uint8_t>(pattern);
    return *this;
  }

  // Instrument n (1..31) with `words` words of a square wave, a volume and a loop.
  ImageBuilder& Instrument(int n, uint16_t words, uint8_t volume, uint16_t loopStart = 0,
                           uint16_t loopLength = 0) {
    // Instrument headers are 30 bytes apart, indexed by n - 1, so n must be 1..31; lengths are
    // stored high byte first.
    uint8_t* h = image.data() + ImageInstrumentOffset + static_cast<size_t>(n - 1) * 30;
    h[22] = static_cast<uint8_t>(words >> 8);
    h[23] = static_cast<uint8_t>(words);
    h[25] = volume;
    h[26] = static_cast<uint8_t>(loopStart >> 8);
    h[27] = static_cast<uint8_t>(loopStart);
    h[28] = static_cast<uint8_t>(loopLength >> 8);
    h[29] = static_cast<uint8_t>(loopLength);
    auto& data = samples[static_cast<size_t>(n - 1)];
    data.resize(static_cast<size_t>(words) * 2);
    // Bytes flip every 16, a 32-byte period: bytes 0..15 are 0xA0, 16..31 are 0x60.
    for (size_t i = 0; i < data.size(); ++i) data[i] = (i / 16) % 2 ? 0x60 : 0xA0;
    // A zero-word instrument gets a null pointer, not one into an empty vector.
    table[static_cast<size_t>(n - 1)] = words ? data.data() : nullptr;
    return *this;
  }

  ImageBuilder& Cell(int pattern, int row, int track, uint16_t period, int instrument,
                     uint8_t effect = 0, uint8_t argument = 0) {
    // A pattern is 64 rows of 16 bytes: four tracks of four bytes.
    uint8_t* c = image.data() + ImageHeaderBytes + static_cast<size_t>(pattern) * 1024 +
                 static_cast<size_t>(row * 16 + track * 4);
    // The instrument number is split into two nibbles around the 12-bit period: period 428 (0x1AC)
    // with instrument 1 gives 0x01, 0xAC, then 0x10 ORed with the effect.
    c[0] = static_cast<uint8_t>((instrument & 0xF0) | ((period >> 8) & 0x0F));
    c[1] = static_cast<uint8_t>(period);
    c[2] = static_cast<uint8_t>(((instrument & 0x0F) << 4) | (effect & 0x0F));
    c[3] = argument;
    return *this;
  }
};

}  // namespace vext::test
