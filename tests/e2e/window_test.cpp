// The real vext executable with --window on a private X display (Xvfb): keys
// sent with xdotool, screenshots taken with xwd and read back as text through
// the console font; leaving by Esc and by SIGTERM; refusing without a display
// or a font.
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/config.h"
#include "gtest/gtest.h"
#include "platform/psf_font.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"
#include "support/x_display.h"

namespace vext::test {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A copy of the program with its help file and the example modules.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path binary = VEXT_BINARY;
    fs::copy_file(binary, dir_.Path() / "vext");
    fs::copy_file(binary.parent_path() / "vext.vbh", dir_.Path() / "vext.vbh");
    for (const auto& entry : fs::directory_iterator(fs::path(VEXT_SOURCE_DIR) / "examples")) {
      fs::copy_file(entry.path(), dir_.Path() / entry.path().filename());
    }
  }

  std::unique_ptr<Child> Start(const std::vector<std::string>& env,
                               const std::vector<std::string>& unset = {"WAYLAND_DISPLAY"}) {
    std::vector<std::string> all = {"HOME=" + dir_.Path().string()};
    all.insert(all.end(), env.begin(), env.end());
    return std::make_unique<Child>(std::vector<std::string>{"./vext", "--window"}, all, unset,
                                   dir_.Path().string(), (dir_.Path() / ".stderr").string());
  }

  std::string Stderr() const { return ReadText(dir_.Path() / ".stderr"); }

  TempDir dir_;
};

// The program's window on a display, and what it shows.
class ShownWindow {
 public:
  explicit ShownWindow(const XvfbDisplay& display, const fs::path& dir)
      : display_(display), shot_((dir / ".shot.xwd").string()) {}

  bool Find() {
    return Eventually([&] { return FindNow(); }, 10000);
  }

  bool FindNow() {
    std::string out;
    display_.Run({"xdotool", "search", "--onlyvisible", "--name", "^vext$"}, &out);
    id_ = out.substr(0, out.find('\n'));
    return !id_.empty();
  }

  WindowText Text(int lines = 25) {
    WindowText text;
    RgbImage image;
    error_.clear();
    if (display_.Run({"xwd", "-silent", "-id", id_, "-out", shot_}) != 0) {
      error_ = "xwd failed on window " + id_;
      FindNow();  // a window made again has another id
    } else if (ReadXwd(shot_, image, error_)) {
      ReadWindowText(image, lines, text, error_);
    }
    return text;
  }

  const std::string& Id() const { return id_; }

  // True when every pixel of the window is a grey (black and white included).
  bool AllGrey() {
    RgbImage image;
    if (display_.Run({"xwd", "-silent", "-id", id_, "-out", shot_}) != 0 ||
        !ReadXwd(shot_, image, error_) || image.pixels.empty()) {
      return false;
    }
    return std::all_of(image.pixels.begin(), image.pixels.end(), [](uint32_t p) {
      return (p >> 16 & 0xFF) == (p >> 8 & 0xFF) && (p >> 8 & 0xFF) == (p & 0xFF);
    });
  }

  // The window's size as "WxH".
  std::string Size() const {
    std::string out;
    display_.Run({"xdotool", "getwindowgeometry", id_}, &out);
    const size_t at = out.find("Geometry: ");
    return at == std::string::npos ? out : out.substr(at + 10, out.find('\n', at) - at - 10);
  }

  // What the window shows, or why it could not be read.
  std::string Shows() {
    const std::string text = Text().Joined();
    return error_.empty() ? text : error_;
  }

