// A module inside a ZIP archive in the real program: it is listed, Enter
// extracts and opens it, and a changed title is stored back into the archive.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/tmux_session.h"

namespace vext::test {
namespace {

namespace fs = std::filesystem;

TEST(ArchiveEndToEnd, ATitleChangedInsideAZipIsStoredBack) {
  ASSERT_TRUE(TmuxAvailable());
  if (access("/usr/bin/zip", X_OK) != 0 || access("/usr/bin/unzip", X_OK) != 0) {
    GTEST_SKIP() << "zip and unzip are not installed";
  }
  TmuxSession session({VEXT_BINARY});
  const fs::path dir = session.Directory();
  std::vector<char> module(1084, 0);
  const std::string title = "Zipped song";
  std::copy(title.begin(), title.end(), module.begin());
  module[1080] = 'M';
  module[1081] = '.';
  module[1082] = 'K';
  module[1083] = '.';
  fs::create_directory(dir / "src");
  std::ofstream(dir / "src" / "SONG.MOD", std::ios::binary).write(module.data(), 1084);
  ASSERT_EQ(RunProgram({"/usr/bin/zip", "-q", (dir / "SONGS.ZIP").string(), "SONG.MOD"}, {},
                       (dir / "src").string())
                .exitCode,
            0);
  fs::remove_all(dir / "src");

  ASSERT_TRUE(session.Start("./" + fs::path(VEXT_BINARY).filename().string()));
  ASSERT_TRUE(session.WaitForText("SONG.MOD")) << session.CaptureText();
  // ".", "..", the member, "/", "~"
  session.SendKeys({"Down", "Down", "Enter"});
  // The loader asks for the title: clear it and type a new one; keep the count.
  ASSERT_TRUE(session.WaitForText("Zipped song")) << session.CaptureText();
  session.SendKeys({"C-y"});
  session.SendText("Stored back");
  session.SendKeys({"Enter", "Enter"});
  ASSERT_TRUE(session.WaitForText("FILE: SONG.MOD")) << session.CaptureText();
  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitForText("Output Devices")) << session.CaptureText();
  ASSERT_TRUE(session.WaitForText("SONGS.ZIP")) << session.CaptureText();
  session.SendKeys({"Escape"});
  EXPECT_EQ(session.WaitForExit(), 0);

  const ProgramResult stored =
      RunProgram({"/usr/bin/unzip", "-p", (dir / "SONGS.ZIP").string(), "SONG.MOD"});
  ASSERT_EQ(stored.exitCode, 0);
  EXPECT_EQ(stored.output.substr(0, 11), "Stored back");
  EXPECT_FALSE(fs::exists(dir / "SONG.MOD"));
}

}  // namespace
}  // namespace vext::test
