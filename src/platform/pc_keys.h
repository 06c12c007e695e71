// The PC's codes for the cursor block and the function keys with the one
// modifier the PC reports for them (Ctrl before Alt before Shift), as the
// terminal's key decoder makes them, for other keyboards (the window's) to
// make the same. 0 where the PC has none.
#pragma once

#include <cstdint>

#include "platform/keycodes.h"

namespace vext {

enum class KeyModifier : uint8_t { None, Shift, Alt, Ctrl };
enum class EditingKey : uint8_t { Up, Down, Right, Left, Home, End, PgUp, PgDn, Insert, Delete };

KeyCode EditingKeyCode(EditingKey key, KeyModifier modifier);
// F1..F12 (n = 1..12).
KeyCode FunctionKeyCode(int n, KeyModifier modifier);
// Alt with a printable character (Alt+letter, Alt+digit, Alt+-, Alt+=); 0 for the others.
KeyCode AltCharacterKey(uint8_t c);

}  // namespace vext
