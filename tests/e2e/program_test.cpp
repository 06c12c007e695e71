// The real vext executable in a real terminal (tmux, 80 x 25): start, paint,
// leaving by Esc and by signals, the settings file, monochrome screens, a
// terminal too small, and refusing to start without a usable terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "gtest/gtest.h"
#include "modfile/mod_file_builder.h"
#include "support/tmux_session.h"

extern char** environ;

namespace vext::test {
namespace {

namespace fs = std::filesystem;

const std::string ProgramName = fs::path(VEXT_BINARY).filename().string();
const std::string RunProgram = "./" + ProgramName;

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One cell of a pane captured with escapes. Colours are ANSI numbers 0..255,
// -1 for the terminal's default.
struct PaneCell {
  char32_t ch = U' ';
  int foreground = -1;
  int background = -1;
  bool bold = false;
};

using PaneCells = std::vector<std::vector<PaneCell>>;

void ApplySgr(const std::vector<int>& params, PaneCell& pen) {
  for (size_t i = 0; i < params.size(); ++i) {
    const int p = params[i];
    if (p == 0) {
      pen = PaneCell{};
    } else if (p == 1) {
      pen.bold = true;
    } else if (p == 22) {
      pen.bold = false;
    } else if (p >= 30 && p <= 37) {
      pen.foreground = p - 30;
    } else if (p >= 40 && p <= 47) {
      pen.background = p - 40;
    } else if (p >= 90 && p <= 97) {
      pen.foreground = p - 90 + 8;
    } else if (p >= 100 && p <= 107) {
      pen.background = p - 100 + 8;
    } else if (p == 39) {
      pen.foreground = -1;
    } else if (p == 49) {
      pen.background = -1;
    } else if ((p == 38 || p == 48) && i + 2 < params.size() && params[i + 1] == 5) {
      (p == 38 ? pen.foreground : pen.background) = params[i + 2];
      i += 2;
    } else if ((p == 38 || p == 48) && i + 4 < params.size() && params[i + 1] == 2) {
      (p == 38 ? pen.foreground : pen.background) = 256;  // direct colour: none of ours
      i += 4;
    }
  }
}

// Reads `capture-pane -p -e` output into cells (non-ASCII characters become
// U+FFFD; only their place matters here).
PaneCells ParseCapture(const std::string& text) {
  PaneCells lines(1);
  PaneCell pen;
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
      size_t end = i + 2;
      while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) ||
                                   text[end] == ';' || text[end] == ':')) {
        ++end;
      }
      if (end < text.size() && text[end] == 'm') {
        std::vector<int> params;
        int value = 0;
        for (size_t k = i + 2; k < end; ++k) {
          if (text[k] == ';' || text[k] == ':') {
            params.push_back(value);
            value = 0;
          } else {
            value = value * 10 + (text[k] - '0');
          }
        }
        params.push_back(value);
        ApplySgr(params, pen);
      }
      i = end + 1;
    } else if (byte == '\n') {
      lines.emplace_back();
      ++i;
    } else {
      PaneCell cell = pen;
      cell.ch = byte < 0x80 ? byte : U'\uFFFD';
      lines.back().push_back(cell);
      ++i;
      while (i < text.size() && (static_cast<uint8_t>(text[i]) & 0xC0) == 0x80) ++i;
    }
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// Attribute 1Fh: bright white on blue.
bool IsBlankListColour(const PaneCell& cell) {
  const bool brightWhite = cell.foreground == 15 || (cell.foreground == 7 && cell.bold);
  return cell.ch == U' ' && cell.background == 4 && brightWhite;
}

// The file list screen in full: height lines, the top line starting with a
// blank in the list colour, the device box and the list frame drawn.
bool ShowsListScreen(const PaneCells& cells, const std::string& text, size_t height) {
  if (cells.size() != height || cells[0].empty() || !IsBlankListColour(cells[0][0])) return false;
  return text.find("Output Devices") != std::string::npos &&
         text.find("┌──────────────┬") != std::string::npos;
}

