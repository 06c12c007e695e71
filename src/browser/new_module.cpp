#include "browser/new_module.h"

#include <algorithm>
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
constexpr char NamePrompt[] = "File name, .MOD added if none; Esc cancels";
constexpr char TitlePrompt[] = "Song title, up to 19 characters, or none";
constexpr char CountPrompt[] = "Instruments: 15 or 31";
constexpr char NoCountPrompt[] = "No count typed: instruments 15 or 31";
constexpr char OtherCountPrompt[] = "Instruments only 15 or 31: type one";

// A name the program can create in the current directory: no directory part.
bool PlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// What is being asked, on the list line under the list (centred there, as the
// list's own notes); an empty text clears it.
void SayWhatIsAsked(const std::string& text) {
  constexpr int First = 36;
  constexpr int Width = 44;
  constexpr int Centre = 56;
  SetTextAttribute(ListColour);
  GoToXY(First, ListBottom + 1);
  WriteText(std::string(Width, ' '));
  const std::string shown = text.substr(0, Width);
  GoToXY(std::max(First, Centre - static_cast<int>(shown.size()) / 2), ListBottom + 1);
  WriteText(shown);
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
  // Each input says on the list line what it asks and what it takes; the
  // line is cleared when the command ends, however it ends.
  struct ClearPrompt {
    ~ClearPrompt() { SayWhatIsAsked({}); }
  } clearPrompt;
  while (true) {
    std::string typed;
    SayWhatIsAsked(NamePrompt);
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
  SayWhatIsAsked(TitlePrompt);
  if (InputLine(ListColour, TitleColumn, line, 19, title)) return;
  int instruments = 0;
  SayWhatIsAsked(CountPrompt);
  while (instruments != 15 && instruments != 31) {
    std::string count;
    if (InputLine(ListColour, CountColumn, line, 2, count)) return;
    instruments = count == "15" ? 15 : count == "31" ? 31 : 0;
    // Another count (or none) asks again, saying so.
    if (instruments == 0) SayWhatIsAsked(count.empty() ? NoCountPrompt : OtherCountPrompt);
  }
  SayWhatIsAsked({});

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
