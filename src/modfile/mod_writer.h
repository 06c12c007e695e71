// Writing the open module back to its file, in the layout of mod_reader.h.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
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

// Where the last extension of a file name's last part begins (its "."); npos
// when it has none: no dot, or only a leading one (".hidden").
size_t ExtensionDot(const std::string& name);

// The backup of a file: its name without the last extension, followed by
// ".BAK", in the same directory ("tune.mod" gives "tune.BAK", "song.v2.mod"
// gives "song.v2.BAK"). A name without an extension, or whose only dot is its
// first character, gets ".BAK" appended ("TUNE" gives "TUNE.BAK"). The
// extension is always upper case, whatever the name's case.
std::string BackupName(const std::string& hostName);

// The backup of the module file at `path`, one that no other module of its
// directory shares: BackupName, unless another module file there would get the
// same one (the names compared without regard to case: "song.mod" and
// "song.nst", "song.mod" and "song.MOD"); then the whole name with ".BAK"
// appended ("song.nst.BAK").
std::string BackupPathFor(const std::string& path);

// The rescue copy's name of a module, without its extension (which goes to
// `extension`): the file name, a "-" and the local time `when` as
// YYYYMMDD-HHMMSS ("Music/song.mod" gives "song-20261213-014500" and ".mod").
std::string RescueName(const std::string& hostName, std::time_t when, std::string* extension);

enum class SaveResult {
  Saved,       // the file holds the module
  Unchanged,   // the module's bytes are the file's as it was read: nothing was written
  KeptBeside,  // the file was changed on disk since it was read: the module went to a
               // new file beside it, under a free name
  Rescued,     // the file could not be written; a rescue copy holds the changes
  NotSaved,    // neither could be written: the module is still open, unchanged
};

// Writes TheModule to the file of its list entry (TheModule.entrySlot): the
// hostName in the current directory, or, when `inWorkDirectory` is set (an
// archive member's work copy), in the MemberDirectory. Nothing is written when
// the bytes are those the file held when it was read (Unchanged). A name that
// is a symbolic link is saved to the link's target, its backup beside the
// target (a member's work copy is never followed). When the file on disk is no
// longer the one that was read (another program saved it), it is left as it
// is and the module goes to a new file beside it (KeptBeside, said in a
// message). The whole file goes to
// an unnamed temporary file in the same directory and is flushed to disk first;
// only then, when Config.makeBackup is on and the file is not a member's work
// copy, does the old file become the backup (an older backup is replaced; no
// backup when the backup name is the file's own name), and the new file takes
// the old one's place. When that fails, the old file stays as it was (a failure
// in the final replace leaves the backup holding the old file too) and the
// module goes to a rescue copy (RescueDirectory, RescueName); a message that
// waits for a key names it and the cause. Every result but NotSaved: every
// block of the module is released, its order list and patternCount hold what
// was written. NotSaved (not even the rescue copy could be written): the
// module is left open as it was; the message naming both causes goes to
// `problem` when given, else it is shown. The list entry is not changed. With
// `keepOpen` (a save while editing goes on) the module stays open and as it
// was in every case, and a file written becomes the one later saves compare
// with.
SaveResult SaveModuleFile(bool inWorkDirectory, std::string* problem = nullptr,
                          bool keepOpen = false);
// SaveModuleFile; true when the file holds the module (written or unchanged).
bool SaveModule(bool inWorkDirectory);

}  // namespace vext
