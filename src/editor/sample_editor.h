// The sample editor: the instrument box (name, volume, deleting an unused
// instrument, saving its sample, playing it on the letter keys) and the
// sample-file box (walking the sample directories, loading a sample file into
// the instrument under the instrument cursor).
//
// Sound files of other programs (WAV, AIFF, FLAC, OGG, IFF 8SVX, raw) load
// too, turned into 8-bit data (modfile/sample_import); a sample saved under a
// name ending in ".wav" is written as a WAV file. F3 in the instrument box
// opens the sample view (editor/sample_view).
//
// A sample file (".smp") is the 30-byte instrument header of a MOD file (name,
// length in words, finetune, volume, loop start and loop length, numbers most
// significant byte first) followed by 2 x length bytes of sample data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "modfile/sample_import.h"

namespace vext {

// The characters a suggested sample file name may hold; others become "_".
inline constexpr std::string_view FileNameChars =
    "!#$%&'()-0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz{}";

// Runs the sample editor; true ends the work on the module (Esc), false hands
// over to the song position editor (Tab, Shift+Tab).
bool SampleEditor();

// True when a cell of the module's patterns names instrument n.
bool InstrumentInUse(int n);

// Every cell naming instrument n or a higher one names the one below instead;
// periods, effects and arguments stay.
void RenumberInstruments(int n);

// A short file name for a sample of this name: a leading "ST-xx:" dropped,
// then, while longer than 8 characters, everything up to the first character
// that is neither a letter nor a digit dropped, or else cut to 8.
std::string SuggestSampleFileName(std::string_view name);

// The suggestion as offered: every character outside FileNameChars made "_".
std::string OfferedSampleFileName(std::string_view name);

// Writes instrument n's sample file `fileName` into the SampleDirectory (a WAV
// file when the name ends in ".wav", any case); 0 or the errno of the failure.
int SaveSampleFile(int n, const std::string& fileName);

// Loads the sample file `hostName` of the SampleDirectory into instrument n.
// A file that cannot be read completely leaves the instrument as it was and
// returns false; a length above 65000 words or no memory for the data leaves
// it empty.
bool LoadSampleFile(int n, const std::string& hostName);

// What happened to a sound too long for an instrument.
struct SoundLoadResult {
  bool cut = false;
  bool resampledToFit = false;
};

// Puts `sound` (read from `fileName`) into instrument n as `fit` says: 8-bit
// data, its loop, its volume, finetune 0, its own name or else the file name
// without the extension. Nullopt with `cause` set, the instrument as it was,
// when it cannot be converted or there is no memory for it.
std::optional<SoundLoadResult> InstallSound(int n, const Sound& sound, const SampleFit& fit,
                                            const std::string& fileName, std::string& cause);

}  // namespace vext
