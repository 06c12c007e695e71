/*
 * Holds the one open module and its modified flag. It moves 30-byte instrument headers between
 * file bytes and Instrument records, keeping the 16-bit numbers in file byte order. It releases
 * pattern and sample blocks and resets the module, and it locates 4-byte pattern cells with range
 * checks. BytesHash gives the 64-bit FNV-1a value that LoadedFile keeps of the file image.
 */
#include "core/module.h"

#include <algorithm>
#include <stdexcept>

#include "core/blocks.h"

namespace vext {

Module TheModule;
bool ModuleModified = false;

void ResetInstrument(Instrument& instrument) {
  // The sample block goes first. The rest then matches a default Instrument, with a name of 22
  // zero characters and all numbers 0.
  FreeBlock(instrument.sampleData);
  instrument.name.chars.fill(0);
  instrument.name.length = InstrumentNameLength;
  instrument.length = 0;
  instrument.finetune = 0;
  instrument.volume = 0;
  instrument.loopStart = 0;
  instrument.loopLength = 0;
}

namespace {

// A file-order field from its two bytes (most significant first) and back.
uint16_t RawWord(const uint8_t* bytes) {
  // No swap happens here. File bytes 12h 34h give raw 3412h, and SwapBytes of that is 1234h, so
  // decoding and encoding return the same bytes.
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

void PutRawWord(uint16_t raw, uint8_t* bytes) {
  bytes[0] = static_cast<uint8_t>(raw & 0xFF);
  bytes[1] = static_cast<uint8_t>(raw >> 8);
}

}  // namespace

void DecodeInstrumentHeader(const uint8_t* bytes30, Instrument& instrument) {
  // The name is copied raw, without a terminator, and its length byte is not touched; callers
  // clean it afterwards.
  std::copy_n(bytes30, InstrumentNameLength, instrument.name.chars.begin());
  instrument.length = RawWord(bytes30 + 22);
  instrument.finetune = bytes30[24];
  instrument.volume = bytes30[25];
  instrument.loopStart = RawWord(bytes30 + 26);
  instrument.loopLength = RawWord(bytes30 + 28);
}

void EncodeInstrumentHeader(const Instrument& instrument, uint8_t* bytes30) {
  std::copy_n(instrument.name.chars.begin(), InstrumentNameLength, bytes30);
  PutRawWord(instrument.length, bytes30 + 22);
  bytes30[24] = instrument.finetune;
  bytes30[25] = instrument.volume;
  PutRawWord(instrument.loopStart, bytes30 + 26);
  PutRawWord(instrument.loopLength, bytes30 + 28);
}

uint8_t PatternAtSongPosition(int position) {
  // Index 0 of orderList is unused, so positions index it directly. An out-of-range position
  // answers 0, the same value as pattern 0.
  if (position < 1 || position > MaxSongPositions) return 0;
  return TheModule.orderList[static_cast<size_t>(position)];
}

void FreePatterns(uint16_t n) {
  // An n above 128 is clamped to the array, and patternCount is left as it was.
  const size_t count = std::min<size_t>(n, TheModule.patterns.size());
  for (size_t i = 0; i < count; ++i) FreeBlock(TheModule.patterns[i]);
}

void FreeSamples(uint16_t n) {
  const size_t count = std::min<size_t>(n, TheModule.instruments.size());
  for (size_t i = 0; i < count; ++i) {
    Instrument& instrument = TheModule.instruments[i];
    // The byte swap does not change whether the raw length is zero; a zero-length instrument has
    // no sample to free.
    if (SwapBytes(instrument.length) != 0) FreeBlock(instrument.sampleData);
  }
}

void ResetModule() {
  Module& m = TheModule;
  m.entrySlot = 0;
  m.patternCount = 0;
  m.songLength = 0;
  m.restartPosition = 0;
  m.loadedRestart = 0;
  m.orderList.fill(0);
  // Every one of the 128 references is released, not only those below patternCount.
  for (Block& pattern : m.patterns) FreeBlock(pattern);
  for (Instrument& instrument : m.instruments) ResetInstrument(instrument);
  m.playOnly = false;
  // The loaded file is forgotten, so a later save has no earlier file image to compare with.
  m.loaded = LoadedFile{};
  ModuleModified = false;
}

uint64_t BytesHash(std::span<const uint8_t> bytes) {
  // These are the standard 64-bit FNV-1a offset basis and prime. An empty span hashes to the basis
  // itself. Each byte is XORed in before the multiply.
  uint64_t hash = 14695981039346656037ull;
  for (const uint8_t byte : bytes) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  return hash;
}

size_t PatternCellOffset(int row, int track) {
  if (row < 0 || row >= PatternRows || track < 0 || track >= PatternTracks) {
    throw std::out_of_range("pattern cell outside the pattern");
  }
  // Each row is 16 bytes, 4 tracks of 4 bytes. Row 63, track 3 gives 1008 + 12 = 1020, the last
  // cell, which ends at PatternBytes.
  return static_cast<size_t>(16 * row + 4 * track);
}

std::span<uint8_t, CellBytes> PatternCellAt(Block& pattern, int row, int track) {
  const size_t offset = PatternCellOffset(row, track);
  // A null or short block throws before the span is formed, so the span never extends past the
  // block.
  if (!pattern || pattern.size() < offset + CellBytes) {
    throw std::out_of_range("pattern block too small");
  }
  return std::span<uint8_t, CellBytes>(pattern.data() + offset, CellBytes);
}

std::span<const uint8_t, CellBytes> PatternCellAt(const Block& pattern, int row, int track) {
  const size_t offset = PatternCellOffset(row, track);
  if (!pattern || pattern.size() < offset + CellBytes) {
    throw std::out_of_range("pattern block too small");
  }
  return std::span<const uint8_t, CellBytes>(pattern.data() + offset, CellBytes);
}

}  // namespace vext
