#include "editor/note_preview.h"

#include <algorithm>
#include <array>

#include "audio/player.h"
#include "audio/player_image.h"
#include "core/blocks.h"
#include "core/config.h"
#include "core/editor_state.h"
#include "core/input.h"
#include "core/module.h"
#include "core/screen_blanker.h"
#include "core/screen_setup.h"
#include "core/text.h"
#include "platform/console.h"
#include "platform/video.h"

namespace vext {

NotePreviewState Preview;

namespace {

// How often the preview looks at the keyboard and the player, and how long it
// waits for a note to become audible before it gives up on it.
constexpr int PollMs = 5;
constexpr int FirstSoundMs = 250;

constexpr size_t SecondPatternOffset = ImageHeaderBytes + ImagePatternBytes;
constexpr size_t LastCellOffset = SecondPatternOffset + ImagePatternBytes - CellBytes;

// The keyboard picture: black keys at places 1, 2, 4, 5, 6 and white keys at
// places 8..15 of this text.
constexpr std::string_view PictureKeys = "WE TYU ASDFGHJK";
constexpr int FirstWhitePlace = 8;
constexpr int OctaveColumns = 21;

// Row 0 of pattern 0: every track names the instrument, `track` also plays `period`.
void WriteFirstRow(std::span<uint8_t> image, int instrument, int track, uint16_t period) {
  for (int t = 0; t < PatternTracks; ++t) {
    uint8_t* cell = image.data() + ImageHeaderBytes + static_cast<size_t>(t) * CellBytes;
    cell[0] = static_cast<uint8_t>(instrument & 0xF0);
    cell[1] = 0;
    cell[2] = static_cast<uint8_t>((instrument & 0x0F) << 4);
    cell[3] = 0;
    if (t == track) {
      cell[0] = static_cast<uint8_t>(cell[0] | ((period >> 8) & 0x0F));
      cell[1] = static_cast<uint8_t>(period & 0xFF);
    }
  }
}

const Instrument& InstrumentRecord(int n) {
  return TheModule.instruments.at(static_cast<size_t>(std::clamp(n, 1, 31) - 1));
}

SamplePointerTable PreviewSampleTable() {
  SamplePointerTable table{};
  for (size_t i = 0; i < table.size(); ++i) {
    const Instrument& instrument = TheModule.instruments[i];
    table[i] = instrument.length != 0 ? instrument.sampleData.data() : nullptr;
  }
  return table;
}

// Polls until a channel sounds; false when none does within FirstSoundMs.
bool WaitForSound() {
  for (int waited = 0; !AnyChannelSounding(); waited += PollMs) {
    if (waited >= FirstSoundMs) return false;
    Sleep(PollMs);
  }
  return true;
}

struct PreviewPlay {
  std::span<uint8_t> image;
  int instrument = 1;
  int track = 0;
  bool looped = false;
};

// A note key during the preview: the note on the next track (or the same one)
// from row 0 again. False when the note never sounds.
bool PlayNextNote(PreviewPlay& play, int place) {
  const std::optional<uint16_t> period = NotePeriod(Preview.previewOctave, place);
  if (!period) return true;
  if (Config.polyphonicPreview != 0) play.track = (play.track + 1) % PatternTracks;
  WriteFirstRow(play.image, play.instrument, play.track, *period);
  JumpToPosition(0);
  // The jump acts at the next tick: give the new note the time to start.
  Sleep(PollMs);
  return WaitForSound();
}

// The key loop of a preview; returns when the preview ends.
void RunPreview(PreviewPlay& play, bool keyboardMode) {
  if (!WaitForSound()) return;
  while (true) {
    if (!KeyPressed()) {
      if (!AnyChannelSounding() && !play.looped) return;
      if (Preview.whileSounding) Preview.whileSounding(play.track);
      Sleep(PollMs);
      continue;
    }
    if (!keyboardMode) return;
    const KeyCode key = ReadKeyCode();
    const int place = NoteKeyPlace(key);
    if (place >= 1 && place <= NoteKeyCount) {
      if (!PlayNextNote(play, place)) return;
    } else if (place == OctaveDownPlace) {
      if (Preview.previewOctave > 0) --Preview.previewOctave;
    } else if (place == OctaveUpPlace) {
      if (Preview.previewOctave < HighestOctave) ++Preview.previewOctave;
    } else {
      Preview.pendingKey = key;
      return;
    }
  }
}

// The key of the picture for a note key character: its column and whether it
// is white; false for a key the picture does not have.
struct PictureKey {
  int column = 0;
  bool white = false;
};
std::optional<PictureKey> FindPictureKey(int octave, char key) {
  const size_t found = key == ' ' ? std::string_view::npos : PictureKeys.find(key);
  if (found == std::string_view::npos) return std::nullopt;
  const int place = static_cast<int>(found) + 1;
  const int r = octave - Editor.keyboardFirstOctave;
  if (r < 0 || r > 2) return std::nullopt;
  if (place >= FirstWhitePlace) {
    return PictureKey{3 * (place - FirstWhitePlace) + 3 + OctaveColumns * r, true};
  }
  return PictureKey{3 * place + 2 + OctaveColumns * r, false};
}

void PutShape(int column, int line, std::string_view shape, uint8_t attribute) {
  for (size_t i = 0; i < shape.size(); ++i) {
    PutCell(column + static_cast<int>(i), line, static_cast<uint8_t>(shape[i]), attribute);
  }
}

// Draws a key of the picture in its shapes and the attribute.
void DrawPictureKey(const PictureKey& at, char key, uint8_t attribute) {
  const int top = ListBoxLines + 6;
  if (!at.white) {
    PutShape(at.column, top, "\x20\xDE", attribute);
    PutShape(at.column, top + 1, "\x20\xDE", attribute);
    return;
  }
  std::string_view shape = "\xDE\xDB\x20";
  if (key == 'A' || key == 'F' || key == 'K') shape = "\xDB\xDB\x20";
  if (key == 'D' || key == 'J') shape = "\xDE\xDB\xDD";
  PutShape(at.column, top, shape, attribute);
  PutShape(at.column, top + 1, shape, attribute);
  PutShape(at.column, top + 2, "\xDB\xDB\xDD", attribute);
}

// The pattern editor's cursor field in the highlight colour.
void HighlightCursorField() {
  constexpr std::array<int, 3> start = {2, 7, 13};
  constexpr std::array<int, 3> width = {4, 5, 7};
  const size_t field = static_cast<size_t>(std::clamp(Editor.cursorColumn, 1, 3) - 1);
  PaintAttributes(19 * (Editor.cursorTrack - 1) + GridOffset + start[field],
                  ListBoxLines + 9 + Editor.cursorLine, width[field], HighlightColour);
}

}  // namespace

int NoteKeyPlace(KeyCode key) {
  const char c = UpperChar(key);
  if (c == 0) return 0;
  const size_t found = NoteKeys.find(c);
  return found == std::string_view::npos ? 0 : static_cast<int>(found) + 1;
}

std::optional<uint16_t> NotePeriod(int octave, int place) {
  if (place < 1 || place > NoteKeyCount || octave < 0 || octave > HighestOctave) {
    return std::nullopt;
  }
  const size_t index = static_cast<size_t>(12 * octave + place - 1);
  if (index >= PeriodTable.size()) return std::nullopt;
  return PeriodTable[index];
}

void BuildPreviewImage(std::span<uint8_t> image, int instrument, int track, uint16_t period) {
  if (image.size() < PreviewImageBytes) return;
  std::fill(image.begin(), image.end(), uint8_t{0});
  for (int n = 1; n <= ImageInstruments; ++n) {
    EncodeInstrumentHeader(
        InstrumentRecord(n),
        image.data() + ImageInstrumentOffset + static_cast<size_t>(n - 1) * InstrumentHeaderBytes);
  }
  image[ImageSongLengthOffset] = 2;
  image[ImageRestartOffset] = 0;
  image[ImageOrderOffset] = 0;
  image[ImageOrderOffset + 1] = 1;
  std::copy(SignatureMK.begin(), SignatureMK.end(), image.begin() + ImageSignatureOffset);
  WriteFirstRow(image, instrument, track, period);
  image[LastCellOffset + 2] = 0x0B;
  image[LastCellOffset + 3] = 0x01;
}

void NotePreview(int instrument, uint16_t period, bool keyboardMode) {
  if (instrument < 1 || instrument > MaxInstruments) return;
  Block image;
  if (!AllocBlock(image, PreviewImageBytes)) return;
  const std::span<uint8_t> bytes(image.data(), PreviewImageBytes);
  BuildPreviewImage(bytes, instrument, 0, period);
  const SamplePointerTable table = PreviewSampleTable();
  const Instrument& record = InstrumentRecord(instrument);
  PreviewPlay play{bytes, instrument, 0, record.loopStart != 0 && record.loopLength != 0};

  SetChannelVolumes({255, 255, 255, 255});
  SuspendBlanker();
  // O and P reach every octave of the period table while the preview plays.
  if (StartPlaying(bytes, table, 0, 1, true)) RunPreview(play, keyboardMode);
  StopPlaying();
  ResumeBlanker();
  FreeBlock(image);
}

void ShowKeyPreview(int instrument, int octave, char key) {
  const std::optional<PictureKey> at = FindPictureKey(octave, key);
  if (at) DrawPictureKey(*at, key, at->white ? LitWhiteKeyColour() : LitBlackKeyColour());
  HighlightCursorField();
  const int place = NoteKeyPlace(static_cast<uint8_t>(key));
  const std::optional<uint16_t> period = NotePeriod(octave, place);
  if (period && instrument >= 1 && instrument <= MaxInstruments &&
      InstrumentRecord(instrument).length != 0) {
    NotePreview(instrument, *period, false);
  }
  WaitUntil(Never, [] { return KeyPressed(); });
  if (at) DrawPictureKey(*at, key, KeyboardColour());
  SetTextAttribute(EditorColour);
}

void ResetNotePreview() {
  Preview = NotePreviewState{};
}

}  // namespace vext
