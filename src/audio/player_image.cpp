/*
 * Reads and builds the MOD-layout module image that the player works from. It offers big-endian
 * word access, cell lookup by pattern, row and track, and walks of the order list that follow the
 * F, B and D commands. FillModuleImage fills an image and its sample pointer table from the module
 * in memory. BuildPlayerModule turns that image and table into the byte stream libxmp loads,
 * optionally in the spare-slot form that NeedsWholePeriodRange and SpareInstrument decide on. The
 * image readers give 0, -1, null or an empty result for a span shorter than the header.
 */
#include "audio/player_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/module.h"

namespace vext {
namespace {

constexpr uint8_t EffectJump = 0x0B;
constexpr uint8_t EffectBreak = 0x0D;
constexpr uint8_t EffectSpeed = 0x0F;
constexpr int Rows = 64;
constexpr int Tracks = 4;

// Returns 0 for a span shorter than the header, and never more than 128, so loops over positions
// stay inside the 128 order entries.
int SongLength(std::span<const uint8_t> image) {
  if (image.size() < ImageHeaderBytes) return 0;
  return std::clamp<int>(image[ImageSongLengthOffset], 0, 128);
}

}  // namespace

uint16_t ImageWord(const uint8_t* bytes) {
  // For example, the bytes 0x12 0x34 give 0x1234.
  return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

void PutImageWord(uint8_t* bytes, uint16_t value) {
  bytes[0] = static_cast<uint8_t>(value >> 8);
  bytes[1] = static_cast<uint8_t>(value);
}

void AdjustLoopFields(uint16_t length, uint16_t& loopStart, uint16_t& loopLength) {
  if (length == 0) return;
  const uint16_t l = length;
  uint16_t s = loopStart;
  uint16_t r = loopLength;
  if (s > l) s = 1;
  // Traces with length 100: start 120 and loop 30 become 1 and 30; start 80 and loop 40 become 1
  // and 39; start 10 and loop 200 become 10 and 90.
  if (s + r > l) {
    if (r <= l) {
      if (r <= s) s = 1;
      r = static_cast<uint16_t>(r - s);
    } else {
      r = static_cast<uint16_t>(l - s);
    }
  }
  loopStart = s;
  loopLength = r;
}

int ImagePatternCount(std::span<const uint8_t> image) {
  if (image.size() < ImageHeaderBytes) return 0;
  // Trailing bytes short of a whole pattern do not count, so 1084 + 2048 + 100 bytes hold 2
  // patterns.
  return static_cast<int>((image.size() - ImageHeaderBytes) / ImagePatternBytes);
}

int ImagePatternAt(std::span<const uint8_t> image, int position) {
  if (image.size() < ImageHeaderBytes || position < 0 || position >= 128) return -1;
  // The order byte is returned as stored and may name a pattern the image does not hold; ImageCell
  // then gives null.
  return image[ImageOrderOffset + static_cast<size_t>(position)];
}

const uint8_t* ImageCell(std::span<const uint8_t> image, int pattern, int row, int track) {
  if (pattern < 0 || pattern >= ImagePatternCount(image) || row < 0 || row >= Rows || track < 0 ||
      track >= Tracks) {
    return nullptr;
  }
  // Each row is 16 bytes of four 4-byte cells, so row 2, track 3 starts 44 bytes into its pattern.
  return image.data() + ImageHeaderBytes + static_cast<size_t>(pattern) * ImagePatternBytes +
         static_cast<size_t>(row * 16 + track * 4);
}

StartTempo FindStartTempo(std::span<const uint8_t> image, int position) {
  StartTempo result;
  // Later F commands override earlier ones. Once a B or D command or a missing pattern is found,
  // the remaining tracks of that row are skipped too, and the walk moves to the next position.
  for (int p = 0; p < position && p < 128; ++p) {
    const int pattern = ImagePatternAt(image, p);
    bool stop = false;
    for (int row = 0; row < Rows && !stop; ++row) {
      for (int track = 0; track < Tracks && !stop; ++track) {
        const uint8_t* cell = ImageCell(image, pattern, row, track);
        if (cell == nullptr) {
          stop = true;
          break;
        }
        const uint8_t effect = cell[2] & 0x0F;
        const uint8_t x = cell[3];
        // F with argument 0 is ignored; 01h..1Fh set the speed, 20h and above set the tempo.
        if (effect == EffectSpeed && x != 0) {
          if (x <= 0x1F) {
            result.speed = x;
          } else {
            result.tempo = x;
          }
        } else if (effect == EffectJump || effect == EffectBreak) {
          stop = true;
        }
      }
    }
  }
  return result;
}

namespace {

// The patterns libxmp loads: it counts them over all 128 order entries.
int LoadedPatterns(std::span<const uint8_t> image) {
  int used = 0;
  // Includes the order entries past the song length, so the result can exceed the number of
  // patterns the image stores.
  for (int i = 0; i < 128; ++i) used = std::max<int>(used, image[ImageOrderOffset + i] + 1);
  return used;
}

constexpr int ProTrackerLowestPeriod = 113;
constexpr int ProTrackerHighestPeriod = 856;
// The period the loader takes as outside the ProTracker range.
constexpr uint16_t OutOfRangePeriod = 1;

}  // namespace

int SpareInstrument(std::span<const uint8_t> image, const SamplePointerTable& table) {
  if (image.size() < ImageHeaderBytes) return -1;
  for (int i = 0; i < ImageInstruments; ++i) {
    if (table[static_cast<size_t>(i)] == nullptr) return i;
  }
  // Every slot has a sample: the longest one needs the least silence.
  int longest = 0;
  // Compares the length words at header offset 22; the strict comparison keeps the earliest slot
  // on a tie.
  for (int i = 1; i < ImageInstruments; ++i) {
    const uint8_t* header = image.data() + ImageInstrumentOffset + static_cast<size_t>(i) * 30;
    const uint8_t* best = image.data() + ImageInstrumentOffset + static_cast<size_t>(longest) * 30;
    if (ImageWord(header + 22) > ImageWord(best + 22)) longest = i;
  }
  return longest;
}

bool NeedsWholePeriodRange(std::span<const uint8_t> image) {
  if (image.size() < ImageHeaderBytes) return false;
  // Only the song's own positions count: patterns it never plays may hold
  // anything without changing how it sounds.
  std::array<bool, 256> seen{};
  for (int position = 0; position < SongLength(image); ++position) {
    const int p = ImagePatternAt(image, position);
    // `seen` keeps a pattern played at several positions from being scanned again; patterns the
    // image does not hold are skipped.
    if (p < 0 || p >= ImagePatternCount(image) || seen[static_cast<size_t>(p)]) continue;
    seen[static_cast<size_t>(p)] = true;
    for (int row = 0; row < Rows; ++row) {
      for (int track = 0; track < Tracks; ++track) {
        const uint8_t* cell = ImageCell(image, p, row, track);
        // The period is 12 bits: the low nibble of byte 0 and all of byte 1, where 0 means no
        // note.
        const int period = (cell[0] & 0x0F) << 8 | cell[1];
        if (period != 0 && (period < ProTrackerLowestPeriod || period > ProTrackerHighestPeriod)) {
          return true;
        }
      }
    }
  }
  return false;
}

std::vector<uint8_t> BuildPlayerModule(std::span<const uint8_t> image,
                                       const SamplePointerTable& table, int spare) {
  if (image.size() < ImageHeaderBytes) return {};
  const int used = LoadedPatterns(image);
  const int stored = ImagePatternCount(image);

  // Patterns the order list names that the image does not store stay zero-filled.
  std::vector<uint8_t> out(ImageHeaderBytes + static_cast<size_t>(used) * ImagePatternBytes, 0);
  std::memcpy(out.data(), image.data(), ImageHeaderBytes);
  // Bytes 0-19 are cleared after the header copy, so only the instrument headers, song length and
  // order list carry over.
  std::memset(out.data(), 0, ImageInstrumentOffset);
  std::memcpy(out.data() + ImageSignatureOffset, "M.K.", 4);
  out[ImageRestartOffset] = 0x7F;
  for (int p = 0; p < std::min(used, stored); ++p) {
    std::memcpy(out.data() + ImageHeaderBytes + static_cast<size_t>(p) * ImagePatternBytes,
                image.data() + ImageHeaderBytes + static_cast<size_t>(p) * ImagePatternBytes,
                ImagePatternBytes);
  }
  if (spare >= 0 && spare < ImageInstruments) {
    // A period the loader counts as outside the ProTracker range, kept with
    // the cell's instrument bits.
    uint8_t* cell = out.data() + ImageHeaderBytes;
    // The upper nibble holds the instrument's high bits and is kept; OutOfRangePeriod >> 8 is 0.
    cell[0] = static_cast<uint8_t>((cell[0] & 0xF0) | (OutOfRangePeriod >> 8));
    cell[1] = static_cast<uint8_t>(OutOfRangePeriod & 0xFF);
  }
  for (int i = 0; i < ImageInstruments; ++i) {
    uint8_t* header = out.data() + ImageInstrumentOffset + static_cast<size_t>(i) * 30;
    uint16_t length = ImageWord(header + 22);
    // A slot without a data pointer is written with length 0 and gets no sample bytes appended.
    if (table[static_cast<size_t>(i)] == nullptr) length = 0;
    header[24] &= 0x0F;
    header[25] = std::min<uint8_t>(header[25], 64);
    // A loop length of 0 becomes 1.
    if (ImageWord(header + 28) == 0) PutImageWord(header + 28, 1);
    // An empty spare slot gets 0x8000 words (65536 bytes) of zeros, with loop start 0 and loop
    // length 1.
    if (i == spare && length == 0) {
      PutImageWord(header + 22, SpareInstrumentWords);
      PutImageWord(header + 26, 0);
      PutImageWord(header + 28, 1);
      out.resize(out.size() + size_t{SpareInstrumentWords} * 2, 0);
      continue;
    }
    // For a spare of 0x1000 words, 0x2000 bytes of its data are followed by 0xE000 zero bytes. A
    // spare of 0x8000 words or more takes the plain path below.
    if (i == spare && length < SpareInstrumentWords) {
      // The slot's own sound, followed by silence up to the length the
      // loader looks for; its loop stays where it is.
      PutImageWord(header + 22, SpareInstrumentWords);
      const uint8_t* data = table[static_cast<size_t>(i)];
      out.insert(out.end(), data, data + static_cast<size_t>(length) * 2);
      out.resize(out.size() + (size_t{SpareInstrumentWords} - length) * 2, 0);
      continue;
    }
    PutImageWord(header + 22, length);
    if (length > 0) {
      const uint8_t* data = table[static_cast<size_t>(i)];
      // Sample data is appended in slot order, so each sample's place in the output follows from
      // the lengths of the slots before it.
      out.insert(out.end(), data, data + static_cast<size_t>(length) * 2);
    }
  }
  return out;
}

int PeriodToNote(int period) {
  if (period <= 0) return 0;
  // Rounds 12 x log2(13696 / period) half away from zero and adds 1. Period 428 gives 13696 / 428
  // = 32, so 12 x 5 = 60, and the note is 61; period 856 gives 49.
  const double n = 12.0 * std::log(13696.0 / period) / std::log(2.0);
  return static_cast<int>(n >= 0 ? n + 0.5 : n - 0.5) + 1;
}

CellEvent DecodeCellEvent(const uint8_t* cell) {
  CellEvent e;
  e.note = static_cast<uint8_t>(std::clamp(PeriodToNote((cell[0] & 0x0F) << 8 | cell[1]), 0, 255));
  // The instrument number joins the high nibble of byte 0 with the high nibble of byte 2.
  e.instrument = static_cast<uint8_t>((cell[0] & 0xF0) | (cell[2] >> 4));
  const uint8_t effect = cell[2] & 0x0F;
  // Effect 8 is dropped: its effect and argument both stay 0.
  if (effect != 0x08) {
    e.effect = effect;
    e.argument = cell[3];
  }
  // Commands that would continue an earlier one with a zero argument.
  if (e.argument == 0) {
    // 5 and 6 carry a volume slide; with argument 0 only their tone portamento (3) or vibrato (4)
    // remains, and 1, 2 and A are dropped.
    if (e.effect == 0x05) {
      e.effect = 0x03;
    } else if (e.effect == 0x06) {
      e.effect = 0x04;
    } else if (e.effect == 0x01 || e.effect == 0x02 || e.effect == 0x0A) {
      e.effect = 0;
    }
  } else if (e.effect == 0x0E && (e.argument == 0xA0 || e.argument == 0xB0)) {
    e.effect = 0;
    e.argument = 0;
  }
  return e;
}

SongPoint NextRow(std::span<const uint8_t> image, int position, int row) {
  const int length = SongLength(image);
  const int pattern = ImagePatternAt(image, position);
  int jump = -1;
  int breakRow = -1;
  for (int track = 0; track < Tracks; ++track) {
    // When several tracks hold B or D, the rightmost wins; a missing pattern ends the scan with
    // neither set.
    const uint8_t* cell = ImageCell(image, pattern, row, track);
    if (cell == nullptr) break;
    const uint8_t effect = cell[2] & 0x0F;
    if (effect == EffectJump) {
      jump = cell[3];
    } else if (effect == EffectBreak) {
      // The argument is read as two decimal digits: 0x25 gives row 25, and 0x70 gives 70, which is
      // not below 64 and becomes row 0.
      const int r = (cell[3] >> 4) * 10 + (cell[3] & 0x0F);
      breakRow = r < Rows ? r : 0;
    }
  }
  // A jump at or past the song length yields the length itself, the end; a break row given with
  // the jump is used at the jump target.
  if (jump >= 0) return {jump < length ? jump : length, breakRow >= 0 ? breakRow : 0};
  if (breakRow >= 0) return {position + 1, breakRow};
  if (row + 1 < Rows) return {position, row + 1};
  return {position + 1, 0};
}

bool RowJumpsInsideSong(std::span<const uint8_t> image, int position, int row) {
  const int length = SongLength(image);
  const int pattern = ImagePatternAt(image, position);
  for (int track = 0; track < Tracks; ++track) {
    const uint8_t* cell = ImageCell(image, pattern, row, track);
    if (cell == nullptr) return false;
    // A B command to a lower position counts as well, so a song that loops back is reported here.
    if ((cell[2] & 0x0F) == EffectJump && cell[3] < length) return true;
  }
  return false;
}

void FillModuleImage(std::span<uint8_t> image, SamplePointerTable& table) {
  // The image and table are cleared first, so an image too short for a header stays all zero with
  // no sample pointers.
  std::fill(image.begin(), image.end(), uint8_t{0});
  table.fill(nullptr);
  if (image.size() < ImageHeaderBytes) return;
  for (int i = 0; i < ImageInstruments; ++i) {
    const Instrument& instrument = TheModule.instruments[static_cast<size_t>(i)];
    uint8_t* header = image.data() + ImageInstrumentOffset + static_cast<size_t>(i) * 30;
    EncodeInstrumentHeader(instrument, header);
    const uint16_t length = ImageWord(header + 22);
    uint16_t loopStart = ImageWord(header + 26);
    uint16_t loopLength = ImageWord(header + 28);
    AdjustLoopFields(length, loopStart, loopLength);
    PutImageWord(header + 26, loopStart);
    PutImageWord(header + 28, loopLength);
    // A sample block too small for its length would be read past its end.
    const Block& data = instrument.sampleData;
    // A slot whose block is missing or too short keeps a null pointer, and BuildPlayerModule then
    // writes its length as 0.
    if (length != 0 && data && data.size() >= 2u * length) {
      table[static_cast<size_t>(i)] = data.data();
    }
  }
  image[ImageSongLengthOffset] = static_cast<uint8_t>(std::min<int>(TheModule.songLength, 128));
  image[ImageRestartOffset] = TheModule.restartPosition == NoRestartPosition
                                  ? NoRestartInImage
                                  : static_cast<uint8_t>(TheModule.restartPosition);
  // Copies from the order list's second element onward into the 128 entries.
  std::copy_n(TheModule.orderList.begin() + 1, MaxSongPositions, image.begin() + ImageOrderOffset);
  std::memcpy(image.data() + ImageSignatureOffset, "M.K.", 4);
  const size_t patterns = (image.size() - ImageHeaderBytes) / ImagePatternBytes;
  for (size_t n = 0; n < patterns && n < TheModule.patterns.size(); ++n) {
    const Block& pattern = TheModule.patterns[n];
    // A pattern block that is missing or shorter than 1024 bytes leaves its pattern zero-filled.
    if (!pattern || pattern.size() < ImagePatternBytes) continue;
    std::memcpy(image.data() + ImageHeaderBytes + n * ImagePatternBytes, pattern.data(),
                ImagePatternBytes);
  }
}

}  // namespace vext
