// The window's keyboard: SDL key and text events to the PC's 16-bit key codes,
// the same the terminal's key decoder makes. Pure.
#pragma once

#include <SDL.h>

#include <vector>

#include "platform/keycodes.h"

namespace vext {

// Between the events of one key press: a press that became a key (or that
// Ctrl or Alt held) has its text event dropped.
struct WindowKeys {
  bool dropText = false;
  // Right Alt with a character key: AltGr on many layouts. The press waits
  // for its text: the key's own character makes it Alt+key (heldKey), any
  // other character is what the layout typed.
  bool holding = false;
  KeyCode heldKey = 0;
  SDL_Keycode heldSym = 0;
};

struct KeyTranslation {
  std::vector<KeyCode> keys;
  bool toggleFullScreen = false;  // Alt+Enter
};

// Translates one SDL_KEYDOWN or SDL_TEXTINPUT event; other events give nothing.
// Keys that type a character come from the text event (so the desktop's layout
// and dead keys apply), mapped to code page 437; the others, and every key
// with Ctrl or Alt, from the key event with the real modifier state.
// Right Alt with a character key whose press brought no text is Alt+key: the
// keys of a press still held back, once the events that came with it are taken.
KeyTranslation TranslateKeyEvent(WindowKeys& state, const SDL_Event& event);
std::vector<KeyCode> FlushWindowKeys(WindowKeys& state);

}  // namespace vext
