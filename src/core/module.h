// The module in memory: the one module open for editing or playing, its order
// list, instruments and pattern blocks, and the constant tables every editor and
// display shares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/text.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace vext {

// Limits of the model.
inline constexpr uint16_t MaxPatterns = 64;
inline constexpr uint16_t MaxSongPositions = 128;
inline constexpr uint16_t MaxInstruments = 31;
inline constexpr uint16_t MaxSampleLength = 65000;  // words per sample
inline constexpr uint16_t NoRestartPosition = 127;

// Pattern layout: 64 rows of 4 tracks of one 4-byte cell.
inline constexpr int PatternRows = 64;
inline constexpr int PatternTracks = 4;
inline constexpr int CellBytes = 4;
inline constexpr uint32_t PatternBytes = 1024;

// The number of pattern references a module holds (more than MaxPatterns, so an
// order entry 0..127 always names a reference).
inline constexpr size_t PatternSlots = 128;

// The size of an instrument header in a MOD or sample file.
inline constexpr size_t InstrumentHeaderBytes = 30;
inline constexpr size_t InstrumentNameLength = 22;

// Periods of ten octaves of twelve notes (C, C#, ... B); entry k is the integer
// nearest to 1712 * 2^(-k/12), except entry 60, which holds 53. Near the end
// neighbouring entries are equal; a search for a period takes the first match.
inline constexpr std::array<uint16_t, 120> PeriodTable = {
    1712, 1616, 1525, 1440, 1359, 1283, 1211, 1143, 1078, 1018, 961, 907,  //
    856,  808,  763,  720,  679,  641,  605,  571,  539,  509,  480, 453,  //
    428,  404,  381,  360,  340,  321,  303,  286,  270,  254,  240, 227,  //
    214,  202,  191,  180,  170,  160,  151,  143,  135,  127,  120, 113,  //
    107,  101,  95,   90,   85,   80,   76,   71,   67,   64,   60,  57,   //
    53,   50,   48,   45,   42,   40,   38,   36,   34,   32,   30,  28,   //
    27,   25,   24,   22,   21,   20,   19,   18,   17,   16,   15,  14,   //
    13,   13,   12,   11,   11,   10,   9,    9,    8,    8,    8,   7,    //
    7,    6,    6,    6,    5,    5,    5,    4,    4,    4,    4,   4,    //
    3,    3,    3,    3,    3,    3,    2,    2,    2,    2,    2,   2,    //
};

// Two characters per note of the octave, C first.
inline constexpr std::string_view NoteNames = "C C#D D#E F F#G G#A A#B ";

inline constexpr std::array<uint8_t, 4> SignatureMK = {'M', '.', 'K', '.'};
inline constexpr std::array<uint8_t, 4> SignatureFLT4 = {'F', 'L', 'T', '4'};

// Written after the sample data of every module file; the loader compares the
// first six bytes, the TrailerMarker.
inline constexpr std::array<uint8_t, 9> FileTrailer = {0x00, 0x11, 0x55, 0x33, 0x22,
                                                       0x11, 0x03, 0x01, 0x52};
inline constexpr std::array<uint8_t, 6> TrailerMarker = {0x00, 0x11, 0x55, 0x33, 0x22, 0x11};

// Exchanges the two bytes of a 16-bit value.
constexpr uint16_t SwapBytes(uint16_t value) {
  return static_cast<uint16_t>((value >> 8) | (value << 8));
}

// One instrument. The three 16-bit numbers stay in file byte order while in
// memory: the raw field is b0 | b1 << 8 of the file's two bytes b0 b1 (most
// significant first), so SwapBytes(raw) is the number on any host. A test for
// "has a sample" may look at the raw length, since zero is zero in either order.
// A default instrument is in the reset state: a name of length 22 whose
// characters are all 0, every number 0, no sample.
struct Instrument {
  FixedText<InstrumentNameLength> name{.length = InstrumentNameLength};
  uint16_t length = 0;  // sample length in words, file order
  uint8_t finetune = 0;
  uint8_t volume = 0;
  uint16_t loopStart = 0;   // words, file order
  uint16_t loopLength = 0;  // words, file order
  Block sampleData;         // 2 * length bytes of 8-bit samples; none when length is 0
};