bool AnyColour(const PaneCells& cells) {
  for (const auto& line : cells) {
    for (const PaneCell& cell : line) {
      if (cell.foreground != -1 || cell.background != -1) return true;
    }
  }
  return false;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TmuxAvailable()) << "tmux is needed; scripts/setup installs it";
  }

  fs::path Dir() const { return session_.Directory(); }
  fs::path SettingsFile() const { return Dir() / std::string(ConfigFileName); }

  void StartProgram(const std::vector<std::string>& env = {}, int width = 80, int height = 25) {
    ASSERT_TRUE(session_.Start(RunProgram, env, width, height));
  }

  // The program has painted at least once: it switched the pane to the
  // alternate screen and hid the cursor.
  bool ProgramShowing() const { return session_.PaneInfo("#{alternate_on}#{cursor_flag}") == "10"; }

  void WaitUntilShowing() {
    ASSERT_TRUE(Eventually([&] { return ProgramShowing(); }))
        << "the program never showed its screen:\n"
        << session_.CaptureText();
  }

  bool Exited() const { return fs::exists(Dir() / ".exit"); }

  // Stopped (T) or gone: a key that reached the terminal as a signal.
  bool StoppedOrGone() const {
    const int pid = session_.ProgramPid(ProgramName);
    if (pid <= 0) return true;
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'T' ||
           stat[paren + 2] == 't' || stat[paren + 2] == 'Z';
  }

  // After the program ended: the terminal is as it was before, the normal
  // screen is back and the cursor shows. When the window was resized meanwhile
  // the first line of `stty -a` (speed and size) differs and is left out.
  void ExpectTerminalRestored(bool resized = false) const {
    std::string before = ReadText(Dir() / ".stty-before");
    std::string after = ReadText(Dir() / ".stty-after");
    EXPECT_FALSE(before.empty());
    if (resized) {
      before.erase(0, before.find('\n'));
      after.erase(0, after.find('\n'));
    }
    EXPECT_EQ(before, after);
    EXPECT_EQ(session_.PaneInfo("#{alternate_on}#{cursor_flag}"), "01");
  }

  // The settings file is complete and has the header. Returns its colour table.
  std::vector<uint8_t> ExpectSettingsWritten() const {
    const std::vector<uint8_t> file = ReadBytes(SettingsFile());
    EXPECT_EQ(file.size(), ConfigFileBytes);
    if (file.size() != ConfigFileBytes) return {};
    EXPECT_EQ(std::string(file.begin(), file.begin() + ConfigHeader.size()), ConfigHeader);
    return {file.begin() + ConfigColoursOffset, file.end()};
  }

  TmuxSession session_{{VEXT_BINARY}};
};

const std::vector<uint8_t> DefaultColourTable(DefaultColours.begin(), DefaultColours.end());

TEST_F(ProgramTest, PaintsTheFileListAndLeavesOnEsc) {
  StartProgram();
  ASSERT_TRUE(Eventually([&] {
    return ShowsListScreen(ParseCapture(session_.CaptureWithEscapes(true)), session_.CaptureText(),
                           25);
  })) << session_.CaptureWithEscapes();
  EXPECT_FALSE(fs::exists(SettingsFile())) << "written before leaving";

  session_.SendKeys({"Escape"});
  ASSERT_EQ(session_.WaitForExit(), 0);
  ExpectTerminalRestored();
  EXPECT_EQ(ExpectSettingsWritten(), DefaultColourTable);
}

