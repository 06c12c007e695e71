/*
 * Turns SDL key-down and text-input events into the PC's key codes. TranslateKeyEvent sends each
 * key-down through KeyOf, which gives function keys, editing keys, Enter, Esc, Tab, Backspace and
 * Ctrl or Alt character keys. It also records in WindowKeys whether the text event that follows
 * the press is to be dropped. Plain character keys come from the text event instead, through
 * TextKeys, mapped to code page 437. A right-Alt press of a character key is held in WindowKeys
 * until its text shows what the layout typed; each new key-down first calls FlushWindowKeys, which
 * hands on a held key that got no text.
 */
#include "platform/window_keys.h"

#include <cctype>
#include <optional>

#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/pc_keys.h"

namespace vext {
namespace {

// Maps the arrow and navigation keys, and the keypad's digit and period keys when Num Lock is off,
// to editing keys; nullopt for every other key.
std::optional<EditingKey> EditingKeyOf(SDL_Keycode sym, bool numLock) {
  switch (sym) {
    case SDLK_UP:
      return EditingKey::Up;
    case SDLK_DOWN:
      return EditingKey::Down;
    case SDLK_RIGHT:
      return EditingKey::Right;
    case SDLK_LEFT:
      return EditingKey::Left;
    case SDLK_HOME:
      return EditingKey::Home;
    case SDLK_END:
      return EditingKey::End;
    case SDLK_PAGEUP:
      return EditingKey::PgUp;
    case SDLK_PAGEDOWN:
      return EditingKey::PgDn;
    case SDLK_INSERT:
      return EditingKey::Insert;
    case SDLK_DELETE:
      return EditingKey::Delete;
    default:
      break;
  }
  if (numLock) return std::nullopt;  // the keypad types digits
  switch (sym) {
    case SDLK_KP_8:
      return EditingKey::Up;
    case SDLK_KP_2:
      return EditingKey::Down;
    case SDLK_KP_6:
      return EditingKey::Right;
    case SDLK_KP_4:
      return EditingKey::Left;
    case SDLK_KP_7:
      return EditingKey::Home;
    case SDLK_KP_1:
      return EditingKey::End;
    case SDLK_KP_9:
      return EditingKey::PgUp;
    case SDLK_KP_3:
      return EditingKey::PgDn;
    case SDLK_KP_0:
      return EditingKey::Insert;
    case SDLK_KP_PERIOD:
      return EditingKey::Delete;
    default:
      return std::nullopt;
  }
}

// Ctrl with a character key: the control characters the PC makes; 0 for none.
KeyCode CtrlCharacterKey(SDL_Keycode sym) {
  // SDL's keycodes for letters are their lower-case ASCII values, so a..z give 1..26 as Ctrl+A..Z
  // do on the PC; e.g. SDLK_c - SDLK_a + 1 = 3.
  if (sym >= SDLK_a && sym <= SDLK_z) return static_cast<KeyCode>(sym - SDLK_a + 1);
  switch (sym) {
    case SDLK_SPACE:
    // Ctrl+2 gives the same code as Ctrl+Space.
    case SDLK_2:
      return KeyCtrlSpace;
    case SDLK_6:
      return 0x1E;
    case SDLK_MINUS:
      return 0x1F;
    case SDLK_LEFTBRACKET:
      return 0x1B;
    case SDLK_BACKSLASH:
      return 0x1C;
    case SDLK_RIGHTBRACKET:
      return 0x1D;
    default:
      return 0;
  }
}

// Only one modifier counts, tried in the order Ctrl, Alt, Shift: Ctrl+Shift+key is taken as
// Ctrl+key, and Ctrl+Alt as Ctrl.
KeyModifier ModifierOf(uint16_t mod) {
  if (mod & KMOD_CTRL) return KeyModifier::Ctrl;
  if (mod & KMOD_ALT) return KeyModifier::Alt;
  if (mod & KMOD_SHIFT) return KeyModifier::Shift;
  return KeyModifier::None;
}

// A key event: the key it makes, 0 when it makes none or types text.
KeyCode KeyOf(const SDL_Keysym& key, KeyTranslation& out) {
  const SDL_Keycode sym = key.sym;
  const KeyModifier modifier = ModifierOf(key.mod);
  // SDL's F1..F12 keycodes are consecutive, so sym - SDLK_F1 + 1 numbers them 1..12.
  if (sym >= SDLK_F1 && sym <= SDLK_F12) {
    return FunctionKeyCode(static_cast<int>(sym - SDLK_F1) + 1, modifier);
  }
  if (const auto editing = EditingKeyOf(sym, (key.mod & KMOD_NUM) != 0)) {
    return EditingKeyCode(*editing, modifier);
  }
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      // Alt+Enter makes no key; it only asks the caller to switch full screen.
      if (modifier == KeyModifier::Alt) {
        out.toggleFullScreen = true;
        return 0;
      }
      return modifier == KeyModifier::Ctrl ? KeyCtrlEnter : KeyEnter;
    case SDLK_ESCAPE:
      return KeyEsc;
    case SDLK_TAB:
      return modifier == KeyModifier::Shift ? KeyShiftTab : KeyTab;
    case SDLK_BACKSPACE:
      return KeyBackspace;
    default:
      break;
  }
  // Ctrl with any other key gives its control character, or 0 when it has none.
  if (modifier == KeyModifier::Ctrl) return CtrlCharacterKey(sym);
  // Alt with a printable ASCII key: sym is that character itself, lower case for letters.
  if (modifier == KeyModifier::Alt && sym >= 0x20 && sym < 0x7F) {
    return AltCharacterKey(static_cast<uint8_t>(sym));
  }
  return 0;
}

// The code page 437 keys of UTF-8 text; characters the code page lacks, and
// those that land on the control glyphs (they would pose as Ctrl keys), are dropped.
void TextKeys(const char* text, std::vector<KeyCode>& keys) {
  // Decodes UTF-8 by hand: the lead byte gives the length 1..4, its payload bits are masked with
  // 0x7F >> length (0x1F for two bytes, 0x0F for three), and each continuation byte adds six bits.
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  while (*p != 0) {
    const uint8_t lead = *p;
    // A stray continuation byte or a lead of 0xF8 and above counts as length 1, and valid below
    // marks it invalid so it is skipped.
    size_t length = lead < 0x80             ? 1
                    : (lead & 0xE0) == 0xC0 ? 2
                    : (lead & 0xF0) == 0xE0 ? 3
                    : (lead & 0xF8) == 0xF0 ? 4
                                            : 1;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    bool valid = lead < 0x80 || length > 1;
    // A sequence cut short by a byte that is not a continuation is skipped only up to that byte,
    // which is then read as the next lead.
    for (size_t k = 1; k < length; ++k) {
      if ((p[k] & 0xC0) != 0x80) {
        valid = false;
        length = k;
        break;
      }
      c = c << 6 | (p[k] & 0x3F);
    }
    p += length;
    if (!valid) continue;
    // Printable ASCII passes as itself; anything else is kept only when UnicodeToCp437 gives a
    // byte of 0x80 or above, so any low byte it gives is dropped.
    if (c >= 0x20 && c < 0x7F) {
      keys.push_back(static_cast<KeyCode>(c));
    } else if (const uint8_t byte = UnicodeToCp437(c); byte >= 0x80) {
      keys.push_back(byte);
    }
  }
}

}  // namespace

