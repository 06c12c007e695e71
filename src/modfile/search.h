// The module and sample searches: they rebuild the ModuleList from the current
// directory and the SampleList from the SampleDirectory, and keep both sorted.
//
// Host rules: the drive table's entries ("/" and "~") come first as drives;
// "." and ".." are listed everywhere but in the root "/"; names beginning with
// "." are hidden; symbolic links are followed; only regular files are read, so
// a pipe or a device with a module's extension never blocks the search.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_lists.h"

namespace vext {

// The status line message of the module search (21 characters) and where its
// parts go; the line is ListBottom + 1.
inline constexpr std::string_view SearchMessage = "Searching for MODS:  ";
inline constexpr int SearchMessageColumn = 46;
inline constexpr int SearchSpinnerColumn = 66;

// The progress sign of the module search: the code page 437 characters
// "─", "\", "│", "/" and the position (1..4) of the one shown next.
struct SearchSpinner {
  static constexpr std::array<uint8_t, 4> Chars = {0xC4, 0x5C, 0xB3, 0x2F};
  int position = 1;

  // Shows the character at `position` at SearchSpinnerColumn of the status line,
  // moves on to the next one (4 wraps to 1) and lets the screen show it.
  void Advance();
};

// Lists the modules inside one archive of the current directory: appends one
// entry per module member to the ModuleList with AppendModuleEntry (which keeps
// `nextSlot` at ModuleCount() + 1).
using ArchiveReader = void (*)(int& nextSlot, const std::string& archiveHostName);

struct ArchiveReaderRow {
  std::string_view extension;      // upper case, with its leading "."
  ArchiveReader reader = nullptr;  // null: archives of this kind are not opened
};

// Rows ".ARJ", ".ARC", ".ZIP", ".LZH", ".LHA", ".ZOO", in this order. When
// Config.listArchives is on, every row whose extension equals a file's
// (ignoring case) has its reader called for that file.
extern std::array<ArchiveReaderRow, 6> ArchiveReaderTable;

// Rebuilds the ModuleList from the current directory and sorts it, showing
// SearchMessage and the spinner on the status line meanwhile. A ".MOD" or
// ".NST" file whose signature at 1080 names another channel count than four
// ("6CHN", "8CHN", "nnCH", "nnCN", "FLT8", "OCTA", "CD81", "TDZn") is not
// listed: it is no 15-instrument module.
void SearchModules();

// Rebuilds the SampleList from the SampleDirectory and sorts it: ".SMP" files
// (".SMP" anywhere in the name) with their header's name, sound files (".WAV",
// ".AIFF", ".AIF", ".FLAC", ".OGG", ".IFF", ".8SVX", ".RAW", any case) with
// their own name or else their file name, read-only files included; a file
// that cannot be read as its kind is left out. The current directory is the same
// afterwards; when the SampleDirectory cannot be entered, or the way back fails,
// the list stays empty.
void SearchSamples();

// The regular files of the current directory the user may read (symbolic
// links followed, read-only files included, hidden ones left out), in the
// byte order of their names. For the command-line player, which plays files
// the file list does not show.
std::vector<std::string> ReadableFileNames();

// True when the name's extension is one of the ArchiveReaderTable's (ignoring
// case) with a reader.
bool IsArchiveName(std::string_view name);
// True when the name ends in ".MOD" or ".NST" (ignoring case).
bool IsModuleFileName(std::string_view name);

// Sets the title and instrument count of the entry in `slot` from its file: the
// hostName in the current directory, or in the MemberDirectory (an archive
// member's work copy) when asked. 31 instruments when the 4 bytes at 1080 are "FLT4" or
// begin with "M.", else 15 (also for a file too short to have them). False when
// the file cannot be opened, its first 20 bytes cannot be read or it cannot be
// closed.
bool ReadModuleHeader(int slot, bool fromWorkDirectory);

// Puts `entry` into the next free slot of the ModuleList and sets `nextSlot` to
// the slot after it. False when there is no entry (its allocation failed).
bool AppendModuleEntry(int& nextSlot, std::unique_ptr<FileEntry> entry);

// Appends a directory entry ("<DIRECTORY>") for `hostName`. False when there is
// no memory for it.
bool AddDirectoryEntry(int& nextSlot, const std::string& hostName);

// The compare callbacks of SortEntries: true when `earlier` and `later` must be
// exchanged. Directories first, then modules and archive members, then drives.
// Modules and archive members go by title ignoring the case of letters, ties by
// fileName (by fileName alone when Config.sortOrder is 1); samples always go by
// fileName. fileName compares bytewise; two equal shown names (long names
// shortened alike) are told apart by their hostName, so they never tie.
bool CompareModuleEntries(const FileEntry& earlier, const FileEntry& later);
bool CompareSampleEntries(const SampleEntry& earlier, const SampleEntry& later);

// Sorts the slots of `table`. The compare callback gets the lower-numbered
// slot first and returns true when the two must be exchanged; an exchange
// swaps the references only. Up to ShellSortedEntries entries: Shell sort with
// the halving gap sequence, whose order of entries the callback does not tell
// apart follows from that exact sequence of comparisons and exchanges; a
// longer table (where that sort grows slow) goes through the library's stable
// sort, which gives every pair the callback tells apart the same order.
inline constexpr size_t ShellSortedEntries = 2000;

template <typename Entry, typename Compare>
void SortEntries(std::vector<std::unique_ptr<Entry>>& table, Compare mustExchange) {
  if (table.size() > ShellSortedEntries) {
    std::stable_sort(table.begin(), table.end(),
                     [&](const std::unique_ptr<Entry>& a, const std::unique_ptr<Entry>& b) {
                       return mustExchange(*b, *a);
                     });
    return;
  }
  const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(table.size());
  for (std::ptrdiff_t gap = count / 2; gap > 0; gap /= 2) {
    for (std::ptrdiff_t i = gap + 1; i <= count; ++i) {
      for (std::ptrdiff_t j = i - gap; j > 0; j -= gap) {
        auto& lower = table.at(static_cast<size_t>(j - 1));
        auto& upper = table.at(static_cast<size_t>(j + gap - 1));
        if (!mustExchange(*lower, *upper)) break;
        lower.swap(upper);
      }
    }
  }
}

}  // namespace vext
