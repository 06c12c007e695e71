// The archive directory readers: they walk the member headers of an archive of
// the current directory, without decompressing anything, and list the members
// whose names mark them as modules.
//
// Each reader follows its format's own size fields from header to header, so
// archives of the DOS programs and of today's archivers alike are read:
//   ARJ  main header, extended headers and file headers by their sizes (arj 2.x
//        and 3.x on DOS and Linux, ARJ32); directories and labels are skipped.
//   ARC  the methods 1..9 of ARC (and PAK's 10, 11, ARC 6 directories and Acorn
//        Spark entries stepped over).
//   ZIP  the central directory (also ZIP64, and archives whose local headers
//        carry no sizes); the local headers one by one when there is none. The
//        file must begin with a local header.
//   LZH  header levels 0 to 3 with their extended headers (long names,
//        directory names); directory entries are skipped.
//   ZOO  the chain of directory entries; deleted entries are skipped.
// ARJ and LZH members are shown and tested by their file name without the
// directory part. A member whose stored name could lead outside the work
// directory (OpenableMemberName) is not listed. A damaged archive only ends the
// walk early, quietly: every step moves forward and stays below 2^32.
#pragma once

#include <string>
#include <string_view>

namespace vext {

// True when the (upper-cased) member name holds ".MOD" or ".NST" anywhere.
bool IsModuleName(std::string_view name);

// True when a member's stored name may be used as a path below a directory:
// not empty, no leading "/", no empty, "." or ".." part, no byte below 32 nor
// 127, no "\".
bool OpenableMemberName(std::string_view name);

// The readers of the ArchiveReaderTable: each appends one entry (kind 2..6)
// per module member of the archive `archiveHostName` through AppendModuleEntry.
// The entry's hostName keeps the member's name as stored (case and directory
// part), fileName shows it upper-cased and cut to 12 characters, the title is
// the archive's name and archiveName its host file name.
void ReadArjDirectory(int& nextSlot, const std::string& archiveHostName);
void ReadArcDirectory(int& nextSlot, const std::string& archiveHostName);
void ReadZipDirectory(int& nextSlot, const std::string& archiveHostName);
void ReadLzhDirectory(int& nextSlot, const std::string& archiveHostName);
void ReadZooDirectory(int& nextSlot, const std::string& archiveHostName);

}  // namespace vext