// Puts an instrument in the reset state, releasing its sample.
void ResetInstrument(Instrument& instrument);

// The 30-byte header of a MOD or sample file: 22 name characters, length (hi lo),
// finetune, volume, loop start (hi lo), loop length (hi lo). Decoding moves the
// bytes unchanged into the record and leaves the name's length byte alone; the
// caller cleans the name (CleanText) afterwards.
void DecodeInstrumentHeader(const uint8_t* bytes30, Instrument& instrument);
void EncodeInstrumentHeader(const Instrument& instrument, uint8_t* bytes30);

// The open module. Numbering inside the arrays:
//  - orderList[p] is song position p (1..128); index 0 is unused and stays 0.
//  - patterns[n] is pattern number n (0..63 in use; the "slot n + 1" of the
//    pattern references); entries at patternCount and beyond are empty.
//  - instruments[i - 1] is instrument i (1..31).
// The song title and the instrument count live in the module's list entry.
// The file a module was read from, as it was then: what a save compares with,
// so that a change that changes nothing writes nothing, and a file someone
// else wrote meanwhile is not written over.
struct LoadedFile {
  bool known = false;     // set by the reader; false for a module not read from a file
  uint64_t size = 0;      // bytes read
  uint64_t hash = 0;      // BytesHash of them
  DiskVersion version{};  // the file when it was read
};

// A 64-bit FNV-1a hash of a file image.
uint64_t BytesHash(std::span<const uint8_t> bytes);

struct Module {
  uint16_t entrySlot = 0;        // 1-based slot of the module's list entry
  uint16_t patternCount = 0;     // patterns in memory, 0..MaxPatterns
  uint16_t songLength = 0;       // song positions in use, 1..128 when valid
  uint16_t restartPosition = 0;  // 0-based; NoRestartPosition means none
  uint16_t loadedRestart = 0;    // restartPosition right after loading
  std::array<uint8_t, MaxSongPositions + 1> orderList{};
  std::array<Block, PatternSlots> patterns;
  std::array<Instrument, MaxInstruments> instruments;
  bool playOnly = false;  // opened to be played at once, without editors
  LoadedFile loaded;
};

// The one module of the program.
extern Module TheModule;

// The module differs from its file.
extern bool ModuleModified;

// The pattern number at song position 1..128 (orderList[position]), 0 at any
// other position. Positions count from 1 here; the player's count from 0.
uint8_t PatternAtSongPosition(int position);

// Releases the pattern blocks of pattern numbers 0..n-1 (at most all 128
// references). Does not change patternCount.
void FreePatterns(uint16_t n);

// Releases the sample of each instrument 1..n (at most 31) with a non-zero length.
void FreeSamples(uint16_t n);

// Releases every block of the module and puts every field in its initial state
// (instruments reset, ModuleModified clear).
void ResetModule();

// The first byte of the cell of row 0..63 and track 0..3 in a pattern block.
// Throws std::out_of_range for a row or track outside the pattern.
size_t PatternCellOffset(int row, int track);

// The cell of row and track in a pattern block. Throws std::out_of_range when
// the block is too small to hold it.
std::span<uint8_t, CellBytes> PatternCellAt(Block& pattern, int row, int track);
std::span<const uint8_t, CellBytes> PatternCellAt(const Block& pattern, int row, int track);

// The parts of a cell b0 b1 b2 b3: period = (b0 * 256 + b1) AND 0FFFh (0: no
// note), instrument = (b0 AND F0h) OR (b2 shr 4) (0: none), effect = b2 AND 0Fh,
// argument = b3.
constexpr uint16_t CellPeriod(std::span<const uint8_t, CellBytes> cell) {
  return static_cast<uint16_t>(((cell[0] << 8) | cell[1]) & 0x0FFF);
}
constexpr uint8_t CellInstrument(std::span<const uint8_t, CellBytes> cell) {
  return static_cast<uint8_t>((cell[0] & 0xF0) | (cell[2] >> 4));
}
constexpr uint8_t CellEffect(std::span<const uint8_t, CellBytes> cell) {
  return static_cast<uint8_t>(cell[2] & 0x0F);
}
constexpr uint8_t CellArgument(std::span<const uint8_t, CellBytes> cell) {
  return cell[3];
}

}  // namespace vext
