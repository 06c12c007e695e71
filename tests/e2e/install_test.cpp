// `cmake --install` into a temporary prefix: the installed program starts from
// its link in bin/, finds its help, keeps its settings between two runs, and
// the installed vext-config reads the same settings file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "support/run_program.h"
#include "support/tmux_session.h"

namespace vext::test {
namespace {

namespace fs = std::filesystem;

// Gives each test its own install prefix: a new directory under the system temp directory, made in
// SetUp and removed in TearDown.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the name must end in exactly those six
    // characters and be passed as a writable buffer.
    std::string pattern = (fs::temp_directory_path() / "vext-install-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    prefix_ = pattern;
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(prefix_, ec);
  }

  fs::path prefix_;
};

TEST_F(InstallTest, InstalledProgramFindsItsHelpAndKeepsItsSettings) {
  ASSERT_TRUE(TmuxAvailable());
  const ProgramResult install =
      RunProgram({VEXT_CMAKE_COMMAND, "--install", VEXT_BUILD_DIR, "--prefix", prefix_.string()});
  ASSERT_EQ(install.exitCode, 0) << install.output;

  const fs::path bin = prefix_ / "bin";
  ASSERT_TRUE(fs::is_symlink(bin / "vext"));
  ASSERT_TRUE(fs::is_symlink(bin / "vext-config"));
  // Both links in bin/ must resolve into one directory named vext, which also holds the help file
  // the program looks for.
  const fs::path home = fs::canonical(bin / "vext").parent_path();
  EXPECT_EQ(home.filename(), "vext");
  EXPECT_EQ(fs::canonical(bin / "vext-config").parent_path(), home);
  EXPECT_TRUE(fs::is_regular_file(home / "vext.vbh"));
  EXPECT_TRUE(fs::is_regular_file(prefix_ / "share" / "man" / "man1" / "vext.1"));

  const fs::path example = fs::path(VEXT_SOURCE_DIR) / "examples" / "EXAMPLE1.MOD";
  {
    // An empty session directory with a mods subfolder holding a copy of the example module.
    TmuxSession session({});
    fs::create_directory(fs::path(session.Directory()) / "mods");
    fs::copy_file(example, fs::path(session.Directory()) / "mods" / "EXAMPLE1.MOD");
    ASSERT_TRUE(session.Start((bin / "vext").string()));
    ASSERT_TRUE(session.WaitForText("PT:  ON")) << session.CaptureText();
    session.SendKeys({"F1"});
    ASSERT_TRUE(session.WaitForText("▌ File list ▐")) << session.CaptureText();
    session.SendKeys({"Escape"});
    // C-p is sent only once the help title has left the screen; it must then turn the PT indicator
    // from ON to OFF.
    ASSERT_TRUE(Eventually([&] {
      return session.CaptureText().find("▌ File list ▐") == std::string::npos;
    })) << session.CaptureText();
    session.SendKeys({"C-p"});
    ASSERT_TRUE(session.WaitForText("PT: OFF")) << session.CaptureText();
    session.SendKeys({"Escape"});
    ASSERT_EQ(session.WaitForExit(), 0);
  }
  // The settings are written beside the installed binary, not into the session directory.
  EXPECT_TRUE(fs::is_regular_file(home / "VEXT.CFG"));

  const ProgramResult shown = RunProgram({(bin / "vext-config").string()});
  ASSERT_EQ(shown.exitCode, 0);
  EXPECT_NE(shown.output.find("Settings in " + (home / "VEXT.CFG").string()), std::string::npos)
      << shown.output;
  // The leading newline and trailing space pin the whole ptOn line, which must show 0, the OFF set
  // in the first run.
  EXPECT_NE(shown.output.find("\nptOn                0 "), std::string::npos) << shown.output;

  // The second run starts with the saved setting, in the directory asked for.
  TmuxSession session({});
  fs::create_directory(fs::path(session.Directory()) / "mods");
  fs::copy_file(example, fs::path(session.Directory()) / "mods" / "EXAMPLE1.MOD");
  // The mods argument must open the list in that folder, so EXAMPLE1.MOD shows up.
  ASSERT_TRUE(session.Start((bin / "vext").string() + " mods"));
  ASSERT_TRUE(session.WaitForText("PT: OFF")) << session.CaptureText();
  ASSERT_TRUE(session.WaitForText("EXAMPLE1.MOD")) << session.CaptureText();
  session.SendKeys({"Escape"});
  EXPECT_EQ(session.WaitForExit(), 0);
}

}  // namespace
}  // namespace vext::test
