/*
 * Checks the key name table both ways: that each name yields its code and each code yields its
 * canonical name, that other text is no key, and that unnamed codes print as a character or as
 * hex.
 */
#include "support/key_names.h"

#include <gtest/gtest.h>

namespace vext {
namespace {

TEST(KeyNames, NamesMapToCodesAndBack) {
  struct Case {
    const char* name;
    KeyCode key;
    const char* canonical;  // what KeyName gives back
  };
  // Most canonical names equal their input; the ones that differ show the case folding ("C-S"
  // gives back "C-s", "A-M" gives "A-m") and a code shared by two names ("C-h" gives "BS").
  const Case cases[] = {
      {"Esc", 0x001B, "Esc"},       {"Enter", 0x000D, "Enter"},   {"Tab", 0x0009, "Tab"},
      {"S-Tab", 0x0F00, "S-Tab"},   {"BS", 0x0008, "BS"},         {"Space", 0x0020, "Space"},
      {"Up", 0x4800, "Up"},         {"PgDn", 0x5100, "PgDn"},     {"Del", 0x5300, "Del"},
      {"F1", 0x3B00, "F1"},         {"F10", 0x4400, "F10"},       {"F11", 0x8500, "F11"},
      {"F12", 0x8600, "F12"},       {"S-F1", 0x5400, "S-F1"},     {"S-F10", 0x5D00, "S-F10"},
      {"C-F1", 0x5E00, "C-F1"},     {"C-F10", 0x6700, "C-F10"},   {"A-F1", 0x6800, "A-F1"},
      {"A-F10", 0x7100, "A-F10"},   {"C-Left", 0x7300, "C-Left"}, {"C-PgUp", 0x8400, "C-PgUp"},
      {"C-Down", 0x9100, "C-Down"}, {"A-Up", 0x9800, "A-Up"},     {"A-Right", 0x9D00, "A-Right"},
      {"C-a", 0x0001, "C-a"},       {"C-S", 0x0013, "C-s"},       {"C-z", 0x001A, "C-z"},
      {"C-h", 0x0008, "BS"},        {"A-a", 0x1E00, "A-a"},       {"A-M", 0x3200, "A-m"},
      {"A-z", 0x2C00, "A-z"},       {"A-1", 0x7800, "A-1"},       {"A-0", 0x8100, "A-0"},
      {"A--", 0x8200, "A--"},       {"A-=", 0x8300, "A-="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeyFromName(c.name), c.key);
    EXPECT_EQ(KeyName(c.key), c.canonical);
  }
}

TEST(KeyNames, OtherTextIsNoKey) {
  for (const char* text :
       {"", "a", "hello", "end", "up", "F0", "F13", "S-F", "C-1", "A-", "A-!", "C-ab", "Esc "}) {
    EXPECT_EQ(KeyFromName(text), std::nullopt) << '"' << text << '"';
  }
}

// 'x' has no name but is printable; the other two codes have neither.
TEST(KeyNames, UnnamedCodesShowAsCharacterOrHex) {
  EXPECT_EQ(KeyName('x'), "x");
  EXPECT_EQ(KeyName(0x0082), "0082h");
  EXPECT_EQ(KeyName(0x1234), "1234h");
}

}  // namespace
}  // namespace vext
