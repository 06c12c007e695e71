// The note preview: plays an instrument on the letter keys through the Player,
// from a tiny two-pattern module image whose row 0 is rewritten for every new
// note, and lights the keys of the auto-entry keyboard picture.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "platform/keycodes.h"

namespace vext {

// The note keys: places 1..13 are C to the C above, 14 and 15 (O, P) lower
// and raise the octave.
inline constexpr std::string_view NoteKeys = "AWSEDFTGYHUJKOP";
inline constexpr int NoteKeyCount = 13;
inline constexpr int OctaveDownPlace = 14;
inline constexpr int OctaveUpPlace = 15;
inline constexpr int HighestOctave = 9;

// The preview image: the module header and two patterns.
inline constexpr size_t PreviewImageBytes = 3132;

struct NotePreviewState {
  int previewOctave = 2;   // 0..9
  KeyCode pendingKey = 0;  // the key that ended a keyboard-mode preview, 0 for none
  // Called while a note sounds and no key waits, about every 5 ms, with the
  // track (0..3) of the note played last: the sample view shows the place heard.
  std::function<void(int track)> whileSounding;
};

extern NotePreviewState Preview;

// The 1-based place of a key's upper-case character in NoteKeys, 0 for none.
int NoteKeyPlace(KeyCode key);

// The period of note place 1..13 in an octave, or nothing beyond the period
// table (the top K of octave 9) or for another place.
std::optional<uint16_t> NotePeriod(int octave, int place);

// Fills a PreviewImageBytes image: the 31 instrument headers, two positions,
// row 0 of pattern 0 naming `instrument` on every track and `period` on track
// `track` (0..3), and a jump back to position 1 at the end of pattern 1.
void BuildPreviewImage(std::span<uint8_t> image, int instrument, int track, uint16_t period);

// Plays `period` with instrument 1..31 (callers play only instruments with a
// sample). In keyboard mode further note keys play further notes (on the next
// track when Config.polyphonicPreview is on), O and P change previewOctave and
// any other key ends the preview and is left in pendingKey. Otherwise it
// returns as soon as a key is waiting (not reading it). Without a key the
// preview ends when the note has died away (never for a looped instrument).
void NotePreview(int instrument, uint16_t period, bool keyboardMode);

// For auto entry: lights the key `key` (a note key character) of the keyboard
// picture in `octave`, highlights the pattern editor's cursor field, sounds the
// note when the instrument has a sample, waits until a key is waiting (without
// reading it) and puts the key back in the keyboard colour.
void ShowKeyPreview(int instrument, int octave, char key);

void ResetNotePreview();

}  // namespace vext
