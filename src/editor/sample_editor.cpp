/*
 * Runs the sample editor as two boxes on the editor screen: the instrument list and the list of
 * sample files. SampleEditor loops, drawing the key hints and running whichever box
 * Editor.sampleBoxActive selects. Each box reads keys and hands them to its key handler, whose
 * Outcome either keeps the box, switches boxes, or ends the editor with true (Close) or false
 * (Leave). Changes to instruments go through RecordChange, so each is one undoable step. The
 * public functions check and renumber instrument numbers in pattern cells, suggest file names, and
 * save or load sample files in SampleDirectory under the InSampleDirectory guard.
 */
#include "editor/sample_editor.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "audio/player.h"
#include "core/blocks.h"
#include "core/config.h"
#include "core/editor_state.h"
#include "core/file_lists.h"
#include "core/input.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "core/text.h"
#include "editor/editor_screen.h"
#include "editor/note_preview.h"
#include "editor/sample_view.h"
#include "editor/save_keys.h"
#include "editor/undo_keys.h"
#include "help/help_topics.h"
#include "help/key_hints.h"
#include "modfile/sample_import.h"
#include "modfile/search.h"
#include "platform/files.h"
#include "platform/video.h"

namespace vext {

namespace {

// The editors' key hints name F2 (and Ctrl+Q) where the line has room.
constexpr char InstrumentBoxHints[] =
    "~F1 Help  ~F2 Save  ~F3 Sample View  ~F9 Save Sample  ~F10 Toggle Polyphonic Effect";
constexpr char SampleBoxHints[] =
    "~F1 Help  ~F9 Load Sample  ~F2 Save Module  ~Ctrl-Q Close Unsaved";

constexpr uint16_t InstrumentBoxHelpTopic = 13;
constexpr uint16_t NameHelpTopic = 27;
constexpr uint16_t SaveHelpTopic = 29;
constexpr uint16_t SampleBoxHelpTopic = 30;

constexpr int NameColumn = 7;
constexpr int NameWidth = 21;
constexpr int VolumeColumn = 32;
// The highest volume the name-and-volume edit accepts; a larger typed value leaves the old volume.
constexpr uint16_t MaxVolume = 0x40;
constexpr int InstrumentRowColumn = 3;
constexpr int InstrumentRowWidth = 32;
constexpr int SampleRowColumn = 39;
constexpr int SampleRowWidth = 39;
constexpr int SaveNameColumn = 40;
constexpr int SaveTitleColumn = 55;
constexpr int SaveLine = 3;
constexpr int SaveNameWidth = 12;
// A suggested file name longer than this is shortened by SuggestSampleFileName.
constexpr size_t SuggestedNameLength = 8;

// The characters that search the sample-file box.
constexpr std::string_view SearchChars = "!#$%&'()-.0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ_{}";

// The most a sample file holds: the header and the longest sample a header can name.
constexpr size_t MaxSampleFileBytes = InstrumentHeaderBytes + 2 * size_t{0xFFFF};

// Stay keeps the current box's loop. SwitchBox goes back to SampleEditor's loop, which redraws the
// hints and opens the box Editor.sampleBoxActive names. Close makes SampleEditor return true and
// Leave makes it return false.
enum class Outcome { Stay, SwitchBox, Close, Leave };

// ASCII only; SuggestSampleFileName uses it to find the first separator in a name.
bool IsLetterOrDigit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Never below 1, so the box arithmetic always has at least one cursor line.
int BoxLines() {
  return std::max<int>(ListBoxLines, 1);
}

int CurrentInstrument() {
  return std::clamp(Editor.firstListedInstrument + Editor.instrumentCursorLine - 1, 1,
                    static_cast<int>(MaxInstruments));
}

// n is 1-based; at() throws for a number outside the array.
Instrument& InstrumentRecord(int n) {
  return TheModule.instruments.at(static_cast<size_t>(n - 1));
}

// The 1-based list entry under the cursor, unclamped; KeepSampleCursorInList keeps it inside the
// list.
int CurrentSample() {
  return Editor.firstListedSample + Editor.sampleCursorLine - 1;
}

// The SampleDirectory is the current directory while this lives.
class InSampleDirectory {
 public:
  // The previous directory is taken before the change; Entered() is false when SampleDirectory
  // could not be entered.
  InSampleDirectory() : remembered_(CurrentDirectory()) {
    entered_ = ChangeDirectory(SampleDirectory);
  }
  ~InSampleDirectory() {
    // Restores the remembered directory whether or not the change worked, skipped only when none
    // could be read.
    if (!remembered_.empty()) ChangeDirectory(remembered_);
  }
  // Not copyable, so the restore runs once per guard.
  InSampleDirectory(const InSampleDirectory&) = delete;
  InSampleDirectory& operator=(const InSampleDirectory&) = delete;
  bool Entered() const { return entered_; }

