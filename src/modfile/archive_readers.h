// The archive directory readers: they walk the member headers of an archive of
// the current directory, without decompressing anything, and list the members
// whose names mark them as modules.
//
// Every reader relies on fixed header positions and the lengths of the fields
// it reads; a damaged archive only ends the walk early, quietly. The cursor is
// 32 bits wide and a step that would carry it past the largest 32-bit value
// ends the walk instead of wrapping, so every walk ends.
#pragma once

#include <string>
#include <string_view>

namespace vext {

// True when the (upper-cased) member name holds ".MOD" or ".NST" anywhere.
bool IsModuleName(std::string_view name);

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
