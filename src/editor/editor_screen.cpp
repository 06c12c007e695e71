#include "editor/editor_screen.h"

#include <algorithm>

#include "audio/player.h"
#include "core/config.h"
#include "core/editor_state.h"
#include "core/file_lists.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "core/text.h"
#include "help/key_hints.h"
#include "platform/cp437.h"
#include "platform/video.h"

namespace vext {

CellView TheCell;

namespace {

// Five order-list lines of 26 positions each; the last line holds the rest up to MaxSongPositions.
constexpr int OrderLines = 5;
constexpr int PositionsPerOrderLine = 26;
// Matches the 19-character track sections of the grid templates, from one double bar to the next.
constexpr int TrackColumns = 19;
constexpr int StatusLengthWidth = 7;

// The screen's templates, converted once to code page 437.
struct Templates {
  std::string boxTop =
      Cp437(" ┌──┬────────────────────────┬────┐  ┌──────────────┬────────────────────────┐");
  std::string boxRow =
      Cp437(" │  │                        │    │  │              │                        │");
  std::string boxBottom =
      Cp437(" └──┴────────────────────────┴────┘  └──────────────┴────────────────────────┘");
  std::string gridTop =
      Cp437("╓────┬─────┬───────╥────┬─────┬───────╥────┬─────┬───────╥────┬─────┬───────╖");
  std::string gridBottom =
      Cp437("╙────┴─────┴───────╨────┴─────┴───────╨────┴─────┴───────╨────┴─────┴───────╜");
  // A grid line without row numbers (GridOffset 1) and with them (GridOffset 0).
  std::string gridLineShifted =
      Cp437(" ║    │     │       ║    │     │       ║    │     │       ║    │     │       ║");
  std::string gridLineNumbered =
      Cp437("║    │     │       ║    │     │       ║    │     │       ║    │     │       ║ ··");
  // Plain ASCII, so it needs no conversion. DrawCellStatus writes over its dot fields at columns
  // 7, 38, 58 and 74.
  std::string statusLine =
      " INS: ......................   NOTE: ..   OCT: ..   LEN: .......   FUNC: .....";
  std::string noInstrument = Cp437("    │ ");
  std::string bar = Cp437(" │ ");
  std::string numberBar = Cp437("│ ");
  std::string rowBar = Cp437("║ ");
  std::string rulerLeft = Cp437("───────── ");
  std::string rulerRight = Cp437(" ─────────");
  std::string upperKeys =
      Cp437(" ██ ▐█ ▐█▌██ ▐█ ▐█ ▐█▌██ ▐█ ▐█▌██ ▐█ ▐█ ▐█▌██ ▐█ ▐█▌██ ▐█ ▐█ ▐█▌ ");
  std::string lowerKeys =
      Cp437(" ██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌██▌ ");
};

const Templates& Shapes() {
  // Built on the first call and shared afterwards, so each conversion runs once.
  static const Templates templates;
  return templates;
}

int BoxLines() {
  return ListBoxLines;
}
int OrderTop() {
  return ListBoxLines + 4;
}
int GridTopLine() {
  return ListBoxLines + 9;
}
int StatusLine() {
  return ListBoxLines + 11 + GridRows;
}

// The song length as far as the order list can show it.
int ShownSongLength() {
  return std::min<int>(TheModule.songLength, MaxSongPositions);
}

// The module's list entry, or null when the slot is not in use.
const FileEntry* CurrentEntry() {
  const int slot = TheModule.entrySlot;
  // Slots are 1-based, up to ModuleCount.
  if (slot < 1 || slot > ModuleCount()) return nullptr;
  return &ModuleSlot(slot);
}

// Instrument n (1..31), or null.
const Instrument* InstrumentAt(int n) {
  if (n < 1 || n > MaxInstruments) return nullptr;
  return &TheModule.instruments[static_cast<size_t>(n - 1)];
}

std::string InstrumentName(int n) {
  const Instrument* instrument = InstrumentAt(n);
  return instrument ? instrument->name.str() : std::string();
}

void WriteSpaces(int count) {
  // A zero or negative count writes nothing.
  WriteText(std::string(static_cast<size_t>(std::max(count, 0)), ' '));
}

// The empty order-list area: " .." for every song position, then `tail`
// spaces after the last one; each line ended.
void WriteOrderPlaceholders(int tail) {
  for (int i = 1; i <= OrderLines; ++i) {
    const int first = PositionsPerOrderLine * (i - 1) + 1;
    const int last = i < OrderLines ? PositionsPerOrderLine * i : MaxSongPositions;
    for (int p = first; p <= last; ++p) WriteText(" ..");
    if (i == OrderLines) WriteSpaces(tail);
    WriteLineEnd();
  }
}

// The byte offset of a pattern cell in its block, or -1 when the row or track
// lies outside the pattern or the block is too small to hold the cell.
long CellIndex(const Block* pattern, int row, int track) {
  // Here the row is 0-based (0..PatternRows - 1) but the track is 1-based. The size check turns a
  // too-short block into -1, so callers leave the cell alone.
  if (pattern == nullptr || row < 0 || row >= PatternRows || track < 1 || track > PatternTracks) {
    return -1;
  }
  const size_t offset = PatternCellOffset(row, track - 1);
  if (offset + CellBytes > pattern->size()) return -1;
  return static_cast<long>(offset);
}

}  // namespace

uint8_t NoteIndexOfPeriod(uint16_t period) {
  if (period == 0) return NoNote;
  const auto& e = PeriodTable;
  const auto found = std::find(e.begin(), e.end(), period);
  if (found != e.end()) return static_cast<uint8_t>(found - e.begin());
  // With no exact match, the table is walked as falling periods, and the period takes entry k - 1
  // once it reaches the midpoint between entries k - 1 and k. With neighbours 400 and 380 the
  // midpoint is 390, so 395 gets the 400 entry's index and 385 the next. A period above the first
  // entry gives 0; one below every midpoint gives the last entry.
  for (size_t k = 1; k < e.size(); ++k) {
    if (period >= e[k] + (e[k - 1] - e[k]) / 2) return static_cast<uint8_t>(k - 1);
  }
  return static_cast<uint8_t>(e.size() - 1);
}

void DrawEditorPTIndicator() {
  SetTextAttribute(EditorColour);
  GoToXY(72, 1);
  WriteText(PTSetting() ? "PT:  ON" : "PT: OFF");
}

std::string EffectText(uint8_t effect, uint8_t argument) {
  // Effect 0 with argument 0 is no effect and shows nothing; effect 0 with any other argument is
  // still shown.
  if ((effect & 0x0F) == 0 && argument == 0) return {};
  // Either three hex digits, or the name from EffectNames followed by the argument in two hex
  // digits.
  if (HexEffectEntry()) return FormatHex(effect & 0x0F, 1) + FormatHex(argument, 2);
  return std::string(EffectNames[effect & 0x0F]) + FormatHex(argument, 2);
}

bool UnsavedChanges() {
  // A changed restart position counts as unsaved even while ModuleModified is false.
  return ModuleModified || TheModule.restartPosition != TheModule.loadedRestart;
}

void DrawUnsavedMark() {
  // Column 20 is the first column after " FILE: " and its 12-column name.
  GoToXY(20, 1);
  WriteText(UnsavedChanges() ? "*" : " ");
}

void DrawEditorScreen(bool full) {
  const Templates& text = Shapes();
  if (full) {
    DrawEditorPTIndicator();
    GoToXY(1, 1);
    const FileEntry* entry = CurrentEntry();
    WriteText(" FILE: ");
    // The full name where it fits in the name's 12 columns (the play screen's
    // clock follows them).
    constexpr size_t FileNameWidth = 12;
    WriteText(
        PadRight(entry ? HeaderFileName(*entry, FileNameWidth) : std::string(), FileNameWidth));
    WriteText("                  NAME: ");
    WriteText(PadRight(entry ? entry->title.str() : std::string(), 22));
    WriteLineEnd();
    DrawUnsavedMark();
    GoToXY(1, 2);
    WriteText(text.boxTop);
    WriteLineEnd();
    for (int i = 1; i <= BoxLines(); ++i) {
      WriteText(text.boxRow);
      WriteLineEnd();
    }
    WriteText(text.boxBottom);
    WriteLineEnd();
    WriteOrderPlaceholders(0);
  } else {
    GoToXY(1, GridTopLine());
  }
  // Both borders shift right with the grid lines when row numbers are off.
  WriteSpaces(GridOffset);
  WriteText(text.gridTop);
  WriteLineEnd();
  for (int n = 1; n <= GridRows; ++n) {
    if (GridOffset != 0) {
      WriteText(text.gridLineShifted);
      WriteLineEnd();
    } else {
      // Eighty characters: the cursor wraps to the next line by itself.
      WriteText(text.gridLineNumbered);
    }
  }
  WriteSpaces(GridOffset);
  WriteText(text.gridBottom);
  WriteLineEnd();
  WriteText(text.statusLine);
  if (full) {
    // Filled after the frame, since the frame's empty rows would otherwise cover them.
    DrawListBoxes();
    DrawOrderList();
  }
}

namespace {

// A cursor line within `lines` lines, the list scrolled to keep its entry.
void KeepLineWithin(int& cursorLine, int& first, int lines) {
  if (cursorLine <= lines) return;
  first += cursorLine - lines;
  cursorLine = std::max(1, lines);
}

}  // namespace

void RelayoutEditorScreen() {
  // Does nothing unless the terminal height changed; the cursors are pulled inside the new sizes
  // before anything is redrawn.
  if (!FollowTerminalHeight()) return;
  KeepLineWithin(Editor.cursorLine, Editor.topRow, GridRows);
  KeepLineWithin(Editor.instrumentCursorLine, Editor.firstListedInstrument, ListBoxLines);
  KeepLineWithin(Editor.sampleCursorLine, Editor.firstListedSample, ListBoxLines);
  SetTextAttribute(EditorColour);
  ClearScreen();
  DrawEditorScreen(true);
  DrawListBoxes();
  RedrawOrderArea();
  DrawPatternGrid();
  RedrawKeyHints();
  SetTextAttribute(EditorColour);
}

void DrawListBoxes() {
  const Templates& text = Shapes();
  for (int i = 1; i <= BoxLines(); ++i) {
    // Samples on the right from column 40 and instruments on the left from column 3, both on
    // screen line i + 2. Empty slots are written as blanks so no old text remains.
    GoToXY(40, i + 2);
    const int s = Editor.firstListedSample + i - 1;
    if (s < 1 || s > SampleCount()) {
      WriteSpaces(12);
      WriteText(text.bar);
      WriteSpaces(22);
    } else {
      const SampleEntry& entry = SampleSlot(s);
      WriteText(PadRight(entry.fileName.str(), 12));
      WriteText(text.bar);
      WriteText(PadRight(entry.title.str(), 22));
    }
    WriteLineEnd();

    GoToXY(3, i + 2);
    const int n = Editor.firstListedInstrument + i - 1;
    const Instrument* instrument = InstrumentAt(n);
    if (instrument == nullptr) {
      // Past the last instrument the row stays empty.
      WriteSpaces(2);
      WriteText(text.numberBar);
      WriteSpaces(22);
      WriteText(text.bar);
      WriteSpaces(2);
    } else {
      WriteText(FormatHex(static_cast<uint16_t>(n), 2));
      WriteText(text.numberBar);
      WriteText(PadRight(instrument->name.str(), 22));
      WriteText(text.bar);
      WriteText(FormatHex(instrument->volume, 2));
    }
    WriteLineEnd();
  }
}

void DrawOrderList() {
  // Positions past the song length are not written, so their placeholders stay. The loop stops at
  // the first such position without ending the line.
  const int length = ShownSongLength();
  for (int i = 1; i <= OrderLines; ++i) {
    GoToXY(1, BoxLines() + 3 + i);
    const int first = PositionsPerOrderLine * (i - 1) + 1;
    const int last = i < OrderLines ? PositionsPerOrderLine * i : MaxSongPositions;
    bool complete = true;
    for (int p = first; p <= last; ++p) {
      if (p > length) {
        complete = false;
        break;
      }
      WriteText(" ");
      WriteText(FormatHex(PatternAtSongPosition(p), 2));
    }
    if (!complete) break;
    WriteLineEnd();
  }
  DrawRestartMarker(true);
}

void DrawRestartMarker(bool on) {
  const int r = TheModule.restartPosition;
  // r is 0-based, and the marker replaces the space in front of the position's two digits: r = 27
  // lands on line OrderTop + 1 at column 4. Off writes the space back.
  if (r == NoRestartPosition || r >= ShownSongLength()) return;
  SetTextAttribute(EditorColour);
  GoToXY((r % PositionsPerOrderLine) * 3 + 1, OrderTop() + r / PositionsPerOrderLine);
  WriteText(on ? ">" : " ");
}

void RedrawOrderArea() {
  SetTextAttribute(EditorColour);
  GoToXY(1, OrderTop());
  // The placeholders first wipe what the auto entry screens left on these lines; then the list is
  // drawn over them.
  WriteOrderPlaceholders(6);
  DrawOrderList();
}

void DrawGridTopBorder() {
  // From column 1, so that no character of the prompt is left in front of the
  // border when the grid is shifted right.
  GoToXY(1, GridTopLine());
  WriteSpaces(GridOffset);
  WriteText(Shapes().gridTop);
  WriteLineEnd();
}

void DecodeCell(int line, int track) {
  // Starts from an empty view, so an out-of-range cell reads as the defaults.
  TheCell = CellView{};
  const Block* pattern = EditPattern();
  const long index = CellIndex(pattern, Editor.topRow + line - 2, track);
  if (index < 0) return;
  const uint8_t* b = pattern->data() + index;
  // Example: bytes 1A C5 3F 20 give period 0xAC5, instrument 0x13 from the high nibbles of bytes 0
  // and 2, effect 0xF and argument 0x20.
  TheCell.period = static_cast<uint16_t>(((b[0] << 8) | b[1]) & 0x0FFF);
  TheCell.instrument = static_cast<uint8_t>((b[0] & 0xF0) | (b[2] >> 4));
  TheCell.effect = static_cast<uint8_t>(b[2] & 0x0F);
  TheCell.argument = b[3];
  TheCell.noteIndex = NoteIndexOfPeriod(TheCell.period);
}

void EncodeCell() {
  Block* pattern = EditPattern();
  // The cursor's cell, mapped as in DecodeCell; out of range writes nothing.
  const long index = CellIndex(pattern, Editor.topRow + Editor.cursorLine - 2, Editor.cursorTrack);
  if (index < 0) return;
  uint8_t* b = pattern->data() + index;
  // Inverse of DecodeCell: the instrument's high nibble goes to the top of byte 0 and its low
  // nibble to the top of byte 2. Bits of the period above 0xFFF are dropped.
  b[0] = static_cast<uint8_t>(((TheCell.period >> 8) & 0x0F) | (TheCell.instrument & 0xF0));
  b[1] = static_cast<uint8_t>(TheCell.period & 0xFF);
  b[2] = static_cast<uint8_t>(((TheCell.instrument << 4) & 0xFF) | (TheCell.effect & 0x0F));
  b[3] = TheCell.argument;
}

void DrawGridLine(int line) {
  if (line < 1 || line > GridRows) return;
  const Templates& text = Shapes();
  const int y = GridTopLine() + line;
  for (int t = 1; t <= PatternTracks; ++t) {
    // Each track is decoded into TheCell, so afterwards TheCell holds this line's last track, not
    // the cursor's cell.
    DecodeCell(line, t);
    GoToXY(TrackColumns * (t - 1) + 2 + GridOffset, y);
    if (TheCell.instrument == 0) {
      WriteText(text.noInstrument);
    } else {
      WriteText(" ");
      WriteText(FormatHex(TheCell.instrument, 2));
      WriteText(text.bar);
    }
    if (TheCell.noteIndex == NoNote) {
      WriteSpaces(3);
    } else {
      // Note names are stored two characters per note, and the octave is noteIndex / 12 in
      // decimal: index 14 gives the third name and octave 1.
      WriteText(NoteNames.substr(static_cast<size_t>(TheCell.noteIndex % 12) * 2, 2));
      WriteText(std::to_string(TheCell.noteIndex / 12));
    }
    WriteText(text.bar);
    WriteText(PadRight(EffectText(TheCell.effect, TheCell.argument), 6));
  }
  if (GridOffset == 0) {
    // The row number appears only when GridOffset is 0, in hex and 0-based.
    WriteText(text.rowBar);
    WriteText(FormatHex(static_cast<uint16_t>(Editor.topRow + line - 2), 2));
  }
}

void DrawPatternGrid() {
  for (int line = 1; line <= GridRows; ++line) DrawGridLine(line);
}

void ScrollGridUp() {
  const int first = GridTopLine() + 1;
  MoveLines(first + 1, first, GridRows - 1);
  DrawGridLine(GridRows);
}

void ScrollGridDown() {
  const int first = GridTopLine() + 1;
  MoveLines(first, first + 1, GridRows - 1);
  DrawGridLine(1);
}

void DrawCellStatus(int length) {
  const int y = StatusLine();
  // The pattern number and 0-based row of the cursor in hex, at column 74 of the last order line,
  // right after the " POS:  " label DrawEntryInfo writes.
  GoToXY(74, OrderTop() + 4);
  WriteText(FormatHex(PatternAtSongPosition(Editor.editPosition), 2));
  WriteText(":");
  WriteText(FormatHex(static_cast<uint16_t>(Editor.topRow + Editor.cursorLine - 2), 2));

  GoToXY(7, y);
  const FileEntry* entry = CurrentEntry();
  const int count = entry ? entry->instrumentCount : 0;
  if (TheCell.instrument != 0 && TheCell.instrument <= count &&
      InstrumentAt(TheCell.instrument) != nullptr) {
    WriteText(PadRight(InstrumentName(TheCell.instrument), 22));
  } else {
    WriteText(PadRight("????", 22));
  }

  GoToXY(38, y);
  if (TheCell.noteIndex == NoNote) {
    // Has the same width as the note and octave text below, so the LEN part lands in the same
    // place either way.
    WriteText("??   OCT: ??");
  } else {
    WriteText(NoteNames.substr(static_cast<size_t>(TheCell.noteIndex % 12) * 2, 2));
    WriteText("   OCT: ");
    WriteText(FormatHex(static_cast<uint16_t>(TheCell.noteIndex / 12), 2));
  }

  // Without a period the LEN field shows question marks, so `length` is used only for a note.
  if (TheCell.period == 0) {
    WriteText("   LEN: ???????");
  } else {
    // The field holds seven characters; the lengths of one pattern always fit.
    GoToXY(58, y);
    WriteText(PadRight(NoteLengthText(length), StatusLengthWidth).substr(0, StatusLengthWidth));
  }

  GoToXY(74, y);
  const std::string effect = EffectText(TheCell.effect, TheCell.argument);
  WriteText(effect.empty() ? std::string("NONE ") : PadRight(effect, 5));
}

std::string NoteLengthText(int n) {
  std::string s;
  n = std::max(n, 0);
  // Takes 64, 32 and 16 at most once each, then 8, 4 and 2 only while the text is at most four
  // characters; the remainder becomes one hex digit. Examples: 48 gives 32-16, 7 gives 4-2-1, and
  // 63 gives 32-16-F.
  for (const int part : {64, 32, 16}) {
    if (n >= part) {
      s += "-" + std::to_string(part);
      n -= part;
    }
  }
  for (const int part : {8, 4, 2}) {
    if (s.size() <= 4 && n >= part) {
      s += "-" + std::to_string(part);
      n -= part;
    }
  }
  if (n > 0) s += "-" + FormatHex(static_cast<uint16_t>(n), 1);
  // Drops the leading dash; 0 or a negative length gives the empty string.
  return s.empty() ? s : s.substr(1);
}

void DrawEntryInfo() {
  SetTextAttribute(EditorColour);
  GoToXY(1, OrderTop());
  WriteText(" INSTRUMENT: [");
  WriteText(FormatHex(static_cast<uint16_t>(Editor.entryInstrument), 2));
  WriteText("] ");
  WriteText(PadRight(InstrumentName(Editor.entryInstrument), 22));
  WriteSpaces(11);
  WriteText("TRACKS: ");
  for (size_t t = 0; t < Editor.trackEnabled.size(); ++t) {
    // Each enabled track shows its number and each disabled one an x.
    WriteText(Editor.trackEnabled[t] ? std::to_string(t + 1) + " " : "x ");
  }
  WriteSpaces(12);
  // The STEP and POS labels sit at column 67 of the order area's last two lines.
  GoToXY(67, OrderTop() + 3);
  WriteText(" STEP:     ");
  WriteText(std::to_string(Editor.entryStep));
  GoToXY(67, OrderTop() + 4);
  WriteText(" POS:  ");
}

void DrawOctaveRuler() {
  const Templates& text = Shapes();
  GoToXY(1, OrderTop() + 1);
  SetTextAttribute(EditorColour);
  WriteText(" ");
  SetTextAttribute(KeyboardColour());
  WriteText(" ");
  // Three 21-column slots, one per octave of the keyboard picture; only the entry octave's slot
  // carries the ruler and its number.
  for (int o = Editor.keyboardFirstOctave; o <= Editor.keyboardFirstOctave + 2; ++o) {
    if (o == Editor.entryOctave) {
      WriteText(text.rulerLeft);
      WriteText(std::to_string(o));
      WriteText(text.rulerRight);
    } else {
      WriteSpaces(21);
    }
  }
  WriteText(" ");
  SetTextAttribute(EditorColour);
  WriteSpaces(13);
  WriteLineEnd();
}

void DrawEntryKeyboard() {
  const Templates& text = Shapes();
  DrawOctaveRuler();
  // Two rows of the upper key picture and one of the lower follow the ruler, on lines OrderTop + 2
  // to OrderTop + 4.
  for (int i = 1; i <= 3; ++i) {
    SetTextAttribute(EditorColour);
    WriteText(" ");
    SetTextAttribute(KeyboardColour());
    WriteText(i < 3 ? text.upperKeys : text.lowerKeys);
    SetTextAttribute(EditorColour);
    WriteSpaces(13);
    WriteLineEnd();
  }
  DrawEntryInfo();
}

}  // namespace vext
