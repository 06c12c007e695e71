// Puts a small song straight into TheModule for the play screen tests: empty
// patterns, an order list and instrument 1, a looped square wave at full volume.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/blocks.h"
#include "core/module.h"

namespace vext::test {

inline constexpr uint16_t PeriodC1 = 856;
inline constexpr uint16_t PeriodC2 = 428;
// Tempo 125, speed 6.
inline constexpr int TickMs = 20;
inline constexpr int RowMs = 6 * TickMs;
inline constexpr int PatternMs = 64 * RowMs;

struct SongInMemory {
  static constexpr uint16_t SampleWords = 2000;

  // Song positions playing `order`, with `patterns` patterns in memory.
  SongInMemory(const std::vector<int>& order, int patterns) {
    TheModule.patternCount = static_cast<uint16_t>(patterns);
    TheModule.songLength = static_cast<uint16_t>(order.size());
    TheModule.restartPosition = NoRestartPosition;
    for (size_t p = 0; p < order.size(); ++p) {
      TheModule.orderList[p + 1] = static_cast<uint8_t>(order[p]);
    }
    for (int n = 0; n < patterns; ++n) {
      AllocBlock(TheModule.patterns[static_cast<size_t>(n)], PatternBytes);
    }
    Instrument& one = TheModule.instruments[0];
    one.length = SwapBytes(SampleWords);
    one.volume = 64;
    one.loopStart = 0;
    one.loopLength = SwapBytes(SampleWords);
    AllocBlock(one.sampleData, 2u * SampleWords);
    for (uint32_t i = 0; i < 2u * SampleWords; ++i) one.sampleData[i] = (i / 16) % 2 ? 0x60 : 0xA0;
  }

  SongInMemory& Cell(int pattern, int row, int track, uint16_t period, int instrument,
                     uint8_t effect = 0, uint8_t argument = 0) {
    auto cell = PatternCellAt(TheModule.patterns[static_cast<size_t>(pattern)], row, track);
    cell[0] = static_cast<uint8_t>((instrument & 0xF0) | ((period >> 8) & 0x0F));
    cell[1] = static_cast<uint8_t>(period & 0xFF);
    cell[2] = static_cast<uint8_t>(((instrument & 0x0F) << 4) | (effect & 0x0F));
    cell[3] = argument;
    return *this;
  }

  // A note of instrument 1.
  SongInMemory& Note(int pattern, int row, int track, uint16_t period) {
    return Cell(pattern, row, track, period, 1);
  }
  SongInMemory& Effect(int pattern, int row, int track, uint8_t effect, uint8_t argument) {
    return Cell(pattern, row, track, 0, 0, effect, argument);
  }
};

}  // namespace vext::test
