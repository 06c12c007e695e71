/*
 * Maps key names to key codes and back through one list of name and code pairs, built on first use
 * and searched from the front in both directions, so the first match always wins. KeyFromName
 * lowercases the letter of three-character "C-x" and "A-x" names before searching. KeyName falls
 * back to the character itself or four hex digits when no name matches.
 */
#include "support/key_names.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace vext {
namespace {

struct NamedKey {
  std::string name;
  KeyCode key;
};

// Where two names share a code, the first one listed is the one KeyName gives.
std::vector<NamedKey> BuildNames() {
  // Order matters for KeyName: "C-h" has code 8 like "BS", "C-i" code 9 like "Tab", and "C-m" code
  // 13 like "Enter", so the earlier entries here give their names to those codes.
  std::vector<NamedKey> keys = {
      {"Esc", KeyEsc},           {"Enter", KeyEnter},       {"Tab", KeyTab},
      {"S-Tab", KeyShiftTab},    {"BS", KeyBackspace},      {"Space", KeySpace},
      {"C-Space", KeyCtrlSpace}, {"C-Enter", KeyCtrlEnter}, {"Up", KeyUp},
      {"Down", KeyDown},         {"Left", KeyLeft},         {"Right", KeyRight},
      {"Home", KeyHome},         {"End", KeyEnd},           {"PgUp", KeyPgUp},
      {"PgDn", KeyPgDn},         {"Ins", KeyInsert},        {"Del", KeyDelete},
      {"C-Up", KeyCtrlUp},       {"C-Down", KeyCtrlDown},   {"C-Left", KeyCtrlLeft},
      {"C-Right", KeyCtrlRight}, {"C-Home", KeyCtrlHome},   {"C-End", KeyCtrlEnd},
      {"C-PgUp", KeyCtrlPgUp},   {"C-PgDn", KeyCtrlPgDn},   {"C-Ins", 0x9200},
      {"C-Del", 0x9300},         {"A-Up", KeyAltUp},        {"A-Down", KeyAltDown},
      {"A-Left", KeyAltLeft},    {"A-Right", KeyAltRight},  {"A-Home", 0x9700},
      {"A-End", 0x9F00},         {"A-PgUp", 0x9900},        {"A-PgDn", 0xA100},
      {"A-Ins", 0xA200},         {"A-Del", 0xA300},         {"A--", 0x8200},
      {"A-=", 0x8300},
  };
  for (int n = 1; n <= 10; ++n) {
    const std::string f = "F" + std::to_string(n);
    keys.push_back({f, FunctionKey(n)});
    keys.push_back({"S-" + f, ShiftFunctionKey(n)});
    keys.push_back({"C-" + f, CtrlFunctionKey(n)});
    keys.push_back({"A-" + f, AltFunctionKey(n)});
  }
  // F11, F12 and their shifted, control and alt forms are listed as plain codes rather than
  // through the function-key helpers.
  keys.push_back({"F11", KeyF11});
  keys.push_back({"F12", KeyF12});
  keys.push_back({"S-F11", 0x8700});
  keys.push_back({"S-F12", 0x8800});
  keys.push_back({"C-F11", 0x8900});
  keys.push_back({"C-F12", 0x8A00});
  keys.push_back({"A-F11", 0x8B00});
  keys.push_back({"A-F12", 0x8C00});
  for (char c = 'a'; c <= 'z'; ++c) {
    // Control letters are codes 1 to 26: 'a' gives 1, 'h' gives 8, 'z' gives 26.
    keys.push_back({std::string("C-") + c, static_cast<KeyCode>(c - 'a' + 1)});
    keys.push_back({std::string("A-") + c, AltLetterKey(c)});
  }
  for (char c = '0'; c <= '9'; ++c) keys.push_back({std::string("A-") + c, AltDigitKey(c)});
  return keys;
}

const std::vector<NamedKey>& Names() {
  // A function-local static, built once on first call and shared by both lookups.
  static const std::vector<NamedKey> names = BuildNames();
  return names;
}

}  // namespace

std::optional<KeyCode> KeyFromName(std::string_view name) {
  std::string wanted(name);
  // Only names of exactly three characters are folded: "C-S" becomes "C-s" and finds 0x13, while
  // "C-ab" is left alone and matches nothing.
  if (wanted.size() == 3 && (wanted[0] == 'C' || wanted[0] == 'A') && wanted[1] == '-') {
    wanted[2] = static_cast<char>(std::tolower(static_cast<unsigned char>(wanted[2])));
  }
  for (const NamedKey& named : Names()) {
    if (named.name == wanted) return named.key;
  }
  return std::nullopt;
}

std::string KeyName(KeyCode key) {
  for (const NamedKey& named : Names()) {
    if (named.key == key) return named.name;
  }
  // Space (0x20) is excluded, as it already has the name "Space" above.
  if (key > 0x20 && key < 0x7F) return std::string(1, static_cast<char>(key));
  char hex[8];
  // Pads to four hex digits: 0x82 gives "0082h".
  std::snprintf(hex, sizeof hex, "%04Xh", static_cast<unsigned>(key));
  return hex;
}

}  // namespace vext
