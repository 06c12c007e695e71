// The two file tables that several screens share: the ModuleList the main file
// list shows, and the SampleList the sample editor offers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/text.h"

namespace vext {

enum class EntryKind : uint8_t {
  Module = 0,  // module file in the current directory
  Directory = 1,
  ArjMember = 2,  // module inside an archive (2..6)
  ArcMember = 3,
  ZipMember = 4,
  LzhMember = 5,
  ZooMember = 6,
  Drive = 100,
};

inline bool IsArchiveMember(EntryKind kind) {
  return kind >= EntryKind::ArjMember && kind <= EntryKind::ZooMember;
}

// One line of the main file list.
struct FileEntry {
  FixedText<20> title;     // song title, "<DIRECTORY>", "<DRIVE>", or the archive's name
  FixedText<12> fileName;  // the name as shown (code page 437, shortened to fit)
  uint16_t instrumentCount = 0;
  EntryKind kind = EntryKind::Module;
  // The host's full name for every file operation: the file or directory name,
  // the drive's path ("/" or "~"), or the member's stored name in its archive.
  std::string hostName;
  // For an archive member: the archive's host file name.
  std::string archiveName;
};

// One line of the sample file list.
struct SampleEntry {
  FixedText<22> title;  // the sample's name, "<DIRECTORY>" or "<DRIVE>"
  FixedText<12> fileName;
  EntryKind kind = EntryKind::Module;  // Module here means a sample file
  std::string hostName;
};

// ListFirst - 1 of the file list, kept when a module is opened: the module
// reader places its prompts with it.
extern int ListScroll;

// Slots 1..count of each table are in use, in display order.
extern std::vector<std::unique_ptr<FileEntry>> ModuleList;
extern std::vector<std::unique_ptr<SampleEntry>> SampleList;

inline int ModuleCount() {
  return static_cast<int>(ModuleList.size());
}
inline int SampleCount() {
  return static_cast<int>(SampleList.size());
}
// The entry in a slot (1-based); the slot must be in use.
FileEntry& ModuleSlot(int slot);
SampleEntry& SampleSlot(int slot);

// The instruments of the open module, as its list entry counts them: 15, or
// MaxInstruments for any other count and when the module has no entry in use.
int InstrumentCount();

// A new entry, or null when memory for it cannot be had (the fault hook of the
// memory blocks decides in tests).
std::unique_ptr<FileEntry> NewFileEntry();
std::unique_ptr<SampleEntry> NewSampleEntry();

void FreeModuleList();
void FreeSampleList();

// The 12-character name shown for a host name: the name itself when it fits,
// else the start of the name, "~" and the extension cut to fit. Code page 437.
std::string ShownFileName(const std::string& hostName);

// What a list line cannot show of an entry, for the line under the list: the
// full name where the shown one is shortened, and for an archive member the
// archive and the member's whole stored path ("SONGS.ZIP: music/Long name.mod").
// Empty when the line shows the name whole. Code page 437.
std::string FullEntryName(const FileEntry& entry);

// `text` in at most `width` characters: whole when it fits, else "..." and its
// end (a name's end tells it apart best).
std::string FitKeepingEnd(const std::string& text, size_t width);

// The name the editor's header shows: the full name when it fits in `width`,
// else the shown one. Code page 437.
std::string HeaderFileName(const FileEntry& entry, size_t width);

// Empties both tables.
void ResetFileLists();

}  // namespace vext
