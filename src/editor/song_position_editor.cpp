#include "editor/song_position_editor.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "audio/player.h"
#include "core/blocks.h"
#include "core/editor_state.h"
#include "core/input.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "core/text.h"
#include "editor/editor_screen.h"
#include "editor/pattern_editor.h"
#include "editor/play_screen.h"
#include "editor/save_keys.h"
#include "editor/undo_keys.h"
#include "help/key_hints.h"
#include "platform/video.h"

namespace vext {
namespace {

constexpr int PositionsPerLine = 26;
constexpr uint16_t SongEditorHelpTopic = 14;
constexpr uint16_t OrderEntryHelpTopic = 31;
constexpr uint8_t NoRestart = 127;
constexpr char KeyHints[] =
    "~F1 Help  ~F9 Clone Pattern  ~F10 Play Single Pattern  ~Shift-F10 Play to End";

// Where the two digits of position p (1-based) stand.
int CellColumn(int p) {
  return ((p - 1) % PositionsPerLine) * 3 + 2;
}
int CellLine(int p) {
  return ListBoxLines + 4 + (p - 1) / PositionsPerLine;
}

void PaintCell(int p, uint8_t attribute) {
  PaintAttributes(CellColumn(p), CellLine(p), 2, attribute);
}

int SongLength() {
  return TheModule.songLength;
}

// A new empty pattern numbered patternCount; false when there is no memory.
bool AddEmptyPattern() {
  if (TheModule.patternCount >= MaxPatterns) return false;
  Block& block = TheModule.patterns[TheModule.patternCount];
  if (!AllocBlock(block, PatternBytes)) return false;
  std::memset(block.data(), 0, block.size());
  ++TheModule.patternCount;
  return true;
}

void InsertPosition() {
  if (SongLength() >= MaxSongPositions) return;  // nothing may fall off the end
  ModuleModified = true;
  auto& order = TheModule.orderList;
  for (int p = MaxSongPositions; p > Editor.editPosition; --p) order[p] = order[p - 1];
  ++TheModule.songLength;
  DrawOrderList();
  EditOrderEntry();
}

void DeletePosition() {
  if (Editor.editPosition > SongLength()) return;
  ModuleModified = true;
  auto& order = TheModule.orderList;
  for (int p = Editor.editPosition; p < MaxSongPositions; ++p) order[p] = order[p + 1];
  order[MaxSongPositions] = 0;
  if (SongLength() == 1) {
    EditOrderEntry();
  } else {
    const int last = SongLength();
    --TheModule.songLength;
    DrawOrderList();
    SetTextAttribute(EditorColour);
    GoToXY(CellColumn(last) - 1, CellLine(last));
    WriteText(" ..");
  }
  if (TheModule.restartPosition != NoRestart && TheModule.restartPosition >= SongLength()) {
    TheModule.restartPosition = NoRestart;
  }
}

void RestartBack() {
  DrawRestartMarker(false);
  int r = TheModule.restartPosition;
  if (r == NoRestart) {
    r = SongLength() - 1;
    if (r == NoRestart) r = SongLength() - 2;
  } else {
    --r;
  }
  if (r < 0 || r > NoRestart) r = NoRestart;
  TheModule.restartPosition = static_cast<uint16_t>(r);
  DrawRestartMarker(true);
}

void RestartOn() {
  DrawRestartMarker(false);
  int r = TheModule.restartPosition;
  r = r == NoRestart ? 0 : r + 1;
  if (r >= SongLength()) r = NoRestart;
  TheModule.restartPosition = static_cast<uint16_t>(r);
  DrawRestartMarker(true);
}

void ClonePattern() {
  const int p = Editor.editPosition;
  if (TheModule.patternCount >= MaxPatterns || p > SongLength()) return;
  ModuleModified = true;
  const int source = TheModule.orderList[p];
  Block& block = TheModule.patterns[TheModule.patternCount];
  if (source < TheModule.patternCount && AllocBlock(block, PatternBytes)) {
    std::memcpy(block.data(), TheModule.patterns[source].data(), PatternBytes);
    TheModule.orderList[p] = static_cast<uint8_t>(TheModule.patternCount);
    ++TheModule.patternCount;
  }
  DrawOrderList();
}

// What a key leaves the editor to do.
enum class Outcome : uint8_t { Stay, CloseModule, ToSampleEditor };

// Tab: the pattern editor opens on positions of the song; beyond it the sample
// editor takes over.
Outcome OpenPatternEditor(int p) {
  if (p > SongLength()) return Outcome::ToSampleEditor;
  if (RunPatternEditor()) return Outcome::CloseModule;
  if (!PatternEdit.backToSongEditor) return Outcome::ToSampleEditor;
  DrawKeyHints(KeyHints);
  return Outcome::Stay;
}

// F10 plays the pattern at position p, Shift+F10 the song from there on.
Outcome PlayFromPosition(int& p, bool wholeSong) {
  if (p <= SongLength()) {
    const int before = p;
    PaintCell(p, HighlightColour);
    const int last = PlayScreen(p - 1, wholeSong);
    if (wholeSong) {
      // The editor stands where playing stopped. (The PC's BIOS kept the
      // Shift keys' state, which had to be cleared here; a terminal reports no
      // such state.)
      p = last + 1;
      PaintCell(before, EditorColour);
      if (TheModule.playOnly) return Outcome::CloseModule;
    } else {
      PaintCell(last + 1, EditorColour);
      p = before;
    }
    SetTextAttribute(EditorColour);
    DrawEditorScreen(false);
  }
  // A module opened only to be played is closed again.
  return TheModule.playOnly ? Outcome::CloseModule : Outcome::Stay;
}

// A change of the order list, one step of the undo history; any of them may
// add a pattern.
template <typename Change>
void OrderChange(std::string_view name, Change change) {
  RecordChange(name, UndoEditor::SongPositions, {.newPattern = true}, change);
}

// The editor the last undo or redo asked for: this one shows its place at
// once, the others are reached through the pattern editor or by handing over
// to the sample editor.
Outcome FollowUndo(int& p) {
  if (!UndoKeys.target) return Outcome::Stay;
  switch (*UndoKeys.target) {
    case UndoEditor::Pattern:
      if (p <= SongLength()) return OpenPatternEditor(p);
      UndoKeys.target.reset();
      break;
    case UndoEditor::Samples:
      return Outcome::ToSampleEditor;
    case UndoEditor::SongPositions:
      UndoKeys.target.reset();
      break;
  }
  return Outcome::Stay;
}

// One key of the editor at position p.
Outcome HandleKey(KeyCode key, int& p) {
  if (IsUndoKey(key)) {
    if (!UndoByKey(key)) return Outcome::Stay;
    return FollowUndo(p);
  }
  if (const SaveKeyOutcome saved = SaveKey(key); saved != SaveKeyOutcome::None) {
    return saved == SaveKeyOutcome::Leave ? Outcome::CloseModule : Outcome::Stay;
  }
  switch (key) {
    case KeyLeft:
      p = std::max(1, p - 1);
      break;
    case KeyRight:
      if (p < MaxSongPositions && p <= SongLength()) ++p;
      break;
    case KeyUp:
      if (p >= PositionsPerLine + 1) p -= PositionsPerLine;
      break;
    case KeyDown:
      if (p + PositionsPerLine <= MaxSongPositions && p + PositionsPerLine <= SongLength() + 1) {
        p += PositionsPerLine;
      }
      break;
    case KeyHome:
      p = 1;
      break;
    case KeyEnd:
      p = std::min<int>(SongLength() + 1, MaxSongPositions);
      break;
    case KeyEnter:
      OrderChange("pattern number", EditOrderEntry);
      break;
    case KeyInsert:
      OrderChange("insert position", InsertPosition);
      break;
    case KeyDelete:
      OrderChange("delete position", DeletePosition);
      break;
    case KeyPgUp:
      OrderChange("restart position", RestartBack);
      break;
    case KeyPgDn:
      OrderChange("restart position", RestartOn);
      break;
    case KeyCtrlP:
      TogglePT();
      DrawEditorPTIndicator();
      break;
    case KeyF1:
      RequestHelp(SongEditorHelpTopic);
      break;
    case FunctionKey(9):
      OrderChange("clone pattern", ClonePattern);
      break;
    case KeyTab:
      return OpenPatternEditor(p);
    case FunctionKey(10):
      return PlayFromPosition(p, false);
    case ShiftFunctionKey(10):
      return PlayFromPosition(p, true);
    case KeyShiftTab:
      return Outcome::ToSampleEditor;
    case KeyEsc:
      return Outcome::CloseModule;
    default:
      break;
  }
  return Outcome::Stay;
}

}  // namespace

void EditOrderEntry() {
  const int p = Editor.editPosition;
  std::string text = p == SongLength() + 1 ? ".." : FormatHex(TheModule.orderList[p], 2);
  HelpTopic = OrderEntryHelpTopic;
  SetTextAttribute(EditorColour);
  if (InputLine(EditorColour, CellColumn(p), CellLine(p), 2, text)) {
    DrawOrderList();
    return;
  }
  ModuleModified = true;
  const ParseHexResult parsed = ParseHex(text);
  int value = (parsed.code == 0 ? parsed.value : 255) & 0x7F;
  if (value >= TheModule.patternCount) {
    if (TheModule.patternCount >= MaxPatterns) {
      value = TheModule.orderList[p];
    } else {
      value = TheModule.patternCount;
      if (!AddEmptyPattern()) {
        DrawOrderList();
        return;
      }
      // Typed into a two-digit field, "2" is 20: say what the number made.
      UndoKeys.message = "New pattern " + FormatHex(static_cast<uint16_t>(value), 2) + " made";
    }
  }
  TheModule.orderList[p] = static_cast<uint8_t>(value);
  if (p > SongLength()) TheModule.songLength = static_cast<uint16_t>(p);
  DrawOrderList();
}

bool SongPositionEditor() {
  DrawKeyHints(KeyHints);
  if (TheModule.playOnly && SongLength() == 0) return true;
  while (true) {
    int& p = Editor.editPosition;
    if (const Outcome followed = FollowUndo(p); followed != Outcome::Stay) {
      return followed == Outcome::CloseModule;
    }
    PaintCell(p, HighlightColour);
    // Opened to be played only: the song plays to its end without a key.
    const KeyCode key = TheModule.playOnly ? ShiftFunctionKey(10) : ReadEditorKey();
    PaintCell(p, EditorColour);
    SetTextAttribute(EditorColour);
    const Outcome outcome = HandleKey(key, p);
    if (outcome != Outcome::Stay) return outcome == Outcome::CloseModule;
  }
}

}  // namespace vext
