#include "platform/key_decoder.h"

#include <iterator>
#include <string_view>

#include "platform/cp437.h"
#include "platform/pc_keys.h"

namespace vext {
namespace {

constexpr uint8_t kEsc = 0x1B;

// A sequence this long is no key: it is swallowed up to its final byte and dropped.
constexpr size_t kMaxSequence = 32;

enum class Modifier : uint8_t { None, Shift, Alt, Ctrl };

// The codes of one key alone and with each modifier; 0 where the PC has none.
struct KeySet {
  KeyCode plain;
  KeyCode shift;
  KeyCode ctrl;
  KeyCode alt;
};

// Shift does not change the cursor block's codes.
constexpr KeySet kUp = {KeyUp, KeyUp, KeyCtrlUp, KeyAltUp};
constexpr KeySet kDown = {KeyDown, KeyDown, KeyCtrlDown, KeyAltDown};
constexpr KeySet kRight = {KeyRight, KeyRight, KeyCtrlRight, KeyAltRight};
constexpr KeySet kLeft = {KeyLeft, KeyLeft, KeyCtrlLeft, KeyAltLeft};
constexpr KeySet kHome = {KeyHome, KeyHome, KeyCtrlHome, 0x9700};
constexpr KeySet kEnd = {KeyEnd, KeyEnd, KeyCtrlEnd, 0x9F00};
constexpr KeySet kPgUp = {KeyPgUp, KeyPgUp, KeyCtrlPgUp, 0x9900};
constexpr KeySet kPgDn = {KeyPgDn, KeyPgDn, KeyCtrlPgDn, 0xA100};
constexpr KeySet kInsert = {KeyInsert, KeyInsert, 0x9200, 0xA200};
constexpr KeySet kDelete = {KeyDelete, KeyDelete, 0x9300, 0xA300};
constexpr KeySet kNone = {0, 0, 0, 0};

constexpr KeySet FunctionKeys(int n) {
  if (n == 11) return {KeyF11, 0x8700, 0x8900, 0x8B00};
  if (n == 12) return {KeyF12, 0x8800, 0x8A00, 0x8C00};
  return {FunctionKey(n), ShiftFunctionKey(n), CtrlFunctionKey(n), AltFunctionKey(n)};
}

KeyCode Apply(const KeySet& keys, Modifier modifier) {
  switch (modifier) {
    case Modifier::Shift:
      return keys.shift;
    case Modifier::Ctrl:
      return keys.ctrl;
    case Modifier::Alt:
      return keys.alt;
    case Modifier::None:
      break;
  }
  return keys.plain;
}

// xterm's modifier parameter is 1 + a bit set (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
// The PC knows one modifier per key: Ctrl wins over Alt, Alt over Shift.
Modifier ModifierFromParam(int param) {
  if (param < 2) return Modifier::None;
  const int bits = param - 1;
  if (bits & 4) return Modifier::Ctrl;
  if (bits & (2 | 8)) return Modifier::Alt;
  if (bits & 1) return Modifier::Shift;
  return Modifier::None;
}

void EmitKey(std::vector<InputEvent>& out, KeyCode key) {
  if (key == 0) return;
  InputEvent event;
  event.kind = InputEvent::Kind::Key;
  event.key = key;
  out.push_back(event);
}

// The key of a byte that arrives on its own.
KeyCode ByteKey(uint8_t byte) {
  if (byte == 0) return KeyCtrlSpace;
  if (byte == 0x7F || byte == 0x08) return KeyBackspace;
  return byte;
}

// Esc followed by a printable character: the Alt combination, 0 when the PC has none.
KeyCode AltKey(uint8_t c) {
  if (LetterScanCode(static_cast<char>(c)) != 0) return AltLetterKey(static_cast<char>(c));
  if (c >= '0' && c <= '9') return AltDigitKey(static_cast<char>(c));
  if (c == '-') return 0x8200;
  if (c == '=') return 0x8300;
  return 0;
}

// Length of the UTF-8 character a lead byte opens; 0 when the byte opens none.
size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

void FinishUtf8(std::string_view bytes, std::vector<InputEvent>& out) {
  const size_t length = bytes.size();
  char32_t c = static_cast<uint8_t>(bytes[0]) & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<uint8_t>(bytes[i]) & 0x3F);
  const bool valid = (length == 2) || (length == 3 && c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) ||
                     (length == 4 && c >= 0x10000 && c <= 0x10FFFF);
  if (!valid) return;
  // Characters that land on the control glyphs would pose as Ctrl keys.
  const uint8_t byte = UnicodeToCp437(c);
  if (byte >= 0x80) EmitKey(out, byte);
}

// Splits "1;5" into numbers (an empty field is 0). False when the text holds
// anything but digits and semicolons.
bool ParseParams(std::string_view text, std::vector<int>& params) {
  params.clear();
  if (text.empty()) return true;
  params.push_back(0);
  for (char c : text) {
    if (c == ';') {
      params.push_back(0);
    } else if (c >= '0' && c <= '9') {
      if (params.back() < 100'000) params.back() = params.back() * 10 + (c - '0');
    } else {
      return false;
    }
  }
  return true;
}

// Button bit of the two low bits of a mouse report (3 means none).
uint8_t MouseButtonBit(int code) {
  switch (code & 3) {
    case 0:
      return 1;  // left
    case 1:
      return 4;  // middle
    case 2:
      return 2;  // right
    default:
      return 0;
  }
}

void EmitMouse(KeyDecoder& decoder, int code, bool release, int column, int line,
               std::vector<InputEvent>& out) {
  if (code & (64 | 128)) return;  // the wheel and the buttons beyond the third
  const uint8_t bit = MouseButtonBit(code);
  if (bit == 0) {
    decoder.mouseButtons = 0;  // a release that names no button, or motion with none held
  } else if (release) {
    decoder.mouseButtons &= static_cast<uint8_t>(~bit);
  } else {
    decoder.mouseButtons |= bit;  // a press, or motion with the button held
  }
  InputEvent event;
  event.kind = InputEvent::Kind::Mouse;
  event.mouse.buttons = decoder.mouseButtons;
  event.mouse.column = column < 1 ? 1 : column;
  event.mouse.line = line < 1 ? 1 : line;
  out.push_back(event);
}

// Keys whose final letter is shared by CSI and SS3 sequences.
KeySet LetterKeys(char final) {
  switch (final) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return FunctionKeys(final - 'P' + 1);
    default:
      return kNone;
  }
}

// Keys of the "ESC [ n ~" form, by n.
KeySet TildeKeys(int n) {
  switch (n) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kInsert;
    case 3:
      return kDelete;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPgUp;
    case 6:
      return kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return FunctionKeys(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return FunctionKeys(n - 11);
    case 23:
      return FunctionKeys(11);
    case 24:
      return FunctionKeys(12);
    default:
      return kNone;
  }
}

// rxvt's shifted cursor keys (ESC [ a..d) and Ctrl cursor keys (ESC O a..d).
KeySet RxvtCursorKeys(char final) {
  switch (final) {
    case 'a':
      return kUp;
    case 'b':
      return kDown;
    case 'c':
      return kRight;
    case 'd':
      return kLeft;
    default:
      return kNone;
  }
}

// A complete "ESC [ body final" sequence.
void FinishCsi(KeyDecoder& decoder, std::string_view body, char final,
               std::vector<InputEvent>& out) {
  std::vector<int> params;
  if (!body.empty() && body[0] == '<') {
    // SGR mouse report: ESC [ < button ; column ; line, M for press or motion, m for release.
    if ((final == 'M' || final == 'm') && ParseParams(body.substr(1), params) &&
        params.size() == 3) {
      EmitMouse(decoder, params[0], final == 'm', params[1], params[2], out);
    }
    return;
  }
  if (!ParseParams(body, params)) return;
  const int first = params.empty() ? 0 : params[0];
  const Modifier modifier = ModifierFromParam(params.size() >= 2 ? params[1] : 1);
  const bool single = params.size() <= 1;
  switch (final) {
    case '~':
      EmitKey(out, Apply(TildeKeys(first), modifier));
      return;
    case '^':  // rxvt: Ctrl
    case '@':  // rxvt: Ctrl+Shift
      if (single) EmitKey(out, Apply(TildeKeys(first), Modifier::Ctrl));
      return;
    case '$':  // rxvt: Shift
      if (single) EmitKey(out, Apply(TildeKeys(first), Modifier::Shift));
      return;
    case 'Z':
      EmitKey(out, KeyShiftTab);
      return;
    case 'a':
    case 'b':
    case 'c':
    case 'd':
      if (params.empty()) EmitKey(out, Apply(RxvtCursorKeys(final), Modifier::Shift));
      return;
    default:
      EmitKey(out, Apply(LetterKeys(final), modifier));
      return;
  }
}

// A complete "ESC O body final" sequence. Old xterms put the modifier in the
// only parameter (ESC O 5 P).
void FinishSs3(std::string_view body, char final, std::vector<InputEvent>& out) {
  std::vector<int> params;
  if (!ParseParams(body, params)) return;
  int param = 1;
  if (params.size() == 1) param = params[0];
  if (params.size() >= 2) param = params[1];
  const Modifier modifier = ModifierFromParam(param);
  if (final >= 'j' && final <= 'y') {
    // Keypad in application mode: * + , - . / and the digits.
    EmitKey(out, static_cast<uint8_t>("*+,-./0123456789"[final - 'j']));
    return;
  }
  switch (final) {
    case 'M':
      EmitKey(out, KeyEnter);
      return;
    case 'I':
      EmitKey(out, KeyTab);
      return;
    case 'X':
      EmitKey(out, '=');
      return;
    case 'a':
    case 'b':
    case 'c':
    case 'd':
      EmitKey(out, Apply(RxvtCursorKeys(final), Modifier::Ctrl));
      return;
    default:
      EmitKey(out, Apply(LetterKeys(final), modifier));
      return;
  }
}

// Settles what is pending when nothing more can join it: Esc alone is the Esc
// key, Esc O alone is Alt+Shift+O; anything else is an unfinished sequence and
// is dropped whole.
void Resolve(KeyDecoder& decoder, std::vector<InputEvent>& out) {
  if (decoder.pending == "\x1b") {
    EmitKey(out, KeyEsc);
  } else if (decoder.pending == "\x1bO") {
    EmitKey(out, AltLetterKey('O'));
  }
  decoder.pending.clear();
}

// Takes a byte with nothing pending.
void Start(KeyDecoder& decoder, uint8_t byte, Micros now, std::vector<InputEvent>& out) {
  if (byte == kEsc || Utf8Length(byte) != 0) {
    decoder.pending.assign(1, static_cast<char>(byte));
    decoder.pendingSince = now;
    return;
  }
  if (byte >= 0x80) return;  // a stray continuation byte or invalid UTF-8
  EmitKey(out, ByteKey(byte));
}

// Appends a parameter or intermediate byte, keeping at most kMaxSequence bytes.
void Append(KeyDecoder& decoder, uint8_t byte) {
  if (decoder.pending.size() < kMaxSequence) decoder.pending += static_cast<char>(byte);
}

bool Overlong(const KeyDecoder& decoder) {
  return decoder.pending.size() >= kMaxSequence;
}

bool ContinueEsc(KeyDecoder& decoder, uint8_t byte, std::vector<InputEvent>& out) {
  if (byte == '[' || byte == 'O') {
    decoder.pending += static_cast<char>(byte);
    return true;
  }
  if (byte < 0x20 || byte >= 0x7F) return false;
  decoder.pending.clear();
  EmitKey(out, AltKey(byte));  // Alt with other characters has no code: dropped
  return true;
}

bool ContinueCsi(KeyDecoder& decoder, uint8_t byte, std::vector<InputEvent>& out) {
  std::string& pending = decoder.pending;
  if (pending.size() >= 3 && pending[2] == 'M') {
    // X10 mouse report: three raw bytes, each offset by 32.
    pending += static_cast<char>(byte);
    if (pending.size() == 6) {
      const int code = static_cast<uint8_t>(pending[3]) - 32;
      const int column = static_cast<uint8_t>(pending[4]) - 32;
      const int line = static_cast<uint8_t>(pending[5]) - 32;
      pending.clear();
      EmitMouse(decoder, code, false, column, line, out);
    }
    return true;
  }
  if (pending.size() >= 3 && pending[2] == '[') {
    // Linux console F1-F5: ESC [ [ A..E.
    if (byte < 0x20 || byte >= 0x7F) return false;
    pending.clear();
    if (byte >= 'A' && byte <= 'E') EmitKey(out, FunctionKey(byte - 'A' + 1));
    return true;
  }
  if (pending.size() == 2 && (byte == 'M' || byte == '[')) {
    pending += static_cast<char>(byte);
    return true;
  }
  const std::string_view body = std::string_view(pending).substr(2);
  // rxvt ends shifted keys with '$', which is otherwise an intermediate byte.
  const bool rxvtShift =
      byte == '$' && !body.empty() && body.find_first_not_of("0123456789") == body.npos;
  if (byte >= 0x20 && byte <= 0x3F && !rxvtShift) {
    Append(decoder, byte);
    return true;
  }
  if ((byte >= 0x40 && byte <= 0x7E) || rxvtShift) {
    if (!Overlong(decoder)) FinishCsi(decoder, body, static_cast<char>(byte), out);
    pending.clear();
    return true;
  }
  return false;
}

bool ContinueSs3(KeyDecoder& decoder, uint8_t byte, std::vector<InputEvent>& out) {
  if (byte >= 0x30 && byte <= 0x3F) {
    Append(decoder, byte);
    return true;
  }
  if (byte >= 0x40 && byte <= 0x7E) {
    if (!Overlong(decoder)) {
      FinishSs3(std::string_view(decoder.pending).substr(2), static_cast<char>(byte), out);
    }
    decoder.pending.clear();
    return true;
  }
  return false;
}

// Offers a byte to the pending sequence; false when it cannot belong to it.
bool Continue(KeyDecoder& decoder, uint8_t byte, std::vector<InputEvent>& out) {
  std::string& pending = decoder.pending;
  const auto lead = static_cast<uint8_t>(pending[0]);
  if (lead != kEsc) {
    if ((byte & 0xC0) != 0x80) return false;
    pending += static_cast<char>(byte);
    if (pending.size() == Utf8Length(lead)) {
      FinishUtf8(pending, out);
      pending.clear();
    }
    return true;
  }
  if (pending.size() == 1) return ContinueEsc(decoder, byte, out);
  if (pending[1] == '[') return ContinueCsi(decoder, byte, out);
  return ContinueSs3(decoder, byte, out);
}

}  // namespace

