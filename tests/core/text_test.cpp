/*
 * Tests the text helpers for fixed-size fields (FixedText) and plain strings: cleaning to
 * printable text, assigning, reading out, zero filling, padding, hex formatting and parsing, and
 * upper-casing. In these tests the text characters are the codes from space (32) to DEL (127). A
 * field's reads and writes stay inside its char array whatever its length says.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vext {
namespace {

// Copies all six bytes, including those past the length, so the tests can see the zero fill.
std::vector<uint8_t> Chars(const FixedText<6>& field) {
  return std::vector<uint8_t>(field.chars.begin(), field.chars.end());
}

TEST(CleanTextTest, StopsAtTheFirstZeroAndZeroesTheRest) {
  FixedText<6> field;
  field.length = 99;  // the old length is ignored
  field.chars = {0x41, 0x42, 0x00, 0x43, 0x44, 0x20};
  // The length is worked out again from the chars. The zero at index 2 ends the text at "AB", and
  // the 'C', 'D' and space after it are zeroed too.
  CleanText(field);
  EXPECT_EQ(field.length, 2);
  EXPECT_EQ(field.str(), "AB");
  EXPECT_EQ(Chars(field), (std::vector<uint8_t>{0x41, 0x42, 0, 0, 0, 0}));
}

TEST(CleanTextTest, SpacesOnlyGiveTheEmptyTextAndZeros) {
  FixedText<20> field;
  field.chars.fill(' ');
  field.length = 20;
  // Trimming twenty spaces from the right leaves nothing, so the length is 0 and every byte is
  // zero.
  CleanText(field);
  EXPECT_EQ(field.length, 0);
  for (uint8_t c : field.chars) EXPECT_EQ(c, 0);
}

TEST(CleanTextTest, CharactersOutsideTextCharsBecomeSpaces) {
  FixedText<6> field;
  // 0xE9 and 0x1F fall outside 32..127 and become the two spaces between 'a' and 'b'. They sit
  // inside the text, so trimming keeps them.
  field.chars = {'a', 0xE9, 0x1F, 'b', 0x7F, 0x80};
  CleanText(field);
  // 0x80 at the end becomes a space and is then trimmed; DEL is a text character.
  EXPECT_EQ(field.str(), std::string("a  b\x7F"));
  EXPECT_EQ(field.chars[5], 0);
}

TEST(CleanTextTest, StringIsTakenAsAFieldOfNCharacters) {
  struct Case {
    std::string in;
    size_t n;
    std::string out;
  };
  const Case cases[] = {
      {"hello world", 5, "hello"},          // cut to the field
      {"ab   ", 10, "ab"},                  // trailing spaces removed
      {std::string("ab\0cd", 5), 5, "ab"},  // ends before a zero byte
      {"x\xE9y", 3, "x y"},                 // non-text byte becomes a space
      {"", 4, ""},
      {"abc", 0, ""},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    // An n of 0 gives the empty string even for non-empty input.
    CleanText(text, c.n);
    EXPECT_EQ(text, c.out) << "input " << c.in << " n " << c.n;
  }
}

TEST(FixedTextTest, AssignTruncatesAndZeroFillsTheRest) {
  FixedText<6> field;
  field.chars.fill('z');
  // Eight chars are cut to the six the field holds. The second assign then zeroes the leftover 'C'
  // to 'F' that the first one wrote.
  field.assign("ABCDEFGH");
  EXPECT_EQ(field.str(), "ABCDEF");
  field.assign("AB");
  EXPECT_EQ(field.length, 2);
  EXPECT_EQ(Chars(field), (std::vector<uint8_t>{'A', 'B', 0, 0, 0, 0}));
}

TEST(FixedTextTest, StrNeverReadsBeyondTheField) {
  FixedText<4> field;
  field.chars = {'W', 'X', 'Y', 'Z'};
  // A length of 200 is held to the 4-byte array, so str() returns exactly the four characters.
  field.length = 200;
  EXPECT_EQ(field.str(), "WXYZ");
}

TEST(ZeroFillTest, ZeroesOnlyBeyondTheLength) {
  FixedText<6> field;
  field.chars = {'A', 'B', 'C', 'D', 'E', 'F'};
  field.length = 2;
  // With length 2 only bytes 2 to 5 are zeroed; with length 6 nothing changes.
  ZeroFill(field);
  EXPECT_EQ(Chars(field), (std::vector<uint8_t>{'A', 'B', 0, 0, 0, 0}));
  field.chars = {'A', 'B', 'C', 'D', 'E', 'F'};
  field.length = 6;
  ZeroFill(field);
  EXPECT_EQ(field.str(), "ABCDEF");
}

TEST(PadRightTest, PadsUpTo47SpacesAndNeverCuts) {
  EXPECT_EQ(PadRight("abc", 2), "abc");
  EXPECT_EQ(PadRight("abc", 3), "abc");
  EXPECT_EQ(PadRight("ab", 5), "ab   ");
  // An empty string padded to 60 gives only 47 spaces. 250 chars padded to 300 give 255, so the
  // total length is also held at 255.
  EXPECT_EQ(PadRight("", 60), std::string(47, ' '));
  EXPECT_EQ(PadRight(std::string(250, 'x'), 300).size(), 255u);
}

TEST(FormatHexTest, LowestDigitsWithLeadingZeros) {
  struct Case {
    uint16_t value;
    size_t digits;
    const char* text;
  };
  const Case cases[] = {
      {255, 1, "F"},       {0x0ABC, 4, "0ABC"}, {0x1234, 2, "34"}, {0, 2, "00"},
      {0xFFFF, 4, "FFFF"}, {0x1F, 6, "00001F"}, {0x1234, 0, ""},
  };
  // Only the lowest `digits` hex digits are kept, upper case: 0x1234 with 2 digits gives "34", and
  // 0x1F with 6 gives "00001F".
  for (const Case& c : cases) EXPECT_EQ(FormatHex(c.value, c.digits), c.text) << c.value;
}

TEST(ParseHexTest, ReadsRightToLeftIn16Bits) {
  struct Case {
    const char* text;
    uint16_t value;
    int code;
  };
  const Case cases[] = {
      {"1f", 0x1F, 0}, {"FFFF", 0xFFFF, 0}, {"12345", 0x2345, 0},
      {"", 0, 1},      {"1G", 0, 1},        {"G1", 1, 1},  // value of the digits to the right
      {"1.", 0, 1},    {"1 ", 0, 1},        {"a.2", 2, 1},
  };
  for (const Case& c : cases) {
    // Digits are read from the right and only the low 16 bits kept, so "12345" gives 0x2345. A
    // non-digit gives code 1 with the value of the digits to its right: "a.2" gives 2, "1G" gives
    // 0. The empty string also gives code 1.
    const ParseHexResult r = ParseHex(c.text);
    EXPECT_EQ(r.value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(r.code, c.code) << '"' << c.text << '"';
  }
}

TEST(UpperCaseTest, OnlyLettersChange) {
  EXPECT_EQ(UpperCase("abz AZ 09 {}\xE9"), "ABZ AZ 09 {}\xE9");
}

// Only a-z change, code page 437 letters stay; key code 0, function keys and
// every other code above FFh type nothing.
TEST(UpperCharTest, TheCharacterOfAKeyUpperCased) {
  const struct {
    KeyCode key;
    char want;
  } cases[] = {{'a', 'A'},     {'z', 'Z'}, {'Q', 'Q'}, {'7', '7'},      {'{', '{'},
               {0xE9, '\xE9'}, {0, 0},     {KeyF1, 0}, {0x100 | 'a', 0}};
  // 0x100 | 'a' gives 0 even though its low byte is a letter.
  for (const auto& c : cases) EXPECT_EQ(UpperChar(c.key), c.want) << c.key;
}

TEST(TextCharsTest, SpaceToDel) {
  // 31/32 and 127/128 bracket the text range; 0 lies outside it.
  EXPECT_FALSE(IsTextChar(31));
  EXPECT_TRUE(IsTextChar(32));
  EXPECT_TRUE(IsTextChar(127));
  EXPECT_FALSE(IsTextChar(128));
  EXPECT_FALSE(IsTextChar(0));
}

}  // namespace
}  // namespace vext