  bool WaitForText(const std::string& wanted, bool present = true) {
    return Eventually(
        [&] { return (Text().Joined().find(wanted) != std::string::npos) == present; }, 10000);
  }

  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"xdotool", "key", "--delay", "30"};
    args.insert(args.end(), keys.begin(), keys.end());
    display_.Run(args);
  }

  void Type(const std::string& text) { display_.Run({"xdotool", "type", "--delay", "30", text}); }

  void Focus() {
    display_.Run({"xdotool", "windowfocus", "--sync", id_});
    display_.Run({"xdotool", "mousemove", "--window", id_, "20", "20"});
  }

  // Clicks the left button on the first cell of `name`; false when it is not shown.
  bool Click(const std::string& name) {
    int column = 0;
    int line = 0;
    if (!Locate(Text(), name, column, line)) return false;
    // At 1024 x 768 the window is 640 x 400: a cell is 8 x 16 pixels from its corner.
    display_.Run({"xdotool", "mousemove", "--window", id_, std::to_string(column * 8 + 4),
                  std::to_string(line * 16 + 8), "click", "1"});
    return true;
  }

  // The attribute of the cell where `name` stands, -1 when it is not shown.
  int AttributeOf(const std::string& name) {
    const WindowText text = Text();
    int column = 0;
    int line = 0;
    if (!Locate(text, name, column, line)) return -1;
    return text.attributes[static_cast<size_t>(line)][static_cast<size_t>(column)];
  }

 private:
  // The cell (from 0) where `name` starts.
  static bool Locate(const WindowText& text, const std::string& name, int& column, int& line) {
    for (size_t i = 0; i < text.lines.size(); ++i) {
      const size_t at = text.lines[i].find(name);
      if (at == std::string::npos) continue;
      // Characters, not UTF-8 bytes, up to the name.
      column = 0;
      for (size_t k = 0; k < at; ++k)
        column += (static_cast<unsigned char>(text.lines[i][k]) & 0xC0) != 0x80;
      line = static_cast<int>(i);
      return true;
    }
    return false;
  }

  const XvfbDisplay& display_;
  std::string shot_;
  std::string id_;
  std::string error_;
};

TEST_F(WindowTest, ShowsTheScreensTakesKeysAndLeavesOnEsc) {
  if (!XvfbAvailable())
    GTEST_SKIP() << "Xvfb, xdotool and xwd are needed (scripts/setup installs them)";
  XvfbDisplay display(1024, 768);
  ASSERT_TRUE(display.Started());
  auto program = Start({"DISPLAY=" + display.Name()});
  ShownWindow window(display, dir_.Path());
  ASSERT_TRUE(window.Find()) << Stderr();
  ASSERT_TRUE(window.WaitForText("EXAMPLE1.MOD")) << window.Shows();
  const std::string first = window.Text().Joined();
  EXPECT_NE(first.find("V  E  X  T"), std::string::npos) << first;
  EXPECT_NE(first.find("Screen by SDL2"), std::string::npos) << first;
  EXPECT_NE(first.find("│ OLDSKOOL.MOD │ oldskool groove"), std::string::npos)
      << "boxes drawn from code page 437:\n"
      << first;
  window.Focus();

  // A letter moves the bar to the next entry starting with it.
  const int plain = window.AttributeOf("OLDSKOOL.MOD");
  window.Type("o");
  ASSERT_TRUE(Eventually([&] { return window.AttributeOf("OLDSKOOL.MOD") != plain; }, 10000))
      << window.Shows();
  EXPECT_EQ(window.AttributeOf("EXAMPLE2.MOD"), plain);

  // F1 opens the help of the file list, Esc closes it.
  window.Keys({"F1"});
  ASSERT_TRUE(window.WaitForText("The list shows modules")) << window.Shows();
  // A click selects a link, a second click follows it.
  ASSERT_TRUE(window.Click("new module"));
  ASSERT_TRUE(Eventually(
      [&] { return window.AttributeOf("new module") != window.AttributeOf("output device"); },
      10000))
      << "the link is selected:\n"
      << window.Shows();
  ASSERT_TRUE(window.Click("new module"));
  ASSERT_TRUE(window.WaitForText("up to 12 characters")) << window.Shows();
  window.Keys({"Escape"});
  ASSERT_TRUE(window.WaitForText("The list shows modules", false)) << window.Shows();

  // Enter opens the module in the editor (the loader's title and instrument
  // count prompts kept with Enter); Esc back to the list, Esc ends.
  window.Keys({"Return", "Return", "Return"});
  ASSERT_TRUE(window.WaitForText("FILE: OLDSKOOL.MOD")) << window.Shows();
  window.Keys({"Escape"});
  ASSERT_TRUE(window.WaitForText("<DIRECTORY>")) << window.Shows();
  window.Keys({"Escape"});
  EXPECT_EQ(program->WaitForExit(10000), 0) << Stderr();
  EXPECT_TRUE(fs::exists(dir_.Path() / std::string(ConfigFileName))) << "settings written";
}