// The background at column 41 of the line that shows `name`, -2 when no line does.
int ListBackgroundOf(const PaneCells& cells, const std::string& text, const std::string& name) {
  size_t start = 0;
  for (const auto& line : cells) {
    const size_t end = text.find('\n', start);
    const std::string shown = text.substr(start, end == std::string::npos ? end : end - start);
    if (shown.find(name) != std::string::npos && line.size() > 40) return line[40].background;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return -2;
}

TEST_F(ProgramTest, AModuleNamedOnTheCommandLineStartsTheListInItsDirectoryOnIt) {
  fs::create_directories(Dir() / "SUB");
  for (const char* name : {"FIRST.MOD", "SECOND.MOD", "THIRD.MOD"}) {
    std::vector<char> bytes(1084, 0);
    std::copy_n(name, std::strlen(name), bytes.begin());
    std::copy_n("M.K.", 4, bytes.begin() + 1080);
    std::ofstream(Dir() / "SUB" / name, std::ios::binary)
        .write(bytes.data(), static_cast<long>(bytes.size()));
  }
  ASSERT_TRUE(session_.Start(RunProgram + " SUB/SECOND.MOD"));
  // The bar is on SECOND.MOD, not on the first entries of SUB.
  ASSERT_TRUE(Eventually([&] {
    const std::string text = session_.CaptureText();
    const PaneCells cells = ParseCapture(session_.CaptureWithEscapes(true));
    const int first = ListBackgroundOf(cells, text, "FIRST.MOD ");
    const int second = ListBackgroundOf(cells, text, "SECOND.MOD ");
    return first == 4 && second != 4 && second != -2;
  })) << session_.CaptureText();
  session_.SendKeys({"Escape"});
  ASSERT_EQ(session_.WaitForExit(), 0);
}

// Keys that a terminal normally turns into signals or flow control.
class ProgramSignalKeyTest : public ProgramTest,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(ProgramSignalKeyTest, ArrivesAsAKeyAndLeavesTheProgramRunning) {
  StartProgram();
  WaitUntilShowing();
  session_.SendKeys({GetParam()});
  // Nothing on the screen answers these keys; watch the process for a while.
  EXPECT_FALSE(Eventually([&] { return Exited() || StoppedOrGone(); }, 400))
      << GetParam() << " ended or stopped the program";

  session_.SendKeys({"Escape"});
  ASSERT_EQ(session_.WaitForExit(), 0);
  // After Ctrl+S with flow control on, the terminal would hold back the
  // program's output: it would hang writing it or leave the alternate screen on.
  ExpectTerminalRestored();
  ExpectSettingsWritten();
}

INSTANTIATE_TEST_SUITE_P(Program, ProgramSignalKeyTest,
                         ::testing::Values("C-c", "C-z", "C-\\", "C-s", "C-q"),
                         [](const ::testing::TestParamInfo<const char*>& testInfo) {
                           const std::string name = testInfo.param;
                           if (name == "C-\\") return std::string("CtrlBackslash");
                           return "Ctrl" + std::string(1, static_cast<char>(std::toupper(name[2])));
                         });

struct QuitSignal {
  const char* name;
  int signal;
};

void PrintTo(const QuitSignal& s, std::ostream* os) {
  *os << s.name;
}

class ProgramQuitSignalTest : public ProgramTest,
                              public ::testing::WithParamInterface<QuitSignal> {};

TEST_P(ProgramQuitSignalTest, LeavesAsAfterEsc) {
  StartProgram();
  WaitUntilShowing();
  ASSERT_TRUE(session_.SendSignal(ProgramName, GetParam().signal));
  ASSERT_EQ(session_.WaitForExit(), 0);
  ExpectTerminalRestored();
  EXPECT_EQ(ExpectSettingsWritten(), DefaultColourTable);
}

INSTANTIATE_TEST_SUITE_P(Program, ProgramQuitSignalTest,
                         ::testing::Values(QuitSignal{"SIGTERM", SIGTERM},
                                           QuitSignal{"SIGHUP", SIGHUP}),
                         [](const ::testing::TestParamInfo<QuitSignal>& testInfo) {
                           return std::string(testInfo.param.name);
                         });

// A stop signal from outside (kill -TSTP): where the program cannot be stopped
// (its process group has no terminal to go back to, as here) it goes on
// without spinning, and Esc still ends it.
TEST_F(ProgramTest, AStopSignalFromOutsideNeitherSpinsNorLosesTheProgram) {
  StartProgram();
  WaitUntilShowing();
  const int pid = session_.ProgramPid(ProgramName);
  ASSERT_GT(pid, 0);
  auto cpuTicks = [&] {
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream in(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
      if (i == 14) utime = std::stoll(field);
      if (i == 15) stime = std::stoll(field);
    }
    return utime + stime;
  };
  ASSERT_TRUE(session_.SendSignal(ProgramName, SIGTSTP));
  ::kill(pid, SIGCONT);
  const long long before = cpuTicks();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LT(cpuTicks() - before, 10) << "the program spins after SIGTSTP";
  session_.SendKeys({"Escape"});
  ASSERT_EQ(session_.WaitForExit(), 0);
  ExpectTerminalRestored();
}

TEST_F(ProgramTest, NoColorShowsNoColourAndSavesTheDefaultColours) {
  StartProgram({"NO_COLOR=1"});
  WaitUntilShowing();
  EXPECT_FALSE(AnyColour(ParseCapture(session_.CaptureWithEscapes(true))))
      << session_.CaptureWithEscapes();
  session_.SendKeys({"Escape"});
  ASSERT_EQ(session_.WaitForExit(), 0);
  ExpectTerminalRestored();
  EXPECT_EQ(ExpectSettingsWritten(), DefaultColourTable);
}

TEST_F(ProgramTest, NoColorKeepsTheSavedColourTable) {
  ConfigRecord record;
  record.colours[ColourSlot::List] = 0x2E;
  const std::vector<uint8_t> saved = EncodeConfiguration(record);
  {
    std::ofstream out(SettingsFile(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(saved.data()),
              static_cast<std::streamsize>(saved.size()));
  }
  StartProgram({"NO_COLOR=1"});
  WaitUntilShowing();
  session_.SendKeys({"Escape"});
  ASSERT_EQ(session_.WaitForExit(), 0);
  // The monochrome screen replaces several entries while it runs; none of
  // that may reach the file.
  const std::vector<uint8_t> colours = ExpectSettingsWritten();
  ASSERT_EQ(colours.size(), 16u);
  EXPECT_EQ(colours[ColourSlot::List], 0x2E);
  EXPECT_EQ(colours, std::vector<uint8_t>(record.colours.begin(), record.colours.end()));
}

TEST_F(ProgramTest, SmallTerminalAsksToBeEnlargedUntilItIs) {
  StartProgram({}, 80, 20);
  ASSERT_TRUE(session_.WaitForText("Please enlarge the terminal to 80 x 24"))
      << session_.CaptureText();
  const std::vector<std::string> lines = session_.Capture();
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[19].rfind("Please enlarge the terminal to 80 x 24", 0), 0u) << lines[19];

  // Repainted as soon as the terminal has room, without a key.
  session_.Resize(80, 24);
  EXPECT_TRUE(Eventually([&] {
    return ShowsListScreen(ParseCapture(session_.CaptureWithEscapes(true)), session_.CaptureText(),
                           24);
  })) << session_.CaptureWithEscapes();

  session_.SendKeys({"Escape"});
  ASSERT_EQ(session_.WaitForExit(), 0);
  ExpectTerminalRestored(/*resized=*/true);
}

// A module of one position whose pattern is empty: it plays for 64 rows.
void WriteQuietModule(const fs::path& path) {
  test::ModFile module;
  module.songLength = 1;
  module.orders.assign(128, 0);
  module.trailer = true;
  std::vector<uint8_t> bytes = module.Bytes();
  std::fill(bytes.begin() + 1084, bytes.begin() + 1084 + 1024, 0);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The most common terminal: the file list and the editor screen are whole,
// with the status and key-help lines at the bottom.
TEST_F(ProgramTest, EightyByTwentyFourShowsTheListAndTheEditorWhole) {
  WriteQuietModule(Dir() / "TUNE.MOD");
  StartProgram({}, 80, 24);
  ASSERT_TRUE(Eventually([&] {
    return ShowsListScreen(ParseCapture(session_.CaptureWithEscapes(true)), session_.CaptureText(),
                           24) &&
           session_.CaptureText().find("TUNE.MOD") != std::string::npos;
  })) << session_.CaptureWithEscapes();
  std::vector<std::string> lines = session_.Capture();
  EXPECT_NE(lines[20].find("└──────────────┴"), std::string::npos) << session_.CaptureText();
  EXPECT_NE(lines[22].find("Insert......Create"), std::string::npos) << session_.CaptureText();
  EXPECT_EQ(session_.CaptureText().find("Please enlarge"), std::string::npos);

  // ".", "..", TUNE.MOD; Enter opens it and the title and count prompts take Enter.
  session_.SendKeys({"Down", "Down", "Enter"});
  session_.SendKeys({"Enter"});
  session_.SendKeys({"Enter"});
  ASSERT_TRUE(session_.WaitForText("F9 Save Sample")) << session_.CaptureText();
  lines = session_.Capture();
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[22].rfind(" INS: ", 0), 0u) << session_.CaptureText();
  EXPECT_NE(lines[23].find("F1 Help"), std::string::npos) << session_.CaptureText();
  EXPECT_EQ(session_.CaptureText().find("Please enlarge"), std::string::npos);

  session_.SendKeys({"Escape"});
  ASSERT_TRUE(Eventually([&] {
    return session_.CaptureText().find("Output Devices") != std::string::npos;
  })) << session_.CaptureText();
  session_.SendKeys({"Escape"});
  ASSERT_EQ(session_.WaitForExit(), 0);
}

// A screen laid out for a tall terminal follows it down at once when it is made
// lower, without a key: the list and the editor whole at 24 lines; a terminal
// lower than that is asked to become 80 x 24.
TEST_F(ProgramTest, ATallScreenFollowsALowerTerminalAtOnce) {
  WriteQuietModule(Dir() / "TUNE.MOD");
  StartProgram({}, 80, 50);
  ASSERT_TRUE(Eventually([&] {
    return ShowsListScreen(ParseCapture(session_.CaptureWithEscapes(true)), session_.CaptureText(),
                           50) &&
           session_.CaptureText().find("TUNE.MOD") != std::string::npos;
  })) << session_.CaptureWithEscapes();
  session_.Resize(80, 24);
  EXPECT_TRUE(Eventually([&] {
    return ShowsListScreen(ParseCapture(session_.CaptureWithEscapes(true)), session_.CaptureText(),
                           24) &&
           session_.Capture().size() == 24 &&
           session_.Capture()[22].find("Insert......Create") != std::string::npos &&
           session_.CaptureText().find("Please enlarge") == std::string::npos;
  })) << session_.CaptureText();
  session_.Resize(70, 20);
  EXPECT_TRUE(session_.WaitForText("Please enlarge the terminal to 80 x 24"))
      << session_.CaptureText();

  // The editor, opened at 50 lines.
  session_.Resize(80, 50);
  ASSERT_TRUE(Eventually([&] {
    return ShowsListScreen(ParseCapture(session_.CaptureWithEscapes(true)), session_.CaptureText(),
                           50);
  })) << session_.CaptureText();
  session_.SendKeys({"Down", "Down", "Enter"});
  session_.SendKeys({"Enter"});
  session_.SendKeys({"Enter"});
  ASSERT_TRUE(session_.WaitForText("F9 Save Sample")) << session_.CaptureText();
  ASSERT_EQ(session_.Capture().size(), 50u);
  session_.Resize(80, 24);
  EXPECT_TRUE(Eventually([&] {
    const std::vector<std::string> lines = session_.Capture();
    return lines.size() == 24 && lines[22].rfind(" INS: ", 0) == 0 &&
           lines[23].find("F1 Help") != std::string::npos &&
           session_.CaptureText().find("Please enlarge") == std::string::npos;
  })) << session_.CaptureText();
  // The editor goes on as before: Tab to the song positions and back.
  session_.SendKeys({"Tab"});
  session_.SendKeys({"Escape"});
  ASSERT_TRUE(Eventually([&] {
    return ShowsListScreen(ParseCapture(session_.CaptureWithEscapes(true)), session_.CaptureText(),
                           24);
  })) << session_.CaptureText();
  session_.SendKeys({"Escape"});
  ASSERT_EQ(session_.WaitForExit(), 0);
}

// The first cell of `line` in the list colour, or -1.
int FirstListColourColumn(const PaneCells& cells, size_t line) {
  if (line >= cells.size()) return -1;
  for (size_t c = 0; c < cells[line].size(); ++c) {
    if (IsBlankListColour(cells[line][c])) return static_cast<int>(c);
  }
  return -1;
}

// The 80-column screen stands centred in a wider terminal, the rest blank, and
// moves with a resize at once, without a key.
TEST_F(ProgramTest, AWiderTerminalShowsTheScreenCentredAndAResizeRepaintsIt) {
  WriteQuietModule(Dir() / "TUNE.MOD");
  StartProgram({}, 100, 30);
  ASSERT_TRUE(Eventually([&] {
    const PaneCells cells = ParseCapture(session_.CaptureWithEscapes(true));
    return cells.size() == 30 && FirstListColourColumn(cells, 0) == 10 &&
           FirstListColourColumn(cells, 29) == 10;
  })) << session_.CaptureWithEscapes();
  PaneCells cells = ParseCapture(session_.CaptureWithEscapes(true));
  // The margins are blank, in the terminal's own black.
  for (size_t line : {size_t{0}, size_t{29}}) {
    for (size_t c : {size_t{0}, size_t{9}, size_t{90}, size_t{99}}) {
      EXPECT_EQ(cells[line][c].ch, U' ') << line << " " << c;
      EXPECT_LE(cells[line][c].background, 0) << line << " " << c;
    }
  }
  std::vector<std::string> lines = session_.Capture();
  EXPECT_EQ(lines[2].find("┌──────────────┬"), 45u) << lines[2];

  // Taller than the screen's 30 lines: centred both ways; the old place blank.
  session_.Resize(120, 40);
  ASSERT_TRUE(Eventually([&] {
    const PaneCells now = ParseCapture(session_.CaptureWithEscapes(true));
    return now.size() == 40 && FirstListColourColumn(now, 5) == 20 &&
           FirstListColourColumn(now, 34) == 20 && FirstListColourColumn(now, 4) == -1 &&
           FirstListColourColumn(now, 35) == -1;
  })) << session_.CaptureWithEscapes();
  lines = session_.Capture();
  EXPECT_EQ(lines[7].find("┌──────────────┬"), 55u) << lines[7];

  // The editor screen is the next screen drawn: it takes the 40 lines. The
  // play screen, which sleeps between its passes, is repainted at its new
  // place at once: its status and key-help lines are at the bottom again.
  session_.SendKeys({"Down", "Down", "Enter"});
  session_.SendKeys({"Enter"});
  session_.SendKeys({"Enter"});
  ASSERT_TRUE(session_.WaitForText("F9 Save Sample")) << session_.CaptureText();
  session_.SendKeys({"Tab"});
  ASSERT_TRUE(session_.WaitForText("Clone Pattern")) << session_.CaptureText();
  session_.SendKeys({"F10"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(session_.Capture()[39].find("F10 Play Single Pattern"), 48u) << session_.CaptureText();
  session_.Resize(100, 40);
  EXPECT_TRUE(Eventually([&] {
    const std::vector<std::string> now = session_.Capture();
    return now.size() == 40 && now[38].rfind(std::string(10, ' ') + " INS: ", 0) == 0 &&
           now[39].find("F10 Play Single Pattern") == 38;
  })) << session_.CaptureText();

  // The play screen (Esc fades, Esc stops), the editors and the list.
  session_.SendKeys({"Escape", "Escape", "Escape", "Escape", "Escape"});
  ASSERT_EQ(session_.WaitForExit(), 0);
  ExpectTerminalRestored(/*resized=*/true);
}

struct SpawnOutcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `program` with standard input from /dev/null and both outputs into
// pipes; kills it when it has not ended within `timeoutMs`.
SpawnOutcome SpawnWithoutTerminal(const std::string& program, int timeoutMs = 5000) {
  SpawnOutcome outcome;
  int outPipe[2];
  int errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return outcome;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return outcome;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* texts[2] = {&outcome.out, &outcome.err};
  while (rc == 0 && (fds[0].fd >= 0 || fds[1].fd >= 0) &&
         std::chrono::steady_clock::now() < deadline) {
    if (::poll(fds, 2, 50) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<size_t>(n));
      } else {
        fds[i].fd = -1;
      }
    }
  }
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  if (rc != 0) return outcome;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return outcome;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// The cursor styles (DECSCUSR, "ESC [ n SP q") in what the program wrote, in
// order: 3 the underline, 1 the block, 2 the terminal's own (tmux-256color's Se).
std::vector<int> CursorStyles(const std::string& output) {
  std::vector<int> styles;
  for (size_t at = output.find("\033["); at != std::string::npos;
       at = output.find("\033[", at + 1)) {
    size_t end = at + 2;
    while (end < output.size() && std::isdigit(static_cast<unsigned char>(output[end]))) ++end;
    if (end > at + 2 && output.compare(end, 2, " q") == 0) {
      styles.push_back(std::stoi(output.substr(at + 2, end - at - 2)));
    }
  }
  return styles;
}

// Insert mode shows an underline, overwrite mode a block, and leaving gives the
// user's cursor back.
TEST_F(ProgramTest, CursorShapeFollowsTheTypingModeAndIsRestoredOnExit) {
  // The program starts once the pane's output is being recorded.
  ASSERT_TRUE(session_.Start("sh -c 'sleep 0.5; exec " + RunProgram + "'"));
  ASSERT_TRUE(session_.PipeOutput((Dir() / ".output").string()));
  WaitUntilShowing();
  session_.SendKeys({"Insert"});  // a new module: the file name field, insert mode
  ASSERT_TRUE(Eventually([&] { return CursorStyles(ReadText(Dir() / ".output")).size() >= 1; }));
  session_.SendKeys({"Insert"});  // overwrite mode
  ASSERT_TRUE(Eventually([&] { return CursorStyles(ReadText(Dir() / ".output")).size() >= 2; }));
  session_.SendKeys({"Escape"});
  session_.SendKeys({"Escape"});
  ASSERT_EQ(session_.WaitForExit(), 0);
  ExpectTerminalRestored();
  ASSERT_TRUE(Eventually([&] { return CursorStyles(ReadText(Dir() / ".output")).size() >= 3; }));
  EXPECT_EQ(CursorStyles(ReadText(Dir() / ".output")), (std::vector<int>{3, 1, 2}));
}

// The user's cursor style is given back only where the program changed it: on
// leaving by Esc, on a fatal signal and on a stop.
struct CursorExit {
  const char* name;
  bool changeStyle;  // the program shows the input line's cursor first
  int signal;        // 0: Esc; SIGTSTP is followed by SIGCONT and Esc
  std::vector<int> styles;
};

class ProgramCursorExitTest : public ProgramTest,
                              public ::testing::WithParamInterface<CursorExit> {};

TEST_P(ProgramCursorExitTest, ResetsOnlyAStyleItChanged) {
  const CursorExit& c = GetParam();
  ASSERT_TRUE(session_.Start("sh -c 'sleep 0.5; exec " + RunProgram + "'"));
  ASSERT_TRUE(session_.PipeOutput((Dir() / ".output").string()));
  WaitUntilShowing();
  if (c.changeStyle) {
    session_.SendKeys({"Insert"});  // the file name field: an underline
    ASSERT_TRUE(Eventually([&] { return CursorStyles(ReadText(Dir() / ".output")).size() >= 1; }));
  }
  if (c.signal != 0) {
    ASSERT_TRUE(session_.SendSignal(ProgramName, c.signal));
  }
  if (c.signal == SIGTSTP) {
    ASSERT_TRUE(Eventually(
        [&] { return ReadText(Dir() / ".output").find("\033[?1049l") != std::string::npos; }));
    ::kill(session_.ProgramPid(ProgramName), SIGCONT);
  }
  if (c.signal == 0 || c.signal == SIGTSTP) {
    if (c.changeStyle) session_.SendKeys({"Escape"});
    session_.SendKeys({"Escape"});
  }
  session_.WaitForExit();
  ASSERT_TRUE(Eventually([&] { return Exited(); }));
  EXPECT_EQ(session_.PaneInfo("#{alternate_on}"), "0");
  EXPECT_EQ(CursorStyles(ReadText(Dir() / ".output")), c.styles);
}

INSTANTIATE_TEST_SUITE_P(Program, ProgramCursorExitTest,
                         ::testing::Values(CursorExit{"Esc", false, 0, {}},
                                           CursorExit{"Fatal", false, SIGQUIT, {}},
                                           CursorExit{"Stop", false, SIGTSTP, {}},
                                           CursorExit{"FatalAfterAChange", true, SIGQUIT, {3, 2}}),
                         [](const ::testing::TestParamInfo<CursorExit>& testInfo) {
                           return std::string(testInfo.param.name);
                         });

// Stopped from outside and continued by the shell's fg, the program takes the
// terminal back: raw keys, the alternate screen and the whole screen painted
// again; Esc still ends it with the terminal restored.
TEST_F(ProgramTest, AfterAStopAndFgTheScreenComesBackWhole) {
  ASSERT_TRUE(session_.Start("bash --norc --noprofile -c 'set -m; sleep 0.5; " + RunProgram +
                             "; fg >/dev/null'"));
  ASSERT_TRUE(session_.PipeOutput((Dir() / ".output").string()));
  WaitUntilShowing();
  ASSERT_TRUE(Eventually([&] {
    return session_.CaptureText().find("Output Devices") != std::string::npos;
  })) << session_.CaptureText();
  // The program runs under the shell that runs under the pane's shell.
  const int shell = session_.ProgramPid("bash");
  ASSERT_GT(shell, 0);
  int pid = 0;
  if (FILE* pgrep = ::popen(
          ("pgrep -n -P " + std::to_string(shell) + " -x " + ProgramName.substr(0, 15)).c_str(),
          "r")) {
    if (std::fscanf(pgrep, "%d", &pid) != 1) pid = 0;
    ::pclose(pgrep);
  }
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGTSTP), 0);
  // Left for the shell, then continued by it.
  ASSERT_TRUE(Eventually([&] {
    const std::string out = ReadText(Dir() / ".output");
    const size_t left = out.find("\033[?1049l");
    return left != std::string::npos && out.find("\033[?1049h", left) != std::string::npos;
  })) << "the program did not take the alternate screen back";
  ASSERT_TRUE(Eventually([&] {
    return session_.PaneInfo("#{alternate_on}") == "1" &&
           session_.CaptureText().find("Output Devices") != std::string::npos &&
           session_.CaptureText().find("Insert......Create") != std::string::npos;
  })) << session_.CaptureText();
  session_.SendKeys({"Escape"});
  EXPECT_EQ(session_.WaitForExit(), 0);
  EXPECT_EQ(session_.PaneInfo("#{alternate_on}#{cursor_flag}"), "01");
}

