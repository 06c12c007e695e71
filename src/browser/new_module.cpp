#include "browser/new_module.h"

#include <cstring>

#include "core/blocks.h"
#include "core/file_lists.h"
#include "core/input.h"
#include "core/screen_setup.h"
#include "core/text.h"
#include "modfile/search.h"
#include "platform/files.h"
#include "platform/video.h"

namespace vext {
namespace {

constexpr uint16_t NewModuleHelpTopic = 6;
constexpr int NameColumn = 38;
constexpr int TitleColumn = 53;
constexpr int CountColumn = 76;
constexpr char ReplaceQuestion[] = " File exists - replace (Y/N)? ";

// A name the program can create in the current directory: no directory part.
bool PlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Asks on the status line; true only for Y.
bool ConfirmReplace() {
  const int line = ListBottom + 1;
  const int column = NameColumn;
  SetTextAttribute(ListColour);
  GoToXY(column, line);
  WriteText(ReplaceQuestion);
  const KeyCode key = ReadKeyCode();
  GoToXY(column, line);
  WriteText(std::string(sizeof ReplaceQuestion - 1, ' '));
  return key == 'y' || key == 'Y';
}

}  // namespace

std::vector<uint8_t> NewModuleBytes(const std::string& title, int instruments) {
  std::vector<uint8_t> bytes;
  bytes.reserve(2108);
  FixedText<20> field;
  field.assign(title.substr(0, 19));
  ZeroFill(field);
  bytes.insert(bytes.end(), field.chars.begin(), field.chars.end());
  for (int i = 0; i < instruments; ++i) {
    bytes.insert(bytes.end(), 22, ' ');
    bytes.insert(bytes.end(), 8, 0);
  }
  bytes.push_back(1);     // song length
  bytes.push_back(0x7F);  // no restart position
  bytes.insert(bytes.end(), 128, 0);
  if (instruments == 31) bytes.insert(bytes.end(), {'M', '.', 'K', '.'});
  bytes.insert(bytes.end(), 1024, 0);
  return bytes;
}

void CreateModule() {
  Block zeroes;
  if (!AllocBlock(zeroes, 1024)) return;
  std::unique_ptr<FileEntry> entry = NewFileEntry();
  if (!entry) return;
  HelpTopic = NewModuleHelpTopic;
  const int line = ListBottom - 1;

  std::string name;
  while (true) {
    std::string typed;
    if (InputLine(ListColour, NameColumn, line, 12, typed)) return;
    if (typed.empty()) continue;
    name = typed.find('.') == std::string::npos ? typed + ".mod" : typed;
    name = UpperCase(name);
    if (!PlainFileName(name)) {
      ShowError("Invalid file name.");
      continue;
    }
    if (!FileExists(name) || ConfirmReplace()) break;
  }
  std::string title;
  if (InputLine(ListColour, TitleColumn, line, 19, title)) return;
  int instruments = 0;
  while (instruments != 15 && instruments != 31) {
    std::string count;
    if (InputLine(ListColour, CountColumn, line, 2, count)) return;
    instruments = count == "15" ? 15 : count == "31" ? 31 : 0;
  }

  if (ReplaceFile(name, NewModuleBytes(title, instruments)) != 0) {
    ShowError("Unable to create " + name);
    return;
  }
  entry->hostName = name;
  entry->fileName.assign(ShownFileName(name));
  entry->title.assign(title);
  entry->instrumentCount = static_cast<uint16_t>(instruments);
  entry->kind = EntryKind::Module;
  ModuleList.push_back(std::move(entry));
  SortEntries(ModuleList, CompareModuleEntries);
}

}  // namespace vext