TEST_F(WindowTest, SigtermLeavesAsAfterEsc) {
  if (!XvfbAvailable())
    GTEST_SKIP() << "Xvfb, xdotool and xwd are needed (scripts/setup installs them)";
  XvfbDisplay display(1024, 768);
  ASSERT_TRUE(display.Started());
  auto program = Start({"DISPLAY=" + display.Name()});
  ShownWindow window(display, dir_.Path());
  ASSERT_TRUE(window.Find()) << Stderr();
  ASSERT_TRUE(window.WaitForText("EXAMPLE1.MOD"));
  ASSERT_EQ(::kill(program->Pid(), SIGTERM), 0);
  EXPECT_EQ(program->WaitForExit(10000), 0) << Stderr();
  EXPECT_TRUE(fs::exists(dir_.Path() / std::string(ConfigFileName))) << "settings written";
}

std::string TitleOf(const fs::path& module) {
  const std::string bytes = ReadText(module).substr(0, 20);
  return bytes.substr(0, bytes.find('\0'));
}

// The display goes while a changed module is open: the connection killed as
// xkill kills it, or the X server ending. The program saves the module as on
// SIGHUP, writes its settings and ends with a non-zero code, saying why.
TEST_F(WindowTest, LosingTheDisplaySavesTheOpenEditAndEndsWithAnError) {
  if (!XvfbAvailable())
    GTEST_SKIP() << "Xvfb, xdotool and xwd are needed (scripts/setup installs them)";
  for (const bool serverEnds : {false, true}) {
    SCOPED_TRACE(serverEnds ? "the X server ends" : "the connection is killed");
    fs::remove(dir_.Path() / std::string(ConfigFileName));
    XvfbDisplay display(1024, 768);
    ASSERT_TRUE(display.Started());
    auto program = Start({"DISPLAY=" + display.Name()});
    ShownWindow window(display, dir_.Path());
    ASSERT_TRUE(window.Find()) << Stderr();
    ASSERT_TRUE(window.WaitForText("EXAMPLE1.MOD")) << window.Shows();
    window.Focus();
    window.Type("o");
    const std::string title = serverEnds ? "Server gone" : "Client killed";
    window.Keys({"Return", "ctrl+y"});
    window.Type(title);
    window.Keys({"Return", "Return"});
    ASSERT_TRUE(window.WaitForText("FILE: OLDSKOOL.MOD")) << window.Shows();
    if (serverEnds) {
      display.Stop();
    } else {
      ASSERT_EQ(display.Run({"xkill", "-id", window.Id()}), 0);
    }
    const int code = program->WaitForExit(20000);
    EXPECT_NE(code, -1) << "still running or killed: " << Stderr();
    EXPECT_NE(code, 0) << code << Stderr();
    EXPECT_NE(Stderr().find("the display was lost"), std::string::npos) << code << " " << Stderr();
    EXPECT_EQ(TitleOf(dir_.Path() / "OLDSKOOL.MOD"), title);
    EXPECT_TRUE(fs::exists(dir_.Path() / std::string(ConfigFileName))) << "settings written";
  }
}

