// Reading a MOD file: ParseMod makes a module of a file image, LoadModule opens
// a list entry's file into the open module.
//
// The layout, for N = 15 or 31 instruments, 16-bit numbers most significant byte
// first:
//
//   0                     20 bytes   song title, zeros after the text
//   20                    30 * N     instrument headers (see Instrument)
//   20 + 30 * N           1          song length
//   21 + 30 * N           1          restart position, 127 = none
//   22 + 30 * N           128        order table, positions 1..128
//   150 + 30 * N          4          signature, only when N = 31 (at 1080)
//   600 or 1084           1024 * P   patterns 0..P-1; P = 1 + the highest order
//                                    entry over all 128 entries (low 6 bits)
//   then                  2 * length sample data of every instrument whose
//                                    length is not 0, in instrument order
//   at the end, optional  9          FileTrailer
//
// The reader does not look at the signature: the entry's instrumentCount, set
// when the file was listed, says how many instrument headers there are.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/module.h"
#include "core/text.h"

namespace vext {

// The largest file a module can come from: 31 instrument headers, 64 patterns,
// 31 samples of the longest length and the trailer. Reading stops beyond it;
// whatever follows could only make the file a corrupted one, which the parse
// sees from the bytes it has.
inline constexpr size_t LargestModuleFile =
    20 + InstrumentHeaderBytes * MaxInstruments + 2 + MaxSongPositions + 4 +
    MaxPatterns * PatternBytes + MaxInstruments * 2u * MaxSampleLength + FileTrailer.size();

// Why a file image could not be made a module.
// True when the four bytes a module keeps at 1080 name a MOD-like file for
// another channel count than four: "nCHN" (n not 4), "nnCH", "nnCN" (nn not
// 04), "FLT8", "OCTA", "CD81" and "TDZn" (n not 4). Their patterns are not this
// editor's four tracks.
bool OtherChannelSignature(std::span<const uint8_t, 4> signature);

enum class ModParseError : uint8_t {
  None,
  SampleTooBig,         // an instrument's length is above MaxSampleLength
  OutOfMemoryPatterns,  // a pattern block could not be allocated
  OutOfMemorySamples,   // a sample block could not be allocated
};

// What ParseMod makes of a file image.
struct ParsedMod {
  ModParseError error = ModParseError::None;
  // The image does not end where its contents say: it is short, or longer than
  // its contents and the FileTrailer, or the trailer's marker differs.
  bool corrupted = false;
  FixedText<20> title;  // cleaned (CleanText), even when the parse failed
  // The instruments, the song, the order list, one block per pattern and per
  // sample; entrySlot and playOnly are left at their start values. After an
  // error it holds what was read before it, and no block.
  Module module;
};

// Reads a file image with `instrumentCount` instrument headers (15; any other
// value counts as 31), by the layout above and the decisions of LoadModule. The
// only thing it touches beyond its result is the memory blocks it allocates
// (core/blocks), so a refused allocation gives an error value.
ParsedMod ParseMod(std::span<const uint8_t> bytes, uint16_t instrumentCount);

// The help topic of the title and instrument count prompts.
inline constexpr uint16_t ModuleLoadHelpTopic = 4;

// Opens the module of the list entry TheModule.entrySlot: the entry's hostName
// in the current directory, or in the MemberDirectory (an archive member's work
// copy) when `fromWorkDirectory` is set. Reads the title into the entry, the
// instruments, the order list, one block per pattern and per sample into
// TheModule, and tests that the file ends where its contents say ("Possibly
// corrupted file." when Config.warnCorrupt is on; loading goes on). Unless
// TheModule.playOnly is set, the user then corrects the title and the
// instrument count on the entry's line of the list; a change sets
// ModuleModified (never cleared here).
//
// Decisions beyond the file layout:
//  - a file that cannot be opened (or is no regular file) is reported with
//    "Unable to open " and its name;
//  - what a short file does not hold reads as zeros;
//  - a song length above 128 is taken as 128, before the restart position is
//    compared with it; a song length of 0 is kept;
//  - an entry whose instrumentCount is not 15 is read with 31 instruments.
//
// True when the module is open; false when loading failed or the user left a
// prompt with Esc, with no block left allocated. Once the file has been read,
// HelpTopic is ModuleLoadHelpTopic.
//
// Reads the whole file, makes a module of it with ParseMod, puts it in
// TheModule and only then asks the prompts.
bool LoadModule(bool fromWorkDirectory);

// Why the module file `path`, listed with `instrumentCount` instruments (15,
// else 31), cannot be a module: "" when it is a regular file that can be read,
// long enough to hold one pattern, and its header holds a MOD song (a song
// length of 1..128, order entries below 128, instrument volumes up to 64 and
// finetunes up to 15); else the reason, in words that follow the file's name:
// "not a file", "cannot be read: ...", "not a module (...)".
std::string ModuleFileProblem(const std::string& path, uint16_t instrumentCount);

}  // namespace vext
