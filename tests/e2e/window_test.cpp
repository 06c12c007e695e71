// The real vext executable with --window on a private X display (Xvfb): keys
// sent with xdotool, screenshots taken with xwd and read back as text through
// the console font; leaving by Esc and by SIGTERM; refusing without a display
// or a font.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/config.h"
#include "gtest/gtest.h"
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
    return Eventually(
        [&] {
          std::string out;
          display_.Run({"xdotool", "search", "--onlyvisible", "--name", "^vext$"}, &out);
          id_ = out.substr(0, out.find('\n'));
          return !id_.empty();
        },
        10000);
  }

  WindowText Text(int lines = 25) {
    WindowText text;
    std::string error;
    RgbImage image;
    if (display_.Run({"xwd", "-silent", "-id", id_, "-out", shot_}) == 0 &&
        ReadXwd(shot_, image, error)) {
      ReadWindowText(image, lines, text, error);
    }
    return text;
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

  // The attribute of the cell where `name` stands, -1 when it is not shown.
  int AttributeOf(const std::string& name) {
    const WindowText text = Text();
    for (size_t line = 0; line < text.lines.size(); ++line) {
      const size_t at = text.lines[line].find(name);
      // The list is ASCII up to its names: the byte offset past the frame
      // character is the column's, less the frame's two extra UTF-8 bytes.
      if (at != std::string::npos) {
        const std::string before = text.lines[line].substr(0, at);
        size_t column = 0;
        for (unsigned char c : before) column += (c & 0xC0) != 0x80;
        return text.attributes[line][column];
      }
    }
    return -1;
  }

 private:
  const XvfbDisplay& display_;
  std::string shot_;
  std::string id_;
};

TEST_F(WindowTest, ShowsTheScreensTakesKeysAndLeavesOnEsc) {
  if (!XvfbAvailable())
    GTEST_SKIP() << "Xvfb, xdotool and xwd are needed (scripts/setup installs them)";
  XvfbDisplay display(1024, 768);
  ASSERT_TRUE(display.Started());
  auto program = Start({"DISPLAY=" + display.Name()});
  ShownWindow window(display, dir_.Path());
  ASSERT_TRUE(window.Find()) << Stderr();
  ASSERT_TRUE(window.WaitForText("EXAMPLE1.MOD")) << window.Text().Joined();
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
      << window.Text().Joined();
  EXPECT_EQ(window.AttributeOf("EXAMPLE2.MOD"), plain);

  // F1 opens the help of the file list, Esc closes it.
  window.Keys({"F1"});
  ASSERT_TRUE(window.WaitForText("The list shows modules")) << window.Text().Joined();
  window.Keys({"Escape"});
  ASSERT_TRUE(window.WaitForText("The list shows modules", false)) << window.Text().Joined();

  // Enter opens the module in the editor (the loader's title and instrument
  // count prompts kept with Enter); Esc back to the list, Esc ends.
  window.Keys({"Return", "Return", "Return"});
  ASSERT_TRUE(window.WaitForText("FILE: OLDSKOOL.MOD")) << window.Text().Joined();
  window.Keys({"Escape"});
  ASSERT_TRUE(window.WaitForText("<DIRECTORY>")) << window.Text().Joined();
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

TEST_F(WindowTest, RefusesInOneLineWithoutADisplayOrAFont) {
  auto noDisplay = Start({}, {"DISPLAY", "WAYLAND_DISPLAY"});
  EXPECT_EQ(noDisplay->WaitForExit(10000), 1);
  std::string error = Stderr();
  EXPECT_NE(error.find("no display"), std::string::npos) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;

  // A display that cannot be reached is no display either.
  auto deadDisplay = Start({"DISPLAY=:99999"});
  EXPECT_EQ(deadDisplay->WaitForExit(10000), 1);
  error = Stderr();
  EXPECT_NE(error.find("cannot open a window"), std::string::npos) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;

  auto noFont = Start({"DISPLAY=:99999", "VEXT_CONSOLE_FONTS=" + dir_.Path().string()});
  EXPECT_EQ(noFont->WaitForExit(10000), 1);
  error = Stderr();
  EXPECT_NE(error.find("install the package console-data"), std::string::npos) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  EXPECT_FALSE(fs::exists(dir_.Path() / std::string(ConfigFileName)));
}

}  // namespace
}  // namespace vext::test