// With NO_COLOR the window shows the screen as a monochrome adapter does: no
// colour anywhere, the text still there.
TEST_F(WindowTest, NoColorMakesTheWindowMonochrome) {
  if (!XvfbAvailable())
    GTEST_SKIP() << "Xvfb, xdotool and xwd are needed (scripts/setup installs them)";
  XvfbDisplay display(1024, 768);
  ASSERT_TRUE(display.Started());
  auto program = Start({"DISPLAY=" + display.Name(), "NO_COLOR=1"});
  ShownWindow window(display, dir_.Path());
  ASSERT_TRUE(window.Find()) << Stderr();
  ASSERT_TRUE(window.WaitForText("EXAMPLE1.MOD")) << window.Shows();
  EXPECT_TRUE(window.AllGrey());
  ASSERT_EQ(::kill(program->Pid(), SIGTERM), 0);
  EXPECT_EQ(program->WaitForExit(10000), 0) << Stderr();
}

// The window cannot be made smaller than a whole screen at scale 1, even
// without a window manager to keep to its minimum size.
TEST_F(WindowTest, IsNeverSmallerThanAWholeScreen) {
  if (!XvfbAvailable())
    GTEST_SKIP() << "Xvfb, xdotool and xwd are needed (scripts/setup installs them)";
  XvfbDisplay display(1024, 768);
  ASSERT_TRUE(display.Started());
  auto program = Start({"DISPLAY=" + display.Name()});
  ShownWindow window(display, dir_.Path());
  ASSERT_TRUE(window.Find()) << Stderr();
  ASSERT_TRUE(window.WaitForText("EXAMPLE1.MOD")) << window.Shows();
  std::string hints;
  display.Run({"xprop", "-id", window.Id(), "WM_NORMAL_HINTS"}, &hints);
  EXPECT_NE(hints.find("minimum size: 640 by 400"), std::string::npos) << hints;
  display.Run({"xdotool", "windowsize", window.Id(), "320", "200"});
  EXPECT_TRUE(Eventually([&] { return window.Size() == "640x400"; }, 10000)) << window.Size();
  EXPECT_TRUE(window.WaitForText("EXAMPLE1.MOD")) << window.Shows();
  ASSERT_EQ(::kill(program->Pid(), SIGTERM), 0);
  EXPECT_EQ(program->WaitForExit(10000), 0) << Stderr();
}

// The test display lives as long as the test: what one short client leaves on
// the server is there for the next, so no client meets a server resetting.
TEST(XvfbDisplayTest, KeepsItsStateBetweenShortClients) {
  if (!XvfbAvailable() || std::system("command -v xprop >/dev/null") != 0) {
    GTEST_SKIP() << "Xvfb, xdotool, xwd and xprop are needed (scripts/setup installs them)";
  }
  XvfbDisplay display(640, 480);
  ASSERT_TRUE(display.Started());
  ASSERT_EQ(display.Run({"xprop", "-root", "-f", "VEXT_MARK", "8s", "-set", "VEXT_MARK", "kept"}),
            0);
  std::string out;
  display.Run({"xprop", "-root", "VEXT_MARK"}, &out);
  EXPECT_NE(out.find("\"kept\""), std::string::npos) << out;
}

TEST_F(WindowTest, RefusesInOneLineWithoutADisplayOrAFont) {
  auto noDisplay = Start({}, {"DISPLAY", "WAYLAND_DISPLAY"});
  EXPECT_EQ(noDisplay->WaitForExit(10000), 1);
  std::string error = Stderr();
  EXPECT_NE(error.find("no display"), std::string::npos) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;

  // A display that cannot be reached is no display either (said after the
  // fonts were found, so only where they are installed).
  ConsoleFonts fonts;
  std::string fontError;
  if (LoadConsoleFonts(fonts, fontError)) {
    auto deadDisplay = Start({"DISPLAY=:99999"});
    EXPECT_EQ(deadDisplay->WaitForExit(10000), 1);
    error = Stderr();
    EXPECT_NE(error.find("cannot open a window"), std::string::npos) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  }

  auto noFont = Start({"DISPLAY=:99999", "VEXT_CONSOLE_FONTS=" + dir_.Path().string()});
  EXPECT_EQ(noFont->WaitForExit(10000), 1);
  error = Stderr();
  EXPECT_NE(error.find("install the package console-data"), std::string::npos) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  EXPECT_FALSE(fs::exists(dir_.Path() / std::string(ConfigFileName)));
}

}  // namespace
}  // namespace vext::test
