// Modules inside archives in the real program: they are listed, Space plays
// and Enter opens them from a copy the archiver extracts, and a changed title
// is stored back into the archive by the real archivers.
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

// An ARJ archive of arj 3.x and an LZH archive with level-2 headers, as
// today's archivers on Linux make them, each holding a module in a directory,
// and an ARC archive of arc 5.21.
struct MadeArchive {
  std::string archive;
  std::vector<std::string> create;   // before the archive's name and the member
  std::vector<std::string> extract;  // before the archive's name (and "out/") and the member
  bool intoDirectory = false;        // the member goes to "out/", else to standard output
  std::string member = "Music/Song.mod";
};

class TodaysArchives : public ::testing::TestWithParam<MadeArchive> {};

TEST_P(TodaysArchives, AMemberIsListedPlayedEditedAndStoredBack) {
  ASSERT_TRUE(TmuxAvailable());
  const MadeArchive& made = GetParam();
  for (const std::string& program : {made.create[0], made.extract[0]}) {
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not installed";
  }
  const fs::path example = fs::path(VEXT_SOURCE_DIR) / "examples" / "EXAMPLE1.MOD";
  ASSERT_TRUE(fs::exists(example));
  TmuxSession session({VEXT_BINARY});
  const fs::path dir = session.Directory();
  const std::string& member = made.member;
  fs::create_directories((dir / "src" / member).parent_path());
  fs::copy_file(example, dir / "src" / member);
  std::vector<std::string> create = made.create;
  create.push_back((dir / made.archive).string());
  create.push_back(member);
  ASSERT_EQ(RunProgram(create, {}, (dir / "src").string()).exitCode, 0);
  fs::remove_all(dir / "src");
  const std::string madeBytes = [&] {
    std::ifstream in(dir / made.archive, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();

  ASSERT_TRUE(
      session.Start("./" + fs::path(VEXT_BINARY).filename().string(), {"SDL_AUDIODRIVER=dummy"}));
  // Listed by its file name.
  ASSERT_TRUE(session.WaitForText("SONG.MOD")) << session.CaptureText();
  // ".", "..", the member, "/", "~". Space plays it; Esc twice stops.
  session.SendKeys({"Down", "Down", "Space"});
  ASSERT_TRUE(session.WaitForText("FILE: SONG.MOD", 10000)) << session.CaptureText();
  session.SendKeys({"Escape"});
  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitForText("Output Devices")) << session.CaptureText();
  {
    std::ifstream in(dir / made.archive, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), madeBytes)
        << "played only, yet the archive changed";
  }

  // Enter opens it: the loader asks for the title; a new one is stored back.
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitForText("vext example one", 10000)) << session.CaptureText();
  session.SendKeys({"C-y"});
  session.SendText("Stored back");
  session.SendKeys({"Enter", "Enter"});
  ASSERT_TRUE(session.WaitForText("FILE: SONG.MOD")) << session.CaptureText();
  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitForText("Output Devices", 15000)) << session.CaptureText();
  ASSERT_TRUE(session.WaitForText(made.archive)) << session.CaptureText();
  session.SendKeys({"Escape"});
  EXPECT_EQ(session.WaitForExit(), 0);

  std::vector<std::string> extract = made.extract;
  extract.push_back((dir / made.archive).string());
  if (made.intoDirectory) extract.push_back((dir / "out").string() + "/");
  extract.push_back(member);
  fs::create_directories(dir / "out");
  const ProgramResult stored = RunProgram(extract, {}, (dir / "out").string());
  ASSERT_EQ(stored.exitCode, 0);
  std::string bytes = stored.output;
  const fs::path file = dir / "out" / fs::path(member).filename();
  if (fs::exists(file)) {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_EQ(bytes.substr(0, 11), "Stored back");
  EXPECT_FALSE(fs::exists(dir / fs::path(member).filename()));
  EXPECT_FALSE(fs::exists(dir / "Music"));
}

INSTANTIATE_TEST_SUITE_P(
    ArchiveEndToEnd, TodaysArchives,
    ::testing::Values(
        MadeArchive{"songs.arj", {"/usr/bin/arj", "a", "-y"}, {"/usr/bin/arj", "e", "-y"}, true},
        MadeArchive{"songs.lzh", {"/usr/bin/jlha", "c2"}, {"/usr/bin/lhasa", "pq"}},
        // arc keeps DOS names and squeezes this module; nomarch writes the
        // member into the current directory.
        MadeArchive{
            "SONGS.ARC", {"/usr/bin/arc", "a"}, {"/usr/bin/nomarch", "-U"}, false, "SONG.MOD"}),
    [](const ::testing::TestParamInfo<MadeArchive>& param) {
      return param.param.archive.substr(param.param.archive.size() - 3);
    });

}  // namespace
}  // namespace vext::test

namespace vext::test {
namespace {

// An ARJ member whose name arj would take as its "-ht" option (extract
// everything there): the real program opens exactly that member, stores the
// edit back into it, and nothing is made outside the work directory.
TEST(ArchiveEndToEnd, AMemberNamedLikeAnOptionOpensAsAMember) {
  ASSERT_TRUE(TmuxAvailable());
  if (access("/usr/bin/arj", X_OK) != 0) GTEST_SKIP() << "arj is not installed";
  TmuxSession session({VEXT_BINARY});
  const fs::path dir = session.Directory();
  const fs::path outside = dir / "outside";
  const std::string member = "-ht" + outside.string() + "/EVIL.MOD";
  std::vector<char> module(1084, 0);
  const std::string title = "Hostile name";
  std::copy(title.begin(), title.end(), module.begin());
  std::copy_n("M.K.", 4, module.begin() + 1080);
  fs::create_directories(dir / "src" / fs::path(member).parent_path());
  std::ofstream(dir / "src" / member, std::ios::binary).write(module.data(), 1084);
  ASSERT_EQ(RunProgram({"/usr/bin/arj", "a", "-y", "-r", (dir / "SONGS.ARJ").string(), "*"}, {},
                       (dir / "src").string())
                .exitCode,
            0);
  fs::remove_all(dir / "src");

  ASSERT_TRUE(session.Start("./" + fs::path(VEXT_BINARY).filename().string()));
  ASSERT_TRUE(session.WaitForText("EVIL.MOD")) << session.CaptureText();
  session.SendKeys({"Down", "Down", "Enter"});
  ASSERT_TRUE(session.WaitForText("Hostile name")) << session.CaptureText();
  session.SendKeys({"C-y"});
  session.SendText("Stored in place");
  session.SendKeys({"Enter", "Enter"});
  ASSERT_TRUE(session.WaitForText("FILE: EVIL.MOD")) << session.CaptureText();
  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitForText("Output Devices")) << session.CaptureText();
  ASSERT_TRUE(session.WaitForText("SONGS.ARJ")) << session.CaptureText();
  session.SendKeys({"Escape"});
  EXPECT_EQ(session.WaitForExit(), 0);

  EXPECT_FALSE(fs::exists(outside));
  fs::create_directory(dir / "check");
  ASSERT_EQ(RunProgram({"/usr/bin/arj", "e", "-y", (dir / "SONGS.ARJ").string()}, {},
                       (dir / "check").string())
                .exitCode,
            0);
  std::ifstream in(dir / "check" / "EVIL.MOD", std::ios::binary);
  const std::string stored((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(stored.substr(0, 15), "Stored in place");
  EXPECT_FALSE(fs::exists(outside));
}

}  // namespace
}  // namespace vext::test