void DecodeByte(KeyDecoder& decoder, uint8_t byte, Micros now, std::vector<InputEvent>& out) {
  // A byte that comes too late does not join what is pending, even when the
  // caller did not get round to DecodeTimeout.
  DecodeTimeout(decoder, now, out);
  if (decoder.pending.empty()) {
    Start(decoder, byte, now, out);
    return;
  }
  if (Continue(decoder, byte, out)) return;
  Resolve(decoder, out);
  Start(decoder, byte, now, out);
}

void DecodeTimeout(KeyDecoder& decoder, Micros now, std::vector<InputEvent>& out) {
  if (!decoder.pending.empty() && now - decoder.pendingSince >= EscTimeout) Resolve(decoder, out);
}

Micros DecoderDeadline(const KeyDecoder& decoder) {
  return decoder.pending.empty() ? Never : decoder.pendingSince + EscTimeout;
}

namespace {

Modifier DecoderModifier(KeyModifier modifier) {
  switch (modifier) {
    case KeyModifier::Shift:
      return Modifier::Shift;
    case KeyModifier::Alt:
      return Modifier::Alt;
    case KeyModifier::Ctrl:
      return Modifier::Ctrl;
    case KeyModifier::None:
      break;
  }
  return Modifier::None;
}

}  // namespace

KeyCode EditingKeyCode(EditingKey key, KeyModifier modifier) {
  constexpr KeySet keys[] = {kUp,  kDown, kRight, kLeft,   kHome,
                             kEnd, kPgUp, kPgDn,  kInsert, kDelete};
  const auto index = static_cast<size_t>(key);
  return index < std::size(keys) ? Apply(keys[index], DecoderModifier(modifier)) : 0;
}

KeyCode FunctionKeyCode(int n, KeyModifier modifier) {
  if (n < 1 || n > 12) return 0;
  return Apply(FunctionKeys(n), DecoderModifier(modifier));
}

KeyCode AltCharacterKey(uint8_t c) {
  return AltKey(c);
}

}  // namespace vext
