// Writing the open module back to its file, in the layout of mod_reader.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/module.h"
#include "core/text.h"

namespace vext {

// Which patterns a file keeps: those a song position uses, in their order.
struct PatternPlan {
  // The order list renumbered for the kept patterns; positions beyond the song
  // length are 0.
  std::array<uint8_t, MaxSongPositions + 1> orderList{};
  // Old pattern numbers, in their new order: kept[k] becomes pattern k.
  std::vector<uint16_t> kept;
};

// Drops the patterns (of 0..patternCount - 1) that no position 1..songLength
// uses: each one goes, every position naming a later pattern counts one down.
PatternPlan PlanPatterns(const Module& module);

// The complete file image of a module with the given song title and instrument
// count (15, anything else counts as 31): title, headers, song length, restart
// position, the renumbered order list, "M.K." for 31 instruments, the kept
// patterns, the samples of instruments 1..N with a length, the FileTrailer.
// The file always holds as many patterns as its order list names, at least one:
// a module whose positions need more than it has (a song length of 0) gets
// empty patterns for them, so that the file reads back without a warning. A
// sample block shorter than its length is completed with zeros.
std::vector<uint8_t> ModuleFileBytes(const Module& module, const FixedText<20>& title,
                                     uint16_t instrumentCount);

// The backup of a file: the part of its name before the first "." followed by
// ".BAK", in the same directory ("tune.mod" gives "tune.BAK", "TUNE" gives
// "TUNE.BAK"). The extension is always upper case, whatever the name's case.
std::string BackupName(const std::string& hostName);

// Writes TheModule to the file of its list entry (TheModule.entrySlot): the
// hostName in the current directory, or in the WorkDirectory when
// `inWorkDirectory` is set and the WorkDirectory is not empty. The new file is
// written to a temporary file in the same directory and flushed to disk first;
// only then, when Config.makeBackup is on, does the old file become the backup
// (an older backup is replaced; no backup when the backup name is the file's own
// name), and the new file takes the old one's place. On any failure "Unable to
// save " and the name are shown and the old file stays as it was; a failure
// before the backup step also leaves an older backup as it was, while one after
// it (the final replace) leaves the backup already holding the old file. Either
// way every block of the module is released: the module is
// closed, its order list and patternCount hold what was written. The list entry
// is not changed. True when the file was written.
bool SaveModule(bool inWorkDirectory);

}  // namespace vext
