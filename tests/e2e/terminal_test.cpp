// The real terminal layer read back from tmux through the screen probe: the
// code page 437 glyphs it draws and the keys it decodes from what the terminal
// sends.
#include "platform/terminal.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/tmux_session.h"

namespace vext::test {
namespace {

namespace fs = std::filesystem;

const std::string ProbeName = fs::path(VEXT_PROBE_BINARY).filename().string();

// The probe's layout: character ch at column 1 + ch % 16 of line 2 + ch / 16;
// "READY" on line 1 once drawn; the last key on line 20.
constexpr int FirstGlyphLine = 2;
constexpr int KeyLine = 20;

std::u32string DecodeUtf8(const std::string& text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    int extra = 0;
    char32_t cp = lead;
    if (lead >= 0xF0) {
      extra = 3;
      cp = lead & 0x07;
    } else if (lead >= 0xE0) {
      extra = 2;
      cp = lead & 0x0F;
    } else if (lead >= 0xC0) {
      extra = 1;
      cp = lead & 0x1F;
    }
    ++i;
    for (int k = 0; k < extra && i < text.size(); ++k, ++i) {
      cp = (cp << 6) | (static_cast<uint8_t>(text[i]) & 0x3F);
    }
    out.push_back(cp);
  }
  return out;
}

std::string Hex(char32_t cp) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
  return text;
}

std::string Hex2(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", value);
  return text;
}

class TerminalProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TmuxAvailable()) << "tmux is needed; scripts/setup installs it";
    ASSERT_TRUE(session_.Start("./" + ProbeName));
    ASSERT_TRUE(session_.WaitForText("READY")) << session_.CaptureText();
  }

  // Line `line` (1-based) of the pane, "" past the captured lines.
  std::string PaneLine(int line) const {
    const std::vector<std::string> lines = session_.Capture();
    return line <= static_cast<int>(lines.size()) ? lines[static_cast<size_t>(line - 1)] : "";
  }

  TmuxSession session_{{VEXT_PROBE_BINARY}};
};

TEST_F(TerminalProbeTest, DrawsEveryCodePage437CharacterInItsCell) {
  const std::vector<std::string> lines = session_.Capture();
  ASSERT_GE(lines.size(), 18u);
  EXPECT_EQ(lines[0], "READY");
  for (int row = 0; row < 16; ++row) {
    const std::u32string shown = DecodeUtf8(lines[static_cast<size_t>(FirstGlyphLine - 1 + row)]);
    SCOPED_TRACE("line " + std::to_string(FirstGlyphLine + row));
    // Sixteen cells and nothing after them: a control byte passed on raw would
    // move the cursor or swallow cells, and every glyph is one cell wide.
    // capture-pane drops blanks at the end of a line, so the last cell may be
    // missing when its glyph is blank; of ours only FFh (U+00A0) ends a line,
    // and tmux 3.3 keeps U+00A0 as it is since it is no ASCII space.
    ASSERT_LE(shown.size(), 16u);
    for (int column = 0; column < 16; ++column) {
      const int ch = row * 16 + column;
      const char32_t expected = TerminalGlyph(static_cast<uint8_t>(ch));
      SCOPED_TRACE("character " + Hex2(ch));
      if (static_cast<size_t>(column) >= shown.size()) {
        EXPECT_TRUE(expected == U' ' || expected == U'\u00A0') << "missing " << Hex(expected);
        continue;
      }
      const char32_t actual = shown[static_cast<size_t>(column)];
      // 00h is drawn as a space; U+00A0 (FFh) may come back as a plain space
      // from a tmux that stores it so. Both look blank, which is what counts.
      if (expected == U'\u00A0' && actual == U' ') continue;
      EXPECT_EQ(Hex(actual), Hex(expected));
    }
  }
  EXPECT_EQ(lines[FirstGlyphLine + 16 - 1], "") << "line 18 holds nothing";
}

struct KeyCase {
  const char* tmuxName;
  const char* code;  // as the probe shows it
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.tmuxName << " -> " << c.code;
}

class TerminalKeyTest : public TerminalProbeTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(TerminalKeyTest, DecodesToThePcKeyCode) {
  session_.SendKeys({GetParam().tmuxName});
  const std::string expected = std::string("KEY ") + GetParam().code + " #1";
  EXPECT_TRUE(Eventually([&] { return PaneLine(KeyLine) == expected; }))
      << "line 20: \"" << PaneLine(KeyLine) << '"';
  // No second key follows (a sequence split into Esc and characters would
  // show up here, or end the probe).
  EXPECT_FALSE(Eventually([&] { return PaneLine(KeyLine) != expected; }, 200))
      << "line 20: \"" << PaneLine(KeyLine) << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, TerminalKeyTest,
    ::testing::Values(KeyCase{"F1", "3B00"}, KeyCase{"F10", "4400"}, KeyCase{"S-F10", "5D00"},
                      KeyCase{"C-F1", "5E00"}, KeyCase{"M-F1", "6800"}, KeyCase{"Left", "4B00"},
                      KeyCase{"C-Left", "7300"}, KeyCase{"Home", "4700"}, KeyCase{"End", "4F00"},
                      KeyCase{"PPage", "4900"}, KeyCase{"NPage", "5100"}, KeyCase{"IC", "5200"},
                      KeyCase{"DC", "5300"}, KeyCase{"BTab", "0F00"}, KeyCase{"M-1", "7800"},
                      KeyCase{"M-a", "1E00"}, KeyCase{"BSpace", "0008"}, KeyCase{"C-s", "0013"},
                      KeyCase{"C-q", "0011"}, KeyCase{"C-c", "0003"}, KeyCase{"C-y", "0019"},
                      KeyCase{"C-v", "0016"}, KeyCase{"C-z", "001A"}, KeyCase{"C-r", "0012"},
                      KeyCase{"Enter", "000D"}, KeyCase{"a", "0061"}),
    [](const ::testing::TestParamInfo<KeyCase>& testInfo) {
      std::string name;
      for (const char* p = testInfo.param.tmuxName; *p != '\0'; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      }
      return name;
    });

TEST_F(TerminalProbeTest, DecodesKeysThatArriveTogether) {
  // One send-keys call: tmux writes the four sequences back to back, so the
  // program reads several of them at once.
  session_.SendKeys({"F1", "C-Left", "M-a", "b"});
  EXPECT_TRUE(Eventually([&] { return PaneLine(KeyLine) == "KEY 0062 #4"; }))
      << "line 20: \"" << PaneLine(KeyLine) << '"';
}

TEST_F(TerminalProbeTest, LoneEscapeEndsTheProbe) {
  session_.SendKeys({"Escape"});
  ASSERT_EQ(session_.WaitForExit(), 0) << session_.CaptureText();
  std::ifstream before(fs::path(session_.Directory()) / ".stty-before");
  std::ifstream after(fs::path(session_.Directory()) / ".stty-after");
  const std::string beforeText{std::istreambuf_iterator<char>(before), {}};
  const std::string afterText{std::istreambuf_iterator<char>(after), {}};
  EXPECT_FALSE(beforeText.empty());
  EXPECT_EQ(beforeText, afterText);
}

}  // namespace
}  // namespace vext::test
