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
// Members are shown and tested by their file name without the directory part
// (which the entry's hostName keeps for extraction). A member whose stored name could lead outside the work
// directory (OpenableMemberName) is not listed. A damaged archive only ends the
// walk early, quietly: every step moves forward and stays below 2^32.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_lists.h"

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

// One member as its archive's directory describes it: what a run needs to
// take out exactly this member, and what a store must leave unchanged.
struct ArchiveMember {
  // The stored name as the list keeps it (the entry's hostName): "/" between
  // the parts of a path.
  std::string name;
  // False for what is not a file: directories, labels, deleted entries.
  bool file = true;
  uint64_t headerAt = 0;  // where the member's header begins
  uint64_t dataAt = 0;    // where its packed data begins
  uint64_t packedSize = 0;
  uint64_t size = 0;  // the size of the member's contents, as declared
  // The checksum of the contents as the format keeps it (MemberChecksum).
  uint32_t checksum = 0;
  bool encrypted = false;
  bool spansVolumes = false;  // continued on (or from) another volume
  // The entry's place among the archive's listed entries, from 0 (the
  // extractor of ZOO archives addresses members by it).
  int index = 0;
  // ZIP: the member's fields for a central directory entry of its own.
  uint16_t zipFlags = 0;
  uint16_t zipMethod = 0;
  uint32_t zipTime = 0;  // time and date, as stored
  uint16_t zipVersionNeeded = 0;
};

// Every member of the archive at `path` (any directory), in the order of the
// archive's directory; nullopt when it cannot be read as an archive of `kind`
// or its directory is damaged. An ARJ archive is read whatever its file name.
std::optional<std::vector<ArchiveMember>> ReadArchiveMembers(EntryKind kind,
                                                             const std::string& path);

// The last file member named `name` (byte for byte), or nullopt.
std::optional<ArchiveMember> FindArchiveMember(const std::vector<ArchiveMember>& members,
                                               std::string_view name);

// An archive of `kind` holding `member` of the archive at `path` alone, its
// header and packed data copied unchanged: an archiver unpacks exactly that
// member from it without being given a name. Nullopt when it cannot be made
// (ZOO, or the bytes cannot be read).
std::optional<std::vector<uint8_t>> OneMemberArchive(EntryKind kind, const std::string& path,
                                                     const ArchiveMember& member);

// The checksum the format of `kind` keeps of a member's contents: CRC-32 for
// ZIP and ARJ, CRC-16 (ARC's) for ARC, LZH and ZOO.
uint32_t MemberChecksum(EntryKind kind, const std::vector<uint8_t>& contents);

}  // namespace vext
