// Playing a module in the real program: Space on the list plays it, Tab
// changes the display, 1 mutes a channel, Esc twice stops at once, and the
// program goes on answering keys afterwards. No sound device is needed: SDL's
// dummy driver takes the sound.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/song_files.h"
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

// vext --play: the player's screen names the module, its place in the list
// and its time; ">" and "<" move between the modules, Space pauses (the clock
// stops), q ends the program at once with exit code 0.
TEST(PlayEndToEnd, PlayTwoModulesFromTheCommandLine) {
  ASSERT_TRUE(TmuxAvailable());
  const fs::path examples = fs::path(VEXT_SOURCE_DIR) / "examples";
  TmuxSession session(
      {VEXT_BINARY, (examples / "EXAMPLE1.MOD").string(), (examples / "EXAMPLE2.MOD").string()});
  const std::string program = "./" + fs::path(VEXT_BINARY).filename().string();
  ASSERT_TRUE(session.Start(
      program + " --play EXAMPLE1.MOD EXAMPLE2.MOD --separation 30 --rate 22050 --loop 0",
      {"SDL_AUDIODRIVER=dummy"}, 80, 24));
  ASSERT_TRUE(session.WaitForText("File:    EXAMPLE1.MOD")) << session.CaptureText();
  EXPECT_NE(Line(session, 1).find("1/2"), std::string::npos) << session.CaptureText();
  EXPECT_EQ(Line(session, 24), " Space Pause  < > Previous/next  + - Volume  Esc Fade out  q Quit");
  static const std::regex time("Time: +([0-9]{2}:[0-9]{2}) / ([0-9]{2}:[0-9]{2})");
  const auto times = [&](std::string& elapsed, std::string& total) {
    std::smatch match;
    const std::string line = Line(session, 7);
    if (!std::regex_search(line, match, time)) return false;
    elapsed = match[1];
    total = match[2];
    return true;
  };
  std::string elapsed;
  std::string total;
  ASSERT_TRUE(Eventually([&] { return times(elapsed, total) && elapsed != "00:00"; }))
      << session.CaptureText();
  EXPECT_NE(total, "00:00");

  // Paused, the clock stands.
  session.SendText(" ");
  ASSERT_TRUE(session.WaitForText("Paused")) << session.CaptureText();
  std::string pausedAt;
  ASSERT_TRUE(times(pausedAt, total));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(times(elapsed, total));
  EXPECT_EQ(elapsed, pausedAt);
  session.SendText(" ");
  EXPECT_TRUE(Eventually([&] { return times(elapsed, total) && elapsed != pausedAt; }))
      << session.CaptureText();

  session.SendText(">");
  ASSERT_TRUE(session.WaitForText("File:    EXAMPLE2.MOD")) << session.CaptureText();
  EXPECT_NE(Line(session, 1).find("2/2"), std::string::npos) << session.CaptureText();
  session.SendText("<");
  ASSERT_TRUE(session.WaitForText("File:    EXAMPLE1.MOD")) << session.CaptureText();

  const auto quit = std::chrono::steady_clock::now();
  session.SendText("q");
  EXPECT_EQ(session.WaitForExit(), 0) << session.CaptureText();
  EXPECT_LT(std::chrono::steady_clock::now() - quit, std::chrono::seconds(2));
}

// Ctrl+C typed and SIGINT sent end the run at once; the exit code is 1 when a
// file was skipped, and stderr names it. A 6-channel MOD and an XM play.
TEST(PlayEndToEnd, InterruptEndsTheRunAndSkippedFilesAreNamed) {
  ASSERT_TRUE(TmuxAvailable());
  TmuxSession session({VEXT_BINARY});
  const std::string program = "./" + fs::path(VEXT_BINARY).filename().string();
  const auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(fs::path(session.Directory()) / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  };
  write("six.mod", JumpBackMod(6));
  write("song.xm", JumpBackXm(12, "twelve"));
  write("notes.mod", std::vector<uint8_t>(4000, 'x'));

  ASSERT_TRUE(session.Start(program + " --play --loop 0 six.mod", {"SDL_AUDIODRIVER=dummy"}));
  ASSERT_TRUE(session.WaitForText("6 channels")) << session.CaptureText();
  session.SendKeys({"C-c"});
  EXPECT_EQ(session.WaitForExit(), 0) << session.CaptureText();

  session.Stop();
  ASSERT_TRUE(
      session.Start(program + " --play --loop 0 nothing.mod song.xm", {"SDL_AUDIODRIVER=dummy"}));
  ASSERT_TRUE(session.WaitForText("12 channels")) << session.CaptureText();
  EXPECT_NE(session.CaptureText().find("Title:   twelve"), std::string::npos);
  ASSERT_TRUE(session.SendSignal(fs::path(VEXT_BINARY).filename().string(), SIGINT));
  EXPECT_EQ(session.WaitForExit(), 1) << session.CaptureText();
  EXPECT_NE(session.CaptureText().find("skipped nothing.mod: no such file or directory"),
            std::string::npos)
      << session.CaptureText();

  // A song that jumps back ends by itself (after the fade) and the list goes
  // on; ">" onto a file that is no module skips it and the run ends.
  session.Stop();
  ASSERT_TRUE(
      session.Start(program + " --play song.xm six.mod notes.mod", {"SDL_AUDIODRIVER=dummy"}));
  ASSERT_TRUE(session.WaitForText("File:    six.mod", 15000)) << session.CaptureText();
  session.SendText(">");
  EXPECT_EQ(session.WaitForExit(), 1) << session.CaptureText();
  EXPECT_NE(session.CaptureText().find("skipped notes.mod: not a module"), std::string::npos)
      << session.CaptureText();
}

}  // namespace
}  // namespace vext::test
