// Playing and editing modules that live inside archives: the outside archiver
// programs extract a member into the WorkDirectory, and store it back when the
// module was changed. While one runs, the status line shows a busy message and
// the BusySpinner; the archiver's own output never reaches the screen (its
// standard input, output and error are /dev/null).
//
// Member names come from the archive and are treated as data: a name with "..",
// a leading "/", an empty part or a control byte is never extracted, and never
// decides which file is renamed or deleted.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "browser/file_lists.h"

namespace vext {

// How one archive type is handled. The command line of a run is the program
// (looked up on PATH), its words, the archive's path and the member's name; an
// extraction runs in an empty directory of its own inside the WorkDirectory, a
// store in one holding a copy of the archive and the member under its stored
// name (directory part included).
struct ArchiverRow {
  EntryKind kind = EntryKind::ArjMember;
  std::string_view extractProgram;
  std::vector<std::string> extractWords;
  std::string_view storeProgram;  // empty: archives of this type cannot be written
  std::vector<std::string> storeWords;
  std::string_view extractFailure;
  std::string_view storeFailure;
};

// Rows for the kinds 2..6 (ARJ, ARC, ZIP, LZH, ZOO), in that order.
extern const std::array<ArchiverRow, 5> ArchiverTable;
// The row of an archive member's kind; null for any other kind.
const ArchiverRow* ArchiverFor(EntryKind kind);

// The name a file of the WorkDirectory is set aside under while a member with
// its name is extracted.
inline constexpr std::string_view SetAsideName = "@VEXTTMP.$$$";

// The BusySpinner's characters (code page 437: full block, small square, bullet,
// space, small square), shown in this order on every second timer tick.
inline constexpr std::array<uint8_t, 5> BusySpinnerChars = {0xDB, 0xFE, 0xF9, 0x20, 0xFE};

// True when `name` may be used as a path below the WorkDirectory: not empty, no
// leading "/", no empty, "." or ".." part, no byte below 32 nor 127, no "\".
bool SafeMemberName(std::string_view name);

// Makes room in the WorkDirectory for the member of `slot`: a leftover
// SetAsideName file goes, a file with the member's name becomes SetAsideName.
void SetAsideWorkFile(int slot);
// Removes the member's copy from the WorkDirectory (and the directories an
// extraction made for it) and gives the set-aside file its name back.
void RestoreWorkFile(int slot);

// Runs `program` with `words` for the member of `slot`: extracting (`extract`)
// into the WorkDirectory, the entry then showing the song's title, or storing
// the copy back when ModuleModified, the entry showing the archive's name again
// whatever happens. True on success: exit code 0 and the module really
// extracted (its header readable), or the archive really rewritten. The current
// directory is the same afterwards.
bool RunArchiver(std::string_view program, const std::vector<std::string>& words, int slot,
                 bool extract);

// After a failed store: moves the edited copy of the member of `slot` to a name
// of the WorkDirectory that is not in use yet (the member's name with a number)
// and returns that name; empty when there is no copy or it cannot be moved.
std::string KeepEditedCopy(int slot);

// The busy display: the message on the status line, the screen copied to the
// second page and shown from there, and the BusySpinner after the message.
// HideBusy puts the screen back exactly as it was, minus the message.
void ShowBusy(std::string_view message);
void HideBusy();
void StartBusySpinner(int column, int row, uint8_t colour);
void StopBusySpinner();
bool BusySpinnerRunning();

void ResetArchiverRuns();

}  // namespace vext
