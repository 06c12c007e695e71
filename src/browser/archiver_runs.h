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

#include "core/file_lists.h"

namespace vext {

// How a store names the member to its archiver: as it is stored (Plain), as
// a path below the store's directory ("./" first), or as such a path with
// every wildcard character as "?" for packing the member alone into a new
// archive, whose member then takes the old one's place in the archive
// (PackedAlone).
enum class StoreName : uint8_t { Plain, Path, PackedAlone };

// How one archive type is handled. An extraction runs the extract program
// with its words and an archive that holds the member alone (ZOO: the
// archive and the member's index), in an empty directory of its own inside
// the run's private directory; a store runs the store program with its words,
// a copy of the archive and the member's name (storeName), in a directory
// holding only those two, the member under its stored name (directory part
// included).
struct ArchiverRow {
  EntryKind kind = EntryKind::ArjMember;
  std::string_view extractProgram;
  std::vector<std::string> extractWords;
  std::string_view storeProgram;  // empty: archives of this type cannot be written
  std::vector<std::string> storeWords;
  std::string_view extractFailure;
  std::string_view storeFailure;
  StoreName storeName = StoreName::Plain;
};

// Rows for the kinds 2..6 (ARJ, ARC, ZIP, LZH, ZOO), in that order.
extern const std::array<ArchiverRow, 5> ArchiverTable;
// The row of an archive member's kind; null for any other kind.
const ArchiverRow* ArchiverFor(EntryKind kind);

// An archive run (the extraction of a member, its editing and its store) works
// in a private directory of its own: RunDirectoryPrefix and six characters,
// made in the WorkDirectory (or, where the user cannot write there, under
// $XDG_RUNTIME_DIR or the temporary directory). It holds the marker file (its
// first line RunMarkerText, then the archive's path, the member's name and the
// WorkDirectory),
// the member as extracted, and the directory of the work copy
// (MemberDirectory). Nothing outside it is renamed, replaced or deleted by a
// run, so a run that is killed never costs the user a file.
inline constexpr std::string_view RunDirectoryPrefix = "@VEXT";
inline constexpr std::string_view RunMarkerName = "VEXTRUN";
inline constexpr std::string_view RunMarkerText = "vext archive run";
inline constexpr std::string_view RunOriginalName = "original";
inline constexpr std::string_view RunCopiesName = "copies";
// Written while a store replaces the archive: the archive's device and inode
// before it was replaced.
inline constexpr std::string_view RunStoringName = "storing";

// The BusySpinner's characters (code page 437: full block, small square, bullet,
// space, small square), shown in this order on every second timer tick.
inline constexpr std::array<uint8_t, 5> BusySpinnerChars = {0xDB, 0xFE, 0xF9, 0x20, 0xFE};

// The work copy of the member of `slot` while a run lives, else empty.
std::string MemberCopyPath(int slot);
// Ends the run: its private directory goes, with the work copy in it.
void EndArchiveRun();

// Runs `program` with `words` for the member of `slot`: extracting (`extract`)
// into a new run's private directory, the entry then showing the song's title,
// or storing the work copy back when ModuleModified, the entry showing the archive's name again
// whatever happens. True on success. An extraction succeeds when exactly the
// member the entry names came out whole (its size and checksum as the archive
// declares them, its header readable); a member that is encrypted, continued
// on another volume, or larger than a module can be is not extracted. A store
// succeeds when the archive did not change since the extraction, the archiver
// rewrote a copy of it, and that copy, read back, holds every other member
// unchanged and the work copy as it is; only then does it replace the archive.
// Two stores into one archive never run at once. The current directory is the
// same afterwards.
bool RunArchiver(std::string_view program, const std::vector<std::string>& words, int slot,
                 bool extract);

// The message for the last RunArchiver that failed: the row's failure message,
// with the reason where one is known ("Unable to store file in ZIP: the
// archive changed"), or what is wrong with a member that came out whole.
std::string ArchiverFailure(const ArchiverRow& row, bool extract);

// The most bytes a member may have: the largest module with room for
// trailing data.
inline constexpr uint64_t LargestMemberBytes = uint64_t{8} << 20;

// After a failed store: puts the edited copy of the member of `slot` into the
// WorkDirectory under a name that is not in use yet (the member's file name with
// a number) and returns that name; where the WorkDirectory cannot take it, into
// the rescue directory, returning its path. Empty when there is no copy or it
// cannot be kept.
std::string KeepEditedCopy(int slot);

// At start-up: the private directories that killed runs left in the
// WorkDirectory (and those of this WorkDirectory in the fallback place) go; a work copy in one that
// differs from the member as extracted is kept first, as KeepEditedCopy keeps it. Returns a message
// for each copy kept. Directories without the marker, or whose run is still alive (its marker
// locked), are left alone.
std::vector<std::string> RecoverArchiveRuns();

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
