// Playing a module in the real program: Space on the list plays it, Tab
// changes the display, 1 mutes a channel, Esc twice stops at once, and the
// program goes on answering keys afterwards. No sound device is needed: SDL's
// dummy driver takes the sound.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/tmux_session.h"

namespace vext::test {
namespace {

namespace fs = std::filesystem;

// With the key-help line on 25 lines: 4 list-box lines and 9 grid rows.
constexpr int PositionLine = 12;  // the order area's last line
constexpr int LastGridLine = 22;

std::string Line(const TmuxSession& session, int line) {
  const std::vector<std::string> lines = session.Capture();
  return line >= 1 && line <= static_cast<int>(lines.size()) ? lines[static_cast<size_t>(line - 1)]
                                                             : std::string();
}

// The 1-based column where `text` starts on a line of the pane, 0 when absent.
int ColumnOf(const std::string& line, const std::string& text) {
  const size_t at = line.find(text);
  if (at == std::string::npos) return 0;
  int column = 1;
  for (size_t i = 0; i < at; ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++column;  // not a continuation
  }
  return column;
}

// The pattern and row shown at the end of the position line ("0A:1F"), or "".
std::string PlayedRow(const TmuxSession& session) {
  static const std::regex shown("([0-9A-F]{2}:[0-9A-F]{2})\\s*$");
  std::smatch match;
  const std::string line = Line(session, PositionLine);
  return std::regex_search(line, match, shown) ? match[1].str() : std::string();
}

TEST(PlayEndToEnd, PlayChangeTheDisplayMuteAndStop) {
  ASSERT_TRUE(TmuxAvailable());
  const fs::path example = fs::path(VEXT_SOURCE_DIR) / "examples" / "EXAMPLE1.MOD";
  ASSERT_TRUE(fs::exists(example));
  TmuxSession session({VEXT_BINARY, example.string()});
  ASSERT_TRUE(
      session.Start("./" + fs::path(VEXT_BINARY).filename().string(), {"SDL_AUDIODRIVER=dummy"}));
  ASSERT_TRUE(session.WaitForText("EXAMPLE1.MOD")) << session.CaptureText();
  // ".", "..", EXAMPLE1.MOD, "/", "~"
  session.SendKeys({"Down", "Down", "Space"});
  ASSERT_TRUE(session.WaitForText("FILE: EXAMPLE1.MOD")) << session.CaptureText();

  // The played row moves on.
  std::string first;
  ASSERT_TRUE(Eventually([&] { return !(first = PlayedRow(session)).empty(); }))
      << session.CaptureText();
  EXPECT_TRUE(Eventually([&] {
    const std::string now = PlayedRow(session);
    return !now.empty() && now != first;
  })) << session.CaptureText();

  // The level meters: half blocks in the note columns of the grid.
  session.SendKeys({"Tab"});
  EXPECT_TRUE(Eventually([&] {
    const std::string text = session.CaptureText();
    return text.find("▄") != std::string::npos || text.find("▀") != std::string::npos;
  })) << session.CaptureText();

  // Channel 1 muted: OFF under it on the grid's last line.
  session.SendKeys({"1"});
  EXPECT_TRUE(Eventually([&] { return ColumnOf(Line(session, LastGridLine), "OFF") == 15; }))
      << session.CaptureText();

  // The first Esc starts a fade of about five seconds; the second one stops
  // at once and the file list comes back.
  session.SendKeys({"Escape"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto stopped = std::chrono::steady_clock::now();
  session.SendKeys({"Escape"});
  ASSERT_TRUE(Eventually([&] {
    return session.CaptureText().find("FILE: EXAMPLE1.MOD") == std::string::npos &&
           session.CaptureText().find("EXAMPLE1.MOD") != std::string::npos;
  })) << session.CaptureText();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(3));

  // Still answering: the list's cursor moves, and Esc leaves the program.
  session.SendKeys({"Up", "Escape"});
  if (session.WaitForExit(1000) < 0 && session.WaitForText("Output Devices", 1000)) {
    session.SendKeys({"Escape"});
  }
  EXPECT_EQ(session.WaitForExit(), 0) << session.CaptureText();
}

}  // namespace
}  // namespace vext::test
