// 16-bit key codes as the PC BIOS delivers them: the character code for ordinary
// keys (high byte 0), the scan code x 256 for extended keys.
#pragma once

#include <cstdint>

namespace vext {

using KeyCode = uint16_t;

inline constexpr KeyCode KeyBackspace = 0x0008;
inline constexpr KeyCode KeyTab = 0x0009;
inline constexpr KeyCode KeyCtrlEnter = 0x000A;
inline constexpr KeyCode KeyEnter = 0x000D;
inline constexpr KeyCode KeyCtrlP = 0x0010;
inline constexpr KeyCode KeyCtrlS = 0x0013;
inline constexpr KeyCode KeyCtrlY = 0x0019;
inline constexpr KeyCode KeyEsc = 0x001B;
inline constexpr KeyCode KeySpace = 0x0020;
// Ctrl+Space / Ctrl+2: the NUL character, which the BIOS reports as 0300h.
inline constexpr KeyCode KeyCtrlSpace = 0x0300;
inline constexpr KeyCode KeyShiftTab = 0x0F00;
inline constexpr KeyCode KeyF1 = 0x3B00;
inline constexpr KeyCode KeyF10 = 0x4400;
inline constexpr KeyCode KeyHome = 0x4700;
inline constexpr KeyCode KeyUp = 0x4800;
inline constexpr KeyCode KeyPgUp = 0x4900;
inline constexpr KeyCode KeyLeft = 0x4B00;
inline constexpr KeyCode KeyRight = 0x4D00;
inline constexpr KeyCode KeyEnd = 0x4F00;
inline constexpr KeyCode KeyDown = 0x5000;
inline constexpr KeyCode KeyPgDn = 0x5100;
inline constexpr KeyCode KeyInsert = 0x5200;
inline constexpr KeyCode KeyDelete = 0x5300;
inline constexpr KeyCode KeyCtrlLeft = 0x7300;
inline constexpr KeyCode KeyCtrlRight = 0x7400;
inline constexpr KeyCode KeyCtrlEnd = 0x7500;
inline constexpr KeyCode KeyCtrlPgDn = 0x7600;
inline constexpr KeyCode KeyCtrlHome = 0x7700;
inline constexpr KeyCode KeyCtrlPgUp = 0x8400;
inline constexpr KeyCode KeyCtrlUp = 0x8D00;
inline constexpr KeyCode KeyCtrlDown = 0x9100;
inline constexpr KeyCode KeyAltUp = 0x9800;
inline constexpr KeyCode KeyAltLeft = 0x9B00;
inline constexpr KeyCode KeyAltRight = 0x9D00;
inline constexpr KeyCode KeyAltDown = 0xA000;
inline constexpr KeyCode KeyF11 = 0x8500;
inline constexpr KeyCode KeyF12 = 0x8600;

// F1..F10 plain, with Shift, Ctrl and Alt (n = 1..10).
constexpr KeyCode FunctionKey(int n) { return static_cast<KeyCode>((0x3A + n) << 8); }
constexpr KeyCode ShiftFunctionKey(int n) { return static_cast<KeyCode>((0x53 + n) << 8); }
constexpr KeyCode CtrlFunctionKey(int n) { return static_cast<KeyCode>((0x5D + n) << 8); }
constexpr KeyCode AltFunctionKey(int n) { return static_cast<KeyCode>((0x67 + n) << 8); }

// Alt+1..Alt+9, Alt+0 are 7800h..8100h; Alt+- 8200h, Alt+= 8300h.
constexpr KeyCode AltDigitKey(char digit) {
  return static_cast<KeyCode>((digit == '0' ? 0x81 : 0x78 + (digit - '1')) << 8);
}

// BIOS scan code of a letter key (either case), 0 for anything else.
constexpr uint8_t LetterScanCode(char c) {
  constexpr uint8_t codes[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (c >= 'a' && c <= 'z') return codes[c - 'a'];
  if (c >= 'A' && c <= 'Z') return codes[c - 'A'];
  return 0;
}

constexpr KeyCode AltLetterKey(char c) { return static_cast<KeyCode>(LetterScanCode(c) << 8); }

}  // namespace vext
