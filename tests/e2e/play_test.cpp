// Playing a module in the real program: Space on the list plays it, Tab
// changes the display, 1 mutes a channel, Esc twice stops at once, and the
// program goes on answering keys afterwards. No sound device is needed: SDL's
// dummy driver takes the sound.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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

// vext --play with two modules: the header names the module and its time,
// ">" and "<" move between them, Esc ends the program with exit code 0; a
// file that cannot be played is named on stderr and the exit code is 1.
TEST(PlayEndToEnd, PlayTwoModulesFromTheCommandLine) {
  ASSERT_TRUE(TmuxAvailable());
  const fs::path examples = fs::path(VEXT_SOURCE_DIR) / "examples";
  TmuxSession session(
      {VEXT_BINARY, (examples / "EXAMPLE1.MOD").string(), (examples / "EXAMPLE2.MOD").string()});
  const std::string program = "./" + fs::path(VEXT_BINARY).filename().string();
  ASSERT_TRUE(session.Start(program + " --play EXAMPLE1.MOD EXAMPLE2.MOD --separation 30",
                            {"SDL_AUDIODRIVER=dummy"}));
  ASSERT_TRUE(session.WaitForText("FILE: EXAMPLE1.MOD")) << session.CaptureText();
  static const std::regex time("FILE: (\\S+) +([0-9]{2}:[0-9]{2}) / ([0-9]{2}:[0-9]{2}) +NAME: ");
  // The match points into `line`, which must outlive it.
  const auto header = [&](std::string& line, std::smatch& match) {
    line = Line(session, 1);
    return std::regex_search(line, match, time);
  };
  std::string firstLine;
  std::smatch first;
  ASSERT_TRUE(Eventually([&] { return header(firstLine, first) && first[2] != "00:00"; }))
      << session.CaptureText();
  EXPECT_EQ(first[1], "EXAMPLE1.MOD");
  EXPECT_NE(first[3], "00:00");
  const std::string total = first[3];

  session.SendText(">");
  std::string secondLine;
  std::smatch second;
  ASSERT_TRUE(Eventually([&] { return header(secondLine, second) && second[1] == "EXAMPLE2.MOD"; }))
      << session.CaptureText();
  session.SendText("<");
  std::string againLine;
  std::smatch again;
  ASSERT_TRUE(Eventually([&] { return header(againLine, again) && again[1] == "EXAMPLE1.MOD"; }))
      << session.CaptureText();
  EXPECT_EQ(again[3], total);

  session.SendKeys({"Escape"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  session.SendKeys({"Escape"});
  EXPECT_EQ(session.WaitForExit(), 0) << session.CaptureText();

  // A missing file and one that is no module are skipped and named.
  session.Stop();
  {
    std::ofstream notes(fs::path(session.Directory()) / "notes.mod");
    notes << std::string(4000, 'x');
  }
  ASSERT_TRUE(session.Start(program + " --play nothing.mod EXAMPLE2.MOD notes.mod",
                            {"SDL_AUDIODRIVER=dummy"}));
  ASSERT_TRUE(session.WaitForText("FILE: EXAMPLE2.MOD")) << session.CaptureText();
  session.SendText(">");
  EXPECT_EQ(session.WaitForExit(), 1) << session.CaptureText();
  const std::string text = session.CaptureText();
  EXPECT_NE(text.find("skipped nothing.mod: no such file or directory"), std::string::npos) << text;
  EXPECT_NE(text.find("skipped notes.mod: not a module"), std::string::npos) << text;
}

}  // namespace
}  // namespace vext::test
