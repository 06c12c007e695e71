/*
 * Shows the instrument under the instrument cursor full screen: its numbers, a waveform, the loop
 * line, a ruler and the key hints. RunSampleView keeps a View (cursor, scroll, zoom, mark). On
 * each pass it fits the view to the sample, draws it and gives one key to ViewKey. Edits to the
 * loop, the numbers and the data are RecordChange steps; data changes build a new block through
 * ReplaceSample. Positions are words of two bytes, and the header's numbers are stored
 * byte-swapped and read through SwapBytes. While a preview note sounds, HeardMarkWhilePlaying
 * redraws the loop line with a mark at the place heard.
 */
#include "editor/sample_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

#include "audio/player.h"
#include "core/blocks.h"
#include "core/editor_state.h"
#include "core/input.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "core/text.h"
#include "editor/editor_screen.h"
#include "editor/note_preview.h"
#include "editor/undo_keys.h"
#include "help/help_topics.h"
#include "help/key_hints.h"
#include "platform/video.h"

namespace vext {

namespace {

// One screen column per waveform column.
constexpr int Columns = 80;
constexpr uint8_t FullBlock = 0xDB;
constexpr uint8_t UpperHalf = 0xDF;
constexpr uint8_t LowerHalf = 0xDC;
constexpr uint8_t LoopLine = 0xC4;
constexpr uint8_t HeardMark = 0x1E;  // a small triangle pointing up
constexpr char ViewHints[] =
    "~F1 Help  ~+- Zoom  ~[] Loop  ~Enter Edit  ~F10 Mark  ~F5 Crop  ~F6 Mute  ~F7 Norm";

// Where the numbers stand (line 1 and 2) and their input fields.
constexpr int VolumeColumn = 59;
constexpr int FinetuneColumn = 73;
constexpr int LoopStartColumn = 14;
constexpr int LoopLengthColumn = 33;
// The highest volume EditNumbers accepts.
constexpr uint16_t MaxVolume = 0x40;

// The lines of the view: two of numbers, the waveform, the loop line, the
// ruler and the key hints.
int WaveTop() {
  return 3;
}
int WaveLines() {
  return std::max(1, ScreenLines - 5);
}
int LoopMarkLine() {
  return WaveTop() + WaveLines();
}
int RulerLine() {
  return LoopMarkLine() + 1;
}

int ViewedInstrument() {
  // The instrument box's cursor, read again on every pass.
  return std::clamp(Editor.firstListedInstrument + Editor.instrumentCursorLine - 1, 1,
                    static_cast<int>(MaxInstruments));
}

Instrument& Record(int n) {
  return TheModule.instruments.at(static_cast<size_t>(n - 1));
}

uint32_t Words(const Instrument& instrument) {
  // 0 when there is no data block, whatever the length field says.
  return instrument.sampleData ? SwapBytes(instrument.length) : 0;
}

std::span<const uint8_t> SampleBytes(const Instrument& instrument) {
  // Capped at the block's size so a short block is never read past.
  const uint32_t bytes = std::min<uint32_t>(2 * Words(instrument), instrument.sampleData.size());
  return {instrument.sampleData.data(), bytes};
}

// A loop as words: the first and the one after the last; none for a length of
// 1 word or less.
struct WordLoop {
  // The end is exclusive; on() needs at least two words.
  uint32_t start = 0;
  uint32_t end = 0;
  bool on() const { return end > start + 1; }
};

WordLoop LoopOf(const Instrument& instrument) {
  const uint32_t start = SwapBytes(instrument.loopStart);
  const uint32_t length = SwapBytes(instrument.loopLength);
  // A length of 0 or 1 is no loop; the end is clipped to the sample: start 0x100 and length 0x80
  // in 0x150 words end at 0x150.
  if (length <= 1) return {};
  return {start, std::min(start + length, Words(instrument))};
}

// Stores a loop, kept inside the sample: a loop of fewer than 2 words is none
// (start 0, length 1).
void SetLoop(Instrument& instrument, uint32_t start, uint32_t end) {
  end = std::min(end, Words(instrument));
  // Fewer than two words give the no-loop form: start 0, length 1, or 0 for an empty sample.
  if (end <= start + 1) {
    instrument.loopStart = 0;
    instrument.loopLength = SwapBytes(Words(instrument) > 0 ? 1 : 0);
    return;
  }
  instrument.loopStart = SwapBytes(static_cast<uint16_t>(start));
  instrument.loopLength = SwapBytes(static_cast<uint16_t>(end - start));
}

// The state of one viewing, begun again when the viewed instrument changes.
struct View {
  uint32_t cursor = 0;                                 // word
  uint32_t first = 0;                                  // word at column 1
  uint32_t zoom = 1;                                   // words per column
  std::optional<uint32_t> anchor;                      // F10 pressed once here
  std::optional<std::pair<uint32_t, uint32_t>> range;  // marked words, both included
  std::string message;                                 // shown on the loop line until a key
};

// The zoom that shows the whole sound.
uint32_t WholeZoom(uint32_t words) {
  // Words per column rounded up: 1000 words give 13, since 13 × 80 = 1040 covers them.
  return std::max<uint32_t>(1, (words + Columns - 1) / Columns);
}

// Keeps the cursor in the sound and on the screen.
void FitView(View& view, uint32_t words) {
  // The zoom stays between 1 and the whole-sound zoom; End's cursor of `words` is clipped to the
  // last word here.
  view.zoom = std::clamp<uint32_t>(view.zoom, 1, WholeZoom(words));
  view.cursor = words == 0 ? 0 : std::min(view.cursor, words - 1);
  const uint32_t shown = view.zoom * Columns;
  // A cursor left of the screen puts its column first.
  if (view.cursor < view.first) view.first = view.cursor - view.cursor % view.zoom;
  if (view.cursor >= view.first + shown) {
    // A cursor right of the screen puts its column last: zoom 4 and cursor 1001 give first 684,
    // and the cursor shows in column 80.
    view.first = view.cursor - view.cursor % view.zoom - (Columns - 1) * view.zoom;
  }
  // A sound that fits on one screen never scrolls.
  if (words <= shown) view.first = 0;
  // A mark reaching past the sound, after a delete, crop or undo, is dropped.
  if (view.range && (view.range->second >= words || words == 0)) view.range.reset();
  if (view.anchor && *view.anchor >= words) view.anchor.reset();
}

int ColumnOf(const View& view, uint32_t word) {
  if (word < view.first) return 0;
  // 1-based, 0 off screen: first 100, zoom 4 and word 107 give column 2.
  const uint32_t column = (word - view.first) / view.zoom + 1;
  return column <= Columns ? static_cast<int>(column) : 0;
}

std::string Hex4(uint32_t value) {
  return FormatHex(static_cast<uint16_t>(value), 4);
}

uint8_t Inverse(uint8_t attribute) {
  // Swaps foreground and background; the old background is masked to three bits.
  return static_cast<uint8_t>(((attribute & 0x0F) << 4) | ((attribute >> 4) & 0x07));
}

void DrawNumbers(const View& view, int n) {
  const Instrument& instrument = Record(n);
  SetTextAttribute(EditorColour);
  GoToXY(1, 1);
  WriteText(" SAMPLE " + FormatHex(static_cast<uint16_t>(n), 2) + ": ");
  WriteText(PadRight(instrument.name.str(), InstrumentNameLength));
  WriteText("  LENGTH: " + Hex4(Words(instrument)));
  WriteText("  VOLUME: " + FormatHex(instrument.volume, 2));
  WriteText("  FINETUNE: " + FinetuneText(instrument.finetune));
  ClearToEndOfLine();
  GoToXY(1, 2);
  WriteText(" LOOP START: " + Hex4(SwapBytes(instrument.loopStart)));
  WriteText("  LOOP LENGTH: " + Hex4(SwapBytes(instrument.loopLength)));
  WriteText("  CURSOR: " + Hex4(view.cursor));
  WriteText("  ZOOM: " + Hex4(view.zoom));
  WriteText("  MARK: ");
  if (view.range) {
    WriteText(Hex4(view.range->first) + "-" + Hex4(view.range->second));
  } else if (view.anchor) {
    // Only an anchor shows as "start-".
    WriteText(Hex4(*view.anchor) + "-");
  }
  ClearToEndOfLine();
}

// The loop line: "[" at the loop's first word, "]" at its last, a line
// between; a mark at `heardColumn` (0 for none) while the sound plays.
void DrawLoopLine(const View& view, int n, int heardColumn) {
  const Instrument& instrument = Record(n);
  const WordLoop loop = LoopOf(instrument);
  for (int c = 1; c <= Columns; ++c) {
    uint8_t ch = ' ';
    if (loop.on()) {
      const uint32_t word = view.first + static_cast<uint32_t>(c - 1) * view.zoom;
      // A column covers zoom words from `word`, and it is drawn as part of the loop when those
      // words overlap the loop.
      if (word + view.zoom > loop.start && word < loop.end) ch = LoopLine;
    }
    PutCell(c, LoopMarkLine(), ch, EditorColour);
  }
  if (loop.on()) {
    // The brackets go over the line; when both fall in one column, ']' is the one left.
    if (const int c = ColumnOf(view, loop.start)) PutCell(c, LoopMarkLine(), '[', EditorColour);
    if (const int c = ColumnOf(view, loop.end - 1)) PutCell(c, LoopMarkLine(), ']', EditorColour);
  }
  if (heardColumn != 0) PutCell(heardColumn, LoopMarkLine(), HeardMark, HighlightColour);
}

void DrawView(const View& view, int n) {
  const Instrument& instrument = Record(n);
  DrawNumbers(view, n);
  const std::vector<std::string> rows =
      WaveformRows(SampleBytes(instrument), view.first, view.zoom, Columns, WaveLines());
  // An empty sample has no cursor column.
  const int cursorColumn = Words(instrument) > 0 ? ColumnOf(view, view.cursor) : 0;
  auto columnAttribute = [&](int column) {
    if (column == cursorColumn) return Inverse(EditorColour);
    if (view.range) {
      const uint32_t word = view.first + static_cast<uint32_t>(column - 1) * view.zoom;
      // Columns overlapping the mark are highlighted; the cursor's inverse takes precedence.
      if (word + view.zoom > view.range->first && word <= view.range->second) {
        return HighlightColour;
      }
    }
    return EditorColour;
  };
  for (int line = 0; line < WaveLines(); ++line) {
    for (int c = 1; c <= Columns; ++c) {
      PutCell(c, WaveTop() + line,
              static_cast<uint8_t>(rows[static_cast<size_t>(line)][static_cast<size_t>(c - 1)]),
              columnAttribute(c));
    }
  }
  DrawLoopLine(view, n, 0);
  if (!view.message.empty()) {
    SetTextAttribute(HighlightColour);
    // The message is centred on the loop line, over the loop marks.
    GoToXY(std::max(1, 41 - static_cast<int>(view.message.size() + 2) / 2), LoopMarkLine());
    WriteText(" " + view.message + " ");
  }
  // The ruler: the word at every tenth column.
  SetTextAttribute(EditorColour);
  GoToXY(1, RulerLine());
  ClearToEndOfLine();
  for (int c = 1; c <= Columns; c += 10) {
    const uint32_t word = view.first + static_cast<uint32_t>(c - 1) * view.zoom;
    // Stops after the sound's last word; an empty sample still shows word 0.
    if (word >= std::max<uint32_t>(Words(instrument), 1)) break;
    GoToXY(c, RulerLine());
    WriteText("\xB3" + Hex4(word));
  }
  SetTextAttribute(EditorColour);
  DrawKeyHints(ViewHints);
}

// A change of instrument n's sample data: `make` fills a new block of `words`
// words; the loop goes through `mapLoop`.
template <typename Make>
bool ReplaceSample(Instrument& instrument, uint32_t words, Make make) {
  Block block;
  // The new block is allocated before the old one is freed, so a failure leaves the instrument
  // untouched. The loop is not changed here.
  if (words > 0 && !AllocBlock(block, 2 * words)) return false;
  if (words > 0) make(block.data());
  FreeBlock(instrument.sampleData);
  instrument.sampleData = std::move(block);
  instrument.length = SwapBytes(static_cast<uint16_t>(words));
  return true;
}

void DeleteRange(Instrument& instrument, uint32_t lo, uint32_t hi) {
  const uint32_t words = Words(instrument);
  // Needs lo ≤ hi < words, as the mark FitView keeps.
  const uint32_t removed = hi - lo + 1;
  const WordLoop loop = LoopOf(instrument);
  const std::span<const uint8_t> old = SampleBytes(instrument);
  // The words before lo and those after hi are joined.
  std::vector<uint8_t> kept(old.begin(), old.begin() + 2 * lo);
  kept.insert(kept.end(), old.begin() + 2 * (hi + 1), old.end());
  if (!ReplaceSample(instrument, words - removed,
                     [&](uint8_t* to) { std::copy(kept.begin(), kept.end(), to); })) {
    return;
  }
  // A loop's words outside the range keep their sound; inside it they go.
  auto mapStart = [&](uint32_t word) {
    // Loop words before the range stay, those after shift down, and those inside collapse to lo.
    // Loop 10..30 with 15..19 deleted becomes 10..25; loop 12..18 with 10..20 deleted collapses
    // and becomes none.
    return word < lo ? word : (word > hi ? word - removed : lo);
  };
  auto mapEnd = [&](uint32_t end) { return end <= lo ? end : (end > hi + 1 ? end - removed : lo); };
  if (words - removed == 0) {
    // An empty sample stores length 0, not 1.
    instrument.loopStart = 0;
    instrument.loopLength = 0;
  } else if (loop.on()) {
    SetLoop(instrument, mapStart(loop.start), mapEnd(loop.end));
  } else {
    SetLoop(instrument, 0, 0);
  }
}

void CropToRange(Instrument& instrument, uint32_t lo, uint32_t hi) {
  const WordLoop loop = LoopOf(instrument);
  const std::span<const uint8_t> old = SampleBytes(instrument);
  const std::vector<uint8_t> kept(old.begin() + 2 * lo, old.begin() + 2 * (hi + 1));
  const uint32_t words = hi - lo + 1;
  if (!ReplaceSample(instrument, words,
                     [&](uint8_t* to) { std::copy(kept.begin(), kept.end(), to); })) {
    return;
  }
  // A loop overlapping the kept words is clipped and shifted: loop 10..30 cropped to 20..49
  // becomes 0..10. Any other loop becomes none.
  if (loop.on() && loop.end > lo && loop.start <= hi) {
    SetLoop(instrument, std::max(loop.start, lo) - lo, std::min(loop.end, hi + 1) - lo);
  } else {
    SetLoop(instrument, 0, 0);
  }
}

void Silence(Instrument& instrument, uint32_t lo, uint32_t hi) {
  // 0 is silence for signed 8-bit data.
  std::fill(instrument.sampleData.data() + 2 * lo, instrument.sampleData.data() + 2 * (hi + 1), 0);
}

void Normalise(Instrument& instrument, uint32_t lo, uint32_t hi) {
  uint8_t* data = instrument.sampleData.data();
  int peak = 0;
  for (uint32_t i = 2 * lo; i < 2 * (hi + 1); ++i) {
    peak = std::max(peak, std::abs(int{static_cast<int8_t>(data[i])}));
  }
  if (peak == 0) return;
  // The loudest byte is raised to 127: with peak 64 the factor is about 1.98, so -64 becomes -127.
  // An all-zero range is left as it is.
  const double factor = 127.0 / peak;
  for (uint32_t i = 2 * lo; i < 2 * (hi + 1); ++i) {
    const double scaled = std::round(static_cast<int8_t>(data[i]) * factor);
    data[i] = static_cast<uint8_t>(static_cast<int8_t>(std::clamp(scaled, -128.0, 127.0)));
  }
}

// The marked range, or the whole sound.
std::pair<uint32_t, uint32_t> RangeOrAll(const View& view, uint32_t words) {
  if (view.range) return *view.range;
  // Callers check words > 0 first, since words - 1 would wrap.
  return {0, words - 1};
}

// "-8".."+7" (or "8".."7" without sign) to the finetune byte.
std::optional<uint8_t> ParseFinetune(const std::string& text) {
  if (text.empty()) return std::nullopt;
  size_t at = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    at = 1;
  }
  // Exactly one digit after an optional sign.
  if (at + 1 != text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
  const int value = negative ? -(text[at] - '0') : text[at] - '0';
  // With a sign -8..+7 are taken; without one 0..7, since 8 and 9 fail here.
  if (value < -8 || value > 7) return std::nullopt;
  // Stored as a signed nibble: -1 becomes 0x0F and -8 becomes 0x08.
  return static_cast<uint8_t>(value & 0x0F);
}

// Enter: finetune, volume, loop start and loop length typed in turn; Esc
// leaves the rest as it is. One step of the history.
void EditNumbers(const View& view, int n) {
  Instrument& instrument = Record(n);
  HelpTopic = help_topic::SampleView;
  // All four fields are one step. Esc at a field returns, keeping what earlier fields set; an
  // unparsable finetune or volume keeps the old value and moves on.
  RecordChange("sample numbers", UndoEditor::Samples, {}, [&] {
    std::string text = FinetuneText(instrument.finetune);
    if (InputLine(EditorColour, FinetuneColumn, 1, 2, text)) return;
    if (const std::optional<uint8_t> finetune = ParseFinetune(text)) {
      instrument.finetune = *finetune;
      ModuleModified = true;
    }
    DrawNumbers(view, n);
    text = FormatHex(instrument.volume, 2);
    if (InputLine(EditorColour, VolumeColumn, 1, 2, text)) return;
    if (const ParseHexResult volume = ParseHex(text);
        volume.code == 0 && volume.value <= MaxVolume) {
      instrument.volume = static_cast<uint8_t>(volume.value);
      ModuleModified = true;
    }
    DrawNumbers(view, n);
    const uint32_t words = Words(instrument);
    text = Hex4(SwapBytes(instrument.loopStart));
    if (InputLine(EditorColour, LoopStartColumn, 2, 4, text)) return;
    const ParseHexResult start = ParseHex(text);
    uint32_t loopStart = SwapBytes(instrument.loopStart);
    // A start must lie inside the sample, or be 0 for an empty one; otherwise the old start is
    // kept.
    if (start.code == 0 && start.value < std::max<uint32_t>(words, 1)) loopStart = start.value;
    text = Hex4(SwapBytes(instrument.loopLength));
    if (InputLine(EditorColour, LoopLengthColumn, 2, 4, text)) return;
    const ParseHexResult length = ParseHex(text);
    // The loop must end inside the sample: in 0x100 words, start 0xF0 with length 0x20 is refused
    // and the loop stays.
    if (length.code != 0 || loopStart + length.value > words) return;
    ModuleModified = true;
    // SetLoop turns a length under two words into no loop.
    SetLoop(instrument, loopStart, loopStart + length.value);
  });
  SetTextAttribute(EditorColour);
}

// Leaves the view for the instrument box (Esc, F3) or hands over to the editor
// an undo went to.
enum class ViewOutcome { Stay, Back, Leave };

ViewOutcome ViewKey(KeyCode key, View& view) {
  const int n = ViewedInstrument();
  Instrument& instrument = Record(n);
  // Read before any change this key makes.
  const uint32_t words = Words(instrument);
  const uint32_t page = view.zoom * Columns;
  auto change = [&](std::string_view name, auto body) {
    // Every data or loop change is one undo step naming this instrument, and it marks the module
    // modified.
    RecordChange(name, UndoEditor::Samples, {.sampleOf = n}, [&] {
      ModuleModified = true;
      body();
    });
  };
  if (IsUndoKey(key)) {
    const std::optional<UndoEditor> target = UndoByKey(key);
    // Another editor shows the place and the message; this view shows its own.
    if (target && *target != UndoEditor::Samples) return ViewOutcome::Leave;
    // An undo landing in this editor, or doing nothing, shows its message on this view's loop
    // line.
    view.message = UndoKeys.message;
    UndoKeys.message.clear();
    UndoKeys.target.reset();
    return ViewOutcome::Stay;
  }
  switch (key) {
    case KeyLeft:
      // Left moves one column, stopping at word 0; Ctrl+Left and Ctrl+Right move one word.
      view.cursor -= std::min(view.cursor, view.zoom);
      break;
    case KeyRight:
      // May pass the end; FitView clips it.
      view.cursor += view.zoom;
      break;
    case KeyCtrlLeft:
      if (view.cursor > 0) --view.cursor;
      break;
    case KeyCtrlRight:
      ++view.cursor;
      break;
    case KeyPgUp:
      // Page keys move cursor and scroll together; PgDn scrolls only while the new first word is
      // inside the sound.
      view.cursor -= std::min(view.cursor, page);
      view.first -= std::min(view.first, page);
      break;
    case KeyPgDn:
      view.cursor += page;
      if (view.first + page < words) view.first += page;
      break;
    case KeyHome:
      view.cursor = 0;
      break;
    case KeyEnd:
      view.cursor = words;
      break;
    case '+':
    case '=':
      // Zooming centres the cursor when it can: zoom 8 → 4 at cursor 1000 gives first 840.
      view.zoom = std::max<uint32_t>(1, view.zoom / 2);
      view.first = view.cursor - std::min(view.cursor, view.zoom * (Columns / 2));
      break;
    case '-':
      // Zooming out stops at the zoom that shows the whole sound.
      view.zoom = std::min(view.zoom * 2, WholeZoom(words));
      view.first = view.cursor - std::min(view.cursor, view.zoom * (Columns / 2));
      break;
    case '[':
      if (words > 0) {
        const WordLoop loop = LoopOf(instrument);
        // The loop starts at the cursor and keeps its end when that is past the cursor, else ends
        // with the sample. Loop 100..200 with cursor 150 becomes 150..200.
        const uint32_t end = loop.on() && loop.end > view.cursor + 1 ? loop.end : words;
        change("loop start", [&] { SetLoop(instrument, view.cursor, end); });
      }
      break;
    case ']':
      if (words > 0) {
        const WordLoop loop = LoopOf(instrument);
        // The loop ends after the cursor and keeps its start when that is before the cursor, else
        // starts at 0.
        const uint32_t start = loop.on() && loop.start < view.cursor ? loop.start : 0;
        change("loop end", [&] { SetLoop(instrument, start, view.cursor + 1); });
      }
      break;
    case KeyEnter:
      EditNumbers(view, n);
      break;
    case KeyF10:
      // F10 drops an anchor, then makes the range in order (so either direction works), then
      // clears it; an empty sample only clears.
      if (view.range || words == 0) {
        view.range.reset();
        view.anchor.reset();
      } else if (view.anchor) {
        view.range = std::minmax(*view.anchor, view.cursor);
        view.anchor.reset();
      } else {
        view.anchor = view.cursor;
      }
      break;
    case KeyDelete:
      if (view.range) {
        const std::pair<uint32_t, uint32_t> r = *view.range;
        change("sample delete", [&] { DeleteRange(instrument, r.first, r.second); });
        view.range.reset();
        // The cursor goes to where the deleted words were.
        view.cursor = r.first;
      }
      break;
    case FunctionKey(5):
      if (view.range) {
        const std::pair<uint32_t, uint32_t> r = *view.range;
        change("sample crop", [&] { CropToRange(instrument, r.first, r.second); });
        view.range.reset();
        view.cursor = 0;
      }
      break;
    case FunctionKey(6):
      if (words > 0) {
        // Silence and normalise act on the mark, or on the whole sound when nothing is marked.
        const std::pair<uint32_t, uint32_t> r = RangeOrAll(view, words);
        change("sample silence", [&] { Silence(instrument, r.first, r.second); });
      }
      break;
    case FunctionKey(7):
      if (words > 0) {
        const std::pair<uint32_t, uint32_t> r = RangeOrAll(view, words);
        change("sample normalise", [&] { Normalise(instrument, r.first, r.second); });
      }
      break;
    case KeyF1:
      RequestHelp(help_topic::SampleView);
      break;
    case KeyEsc:
    case SampleViewKey:
      return ViewOutcome::Back;
    default: {
      const int place = NoteKeyPlace(key);
      // Note keys play and change the octave as in the instrument box.
      if (place >= 1 && place <= NoteKeyCount && words > 0) {
        if (const std::optional<uint16_t> period = NotePeriod(Preview.previewOctave, place)) {
          NotePreview(n, *period, true);
        }
      }
      if (place == OctaveDownPlace && Preview.previewOctave > 0) --Preview.previewOctave;
      if (place == OctaveUpPlace && Preview.previewOctave < HighestOctave) {
        ++Preview.previewOctave;
      }
      break;
    }
  }
  return ViewOutcome::Stay;
}

}  // namespace

std::string FinetuneText(uint8_t finetune) {
  // The low nibble as a signed value: 0x0F is "-1", 0x08 is "-8", 0 is "+0".
  const int value = (finetune & 0x0F) >= 8 ? (finetune & 0x0F) - 16 : finetune & 0x0F;
  return (value < 0 ? "-" : "+") + std::to_string(std::abs(value));
}

std::vector<std::string> WaveformRows(std::span<const uint8_t> data, uint32_t firstWord,
                                      uint32_t wordsPerColumn, int columns, int lines) {
  // Blank rows come back when there are no lines or the zoom is 0.
  std::vector<std::string> rows(static_cast<size_t>(std::max(lines, 0)),
                                std::string(static_cast<size_t>(std::max(columns, 0)), ' '));
  if (lines <= 0 || wordsPerColumn == 0) return rows;
  const int levels = 2 * lines;
  // Level 0 is the top half of the first line; 127 is drawn there, -128 at the bottom.
  auto level = [levels](int value) { return std::min(levels - 1, (127 - value) * levels / 255); };
  for (int c = 0; c < columns; ++c) {
    // 64-bit so a large first word times the zoom cannot overflow.
    const uint64_t from =
        2 * (uint64_t{firstWord} + uint64_t{wordsPerColumn} * static_cast<uint64_t>(c));
    // Columns past the data stay blank.
    if (from >= data.size()) break;
    const uint64_t to = std::min<uint64_t>(data.size(), from + 2 * uint64_t{wordsPerColumn});
    int low = 127;
    int high = -128;
    // Each column's lowest and highest byte sets the bar's ends.
    for (uint64_t i = from; i < to; ++i) {
      const int value = static_cast<int8_t>(data[i]);
      low = std::min(low, value);
      high = std::max(high, value);
    }
    const int top = level(high);
    const int bottom = level(low);
    for (int line = top / 2; line <= bottom / 2; ++line) {
      const bool upper = 2 * line >= top;
      const bool lower = 2 * line + 1 <= bottom;
      const uint8_t ch = upper && lower ? FullBlock : (upper ? UpperHalf : LowerHalf);
      rows[static_cast<size_t>(line)][static_cast<size_t>(c)] = static_cast<char>(ch);
    }
  }
  return rows;
}

namespace {

// Shows the place heard on the loop line while the note preview plays.
class HeardMarkWhilePlaying {
 public:
  // Holds the view by reference, so it must end before the view does; in RunSampleView it is
  // declared after the View.
  explicit HeardMarkWhilePlaying(const View& view) {
    Preview.whileSounding = [&view](int track) {
      const int n = ViewedInstrument();
      const int position = ChannelSamplePosition(track);
      // The player's position is in bytes, hence /2; a negative position draws no mark.
      const int column = position < 0 ? 0 : ColumnOf(view, static_cast<uint32_t>(position) / 2);
      DrawLoopLine(view, n, column);
    };
  }
  // Cleared so later previews never call into a View that is gone.
  ~HeardMarkWhilePlaying() { Preview.whileSounding = nullptr; }
  HeardMarkWhilePlaying(const HeardMarkWhilePlaying&) = delete;
  HeardMarkWhilePlaying& operator=(const HeardMarkWhilePlaying&) = delete;
};

}  // namespace

bool RunSampleView() {
  View view;
  const HeardMarkWhilePlaying heardMark(view);
  int shown = ViewedInstrument();
  // Opens showing the whole sound.
  view.zoom = WholeZoom(Words(Record(shown)));
  ViewOutcome outcome = ViewOutcome::Stay;
  Preview.pendingKey = 0;
  SetTextAttribute(EditorColour);
  ClearScreen();
  while (outcome == ViewOutcome::Stay) {
    const int n = ViewedInstrument();
    // When the instrument under the instrument cursor changed, the view starts afresh but keeps
    // its message.
    if (n != shown) {
      shown = n;
      const std::string message = view.message;
      view = View{};
      view.zoom = WholeZoom(Words(Record(n)));
      view.message = message;
    }
    FitView(view, Words(Record(n)));
    DrawView(view, n);
    KeyCode key = Preview.pendingKey;
    Preview.pendingKey = 0;
    // A key the note preview left pending comes before a new read.
    if (key == 0) key = ReadKeyCode();
    // The message shows only until the next key.
    view.message.clear();
    SetTextAttribute(EditorColour);
    outcome = ViewKey(key, view);
  }
  SetTextAttribute(EditorColour);
  ClearScreen();
  // The editor screen is drawn again; Leave makes the result true, handing over to another editor.
  DrawEditorScreen(true);
  return outcome == ViewOutcome::Leave;
}

}  // namespace vext
