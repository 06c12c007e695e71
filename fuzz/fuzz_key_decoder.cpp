// The key decoder: pairs of input bytes are a time step (0..255 ms in steps
// of 1 ms, or a timeout call when the step byte is odd) and a terminal byte.
#include <vector>

#include "platform/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vext;
  KeyDecoder decoder;
  std::vector<InputEvent> events;
  Micros now = 0;
  for (size_t i = 0; i + 1 < size; i += 2) {
    now += Micros{data[i] >> 1} * 1000;
    if ((data[i] & 1) != 0) DecodeTimeout(decoder, now, events);
    DecodeByte(decoder, data[i + 1], now, events);
    const Micros deadline = DecoderDeadline(decoder);
    if (deadline != Never && deadline < decoder.pendingSince) __builtin_trap();
    if (events.size() > 4096) events.clear();
  }
  DecodeTimeout(decoder, now + EscTimeout, events);
  // Everything pending has timed out by now.
  if (!decoder.pending.empty()) __builtin_trap();
  return 0;
}
