// The sample view: the current instrument's sound drawn across the whole
// screen with block characters (two levels per line, the lowest and highest
// value of each column so that no peak is lost), its loop marked, a ruler in
// words, and its numbers. Keys move a cursor, zoom, set the loop at the
// cursor, type the numbers, mark a range and cut to it, delete or silence it,
// normalise, and play the sound on the note keys. Each change is one step of
// the undo history.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/keycodes.h"

namespace vext {

// The key of the instrument box that opens the view.
inline constexpr KeyCode SampleViewKey = 0x3D00;  // F3

// Runs the view of the instrument under the instrument box's cursor until Esc
// or F3 (false) or until an undo or redo takes the user to another editor
// (true: the sample editor hands over). The editor screen is drawn again
// before it returns.
bool RunSampleView();

// The waveform of 8-bit signed `data` as `lines` rows of `columns` code page
// 437 characters: column c shows the bytes of words firstWord + c *
// wordsPerColumn up to the next column's, from their highest to their lowest
// value, in 2 x `lines` levels (full, upper-half and lower-half blocks).
// Columns past the end are blank.
std::vector<std::string> WaveformRows(std::span<const uint8_t> data, uint32_t firstWord,
                                      uint32_t wordsPerColumn, int columns, int lines);

// The finetune byte (low four bits, 8..15 for -8..-1) as shown: "+0", "-8".
std::string FinetuneText(uint8_t finetune);

}  // namespace vext
