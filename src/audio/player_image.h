// The module image the player plays, and the pure work around it: the loop
// field adjustment, the start tempo, the module libxmp loads, the events of
// its cells and where the song goes after a row.
//
// ModuleImage: 1084 + 1024 x patterns bytes in the MOD layout: bytes 0-19 not
// used, 31 instrument headers of 30 bytes from byte 20, the song length at 950,
// the restart position at 951 (128 for none), the 128 order entries at 952,
// "M.K." at 1080 and the patterns from 1084.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vext {

inline constexpr size_t ImageHeaderBytes = 1084;
inline constexpr size_t ImageSongLengthOffset = 950;
inline constexpr size_t ImageRestartOffset = 951;
inline constexpr size_t ImageOrderOffset = 952;
// The restart byte of a module without a restart position.
inline constexpr uint8_t NoRestartInImage = 128;
inline constexpr size_t ImageSignatureOffset = 1080;
inline constexpr size_t ImageInstrumentOffset = 20;
inline constexpr size_t ImagePatternBytes = 1024;
inline constexpr int ImageInstruments = 31;

// SamplePointerTable: entry i - 1 is the sample data of instrument i, null
// exactly when its length is 0. The player reads the blocks in place.
using SamplePointerTable = std::array<const uint8_t*, ImageInstruments>;

// A 16-bit number of the image, most significant byte first.
uint16_t ImageWord(const uint8_t* bytes);
void PutImageWord(uint8_t* bytes, uint16_t value);

// Loop fields in words (L length, S loop start, R loop length) made to fit
// the sample. Instruments of length 0 stay as they are.
void AdjustLoopFields(uint16_t length, uint16_t& loopStart, uint16_t& loopLength);

struct StartTempo {
  int speed = 6;    // ticks per row
  int tempo = 125;  // beats per minute; ticks per second = tempo * 2 / 5
};

// The speed and tempo in effect at `position`, from the F commands of the
// positions before it, each pattern walked up to its first B or D command.
// Without a tempo command the tempo is 125, the MOD standard.
StartTempo FindStartTempo(std::span<const uint8_t> image, int position);

// The number of patterns the image holds.
int ImagePatternCount(std::span<const uint8_t> image);
// The pattern at a song position (0-based), or -1 outside the order list.
int ImagePatternAt(std::span<const uint8_t> image, int position);
// The 4 bytes of a cell, or null when the pattern is not in the image.
const uint8_t* ImageCell(std::span<const uint8_t> image, int pattern, int row, int track);

// The MOD file libxmp loads for an image and its samples: only the patterns
// the 128 order entries use, the sample data appended, and headers libxmp
// takes as a Protracker module (volume at most 64, finetune AND 0Fh, a repeat
// length of at least 1, restart byte 7Fh: the player finds the song's end itself).
//
// With `spare` (an instrument slot, 0-based, from SpareInstrument) the module
// takes the form libxmp's MOD loader reads as a ProTracker module made by a
// newer tracker: the ProTracker effect rules with Amiga periods unclamped, so
// that every period of the PeriodTable sounds at its own pitch. The spare slot
// then holds at least 0x8000 words (silence, or its own sample followed by
// silence) and the first cell of pattern 0 a period outside the ProTracker
// range; the player puts both back after loading.
std::vector<uint8_t> BuildPlayerModule(std::span<const uint8_t> image,
                                       const SamplePointerTable& table, int spare = -1);

// Words the spare slot holds at least in that form.
inline constexpr uint16_t SpareInstrumentWords = 0x8000;

// The slot that carries the form: one without sample data, else the one with
// the longest sample (its sound stays, only silence is added after it).
int SpareInstrument(std::span<const uint8_t> image, const SamplePointerTable& table);

// True when a cell of the patterns the song's positions play holds a period
// outside the three octaves ProTracker plays (113..856), which the ProTracker
// mode clamps. Patterns the song does not play do not count.
bool NeedsWholePeriodRange(std::span<const uint8_t> image);

// Notes are given to libxmp this much lower (and its instruments transpose them
// back), so that the notes of the whole PeriodTable fit libxmp's 121 keys.
inline constexpr int WideNoteShift = 33;

// libxmp's note number for an Amiga period (0: no note).
int PeriodToNote(int period);

// A cell as libxmp's MOD loader turns it into an event.
struct CellEvent {
  uint8_t note = 0;
  uint8_t instrument = 0;
  uint8_t effect = 0;
  uint8_t argument = 0;
};
CellEvent DecodeCellEvent(const uint8_t* cell);

// Where the song goes after row `row` of position `position`: the position and
// row that start next. A position at or beyond the song length means the end.
struct SongPoint {
  int position = 0;
  int row = 0;
};
SongPoint NextRow(std::span<const uint8_t> image, int position, int row);

// True when the row holds a position jump (B) to a position inside the song.
bool RowJumpsInsideSong(std::span<const uint8_t> image, int position, int row);

// Fills a module image (1084 + 1024 x patternCount bytes) and the sample
// pointer table from the module in memory: the instrument headers with their
// loop fields made to fit, the song length, the restart position (none
// written as 128), the order list, "M.K." and the patterns.
void FillModuleImage(std::span<uint8_t> image, SamplePointerTable& table);

}  // namespace vext