// Hands on a held right-Alt key when it made a key, and ends the hold either way; empty when
// nothing is held.
std::vector<KeyCode> FlushWindowKeys(WindowKeys& state) {
  std::vector<KeyCode> keys;
  if (state.holding && state.heldKey != 0) keys.push_back(state.heldKey);
  state.holding = false;
  return keys;
}

KeyTranslation TranslateKeyEvent(WindowKeys& state, const SDL_Event& event) {
  KeyTranslation out;
  if (event.type == SDL_KEYDOWN) {
    // A new press first releases any held key, so a held press whose text never came still counts
    // as Alt+key, ahead of this one.
    out.keys = FlushWindowKeys(state);
    const KeyCode key = KeyOf(event.key.keysym, out);
    const uint16_t mod = event.key.keysym.mod;
    const SDL_Keycode sym = event.key.keysym.sym;
    // Right Alt alone, with neither left Alt nor Ctrl: possibly AltGr.
    const bool rightAltOnly = (mod & KMOD_RALT) != 0 && (mod & (KMOD_LALT | KMOD_CTRL)) == 0;
    // A character key: at least space, not Delete, and not one of SDL's keycodes made from
    // scancodes (arrows, F keys and the like).
    const bool character = sym >= 0x20 && sym != 0x7F && (sym & SDLK_SCANCODE_MASK) == 0;
    // The key is held back and not pushed; the text event decides whether it is Alt+key or the
    // layout's character.
    if (rightAltOnly && character && !out.toggleFullScreen) {
      state.holding = true;
      state.heldKey = key;
      state.heldSym = sym;
      state.dropText = false;
      return out;
    }
    if (key != 0) out.keys.push_back(key);
    // The text of this press is dropped when the press already made a key, toggled full screen, or
    // had Ctrl or Alt held even without making a key.
    state.dropText =
        key != 0 || out.toggleFullScreen || (event.key.keysym.mod & (KMOD_CTRL | KMOD_ALT)) != 0;
  } else if (event.type == SDL_TEXTINPUT) {
    // The text that ends a hold: when it is just the key's own character (lower-cased and compared
    // with the keycode) the press is Alt+key; otherwise the layout's text is typed and the Alt key
    // is dropped, e.g. right Alt with q typing "@".
    if (state.holding) {
      state.holding = false;
      const char* text = event.text.text;
      const bool own = text[0] != 0 && text[1] == 0 &&
                       std::tolower(static_cast<unsigned char>(text[0])) == state.heldSym;
      if (!own) {
        TextKeys(text, out.keys);
      } else if (state.heldKey != 0) {
        out.keys.push_back(state.heldKey);
      }
      // Any further text events of this press are dropped.
      state.dropText = true;
      return out;
    }
    if (!state.dropText) TextKeys(event.text.text, out.keys);
  }
  return out;
}

}  // namespace vext
