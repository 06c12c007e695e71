/*
 * Keeps the two shared tables of list entries, ModuleList for the main file list and SampleList
 * for the sample editor, together with the list scroll position. Each table is addressed by
 * 1-based slots that must be in use. The open module's entry slot decides its instrument count.
 * Host file names are converted to code page 437 and then shortened, shown whole or cut from the
 * front for the screen's fixed widths.
 */
#include "core/file_lists.h"

#include <stdexcept>

#include "core/module.h"
#include "platform/cp437.h"
#include "platform/memory.h"

namespace vext {

std::vector<std::unique_ptr<FileEntry>> ModuleList;
std::vector<std::unique_ptr<SampleEntry>> SampleList;
int ListScroll = 0;

FileEntry& ModuleSlot(int slot) {
  // Slot 1 is index 0; a slot outside 1..count throws rather than reaching past the vector.
  if (slot < 1 || slot > ModuleCount()) throw std::out_of_range("module list slot");
  return *ModuleList[static_cast<size_t>(slot - 1)];
}

int InstrumentCount() {
  const int slot = TheModule.entrySlot;
  // A module with no list entry in use gets the full 31 instruments; only an entry recording
  // exactly 15 gives 15.
  if (slot < 1 || slot > ModuleCount()) return MaxInstruments;
  return ModuleSlot(slot).instrumentCount == 15 ? 15 : MaxInstruments;
}

SampleEntry& SampleSlot(int slot) {
  if (slot < 1 || slot > SampleCount()) throw std::out_of_range("sample list slot");
  return *SampleList[static_cast<size_t>(slot - 1)];
}

std::unique_ptr<FileEntry> NewFileEntry() {
  // Callers must handle null: the entry is made only when the host memory check passes.
  if (!HostMemoryAvailable(sizeof(FileEntry))) return nullptr;
  return std::make_unique<FileEntry>();
}

std::unique_ptr<SampleEntry> NewSampleEntry() {
  if (!HostMemoryAvailable(sizeof(SampleEntry))) return nullptr;
  return std::make_unique<SampleEntry>();
}

void FreeModuleList() {
  ModuleList.clear();
}
void FreeSampleList() {
  SampleList.clear();
}

std::string ShownFileName(const std::string& hostName) {
  const std::string name = Cp437(hostName);
  constexpr size_t Width = 12;
  // The length is counted after the code page 437 conversion. For example, "averylongname.mod"
  // (17) has extension ".mod" and keep = 12 - 4 - 1 = 7, giving "averylo~.mod".
  if (name.size() <= Width) return name;
  const size_t dot = name.rfind('.');
  // A dot at position 0 is not an extension, so ".longhiddenname" is cut as a plain base to 11
  // characters plus "~".
  std::string extension = dot != std::string::npos && dot > 0 ? name.substr(dot) : "";
  if (extension.size() > 4) extension.resize(4);
  const std::string base = dot != std::string::npos && dot > 0 ? name.substr(0, dot) : name;
  // The extension is at most 4 characters, so keep is never below 7.
  const size_t keep = Width - extension.size() - 1;
  return base.substr(0, keep) + "~" + extension;
}

std::string FullEntryName(const FileEntry& entry) {
  const std::string full = Cp437(entry.hostName);
  // For an archive member, the line under the list names the archive before the stored path.
  if (IsArchiveMember(entry.kind)) {
    if (full == entry.fileName.str()) return {};
    return Cp437(entry.archiveName) + ": " + full;
  }
  return full == entry.fileName.str() ? std::string() : full;
}

std::string FitKeepingEnd(const std::string& text, size_t width) {
  constexpr std::string_view Cut = "...";
  if (text.size() <= width) return text;
  // For widths of 3 or less, only the text's tail fits, with no "...". For width 6, "abcdefghij"
  // becomes "...hij".
  if (width <= Cut.size()) return text.substr(text.size() - width);
  return std::string(Cut) + text.substr(text.size() - (width - Cut.size()));
}

std::string HeaderFileName(const FileEntry& entry, size_t width) {
  const std::string full = Cp437(entry.hostName);
  return !full.empty() && full.size() <= width ? full : entry.fileName.str();
}

void ResetFileLists() {
  // The scroll goes back to the top so that it never points past the emptied module list.
  ListScroll = 0;
  FreeModuleList();
  FreeSampleList();
}

}  // namespace vext
