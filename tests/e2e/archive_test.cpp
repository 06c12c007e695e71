// A module inside a ZIP archive in the real program: it is listed, Enter
// extracts and opens it, and a changed title is stored back into the archive.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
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

  // SIGTERM while the member is open ends the program as Esc would: the
  // changed member is stored back into the archive.
  session.Stop();
  ASSERT_TRUE(session.Start("./" + fs::path(VEXT_BINARY).filename().string()));
  ASSERT_TRUE(session.WaitForText("SONG.MOD")) << session.CaptureText();
  session.SendKeys({"Down", "Down", "Enter"});
  ASSERT_TRUE(session.WaitForText("Stored back")) << session.CaptureText();
  session.SendKeys({"C-y"});
  session.SendText("Stored on SIGTERM");
  session.SendKeys({"Enter", "Enter"});
  ASSERT_TRUE(session.WaitForText("FILE: SONG.MOD")) << session.CaptureText();
  ASSERT_TRUE(session.SendSignal(fs::path(VEXT_BINARY).filename().string(), SIGTERM));
  EXPECT_EQ(session.WaitForExit(), 0) << session.CaptureText();
  const ProgramResult again =
      RunProgram({"/usr/bin/unzip", "-p", (dir / "SONGS.ZIP").string(), "SONG.MOD"});
  EXPECT_EQ(again.output.substr(0, 17), "Stored on SIGTERM");
  EXPECT_FALSE(fs::exists(dir / "SONG1.MOD"));
}

}  // namespace
}  // namespace vext::test

namespace vext::test {
namespace {

// An archiver that hangs and ignores SIGTERM and SIGHUP, first on PATH: Esc
// during the busy display ends it and reports the failed extraction; SIGTERM
// or SIGHUP to the program end it and then the program, which leaves as after
// Esc. Either way the archiver and the sleep it started are gone and the
// private directory with them.
TEST(ArchiveEndToEnd, AHangingArchiverEndsOnEscSigtermOrSighup) {
  ASSERT_TRUE(TmuxAvailable());
  if (access("/usr/bin/zip", X_OK) != 0) GTEST_SKIP() << "zip is not installed";
  for (const int signal : {0, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal == 0 ? "Esc" : signal == SIGTERM ? "SIGTERM" : "SIGHUP");
    TmuxSession session({VEXT_BINARY});
    const fs::path dir = session.Directory();
    fs::create_directory(dir / "src");
    fs::create_directory(dir / ".fake");
    std::vector<char> module(1084, 0);
    std::copy_n("M.K.", 4, module.begin() + 1080);
    std::ofstream(dir / "src" / "SONG.MOD", std::ios::binary).write(module.data(), 1084);
    ASSERT_EQ(RunProgram({"/usr/bin/zip", "-q", (dir / "SONGS.ZIP").string(), "SONG.MOD"}, {},
                         (dir / "src").string())
                  .exitCode,
              0);
    fs::remove_all(dir / "src");
    const fs::path pids = dir / ".fake" / "pids";
    std::ofstream(dir / ".fake" / "unzip") << "#!/bin/sh\ntrap '' TERM HUP\necho $$ >> " << pids
                                           << "\nsleep 600 &\necho $! >> " << pids << "\nwait\n";
    fs::permissions(dir / ".fake" / "unzip", fs::perms::owner_all);
    const char* path = getenv("PATH");
    ASSERT_TRUE(session.Start("./" + fs::path(VEXT_BINARY).filename().string(),
                              {"PATH=" + (dir / ".fake").string() + ":" + (path ? path : "")}));
    ASSERT_TRUE(session.WaitForText("SONG.MOD")) << session.CaptureText();
    session.SendKeys({"Down", "Down", "Enter"});
    ASSERT_TRUE(session.WaitForText("Extracting file - please wait...")) << session.CaptureText();
    ASSERT_TRUE(Eventually([&] {
      std::ifstream in(pids);
      return std::count(std::istreambuf_iterator<char>(in), {}, '\n') == 2;
    }));
    const auto start = std::chrono::steady_clock::now();
    if (signal == 0) {
      session.SendKeys({"Escape"});
      ASSERT_TRUE(session.WaitForText("Unable to extract file from ZIP")) << session.CaptureText();
      ASSERT_TRUE(session.WaitForText("Output Devices")) << session.CaptureText();
      session.SendKeys({"Escape"});
    } else {
      ASSERT_TRUE(session.SendSignal(fs::path(VEXT_BINARY).filename().string(), signal));
    }
    EXPECT_EQ(session.WaitForExit(8000), 0) << session.CaptureText();
    // Asked, it would not end: killed after the grace time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
    std::ifstream in(pids);
    for (int pid = 0; in >> pid;) {
      EXPECT_TRUE(Eventually([&] { return ::kill(pid, 0) != 0; })) << "process " << pid;
    }
    for (const auto& e : fs::directory_iterator(dir)) {
      EXPECT_NE(e.path().filename().string().rfind("@VEXT", 0), 0u) << e.path();
    }
  }
}

}  // namespace
}  // namespace vext::test
