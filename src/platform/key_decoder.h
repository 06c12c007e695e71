// Turns the bytes a terminal sends into the PC's 16-bit key codes and mouse
// reports. Pure: the caller passes the time of every byte, so the timeout that
// tells a lone Esc from an Alt prefix can be tested without waiting.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/keycodes.h"
#include "platform/timebase.h"

namespace vext {

// Held buttons and the text cell under the pointer (both 1-based).
struct MouseReport {
  uint8_t buttons = 0;  // bit 0 left, bit 1 right, bit 2 middle
  int column = 1;
  int line = 1;
};

struct InputEvent {
  enum class Kind : uint8_t { Key, Mouse };
  Kind kind = Kind::Key;
  KeyCode key = 0;
  MouseReport mouse;
};

// How long an Esc may wait for the rest of a sequence before it counts alone.
inline constexpr Micros EscTimeout = 60'000;

struct KeyDecoder {
  std::string pending;        // bytes of an unfinished sequence
  Micros pendingSince = 0;    // time of the first pending byte
  uint8_t mouseButtons = 0;   // buttons held, from earlier mouse reports
};

// Feeds one byte received at time `now`; appends the events it completes.
void DecodeByte(KeyDecoder& decoder, uint8_t byte, Micros now, std::vector<InputEvent>& out);

// Call when no byte came: completes what has waited EscTimeout or longer (a
// lone Esc becomes the Esc key); drops an unfinished sequence that timed out.
void DecodeTimeout(KeyDecoder& decoder, Micros now, std::vector<InputEvent>& out);

// When DecodeTimeout should be called next, or Never when nothing is pending.
Micros DecoderDeadline(const KeyDecoder& decoder);

}  // namespace vext
