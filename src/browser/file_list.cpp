#include "browser/file_list.h"

#include <algorithm>
#include <string>
#include <vector>

#include "audio/player.h"
#include "browser/archiver_runs.h"
#include "browser/new_module.h"
#include "browser/title_box.h"
#include "core/config.h"
#include "core/file_lists.h"
#include "core/input.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "core/text.h"
#include "editor/editing_flow.h"
#include "modfile/search.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/video.h"

namespace vext {
namespace {

constexpr int ListTextColumn = 38;
constexpr int BarColumn = 37;
constexpr int BarWidth = 42;
constexpr uint16_t ListHelpTopic = 2;
constexpr uint8_t Bar = 0xB3;
constexpr const char* SpeakerMixNote = "Ctrl+S: no speaker mix here (no PC speaker)";

// A note on the list line, centred under the list; an empty text clears the
// line there. True when a note is shown. `note` is host text, or code page 437
// when `shown`.
bool ShowListLineNote(const std::string& note, bool shown = false) {
  constexpr int Centre = 56;
  constexpr int First = 36;
  constexpr int Width = 44;
  const uint8_t kept = TextAttribute();
  SetTextAttribute(ListColour);
  GoToXY(First, ListBottom + 1);
  WriteText(std::string(Width, ' '));
  const std::string text = (shown ? note : Cp437(note)).substr(0, Width);
  if (!text.empty()) {
    GoToXY(std::max(First, Centre - static_cast<int>(text.size()) / 2), ListBottom + 1);
    WriteText(text);
  }
  SetTextAttribute(kept);
  return !text.empty();
}

// A chosen output device that has gone (at start-up, on Tab, or when a play
// could not open it): said until a key is pressed; the system default plays.
void SayGoneDevice() {
  const std::string note = TakeDeviceNote();
  if (note.empty()) return;
  SetTextAttribute(ListColour);
  ShowChosenDevice();
  ShowDataMessage(Cp437(note));
  SetTextAttribute(ListColour);
}

// The list's cursor: the window line of the cursor and the slot on line 1.
struct ListCursor {
  int row = 1;
  int first = 1;
  int Current() const { return first + row - 1; }
};

std::string EntryLine(const FileEntry& e) {
  std::string line = PadRight(e.fileName.str(), 13);
  line += static_cast<char>(Bar);
  line += ' ';
  line += PadRight(e.title.str(), 21);
  line += static_cast<char>(Bar);
  line += ' ';
  line += e.instrumentCount != 0 ? std::to_string(e.instrumentCount) : std::string("  ");
  return line;
}

std::string EmptyLine() {
  return std::string(13, ' ') + static_cast<char>(Bar) + ' ' + std::string(21, ' ') +
         static_cast<char>(Bar) + "   ";
}

// The characters a DOS file name may hold: the keys of the letter search.
bool IsFileNameChar(uint8_t c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view(" !#$%&'()-.@_{}").find(static_cast<char>(c)) != std::string_view::npos;
}

// The entry's first letter in upper case, as the typed key is compared.
uint8_t SearchKey(int slot) {
  const FileEntry& e = ModuleSlot(slot);
  const std::string text = UpperCase(Config.sortOrder == 1 ? e.fileName.str() : e.title.str());
  return text.empty() ? 0 : static_cast<uint8_t>(text[0]);
}

void LetterSearch(ListCursor& cursor, KeyCode key) {
  if ((key >> 8) != 0) return;
  const std::string upper = UpperCase(std::string(1, static_cast<char>(key)));
  const auto c = static_cast<uint8_t>(upper[0]);
  if (!IsFileNameChar(c)) return;
  const int count = ModuleCount();
  const int current = cursor.Current();
  int s = current + 1;
  while (s < count && SearchKey(s) != c) ++s;
  if (s > count || SearchKey(s) != c) {
    s = 1;
    while (s < current && SearchKey(s) != c) ++s;
  }
  if (s < 1 || s > count || SearchKey(s) != c) return;
  if (Config.sortOrder != 1 && Config.sortOrder != 2) return;
  while (cursor.Current() > s) {
    if (cursor.row > 1) {
      --cursor.row;
    } else {
      --cursor.first;
    }
  }
  while (cursor.Current() < s) {
    if (cursor.row < ListLines) {
      ++cursor.row;
    } else {
      ++cursor.first;
    }
  }
  DrawFileList(cursor.first);
}

// The cursor on `slot`, reached as the cursor keys reach it from the top: on
// its line when the first window shows it, else on the window's last line.
ListCursor CursorOn(int slot) {
  ListCursor cursor;
  cursor.row = std::min<int>(slot, ListLines);
  cursor.first = slot - cursor.row + 1;
  return cursor;
}

// The module file entry named `hostName`, 0 when the list has none.
int ModuleSlotNamed(const std::string& hostName) {
  for (int slot = 1; slot <= ModuleCount(); ++slot) {
    const FileEntry& e = ModuleSlot(slot);
    if (e.kind == EntryKind::Module && e.hostName == hostName) return slot;
  }
  return 0;
}

// Finishes or undoes the saves a killed program left in the current
// directory; what to tell the user.
std::vector<std::string> RecoverSavesHere() {
  std::vector<std::string> messages;
  for (const RecoveredSave& done : RecoverInterruptedSaves(".")) {
    const std::string head = done.name + ": a save was interrupted; ";
    switch (done.outcome) {
      case RecoveredSave::Outcome::NewVersionPlaced:
        messages.push_back(head + "the version being saved is now in place");
        break;
      case RecoveredSave::Outcome::OldVersionBack:
        messages.push_back(head + "the previous version is back from its backup");
        break;
      case RecoveredSave::Outcome::KeptAs:
        messages.push_back(head + "the version being saved is kept as " + done.keptAs);
        break;
    }
  }
  return messages;
}

void ShowMessages(const std::vector<std::string>& messages) {
  for (const std::string& message : messages) ShowDataMessage(Cp437(message));
}

// The list screen drawn whole, in the geometry of the terminal's height when
// it was resized meanwhile; the cursor stays on its entry.
void RedrawListScreen(ListCursor& cursor) {
  FollowTerminalHeight();
  if (cursor.row > ListLines) {
    cursor.first += cursor.row - ListLines;
    cursor.row = ListLines;
  }
  DrawListScreen();
}

void OpenEntry(ListCursor& cursor, bool play) {
  TheModule.playOnly = play;
  int current = cursor.Current();
  if (current > ModuleCount()) return;
  const FileEntry& entry = ModuleSlot(current);
  const EntryKind kind = entry.kind;
  if (kind == EntryKind::Directory || kind == EntryKind::Drive) {
    const std::string remembered = CurrentDirectory();
    if (ChangeDirectory(entry.hostName)) {
      const std::vector<std::string> recovered = RecoverSavesHere();
      SearchModules();
      cursor = ListCursor{};
      DrawFileList(1);
      ShowMessages(recovered);
    } else {
      ChangeDirectory(remembered);
    }
  } else if (kind == EntryKind::Module) {
    ListScroll = cursor.first - 1;
    const std::string name = entry.hostName;
    if (EditModule(current, false)) {
      // The list shows the files as they are: a new file beside the module,
      // or the module's own title when the changes went elsewhere.
      const SaveResult closed = EditingFlow.lastSave;
      if (closed == SaveResult::KeptBeside) {
        SearchModules();
        if (const int slot = ModuleSlotNamed(name); slot > 0) cursor = CursorOn(slot);
      } else if (closed == SaveResult::Rescued || closed == SaveResult::NotSaved) {
        if (const int slot = ModuleSlotNamed(name); slot > 0) ReadModuleHeader(slot, false);
        SortEntries(ModuleList, CompareModuleEntries);
      }
      RedrawListScreen(cursor);
    }
    SetTextAttribute(ListColour);
    DrawFileList(cursor.first);
    DrawPTIndicator();
  } else if (const ArchiverRow* row = ArchiverFor(kind)) {
    if (!RunArchiver(row->extractProgram, row->extractWords, current, true)) {
      EndArchiveRun();
      ShowError(ArchiverFailure(*row, true));
      return;
    }
    ListScroll = cursor.first - 1;
    // EditModule sorts the list by the song's title: follow the entry.
    const FileEntry* opened = &ModuleSlot(current);
    const bool edited = EditModule(current, true);
    for (int slot = 1; slot <= ModuleCount(); ++slot) {
      if (&ModuleSlot(slot) == opened) current = slot;
    }
    if (edited) RedrawListScreen(cursor);
    if (!RunArchiver(row->storeProgram, row->storeWords, current, false)) {
      // The copy holds the only changed version: it stays, under a new name.
      const std::string kept = KeepEditedCopy(current);
      ShowDataMessage(ArchiverFailure(*row, false) +
                      (kept.empty() ? "" : "; kept as " + Cp437(kept)));
    }
    EndArchiveRun();
    SetTextAttribute(ListColour);
    DrawFileList(cursor.first);
    DrawPTIndicator();
  }
}

void Move(ListCursor& cursor, KeyCode key) {
  const int count = ModuleCount();
  const int c = cursor.Current();
  switch (key) {
    case KeyUp:
      if (c > 1) {
        if (cursor.row > 1) {
          --cursor.row;
        } else {
          --cursor.first;
          DrawFileList(cursor.first);
        }
      }
      break;
    case KeyDown:
      if (c < count) {
        if (cursor.row < ListLines) {
          ++cursor.row;
        } else {
          ++cursor.first;
          DrawFileList(cursor.first);
        }
      }
      break;
    case KeyHome:
      if (c > 1) {
        cursor = ListCursor{};
        DrawFileList(1);
      }
      break;
    case KeyEnd:
      if (c < count) {
        cursor.row = std::min<int>(count, ListLines);
        cursor.first = count - cursor.row + 1;
        DrawFileList(cursor.first);
      }
      break;
    case KeyPgUp:
      if (c > 1) {
        if (cursor.row > 1) {
          cursor.row = 1;
        } else {
          for (int i = 0; i < ListLines && cursor.Current() > 1; ++i) --cursor.first;
          DrawFileList(cursor.first);
        }
      }
      break;
    case KeyPgDn:
      if (c < count) {
        if (cursor.row < ListLines) {
          cursor.row = std::min<int>(count, ListLines);
        } else {
          for (int i = 0; i < ListLines && cursor.Current() < count; ++i) ++cursor.first;
          DrawFileList(cursor.first);
        }
      }
      break;
    default:
      break;
  }
}

}  // namespace

void DrawFileList(int firstSlot) {
  for (int w = 1; w <= ListLines; ++w) {
    const int slot = firstSlot + w - 1;
    GoToXY(ListTextColumn, ListOffset + w);
    WriteText(slot >= 1 && slot <= ModuleCount() ? EntryLine(ModuleSlot(slot)) : EmptyLine());
  }
}

void DrawPTIndicator() {
  const uint8_t kept = TextAttribute();
  SetTextAttribute(ListColour);
  GoToXY(73, 2);
  WriteText(PTSetting() ? "PT:  ON" : "PT: OFF");
  SetTextAttribute(kept);
}

void RunFileList(const std::string& cursorName) {
  ListCursor cursor;
  RedrawListScreen(cursor);
  // What killed runs and saves left is put right before the list is read, so
  // that it shows the files as they are.
  std::vector<std::string> recovered = RecoverSavesHere();
  for (const std::string& message : RecoverArchiveRuns()) recovered.push_back(message);
  if (const std::string settings = ConfigDirectory(); !SameFile(settings, ".")) {
    RecoverInterruptedSaves(settings);
  }
  SearchModules();
  SearchSamples();
  if (const int slot = cursorName.empty() ? 0 : ModuleSlotNamed(cursorName); slot > 0) {
    cursor = CursorOn(slot);
  }
  DrawFileList(cursor.first);
  DrawPTIndicator();
  // Work copies that a killed archive run left unstored are kept, modules a
  // killed save left are put back; say so once.
  ShowMessages(recovered);
  SayGoneDevice();
  // A workDir setting that cannot be used: said once, until the first key.
  bool noteShown = ShowListLineNote(WorkDirectoryNote);
  while (true) {
    const int line = ListOffset + cursor.row;
    PaintAttributes(BarColumn, line, BarWidth, HighlightColour);
    // The whole name of the entry under the cursor where its line cuts it.
    if (!noteShown && cursor.Current() <= ModuleCount()) {
      ShowListLineNote(FitKeepingEnd(FullEntryName(ModuleSlot(cursor.Current())), 44), true);
    }
    const KeyCode key = ReadKeyOrResize();
    if (key == 0) {
      // The terminal's height changed: the list in the new geometry at once.
      RedrawListScreen(cursor);
      DrawFileList(cursor.first);
      DrawPTIndicator();
      noteShown = false;
      continue;
    }
    if (noteShown) noteShown = ShowListLineNote({});
    PaintAttributes(BarColumn, line, BarWidth, ListColour);
    SetTextAttribute(ListColour);
    switch (key) {
      case KeyEsc:
        return;
      case KeyF1:
        RequestHelp(ListHelpTopic);
        break;
      case KeyTab:
      case KeyShiftTab:
        ChooseOutputDevice(ChooseDeviceOnList);
        SayGoneDevice();
        break;
      case KeyUp:
      case KeyDown:
      case KeyHome:
      case KeyEnd:
      case KeyPgUp:
      case KeyPgDn:
        Move(cursor, key);
        break;
      case KeyInsert:
        CreateModule();
        cursor = ListCursor{};
        RedrawListScreen(cursor);
        DrawFileList(1);
        DrawPTIndicator();
        break;
      case KeyCtrlS:
        // The speaker mix joins a PC speaker and a Sound Blaster; no output
        // here has either, so the key says that it has no effect.
        ToggleSpeakerMix();
        noteShown = ShowListLineNote(SpeakerMixNote);
        break;
      case KeyCtrlP:
        TogglePT();
        DrawPTIndicator();
        break;
      case KeyEnter:
      case KeySpace:
        OpenEntry(cursor, key == KeySpace);
        break;
      default:
        LetterSearch(cursor, key);
        break;
    }
  }
}

}  // namespace vext