 private:
  std::string remembered_;
  bool entered_ = false;
};

// Applies `change` to the instrument number of every cell of the patterns in use.
template <typename Change>
void ForEachInstrumentCell(Change change) {
  // The count is capped at PatternSlots so a larger patternCount never indexes past the slots.
  const size_t patterns = std::min<size_t>(TheModule.patternCount, PatternSlots);
  for (size_t p = 0; p < patterns; ++p) {
    Block& pattern = TheModule.patterns[p];
    // Unallocated or short patterns are skipped rather than read.
    if (!pattern || pattern.size() < PatternBytes) continue;
    for (int row = 0; row < PatternRows; ++row) {
      for (int track = 0; track < PatternTracks; ++track) {
        // A callback returning false ends the whole walk, not just this pattern.
        if (!change(PatternCellAt(pattern, row, track))) return;
      }
    }
  }
}

// Instrument box.

void MarkInstrumentLine(uint8_t attribute) {
  PaintAttributes(InstrumentRowColumn, Editor.instrumentCursorLine + 2, InstrumentRowWidth,
                  attribute);
}

// One line up or down in a box of BoxLines() lines listing `count` entries
// from `first`: the cursor moves inside the box, the box scrolls at its edges.
void BoxUp(int& cursorLine, int& first, void (*redraw)()) {
  // At the top line the list scrolls by one and is redrawn; on the first entry nothing happens.
  if (cursorLine > 1) {
    --cursorLine;
  } else if (first > 1) {
    --first;
    redraw();
  }
}

void BoxDown(int& cursorLine, int& first, int count, void (*redraw)()) {
  if (first + cursorLine - 1 >= count) return;
  if (cursorLine < BoxLines()) {
    ++cursorLine;
  } else if (first + BoxLines() - 1 < count) {
    ++first;
    redraw();
  }
}

void InstrumentUp() {
  BoxUp(Editor.instrumentCursorLine, Editor.firstListedInstrument, DrawListBoxes);
}

void InstrumentDown() {
  BoxDown(Editor.instrumentCursorLine, Editor.firstListedInstrument, InstrumentCount(),
          DrawListBoxes);
}

// InputLine returns false when the input is accepted. An escaped name records no step and leaves
// the volume unasked.
void EditNameAndVolume() {
  Instrument& instrument = InstrumentRecord(CurrentInstrument());
  const int line = Editor.instrumentCursorLine + 2;
  HelpTopic = NameHelpTopic;
  // Trimmed so it fits the NameWidth field.
  std::string name = instrument.name.str().substr(0, NameWidth);
  if (!InputLine(EditorColour, NameColumn, line, NameWidth, name)) {
    // The name and the volume are one step: the volume is asked right after.
    RecordChange("instrument name", UndoEditor::Samples, {}, [&] {
      ModuleModified = true;
      instrument.name.assign(name.substr(0, NameWidth));
      std::string volume = FormatHex(instrument.volume, 2);
      if (!InputLine(EditorColour, VolumeColumn, line, 2, volume)) {
        const ParseHexResult parsed = ParseHex(volume);
        // The volume must parse as hex and be at most 0x40: "41" keeps the old volume, but the
        // name change stays.
        if (parsed.code == 0 && parsed.value <= MaxVolume) {
          instrument.volume = static_cast<uint8_t>(parsed.value);
        }
      }
    });
  }
  SetTextAttribute(EditorColour);
  DrawListBoxes();
}

void DeleteInstrument() {
  const int n = CurrentInstrument();
  // Only an instrument no pattern cell names can be deleted.
  if (InstrumentInUse(n)) return;
  RecordChange("instrument delete", UndoEditor::Samples,
               {.allPatterns = true, .deletedInstrument = n}, [n] {
                 ModuleModified = true;
                 // Cells are renumbered first, so those naming later instruments follow them down.
                 // Then slot n is reset, every later record moves down one, and the last,
                 // moved-from slot is reset.
                 RenumberInstruments(n);
                 auto& instruments = TheModule.instruments;
                 ResetInstrument(instruments[static_cast<size_t>(n - 1)]);
                 for (size_t i = static_cast<size_t>(n); i < instruments.size(); ++i) {
                   instruments[i - 1] = std::move(instruments[i]);
                 }
                 ResetInstrument(instruments.back());
               });
  DrawListBoxes();
}

// Ctrl+Z, Ctrl+R: a place in this editor is shown in the instrument box; for
// another editor this one hands over.
Outcome UndoKey(KeyCode key) {
  // Names the editor of the step undone or redone, or nothing when the key did nothing.
  const std::optional<UndoEditor> target = UndoByKey(key);
  if (!target) return Outcome::Stay;
  if (*target != UndoEditor::Samples) return Outcome::Leave;
  // Cleared here because this editor shows the place; SwitchBox then redraws the hints and the
  // box.
  UndoKeys.target.reset();
  return Outcome::SwitchBox;
}

void SaveSample() {
  const int n = CurrentInstrument();
  const Instrument& instrument = InstrumentRecord(n);
  // The instrument's name is written beside the file-name field.
  GoToXY(SaveTitleColumn, SaveLine);
  WriteText(PadRight(instrument.name.str(), InstrumentNameLength));
  std::string fileName = OfferedSampleFileName(instrument.name.str());
  HelpTopic = SaveHelpTopic;
  if (!InputLine(EditorColour, SaveNameColumn, SaveLine, SaveNameWidth, fileName) &&
      !fileName.empty()) {
    // A name without a dot gets ".smp": "bass" becomes "bass.smp".
    if (fileName.find('.') == std::string::npos) fileName += ".smp";
    // A slash is refused, so the file always lands in the sample directory.
    if (fileName.find('/') != std::string::npos) {
      ShowError("Invalid file name.");
    } else if (SaveSampleFile(n, fileName) != 0) {
      ShowError("Unable to save " + fileName);
    } else {
      // Searched again so the new file shows in the list.
      SearchSamples();
    }
  }
  SetTextAttribute(EditorColour);
  DrawListBoxes();
}

void PlayNoteKey(KeyCode key) {
  const int place = NoteKeyPlace(key);
  const int n = CurrentInstrument();
  // Note places play only when the instrument has a nonzero length; NotePeriod may give no period
  // for this octave and place.
  if (place >= 1 && place <= NoteKeyCount && InstrumentRecord(n).length != 0) {
    if (const std::optional<uint16_t> period = NotePeriod(Preview.previewOctave, place)) {
      NotePreview(n, *period, true);
    }
  }
  // The octave places step the preview octave, kept within 0..HighestOctave.
  if (place == OctaveDownPlace && Preview.previewOctave > 0) --Preview.previewOctave;
  if (place == OctaveUpPlace && Preview.previewOctave < HighestOctave) ++Preview.previewOctave;
}

Outcome InstrumentKey(KeyCode key) {
  // Undo and save keys are handled before the box's own keys; a save asking to leave closes the
  // editor.
  if (IsUndoKey(key)) return UndoKey(key);
  if (const SaveKeyOutcome saved = SaveKey(key); saved != SaveKeyOutcome::None) {
    return saved == SaveKeyOutcome::Leave ? Outcome::Close : Outcome::Stay;
  }
  switch (key) {
    case KeyUp:
      InstrumentUp();
      break;
    case KeyDown:
      InstrumentDown();
      break;
    case KeyRight:
      // The sample-file box is only entered when the list has entries.
      if (SampleCount() == 0) break;
      Editor.sampleBoxActive = true;
      return Outcome::SwitchBox;
    case KeyEnter:
      EditNameAndVolume();
      break;
    case KeyDelete:
      DeleteInstrument();
      break;
    case FunctionKey(9):
      SaveSample();
      break;
    case SampleViewKey:
      // The view draws the editor screen again when it ends.
      return RunSampleView() ? Outcome::Leave : Outcome::SwitchBox;
    case KeyF10:
      // Flips between 0 and 1.
      Config.polyphonicPreview = Config.polyphonicPreview != 0 ? 0 : 1;
      break;
    case KeyCtrlP:
      TogglePT();
      DrawEditorPTIndicator();
      break;
    case KeyF1:
      RequestHelp(InstrumentBoxHelpTopic);
      break;
    case KeyEsc:
      return Outcome::Close;
    case KeyTab:
    case KeyShiftTab:
      return Outcome::Leave;
    default:
      PlayNoteKey(key);
      break;
  }
  return Outcome::Stay;
}

Outcome InstrumentBox() {
  // Cleared on entry so a key left from before is not replayed. Afterwards a key the note preview
  // left pending is handled before a new one is read.
  Preview.pendingKey = 0;
  while (true) {
    KeyCode key = Preview.pendingKey;
    Preview.pendingKey = 0;
    if (key == 0) {
      // The cursor line is highlighted only while a key is awaited.
      MarkInstrumentLine(HighlightColour);
      key = ReadEditorKey();
      MarkInstrumentLine(EditorColour);
    }
    SetTextAttribute(EditorColour);
    const Outcome outcome = InstrumentKey(key);
    if (outcome != Outcome::Stay) return outcome;
  }
}

// Sample-file box.

// The list moved: the boxes again, the load target marked again.
void ShowSamples() {
  SetTextAttribute(EditorColour);
  DrawListBoxes();
  // The instrument line stays marked while the sample box is active, as the target of a load.
  MarkInstrumentLine(HighlightColour);
}

// Puts the cursor on entry `target`, scrolling only as far as needed.
void MoveSampleCursorTo(int target) {
  const int lines = BoxLines();
  // Visible targets only move the cursor.
  if (target >= Editor.firstListedSample && target < Editor.firstListedSample + lines) {
    Editor.sampleCursorLine = target - Editor.firstListedSample + 1;
    return;
  }
  if (target < Editor.firstListedSample) {
    Editor.firstListedSample = target;
    Editor.sampleCursorLine = 1;
  } else {
    Editor.firstListedSample = target - lines + 1;
    Editor.sampleCursorLine = lines;
  }
  ShowSamples();
}

// Keeps the cursor inside a list that may have become shorter.
void KeepSampleCursorInList() {
  const int count = SampleCount();
  // A first entry outside 1..count restarts the box at the top.
  if (Editor.firstListedSample > count || Editor.firstListedSample < 1) {
    Editor.firstListedSample = 1;
    Editor.sampleCursorLine = 1;
  }
  Editor.sampleCursorLine = std::clamp(Editor.sampleCursorLine, 1, BoxLines());
  if (CurrentSample() > count) Editor.sampleCursorLine = count - Editor.firstListedSample + 1;
}

void SampleEnd() {
  const int count = SampleCount();
  const int lines = BoxLines();
  const int first = count <= lines ? 1 : count - lines + 1;
  Editor.sampleCursorLine = count - first + 1;
  // Redraws only when the list scrolled.
  if (first != Editor.firstListedSample) {
    Editor.firstListedSample = first;
    ShowSamples();
  }
}

void ChangeSampleDirectory() {
  const SampleEntry& entry = SampleSlot(CurrentSample());
  // Only directory and drive entries can be entered.
  if (entry.kind != EntryKind::Directory && entry.kind != EntryKind::Drive) return;
  // Copied because the list entries change when the samples are searched again.
  const std::string name = entry.hostName;
  bool changed = false;
  {
    InSampleDirectory inside;
    // The name is relative to SampleDirectory, so the change is made inside the guard. The new
    // path becomes SampleDirectory, and the guard restores the previous current directory
    // afterwards.
    if (inside.Entered() && ChangeDirectory(name)) {
      const std::string now = CurrentDirectory();
      // An empty path counts as a failure.
      changed = !now.empty();
      if (changed) SampleDirectory = now;
    }
  }
  if (!changed) {
    ShowError("Unable to enter " + name);
    return;
  }
  SearchSamples();
  Editor.firstListedSample = 1;
  Editor.sampleCursorLine = 1;
  ShowSamples();
}

// Asks `question` on the grid's top line until one of `answers` (upper case)
// or Esc (0) is typed.
char AskOnMessageLine(const std::string& question, std::string_view answers) {
  SetTextAttribute(HighlightColour);
  // Centred about column 41: a question of 20 characters starts at column 31.
  GoToXY(std::max(1, 41 - static_cast<int>(question.size()) / 2), ListBoxLines + 9);
  WriteText(question);
  char answer = 0;
  while (true) {
    const KeyCode key = ReadKeyCode();
    // F1 shows help and the question stays open.
    if (key == KeyF1) {
      RequestHelp(help_topic::SampleFiles);
      continue;
    }
    if (key == KeyEsc) break;
    const char c = UpperChar(key);
    if (c != 0 && answers.find(c) != std::string_view::npos) {
      answer = c;
      break;
    }
  }
  SetTextAttribute(EditorColour);
  // Redraws the border line the question overwrote.
  DrawGridTopBorder();
  return answer;
}

// F9 on a sound file of another program: read, asked how it is to fit, then
// loaded as one step; Esc at a question loads nothing.
void LoadSound(const std::string& name, SampleFileKind kind) {
  std::string cause;
  std::optional<Sound> sound;
  {
    InSampleDirectory inside;
    if (inside.Entered()) {
      // Read inside the guard so the relative name resolves in the sample directory; cause names
      // the failure.
      sound = ReadSampleSound(name, kind, cause);
    } else {
      cause = "the sample directory cannot be entered";
    }
  }
  if (!sound) {
    ShowError("Unable to load " + name + ": " + cause);
    return;
  }
  SampleFit fit;
  // The resample question comes only when the rate differs from C3Rate and there are frames.
  if (sound->rate != C3Rate && !sound->frames.empty()) {
    const char answer = AskOnMessageLine(
        " " + std::to_string(sound->rate) + " Hz - resample to play at C-3 (Y/N)? ", "YN");
    if (answer == 0) return;
    fit.toC3 = answer == 'Y';
  }
  // The length is judged after the optional resampling to C-3. Esc at either question returns with
  // nothing changed.
  if (TooLongForSample(FramesAt(*sound, fit.toC3))) {
    const char answer =
        AskOnMessageLine(" Longer than 65000 words - Cut or Resample to fit (C/R)? ", "CR");
    if (answer == 0) return;
    fit.resampleToFit = answer == 'R';
  }
  std::optional<SoundLoadResult> result;
  // One undo step. CurrentInstrument is read again inside the step, and a nullopt result comes
  // with cause set by InstallSound.
  RecordChange("sample load", UndoEditor::Samples, {.sampleOf = CurrentInstrument()},
               [&] { result = InstallSound(CurrentInstrument(), *sound, fit, name, cause); });
  if (!result) {
    ShowError("Unable to load " + name + ": " + cause);
  } else if (result->cut) {
    UndoKeys.message = "Sample cut to 65000 words";
  } else if (result->resampledToFit) {
    UndoKeys.message = "Sample resampled to fit 65000 words";
  }
}

// F9: false when the entry is no sample file and the box stays.
bool LoadSample() {
  const SampleEntry& entry = SampleSlot(CurrentSample());
  // Only Module-kind entries, the files, load; other entries return false and the box stays.
  if (entry.kind != EntryKind::Module) return false;
  const std::string name = entry.hostName;
  // Sound files of other kinds go through LoadSound. Smp and unrecognised names go through
  // LoadSampleFile.
  if (const SampleFileKind kind = SampleFileKindOf(name);
      kind != SampleFileKind::Smp && kind != SampleFileKind::None) {
    LoadSound(name, kind);
    SetTextAttribute(EditorColour);
    DrawListBoxes();
    return true;
  }
  bool loaded = false;
  RecordChange("sample load", UndoEditor::Samples, {.sampleOf = CurrentInstrument()},
               [&] { loaded = LoadSampleFile(CurrentInstrument(), name); });
  if (!loaded) ShowError("Unable to load " + name);
  SetTextAttribute(EditorColour);
  DrawListBoxes();
  // True even after a failure, so the instrument box comes back.
  return true;
}

void SearchSample(char c) {
  const int count = SampleCount();
  const int current = CurrentSample();
  // Compares the upper-cased first character; empty names never match.
  auto matches = [c](int slot) {
    const SampleEntry& entry = SampleSlot(slot);
    return entry.fileName.length > 0 && UpperChar(entry.fileName.chars[0]) == c;
  };
  // Searches after the current entry to the end, then from the top to just before it. If only the
  // current entry matches, the cursor stays.
  for (int s = current + 1; s <= count; ++s) {
    if (matches(s)) return MoveSampleCursorTo(s);
  }
  for (int s = 1; s < current; ++s) {
    if (matches(s)) return MoveSampleCursorTo(s);
  }
}

void SampleUp() {
  BoxUp(Editor.sampleCursorLine, Editor.firstListedSample, ShowSamples);
}

void SampleDown() {
  BoxDown(Editor.sampleCursorLine, Editor.firstListedSample, SampleCount(), ShowSamples);
}

Outcome SampleKey(KeyCode key) {
  if (IsUndoKey(key)) return UndoKey(key);
  if (const SaveKeyOutcome saved = SaveKey(key); saved != SaveKeyOutcome::None) {
    return saved == SaveKeyOutcome::Leave ? Outcome::Close : Outcome::Stay;
  }
  switch (key) {
    case KeyUp:
      SampleUp();
      break;
    case KeyDown:
      SampleDown();
      break;
    case KeyHome:
      MoveSampleCursorTo(1);
      break;
    case KeyEnd:
      SampleEnd();
      break;
    case KeyEnter:
      ChangeSampleDirectory();
      break;
    case FunctionKey(9):
      // After any load attempt the instrument box comes back.
      if (!LoadSample()) break;
      Editor.sampleBoxActive = false;
      return Outcome::SwitchBox;
    case KeyLeft:
      Editor.sampleBoxActive = false;
      return Outcome::SwitchBox;
    case KeyCtrlP:
      TogglePT();
      DrawEditorPTIndicator();
      break;
    case KeyF1:
      RequestHelp(SampleBoxHelpTopic);
      break;
    case KeyEsc:
      return Outcome::Close;
    case KeyTab:
    case KeyShiftTab:
      return Outcome::Leave;
    default:
      // Only characters in SearchChars search; other keys are ignored.
      if (const char c = UpperChar(key); c != 0 && SearchChars.find(c) != std::string_view::npos) {
        SearchSample(c);
      }
      break;
  }
  return Outcome::Stay;
}

Outcome SampleBox() {
  Outcome outcome = Outcome::Stay;
  MarkInstrumentLine(HighlightColour);
  while (outcome == Outcome::Stay) {
    // The list can shrink after a directory change or a save, so the cursor is checked on each
    // key.
    KeepSampleCursorInList();
    // An empty list hands back to the instrument box.
    if (SampleCount() == 0) {
      Editor.sampleBoxActive = false;
      outcome = Outcome::SwitchBox;
      break;
    }
    const int line = Editor.sampleCursorLine + 2;
    PaintAttributes(SampleRowColumn, line, SampleRowWidth, HighlightColour);
    const KeyCode key = ReadEditorKey();
    PaintAttributes(SampleRowColumn, line, SampleRowWidth, EditorColour);
    SetTextAttribute(EditorColour);
    outcome = SampleKey(key);
  }
  // The load target's mark is removed on leaving.
  MarkInstrumentLine(EditorColour);
  return outcome;
}

}  // namespace

bool InstrumentInUse(int n) {
  bool used = false;
  // Returning false at the first cell naming n stops the walk with used left true; with no
  // patterns the result is false.
  ForEachInstrumentCell([&](std::span<uint8_t, CellBytes> cell) {
    used = CellInstrument(cell) == n;
    return !used;
  });
  return used;
}

void RenumberInstruments(int n) {
  ForEachInstrumentCell([n](std::span<uint8_t, CellBytes> cell) {
    const int instrument = CellInstrument(cell);
    // Cells naming n or higher go down one; cells with instrument 0 are left.
    if (instrument >= n && instrument > 0) {
      const int lower = instrument - 1;
      // The number is split: its high nibble in cell[0]'s top bits, its low nibble in cell[2]'s
      // top bits. The period and effect nibbles are kept. 0x10 becomes 0x0F: cell[0] gets high
      // nibble 0 and cell[2] gets F.
      cell[0] = static_cast<uint8_t>((lower & 0xF0) | (cell[0] & 0x0F));
      cell[2] = static_cast<uint8_t>(((lower & 0x0F) << 4) | (cell[2] & 0x0F));
    }
    return true;
  });
}

std::string SuggestSampleFileName(std::string_view name) {
  std::string text(name);
  // Drops "ST-" or "st-", any two characters and ":": "ST-01:piano" becomes "piano".
  if (text.size() >= 6 && (text.starts_with("ST-") || text.starts_with("st-")) && text[5] == ':') {
    text.erase(0, 6);
  }
  // Every pass shortens the text, so the loop ends. "my-great-sample" becomes "great-sample", then
  // "sample"; "longsamplename" has no separator and is cut to "longsamp".
  while (text.size() > SuggestedNameLength) {
    const auto other =
        std::find_if(text.begin(), text.end(), [](char c) { return !IsLetterOrDigit(c); });
    if (other == text.end()) {
      text.resize(SuggestedNameLength);
    } else {
      text.erase(text.begin(), other + 1);
    }
  }
  return text;
}

std::string OfferedSampleFileName(std::string_view name) {
  std::string text = SuggestSampleFileName(name);
  for (char& c : text) {
    // '.' is not in FileNameChars, so the offered name never has an extension and SaveSample adds
    // ".smp".
    if (c == 0 || FileNameChars.find(c) == std::string_view::npos) c = '_';
  }
  return text;
}

int SaveSampleFile(int n, const std::string& fileName) {
  if (n < 1 || n > MaxInstruments) return EINVAL;
  const Instrument& instrument = InstrumentRecord(n);
  // The length is stored byte-swapped, in words; the data is twice as many bytes.
  const uint32_t sampleBytes = 2u * SwapBytes(instrument.length);
  // Sample data shorter than the length gives EINVAL, and nothing is written.
  if (sampleBytes > 0 && (!instrument.sampleData || instrument.sampleData.size() < sampleBytes)) {
    return EINVAL;
  }
  // A ".wav" name writes WavSampleBytes instead of the header-and-data form.
  if (IsWavName(fileName)) {
    InSampleDirectory inside;
    if (!inside.Entered()) return ENOENT;
    return ReplaceFile(fileName, WavSampleBytes(instrument));
  }
  std::vector<uint8_t> bytes(InstrumentHeaderBytes);
  EncodeInstrumentHeader(instrument, bytes.data());
  if (sampleBytes > 0) {
    if (!instrument.sampleData || instrument.sampleData.size() < sampleBytes) return EINVAL;
    bytes.insert(bytes.end(), instrument.sampleData.data(),
                 instrument.sampleData.data() + sampleBytes);
  }
  // The directory is entered only for the write, since fileName is relative to it.
  InSampleDirectory inside;
  if (!inside.Entered()) return ENOENT;
  return ReplaceFile(fileName, bytes);
}

bool LoadSampleFile(int n, const std::string& hostName) {
  if (n < 1 || n > MaxInstruments) return false;
  std::optional<std::vector<uint8_t>> bytes;
  {
    InSampleDirectory inside;
    if (!inside.Entered()) return false;
    // At most MaxSampleFileBytes are read, the largest file a header can describe.
    bytes = ReadFileBytes(hostName, MaxSampleFileBytes);
  }
  // A file shorter than the header leaves the instrument as it was.
  if (!bytes || bytes->size() < InstrumentHeaderBytes) return false;
  Instrument loaded;
  DecodeInstrumentHeader(bytes->data(), loaded);
  CleanText(loaded.name);
  const uint32_t words = SwapBytes(loaded.length);
  Instrument& target = InstrumentRecord(n);
  // A file shorter than its header promises leaves the instrument unchanged; this check applies
  // only to lengths within MaxSampleLength.
  if (words <= MaxSampleLength && bytes->size() < InstrumentHeaderBytes + 2 * words) return false;
  // From here the instrument changes. An over-long length, or no memory for the data, leaves it
  // reset and empty, and the result is still true.
  ModuleModified = true;
  if (words > MaxSampleLength || (words > 0 && !AllocBlock(loaded.sampleData, 2 * words))) {
    ResetInstrument(target);
    return true;
  }
  std::copy_n(bytes->begin() + InstrumentHeaderBytes, 2 * words, loaded.sampleData.data());
  // The old record is reset before the loaded one is moved in.
  ResetInstrument(target);
  target = std::move(loaded);
  return true;
}

std::optional<SoundLoadResult> InstallSound(int n, const Sound& sound, const SampleFit& fit,
                                            const std::string& fileName, std::string& cause) {
  if (n < 1 || n > MaxInstruments) return std::nullopt;
  // ConvertSound applies the resampling and cutting that fit asks for.
  std::optional<ConvertedSample> converted = ConvertSound(sound, fit);
  if (!converted) {
    cause = "the sound cannot be resampled";
    return std::nullopt;
  }
  Instrument loaded;
  // The sound's title, or else the file name without its extension, cut to InstrumentNameLength.
  const std::string name = sound.title.empty() ? NameWithoutExtension(fileName) : sound.title;
  loaded.name.assign(std::string_view(name).substr(0, InstrumentNameLength));
  CleanText(loaded.name);
  const size_t bytes = converted->data.size();
  if (bytes > 0 && !AllocBlock(loaded.sampleData, static_cast<uint32_t>(bytes))) {
    cause = "not enough memory";
    return std::nullopt;
  }
  std::copy(converted->data.begin(), converted->data.end(), loaded.sampleData.data());
  // Length in words, byte-swapped; an odd last byte is not counted.
  loaded.length = SwapBytes(static_cast<uint16_t>(bytes / 2));
  // Volume clamped to 0..64: a volume of 80 becomes 64.
  loaded.volume = static_cast<uint8_t>(std::clamp(sound.volume, 0, 64));
  // The loop is taken only when there is data.
  loaded.loopStart = SwapBytes(bytes > 0 ? converted->loopStart : 0);
  loaded.loopLength = SwapBytes(bytes > 0 ? converted->loopLength : 0);
  Instrument& target = InstrumentRecord(n);
  ResetInstrument(target);
  target = std::move(loaded);
  ModuleModified = true;
  return SoundLoadResult{.cut = converted->cut, .resampledToFit = converted->resampledToFit};
}

bool SampleEditor() {
  // The preview octave starts at 2 on every entry.
  Preview.previewOctave = 2;
  // Handed over for an undo or a redo: the place is in the instrument box, or
  // in one of the other editors.
  if (UndoKeys.target == UndoEditor::Samples) {
    UndoKeys.target.reset();
  } else if (UndoKeys.target) {
    return false;
  }
  while (true) {
    SetTextAttribute(EditorColour);
    DrawKeyHints(Editor.sampleBoxActive ? SampleBoxHints : InstrumentBoxHints);
    const Outcome outcome = Editor.sampleBoxActive ? SampleBox() : InstrumentBox();
    if (outcome == Outcome::Close) return true;
    if (outcome == Outcome::Leave) return false;
  }
}

}  // namespace vext
