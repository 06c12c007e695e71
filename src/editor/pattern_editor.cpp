#include "editor/pattern_editor.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "audio/player.h"
#include "core/config.h"
#include "core/editor_state.h"
#include "core/file_lists.h"
#include "core/input.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "editor/auto_entry.h"
#include "editor/block_commands.h"
#include "editor/editor_screen.h"
#include "editor/pattern_edits.h"
#include "editor/save_keys.h"
#include "editor/undo_keys.h"
#include "help/key_hints.h"
#include "platform/video.h"

namespace vext {

PatternEditorState PatternEdit;

namespace {

constexpr char KeyHints[] =
    "~F1 Help  ~F5 Auto Entry  ~F6 Swap  ~F7 Transpose  ~F8 Effects  ~F9 Copy  ~F10 Mark";

constexpr int TrackColumns = 19;
constexpr int NoteCount = static_cast<int>(PeriodTable.size());
constexpr int LastNote = NoteCount - 1;

// Where each field starts within the 19 columns of a track, and its width.
constexpr std::array<int, 3> FieldStart = {3, 8, 14};
constexpr std::array<int, 3> FieldWidth = {4, 5, 7};

// The key that selects each effect number in the effect field: Ctrl with the
// first letter of its name, "?" for "?8?". PR^ and PRv would share Ctrl+P,
// which toggles PT everywhere; "+" and "-" reach them.
constexpr KeyCode NoEffectKey = 0;
constexpr std::array<KeyCode, 16> EffectKeys = {0x01, NoEffectKey, NoEffectKey, 0x14, 0x16, 0x14,
                                                0x16, 0x14,        0x3F,        0x13, 0x16, 0x0A,
                                                0x16, 0x02,        0x05,        0x13};

// The keys of the row and buffer edits and of the effect entry's switch.
constexpr KeyCode KeyAltInsert = 0xA200;
constexpr KeyCode KeyAltDelete = 0xA300;
constexpr KeyCode KeyClearBlock = AltLetterKey('W');
constexpr KeyCode KeyCopyBlock = AltLetterKey('C');
constexpr KeyCode KeyCutBlock = AltLetterKey('Z');
constexpr KeyCode KeyPaste = AltLetterKey('P');
constexpr KeyCode KeyHexEffects = AltLetterKey('H');

// Help topics.
constexpr uint16_t MarkingHelpTopic = 41;
constexpr uint16_t InstrumentHelpTopic = 38;
constexpr uint16_t NoteHelpTopic = 40;
constexpr uint16_t NoEffectHelpTopic = 42;
constexpr std::array<uint16_t, 14> EffectHelpTopics = {44, 45, 46, 47, 48, 49, 50,
                                                       51, 52, 53, 54, 35, 55, 56};
constexpr std::array<uint16_t, 16> ExtendedEffectHelpTopics = {67, 60, 61, 62, 63, 71, 73, 64,
                                                               68, 69, 65, 66, 70, 72, 74, 75};
constexpr uint16_t SpeedResetHelpTopic = 58;
constexpr uint16_t SpeedHelpTopic = 76;
constexpr uint16_t TempoHelpTopic = 77;

constexpr uint8_t ExtendedEffect = 14;
constexpr uint8_t SpeedEffect = 15;

// The note names' letters and their place in the octave.
constexpr std::string_view NoteLetters = "CDEFGAB";
constexpr std::array<int, 7> NoteSteps = {0, 2, 4, 5, 7, 9, 11};

int LastTopRow() {
  return std::max(1, PatternRows + 1 - static_cast<int>(GridRows));
}

// The character of an ordinary key in upper case; 0 for an extended key.
char KeyChar(KeyCode key) {
  if (key > 0xFF) return 0;
  const char c = static_cast<char>(key);
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The value of a hex digit character (upper case), -1 for anything else.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint16_t PeriodOf(int index) {
  return PeriodTable[static_cast<size_t>(std::clamp(index, 0, LastNote))];
}

bool IsEndKey(KeyCode key) {
  return key == KeyEsc || key == KeyTab || key == KeyShiftTab;
}

// The cursor field on the screen.
int FieldColumn() {
  const size_t field = static_cast<size_t>(std::clamp(Editor.cursorColumn, 1, 3) - 1);
  return TrackColumns * (Editor.cursorTrack - 1) + FieldStart[field] + GridOffset - 1;
}
int FieldLine() {
  return ListBoxLines + 9 + Editor.cursorLine;
}
void PaintCursorField(uint8_t attribute) {
  const size_t field = static_cast<size_t>(std::clamp(Editor.cursorColumn, 1, 3) - 1);
  PaintAttributes(FieldColumn(), FieldLine(), FieldWidth[field], attribute);
}

// Cursor movements.

void MoveLeft() {
  if (--Editor.cursorColumn < InstrumentField) {
    Editor.cursorColumn = EffectField;
    Editor.cursorTrack = Editor.cursorTrack == 1 ? PatternTracks : Editor.cursorTrack - 1;
  }
}

void MoveRight() {
  if (++Editor.cursorColumn > EffectField) {
    Editor.cursorColumn = InstrumentField;
    Editor.cursorTrack = Editor.cursorTrack == PatternTracks ? 1 : Editor.cursorTrack + 1;
  }
}

void MoveTrack(int step) {
  Editor.cursorTrack = (Editor.cursorTrack - 1 + step + PatternTracks) % PatternTracks + 1;
}

void MoveUp() {
  if (Editor.cursorLine > 1) {
    --Editor.cursorLine;
  } else if (Editor.topRow > 1) {
    --Editor.topRow;
    ScrollGridDown();
  }
}

void MoveDown() {
  if (Editor.cursorLine < GridRows) {
    ++Editor.cursorLine;
  } else if (Editor.topRow < LastTopRow()) {
    ++Editor.topRow;
    ScrollGridUp();
  }
}

void JumpDown(int rows) {
  const int row = CurrentRow();
  if (row + rows > PatternRows) return;
  if (Editor.cursorLine + rows <= GridRows) {
    Editor.cursorLine += rows;
    return;
  }
  Editor.topRow = row + rows - GridRows + 1;
  Editor.cursorLine = GridRows;
  DrawPatternGrid();
}

void GoToFirstRow() {
  if (CurrentRow() <= 1) return;
  Editor.topRow = 1;
  Editor.cursorLine = 1;
  DrawPatternGrid();
}

void GoToLastRow() {
  if (CurrentRow() >= PatternRows) return;
  Editor.cursorLine = GridRows;
  Editor.topRow = LastTopRow();
  DrawPatternGrid();
}

// PgDn and PgUp stop on the next row whose cell has a note (in the effect
// field also one with an effect), or at the pattern's end.
bool RowOfInterest() {
  const Block* pattern = EditPattern();
  const int row = CurrentRow();
  if (NoteTest(pattern, row, Editor.cursorTrack)) return true;
  return Editor.cursorColumn == EffectField && EffectTest(pattern, row, Editor.cursorTrack);
}

void NextRowOfInterest() {
  if (CurrentRow() >= PatternRows) return;
  do {
    if (Editor.cursorLine < GridRows) {
      ++Editor.cursorLine;
    } else if (Editor.topRow < LastTopRow()) {
      ++Editor.topRow;
    } else {
      break;
    }
  } while (CurrentRow() < PatternRows && !RowOfInterest());
  DrawPatternGrid();
}

void PreviousRowOfInterest() {
  if (CurrentRow() <= 1) return;
  do {
    if (Editor.cursorLine > 1) {
      --Editor.cursorLine;
    } else if (Editor.topRow > 1) {
      --Editor.topRow;
    } else {
      break;
    }
  } while (CurrentRow() > 1 && !RowOfInterest());
  DrawPatternGrid();
}

void ClearCursorCell() {
  RecordChange("clear", UndoEditor::Pattern, EditPatternScope(), [] {
    ModuleModified = true;
    TheCell.period = 0;
    TheCell.instrument = 0;
    TheCell.effect = 0;
    TheCell.argument = 0;
    EncodeCell();
  });
  DrawPatternGrid();
}

// What a change of the field under the cursor is called in the undo messages.
std::string_view FieldChangeName(KeyCode key) {
  switch (Editor.cursorColumn) {
    case InstrumentField:
      return "instrument";
    case NoteField:
      return "note";
    default:
      return key == FunctionKey(8) ? "effect slide" : "effect";
  }
}

void EditField(KeyCode key) {
  RecordChange(FieldChangeName(key), UndoEditor::Pattern, EditPatternScope(), [key] {
    switch (Editor.cursorColumn) {
      case InstrumentField:
        EditInstrumentField(key);
        break;
      case NoteField:
        EditNoteField(key);
        break;
      default:
        EditEffectField(key);
        break;
    }
    EncodeCell();
  });
  SetTextAttribute(EditorColour);
  DrawPatternGrid();
}

// The block's own pattern and the cursor's, for the block commands.
UndoScope BlockPatterns() {
  UndoScope scope = EditPatternScope();
  scope.otherPattern = TheBlock.markPattern;
  return scope;
}

// Ctrl+Z, Ctrl+R: the key the editor goes on with. A place in this editor is
// shown here; for another editor the pattern editor ends as with Tab (towards
// the sample editor) or Shift+Tab (the song position editor).
KeyCode UndoKey(KeyCode key) {
  const std::optional<UndoEditor> target = UndoByKey(key);
  if (!target) return 0;
  if (*target == UndoEditor::Pattern) {
    UndoKeys.target.reset();
    // A first corner or a block completed on another pattern no longer holds.
    Editor.marking = false;
    if (TheBlock.markPattern != PatternAtSongPosition(Editor.editPosition)) {
      TheBlock.markedThisCall = false;
    }
    SetTextAttribute(EditorColour);
    DrawPatternGrid();
    if (AutoEntryMode) DrawEntryInfo();
    return 0;
  }
  if (AutoEntryMode) {
    AutoEntryMode = false;
    RedrawOrderArea();
  }
  return *target == UndoEditor::SongPositions ? KeyShiftTab : KeyTab;
}

// Alt+H: effects typed and shown by name or as three hex digits; the setting
// is kept in the configuration.
void ToggleEffectEntry() {
  Config.effectEntry = HexEffectEntry() ? 0 : 1;
  UndoKeys.message = HexEffectEntry() ? "Effects in hex: effect and argument, C20"
                                      : "Effects by name: Ctrl+letter, + and -, then the argument";
  SetTextAttribute(EditorColour);
  DrawPatternGrid();
}

void ShowFieldHelp() {
  if (Editor.marking) {
    PaintCursorField(HighlightColour);
    RequestHelp(MarkingHelpTopic);
  } else {
    RequestHelp(FieldHelpTopic());
  }
}

// The keys with a meaning of their own; false for the keys that go to the
// field under the cursor.
bool DispatchCommand(KeyCode key) {
  if (key >= AltDigitKey('1') && key <= AltDigitKey('6') && (key & 0xFF) == 0) {
    JumpDown(32 >> ((key - AltDigitKey('1')) >> 8));
    return true;
  }
  switch (key) {
    case KeyCtrlP:
      TogglePT();
      DrawEditorPTIndicator();
      return true;
    case FunctionKey(5):
      StartAutoEntry();
      return true;
    case KeyF1:
      ShowFieldHelp();
      return true;
    case FunctionKey(7):
      RecordChange("transpose", UndoEditor::Pattern, BlockPatterns(), TransposeCommand);
      return true;
    case FunctionKey(6):
      RecordChange("block swap", UndoEditor::Pattern, BlockPatterns(),
                   [] { CopyOrSwapCells(true); });
      return true;
    case FunctionKey(9):
      RecordChange("block copy", UndoEditor::Pattern, BlockPatterns(),
                   [] { CopyOrSwapCells(false); });
      return true;
    case KeyF10:
      MarkBlockCorner();
      return true;
    case KeyDelete:
      ClearCursorCell();
      return true;
    case KeyInsert:
      InsertRowCommand(false);
      return true;
    case KeyBackspace:
      DeleteRowCommand(false);
      return true;
    case KeyAltInsert:
      InsertRowCommand(true);
      return true;
    case KeyAltDelete:
      DeleteRowCommand(true);
      return true;
    case KeyClearBlock:
      ClearBlockCommand();
      return true;
    case KeyCopyBlock:
      CopyBlockCommand();
      return true;
    case KeyCutBlock:
      CutBlockCommand();
      return true;
    case KeyPaste:
      PasteCommand();
      return true;
    case KeyHexEffects:
      ToggleEffectEntry();
      return true;
    case KeyLeft:
      MoveLeft();
      return true;
    case KeyRight:
      MoveRight();
      return true;
    case KeyCtrlLeft:
      MoveTrack(-1);
      return true;
    case KeyCtrlRight:
      MoveTrack(1);
      return true;
    case KeyUp:
      MoveUp();
      return true;
    case KeyDown:
      MoveDown();
      return true;
    case KeyHome:
      GoToFirstRow();
      return true;
    case KeyEnd:
      GoToLastRow();
      return true;
    case KeyPgDn:
      NextRowOfInterest();
      return true;
    case KeyPgUp:
      PreviousRowOfInterest();
      return true;
    default:
      return false;
  }
}

// The effect keys: the next effect after the current one that the key
// selects, else the first one from effect 0; -1 when the key selects none.
int EffectOfKey(KeyCode key) {
  if (key == NoEffectKey) return -1;
  for (int e = TheCell.effect + 1; e < 16; ++e) {
    if (EffectKeys[static_cast<size_t>(e)] == key) return e;
  }
  for (int e = 0; e < 16; ++e) {
    if (EffectKeys[static_cast<size_t>(e)] == key) return e;
  }
  return -1;
}

void RememberEffect() {
  Editor.lastEffect = TheCell.effect;
  Editor.lastArgument = TheCell.argument;
}

void NextEffect() {
  if (TheCell.effect == 0 && TheCell.argument == 0) {
    TheCell.argument = 1;
  } else {
    TheCell.argument = 0;
    TheCell.effect = static_cast<uint8_t>((TheCell.effect + 1) & 0x0F);
  }
  RememberEffect();
}

void PreviousEffect() {
  if (TheCell.effect == 0 && TheCell.argument == 1) {
    TheCell.argument = 0;
  } else {
    TheCell.argument = TheCell.effect == 1 ? 1 : 0;
    TheCell.effect = static_cast<uint8_t>((TheCell.effect - 1) & 0x0F);
  }
  RememberEffect();
}

void SetNoteAndOctave(int index) {
  TheCell.period = PeriodOf(index);
  PatternEdit.lastOctaveTyped = static_cast<uint8_t>(std::clamp(index, 0, LastNote) / 12);
}

// "+": the next higher table entry with a different period.
void RaiseNote() {
  if (TheCell.noteIndex == NoNote) {
    SetNoteAndOctave(0);
    return;
  }
  int k = std::min<int>(TheCell.noteIndex, LastNote);
  const uint16_t from = PeriodOf(k);
  do {
    k = k == LastNote ? 0 : k + 1;
  } while (PeriodOf(k) == from);
  SetNoteAndOctave(k);
}

// "-": the table entry before the note's.
void LowerNote() {
  if (TheCell.noteIndex == NoNote) {
    SetNoteAndOctave(LastNote);
    return;
  }
  const int k = std::min<int>(TheCell.noteIndex, LastNote);
  SetNoteAndOctave(k == 0 ? LastNote : k - 1);
}

}  // namespace

int CurrentRow() {
  return Editor.topRow + Editor.cursorLine - 1;
}

namespace {

// The stored cell, or null outside the pattern.
const uint8_t* StoredCell(const Block* pattern, int row, int track) {
  if (pattern == nullptr || row < 1 || row > PatternRows || track < 1 || track > PatternTracks) {
    return nullptr;
  }
  if (PatternCellOffset(row - 1, track - 1) + CellBytes > pattern->size()) return nullptr;
  return PatternCellAt(*pattern, row - 1, track - 1).data();
}

}  // namespace

bool NoteTest(const Block* pattern, int row, int track) {
  const uint8_t* b = StoredCell(pattern, row, track);
  return b != nullptr && ((b[0] & 0xF0) != 0 || b[1] != 0);
}

bool EffectTest(const Block* pattern, int row, int track) {
  const uint8_t* b = StoredCell(pattern, row, track);
  return b != nullptr && ((b[2] & 0x0F) != 0 || b[3] != 0);
}

int NoteLength() {
  const Block* pattern = EditPattern();
  const int row = CurrentRow();
  for (int r = row + 1; r <= PatternRows; ++r) {
    if (NoteTest(pattern, r, Editor.cursorTrack)) return r - row;
  }
  return PatternRows + 1 - row;
}

NeighbourNote FindNeighbourNote() {
  const CellView saved = TheCell;
  const int row = CurrentRow();
  NeighbourNote found;
  auto take = [&](int r) {
    DecodeCell(r - Editor.topRow + 1, Editor.cursorTrack);
    if (TheCell.noteIndex == NoNote || TheCell.instrument == 0) return false;
    found.instrument = TheCell.instrument;
    found.octave = static_cast<uint8_t>(TheCell.noteIndex / 12);
    return true;
  };
  bool done = false;
  for (int r = row - 1; r >= 1 && !done; --r) done = take(r);
  for (int r = row + 1; r <= PatternRows && !done; ++r) done = take(r);
  TheCell = saved;
  return found;
}

void EditInstrumentField(KeyCode key) {
  const char c = KeyChar(key);
  const int n = InstrumentCount();
  const int digit = HexValue(c);
  if (c == '+' || c == '-' || digit >= 0) ModuleModified = true;
  int instrument = TheCell.instrument;
  if (c == '+') {
    instrument = instrument < n ? instrument + 1 : 0;
  } else if (c == '-') {
    instrument = instrument > 0 ? instrument - 1 : n;
  } else if (digit >= 0) {
    // The digit replaces the lower hex digit; typing the digit that is already
    // there flips between n and n + 16 where 31 instruments allow it.
    int high = instrument & 0x10;
    if (digit <= 9 && n == 15) {
      high = 0;
    } else if (n == MaxInstruments && digit == (instrument & 0x0F)) {
      high ^= 0x10;
    }
    instrument = digit + high;
    if (digit <= 9) PatternEdit.lastInstrumentTyped = static_cast<uint8_t>(instrument);
  }
  TheCell.instrument = static_cast<uint8_t>(instrument);
  if (TheCell.instrument != 0) PatternEdit.lastInstrumentTyped = TheCell.instrument;
}

void EditNoteField(KeyCode key) {
  const char c = KeyChar(key);
  const NeighbourNote neighbour = FindNeighbourNote();
  if (TheCell.instrument == 0) {
    TheCell.instrument = PatternEdit.lastInstrumentTyped != 0 ? PatternEdit.lastInstrumentTyped
                                                              : neighbour.instrument;
  }
  const bool hasNote = TheCell.noteIndex != NoNote;
  int octave = neighbour.octave;
  if (hasNote) {
    octave = (TheCell.noteIndex / 12) % 10;
  } else if (PatternEdit.lastOctaveTyped != NoOctaveTyped) {
    octave = PatternEdit.lastOctaveTyped;
  }
  const size_t letter = c == 0 ? std::string_view::npos : NoteLetters.find(c);
  const bool octaveDigit = c >= '1' && c <= '9';
  if (c == '+' || c == '-' || c == 'N' || octaveDigit || letter != std::string_view::npos) {
    ModuleModified = true;
  }
  if (octaveDigit) {
    // Octave 0 cannot be typed; without a note there is nothing to move.
    if (hasNote) {
      const int d = c - '0';
      PatternEdit.lastOctaveTyped = static_cast<uint8_t>(d);
      TheCell.period = PeriodOf(12 * d + TheCell.noteIndex % 12);
    }
  } else if (letter != std::string_view::npos) {
    TheCell.period = PeriodOf(12 * octave + NoteSteps[letter]);
  } else if (c == 'N') {
    TheCell.period = 0;
  } else if (c == '+') {
    RaiseNote();
  } else if (c == '-') {
    LowerNote();
  }
  // A cell without a note keeps no instrument in this field.
  if (TheCell.period == 0) TheCell.instrument = 0;
}

void EditEffectField(KeyCode key) {
  if (key > 0xFF || key == 0) {
    if (key == FunctionKey(8)) EffectSlide();
    return;
  }
  const char c = KeyChar(key);
  const int digit = HexValue(c);
  if (c == '+' || c == '-' || c == 'N' || digit >= 0) ModuleModified = true;
  if (c == '+') {
    NextEffect();
  } else if (c == '-') {
    PreviousEffect();
  } else if (key == KeySpace) {
    if (Editor.lastEffect != NoLastEffect) {
      TheCell.effect = static_cast<uint8_t>(Editor.lastEffect & 0x0F);
      TheCell.argument = Editor.lastArgument;
      ModuleModified = true;
    }
  } else if (digit >= 0 && HexEffectEntry()) {
    // The three digits of effect and argument: the new one comes in from the
    // right, so three digits typed give exactly what was typed.
    const int value = (((TheCell.effect & 0x0F) << 8 | TheCell.argument) << 4 | digit) & 0xFFF;
    TheCell.effect = static_cast<uint8_t>(value >> 8);
    TheCell.argument = static_cast<uint8_t>(value & 0xFF);
    RememberEffect();
  } else if (digit >= 0) {
    TheCell.argument = static_cast<uint8_t>(((TheCell.argument & 0x0F) << 4) + digit);
    RememberEffect();
  } else if (c == 'N') {
    TheCell.effect = 0;
    TheCell.argument = 0;
  } else if (const int effect = HexEffectEntry() ? -1 : EffectOfKey(key); effect >= 0) {
    ModuleModified = true;
    TheCell.effect = static_cast<uint8_t>(effect);
    if (TheCell.effect == 0 && TheCell.argument == 0) TheCell.argument = 1;
    RememberEffect();
  }
}

uint16_t FieldHelpTopic() {
  if (Editor.cursorColumn == InstrumentField) return InstrumentHelpTopic;
  if (Editor.cursorColumn == NoteField) return NoteHelpTopic;
  const uint8_t effect = TheCell.effect & 0x0F;
  const uint8_t argument = TheCell.argument;
  if (effect == 0 && argument == 0) return NoEffectHelpTopic;
  if (effect == ExtendedEffect) return ExtendedEffectHelpTopics[argument >> 4];
  if (effect == SpeedEffect) {
    if (argument == 0) return SpeedResetHelpTopic;
    return argument < 32 ? SpeedHelpTopic : TempoHelpTopic;
  }
  return EffectHelpTopics[effect];
}

bool RunPatternEditor() {
  // Opened for an undo or a redo, the editor starts at the place of the change.
  if (UndoKeys.target == UndoEditor::Pattern) {
    UndoKeys.target.reset();
  } else {
    Editor.cursorLine = 1;
    Editor.cursorTrack = 1;
    Editor.cursorColumn = InstrumentField;
    Editor.topRow = 1;
  }
  Editor.marking = false;
  AutoEntryMode = false;
  TheBlock.markedThisCall = false;
  PatternEdit.lastInstrumentTyped = 0;
  PatternEdit.lastOctaveTyped = NoOctaveTyped;
  SetTextAttribute(EditorColour);
  DrawPatternGrid();
  DrawKeyHints(KeyHints);

  KeyCode key = 0;
  do {
    SetTextAttribute(EditorColour);
    DecodeCell(Editor.cursorLine, Editor.cursorTrack);
    DrawCellStatus(NoteLength());
    PaintCursorField(HighlightColour);
    if (Editor.marking) PaintMarkedBlock();
    key = ReadEditorKey();
    PaintCursorField(EditorColour);
    SetTextAttribute(EditorColour);
    if (key == KeyRelayout) continue;  // the screen was laid out anew
    // Ctrl+S is the effect key of "so=" in the effect field, unless effects
    // are typed in hex.
    const bool ctrlSTaken =
        !AutoEntryMode && Editor.cursorColumn == EffectField && !HexEffectEntry();
    if (IsUndoKey(key)) {
      key = UndoKey(key);
    } else if (const SaveKeyOutcome saved = SaveKey(key, ctrlSTaken);
               saved != SaveKeyOutcome::None) {
      // Leaving without saving ends the editor as Esc does, auto entry too.
      if (saved == SaveKeyOutcome::Leave && AutoEntryMode) {
        AutoEntryMode = false;
        RedrawOrderArea();
      }
      key = saved == SaveKeyOutcome::Leave ? KeyEsc : 0;
    } else if (AutoEntryMode) {
      key = AutoEntryKey(key);
      // Ctrl+Z read after a note on the pattern's last rows.
      if (IsUndoKey(key)) key = UndoKey(key);
    } else if (!DispatchCommand(key)) {
      EditField(key);
    }
  } while (!IsEndKey(key));

  SetTextAttribute(EditorColour);
  const bool leftWithEsc = key == KeyEsc;
  if (!leftWithEsc) {
    DrawEditorScreen(false);
    PatternEdit.backToSongEditor = key == KeyShiftTab;
  }
  GoToXY(74, ListBoxLines + 8);
  WriteText("     ");
  return leftWithEsc;
}

void ResetPatternEditor() {
  PatternEdit = PatternEditorState{};
}

}  // namespace vext
