/*
 * Tests the translation of SDL keyboard events into PC key codes, and checks that, where a
 * terminal sends bytes for the same key, the terminal key decoder gives the same code. Press runs
 * one key press's events through TranslateKeyEvent with one fresh WindowKeys state and then calls
 * FlushWindowKeys, so a code the state still holds after the last event is counted too. Decode
 * feeds bytes to a KeyDecoder at time 0 and then sends a timeout of EscTimeout, so a lone Esc or
 * an Esc-prefixed sequence is settled. Both helpers return key names, so a mismatch prints
 * readable names.
 */
#include "platform/window_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/pc_keys.h"
#include "support/key_names.h"

namespace vext {
namespace {

SDL_Event KeyDown(SDL_Keycode sym, uint16_t mod = KMOD_NONE) {
  // Value-initialised, so every field except type, sym and mod is zero.
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = sym;
  event.key.keysym.mod = mod;
  return event;
}

SDL_Event Text(const char* utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  // The copy stops one byte short of the buffer, and that last byte stays zero from the
  // initialiser, so the text is always terminated; longer text is cut short.
  std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
  return event;
}

std::vector<std::string> Names(const std::vector<KeyCode>& keys) {
  std::vector<std::string> names;
  for (KeyCode key : keys) names.push_back(KeyName(key));
  return names;
}

// The events of one key press, in the order SDL sends them.
std::vector<std::string> Press(const std::vector<SDL_Event>& events) {
  WindowKeys state;
  std::vector<KeyCode> keys;
  for (const SDL_Event& event : events) {
    const KeyTranslation out = TranslateKeyEvent(state, event);
    keys.insert(keys.end(), out.keys.begin(), out.keys.end());
  }
  // Whatever the state still holds after the last event is appended, so a press whose text never
  // came still yields its code.
  const std::vector<KeyCode> held = FlushWindowKeys(state);
  keys.insert(keys.end(), held.begin(), held.end());
  return Names(keys);
}

std::vector<std::string> Decode(const std::string& bytes) {
  KeyDecoder decoder;
  std::vector<InputEvent> out;
  for (char byte : bytes) DecodeByte(decoder, static_cast<uint8_t>(byte), 0, out);
  // Without the timeout a trailing Esc could stay pending, and a plain Esc would give no key.
  DecodeTimeout(decoder, EscTimeout, out);
  std::vector<KeyCode> keys;
  for (const InputEvent& event : out) keys.push_back(event.key);
  return Names(keys);
}

struct KeyCase {
  const char* what;
  std::vector<SDL_Event> events;
  KeyCode key;
  // What a terminal sends for the same key, when it can: both must agree.
  std::string terminal;
};

TEST(WindowKeys, KeyEventsGiveThePcCodesTheTerminalDecoderGives) {
  // Cases with a text event check that the key and its text give one code, not two; "Shift+Up is
  // Up" drops Shift, and with Ctrl and Alt held together the Ctrl code is chosen.
  const std::vector<KeyCase> cases = {
      {"F1", {KeyDown(SDLK_F1)}, FunctionKey(1), "\x1bOP"},
      {"F10", {KeyDown(SDLK_F10)}, KeyF10, "\x1b[21~"},
      {"Shift+F10", {KeyDown(SDLK_F10, KMOD_LSHIFT)}, ShiftFunctionKey(10), "\x1b[21;2~"},
      {"Ctrl+F3", {KeyDown(SDLK_F3, KMOD_RCTRL)}, CtrlFunctionKey(3), "\x1b[1;5R"},
      {"Alt+F5", {KeyDown(SDLK_F5, KMOD_LALT)}, AltFunctionKey(5), "\x1b[15;3~"},
      {"F12", {KeyDown(SDLK_F12)}, KeyF12, "\x1b[24~"},
      {"Shift+F11", {KeyDown(SDLK_F11, KMOD_LSHIFT)}, 0x8700, "\x1b[23;2~"},
      {"Up", {KeyDown(SDLK_UP)}, KeyUp, "\x1b[A"},
      {"Shift+Up is Up", {KeyDown(SDLK_UP, KMOD_LSHIFT)}, KeyUp, "\x1b[1;2A"},
      {"Ctrl+Left", {KeyDown(SDLK_LEFT, KMOD_LCTRL)}, KeyCtrlLeft, "\x1b[1;5D"},
      {"Ctrl+PgDn", {KeyDown(SDLK_PAGEDOWN, KMOD_LCTRL)}, KeyCtrlPgDn, "\x1b[6;5~"},
      {"Alt+Down", {KeyDown(SDLK_DOWN, KMOD_LALT)}, KeyAltDown, "\x1b[1;3B"},
      {"Ctrl wins over Alt",
       {KeyDown(SDLK_HOME, KMOD_LCTRL | KMOD_LALT)},
       KeyCtrlHome,
       "\x1b[1;7H"},
      {"Insert", {KeyDown(SDLK_INSERT)}, KeyInsert, "\x1b[2~"},
      {"Delete", {KeyDown(SDLK_DELETE)}, KeyDelete, "\x1b[3~"},
      // The pattern editor's row keys and the save keys of the editors.
      {"Alt+Insert", {KeyDown(SDLK_INSERT, KMOD_LALT)}, 0xA200, "\x1b[2;3~"},
      {"Alt+Delete", {KeyDown(SDLK_DELETE, KMOD_RALT)}, 0xA300, "\x1b[3;3~"},
      {"F2", {KeyDown(SDLK_F2)}, FunctionKey(2), "\x1bOQ"},
      {"Ctrl+Q", {KeyDown(SDLK_q, KMOD_LCTRL)}, 0x0011, "\x11"},
      {"Alt+H",
       {KeyDown(SDLK_h, KMOD_LALT), Text("h")},
       AltLetterKey('h'),
       "\x1b"
       "h"},
      {"keypad 7 without Num Lock", {KeyDown(SDLK_KP_7)}, KeyHome, "\x1b[1~"},
      {"keypad . without Num Lock", {KeyDown(SDLK_KP_PERIOD)}, KeyDelete, "\x1b[3~"},
      {"keypad Enter", {KeyDown(SDLK_KP_ENTER, KMOD_NUM), Text("\r")}, KeyEnter, "\r"},
      {"Enter", {KeyDown(SDLK_RETURN), Text("\r")}, KeyEnter, "\r"},
      {"Ctrl+Enter", {KeyDown(SDLK_RETURN, KMOD_LCTRL)}, KeyCtrlEnter, "\n"},
      {"Esc", {KeyDown(SDLK_ESCAPE)}, KeyEsc, "\x1b"},
      {"Tab", {KeyDown(SDLK_TAB), Text("\t")}, KeyTab, "\t"},
      {"Shift+Tab", {KeyDown(SDLK_TAB, KMOD_RSHIFT)}, KeyShiftTab, "\x1b[Z"},
      {"Backspace", {KeyDown(SDLK_BACKSPACE)}, KeyBackspace, "\x7f"},
      {"Ctrl+C is a key", {KeyDown(SDLK_c, KMOD_LCTRL), Text("c")}, 0x0003, "\x03"},
      {"Ctrl+S", {KeyDown(SDLK_s, KMOD_LCTRL)}, KeyCtrlS, "\x13"},
      {"Ctrl+Space",
       {KeyDown(SDLK_SPACE, KMOD_LCTRL), Text(" ")},
       KeyCtrlSpace,
       std::string(1, '\0')},
      {"Ctrl+2", {KeyDown(SDLK_2, KMOD_LCTRL)}, KeyCtrlSpace, ""},
      {"Alt+1",
       {KeyDown(SDLK_1, KMOD_LALT), Text("1")},
       AltDigitKey('1'),
       "\x1b"
       "1"},
      {"Alt+0",
       {KeyDown(SDLK_0, KMOD_RALT)},
       AltDigitKey('0'),
       "\x1b"
       "0"},
      {"Alt+A",
       {KeyDown(SDLK_a, KMOD_LALT), Text("a")},
       AltLetterKey('a'),
       "\x1b"
       "a"},
      {"Alt+=", {KeyDown(SDLK_EQUALS, KMOD_LALT)}, 0x8300, "\x1b="},
      {"letter by its text", {KeyDown(SDLK_a), Text("a")}, 'a', "a"},
      {"capital by its text", {KeyDown(SDLK_a, KMOD_LSHIFT), Text("A")}, 'A', "A"},
      {"space by its text", {KeyDown(SDLK_SPACE), Text(" ")}, KeySpace, " "},
      {"keypad digit with Num Lock", {KeyDown(SDLK_KP_7, KMOD_NUM), Text("7")}, '7', "7"},
      {"accented letter in code page 437", {Text("é")}, 0x82, "é"},
      {"a layout's AltGr character", {KeyDown(SDLK_q, KMOD_MODE), Text("@")}, '@', "@"},
      // X11 reports AltGr as Right Alt: the layout's character wins, the
      // key's own character (or none) makes it Alt+key.
      {"AltGr+Q on a German layout", {KeyDown(SDLK_q, KMOD_RALT), Text("@")}, '@', "@"},
      {"AltGr+8 on a German layout", {KeyDown(SDLK_8, KMOD_RALT), Text("[")}, '[', "["},
      {"AltGr+ß on a German layout", {KeyDown(0xDF, KMOD_RALT), Text("\\")}, '\\', "\\"},
      {"AltGr++ on a German layout", {KeyDown(SDLK_PLUS, KMOD_RALT), Text("~")}, '~', "~"},
      {"Right Alt+Q on a US layout",
       {KeyDown(SDLK_q, KMOD_RALT), Text("q")},
       AltLetterKey('q'),
       "\x1b"
       "q"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Exactly one name is expected, so a key event whose text was also typed would fail here.
    EXPECT_EQ(Press(c.events), std::vector<std::string>{KeyName(c.key)});
    if (!c.terminal.empty()) {
      EXPECT_EQ(Decode(c.terminal), std::vector<std::string>{KeyName(c.key)});
    }
  }
}

TEST(WindowKeys, PressesWithoutAPcCodeGiveNothing) {
  // A modifier alone, combinations with no PC code, and text that cannot be typed as a code all
  // give no code, not even from the flush.
  const std::vector<std::pair<const char*, std::vector<SDL_Event>>> cases = {
      {"Shift alone", {KeyDown(SDLK_LSHIFT, KMOD_LSHIFT)}},
      {"Ctrl+1", {KeyDown(SDLK_1, KMOD_LCTRL), Text("1")}},
      {"Alt+comma", {KeyDown(SDLK_COMMA, KMOD_LALT), Text(",")}},
      {"a control glyph as text", {Text("☺")}},
      {"a character code page 437 lacks", {Text("€")}},
      {"invalid UTF-8", {Text("\xff\xfe")}},
  };
  for (const auto& [what, events] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(Press(events), std::vector<std::string>{});
  }
}

TEST(WindowKeys, AltEnterTogglesFullScreenAndTypesNothing) {
  WindowKeys state;
  // The same state is kept for the following text event, so the "\r" that SDL sends after
  // Alt+Enter is dropped too.
  const KeyTranslation key = TranslateKeyEvent(state, KeyDown(SDLK_RETURN, KMOD_LALT));
  EXPECT_TRUE(key.toggleFullScreen);
  EXPECT_TRUE(key.keys.empty());
  EXPECT_TRUE(TranslateKeyEvent(state, Text("\r")).keys.empty());
}

TEST(WindowKeys, TextOfSeveralCharactersAndTheNextPress) {
  // Text that a key event did not take arrives whole; a key taken as a code
  // drops only its own text.
  EXPECT_EQ(Press({Text("ab")}), (std::vector<std::string>{KeyName('a'), KeyName('b')}));
  // F2 gives its code without text; the following x is then taken from its text, once.
  EXPECT_EQ(Press({KeyDown(SDLK_F2), KeyDown(SDLK_x), Text("x")}),
            (std::vector<std::string>{KeyName(FunctionKey(2)), KeyName('x')}));
  // Right Alt with a key that brought no text is Alt+key before the next press.
  EXPECT_EQ(Press({KeyDown(SDLK_x, KMOD_RALT), KeyDown(SDLK_y), Text("y")}),
            (std::vector<std::string>{KeyName(AltLetterKey('x')), KeyName('y')}));
}

}  // namespace
}  // namespace vext