// One line of text, ended by a newline.
bool IsOneLine(const std::string& text) {
  return text.size() > 1 && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

TEST_F(ProgramTest, WithoutATerminalSaysSoOnOneLineAndFails) {
  // The copy in the session's directory, so that a settings file written by
  // mistake would show there; no tmux is started.
  const SpawnOutcome outcome = SpawnWithoutTerminal((Dir() / ProgramName).string());
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_TRUE(IsOneLine(outcome.err)) << '"' << outcome.err << '"';
  EXPECT_EQ(outcome.out, "");
  EXPECT_FALSE(fs::exists(SettingsFile()));
}

struct RefusedStart {
  const char* name;
  std::string command;
  std::vector<std::string> env;
  const char* mentioned;  // what the message must name
  // A terminal description of the test's own, compiled with tic and found
  // through TERMINFO.
  const char* terminfo = nullptr;
};

void PrintTo(const RefusedStart& r, std::ostream* os) {
  *os << r.name;
}

class ProgramRefusedStartTest : public ProgramTest,
                                public ::testing::WithParamInterface<RefusedStart> {};

TEST_P(ProgramRefusedStartTest, FailsWithOneLineAndLeavesTheTerminalAlone) {
  std::vector<std::string> env = GetParam().env;
  if (GetParam().terminfo != nullptr) {
    const fs::path source = Dir() / ".terminfo.src";
    std::ofstream(source) << GetParam().terminfo;
    const std::string compile =
        "tic -x -o '" + (Dir() / ".terminfo").string() + "' '" + source.string() + "'";
    ASSERT_EQ(std::system(compile.c_str()), 0) << compile;
    env.push_back("TERMINFO=" + (Dir() / ".terminfo").string());
  }
  ASSERT_TRUE(session_.Start(GetParam().command + " 2>.stderr", env));
  ASSERT_EQ(session_.WaitForExit(), 1);
  const std::string err = ReadText(Dir() / ".stderr");
  EXPECT_TRUE(IsOneLine(err)) << '"' << err << '"';
  EXPECT_NE(err.find(GetParam().mentioned), std::string::npos) << err;
  ExpectTerminalRestored();
  EXPECT_FALSE(fs::exists(SettingsFile()));
}

INSTANTIATE_TEST_SUITE_P(
    Program, ProgramRefusedStartTest,
    ::testing::Values(RefusedStart{"UnknownTerminalType",
                                   RunProgram,
                                   {"TERM=no-such-terminal"},
                                   "no-such-terminal"},
                      RefusedStart{"DumbTerminal", RunProgram, {"TERM=dumb"}, "dumb"},
                      RefusedStart{"TermUnset", "env -u TERM " + RunProgram, {}, "TERM"},
                      RefusedStart{"TermEmpty", RunProgram, {"TERM="}, "TERM"},
                      RefusedStart{"NoCursorAddressing",
                                   RunProgram,
                                   {"TERM=vext-nocup"},
                                   "vext-nocup",
                                   "vext-nocup|xterm without cursor addressing,\n"
                                   "\tcup@, use=xterm-256color,\n"},
                      RefusedStart{"OutputNotATerminal", RunProgram + " >.stdout", {}, "terminal"}),
    [](const ::testing::TestParamInfo<RefusedStart>& testInfo) {
      return std::string(testInfo.param.name);
    });

}  // namespace
}  // namespace vext::test
