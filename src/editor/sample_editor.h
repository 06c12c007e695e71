// The sample editor: the instrument box (name, volume, deleting an unused
// instrument, saving its sample, playing it on the letter keys) and the
// sample-file box (walking the sample directories, loading a sample file into
// the instrument under the instrument cursor).
//
// A sample file (".smp") is the 30-byte instrument header of a MOD file (name,
// length in words, finetune, volume, loop start and loop length, numbers most
// significant byte first) followed by 2 x length bytes of sample data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// Writes instrument n's sample file `fileName` into the SampleDirectory; 0 or
// the errno of the failure.
int SaveSampleFile(int n, const std::string& fileName);

// Loads the sample file `hostName` of the SampleDirectory into instrument n.
// A file that cannot be read completely leaves the instrument as it was and
// returns false; a length above 65000 words or no memory for the data leaves
// it empty.
bool LoadSampleFile(int n, const std::string& hostName);

}  // namespace vext
