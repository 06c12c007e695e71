// Instruments with sample data for the note preview, sample editor and auto
// entry tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "audio/player.h"
#include "core/blocks.h"
#include "core/module.h"
#include "platform/console.h"

namespace vext::test {

// Instrument n (1..31) with `words` words of a square wave; loop fields in words.
inline void GiveSample(int n, uint16_t words, uint8_t volume, uint16_t loopStart = 0,
                       uint16_t loopLength = 0) {
  Instrument& instrument = TheModule.instruments.at(static_cast<size_t>(n - 1));
  instrument.length = SwapBytes(words);
  instrument.volume = volume;
  instrument.loopStart = SwapBytes(loopStart);
  instrument.loopLength = SwapBytes(loopLength);
  ASSERT_TRUE(AllocBlock(instrument.sampleData, 2u * words));
  for (uint32_t i = 0; i < 2u * words; ++i) {
    instrument.sampleData[i] = (i / 16) % 2 ? 0x60 : 0xA0;
  }
}

// A looped instrument that sounds until it is stopped.
inline void GiveLoopedSample(int n) {
  GiveSample(n, 2000, 64, 1, 1999);
}

// Bit t set when track t + 1 sounds: each track is heard alone for the check.
inline int SoundingTracks() {
  int tracks = 0;
  for (int t = 0; t < 4; ++t) {
    std::array<uint8_t, 4> volumes{};
    volumes[static_cast<size_t>(t)] = 255;
    SetChannelVolumes(volumes);
    if (AnyChannelSounding()) tracks |= 1 << t;
  }
  SetChannelVolumes({255, 255, 255, 255});
  return tracks;
}

}  // namespace vext::test
