// The real program killed at random moments (SIGKILL: no handler runs) while it
// edits a member of an archive and while it saves a module: every file of the
// user's is afterwards the old version or the new one, whole, and nothing else
// is left; the next start cleans up after the killed run and keeps an edited
// copy the archive did not get.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "modfile/mod_file_builder.h"
#include "support/run_program.h"
#include "support/tmux_session.h"
#include "support/write_fault.h"

namespace vext::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::string Title(const Bytes& module) {
  std::string title(module.begin(), module.begin() + std::min<size_t>(module.size(), 20));
  return title.substr(0, title.find('\0'));
}

// The names in the directory that are not the test harness's own.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(".stty", 0) == 0 || name == ".exit" || name == ".exit.tmp") continue;
    names.insert(name);
  }
  return names;
}

const std::string Program = "./" + fs::path(VEXT_BINARY).filename().string();

// Moves the list's bar to the line that shows `text` and presses Enter.
bool OpenListLine(TmuxSession& session, const std::string& text) {
  if (!session.WaitForText(text)) return false;
  const std::vector<std::string> lines = session.Capture();
  int first = -1;
  int target = -1;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    if (first < 0 && lines[i].find("│ .  ") != std::string::npos) first = i;
    if (target < 0 && lines[i].find(text) != std::string::npos) target = i;
  }
  if (first < 0 || target < first) return false;
  std::vector<std::string> keys(static_cast<size_t>(target - first), "Down");
  keys.push_back("Enter");
  session.SendKeys(keys);
  return true;
}

// Starts the program again, takes away the message about a kept copy when one
// comes, and leaves. The message, or empty.
std::string StartAndLeave(TmuxSession& session) {
  session.Stop();
  EXPECT_TRUE(session.Start(Program));
  EXPECT_TRUE(session.WaitForText("Output Devices")) << session.CaptureText();
  std::string message;
  if (session.WaitForText("was not stored back", 400)) {
    message = session.CaptureText();
    session.SendKeys({"Enter"});
  }
  session.SendKeys({"Escape"});
  EXPECT_EQ(session.WaitForExit(), 0) << session.CaptureText();
  return message;
}

void KillProgram(TmuxSession& session) {
  const int pid = session.ProgramPid(fs::path(VEXT_BINARY).filename().string());
  if (pid > 0) ::kill(pid, SIGKILL);
  Eventually([&] { return session.ProgramPid(fs::path(VEXT_BINARY).filename().string()) == 0; });
  // The session's shell notes the exit code; a note that came after the next
  // start would read as that start's exit.
  Eventually([&] { return fs::exists(fs::path(session.Directory()) / ".exit"); });
}

bool Installed(const char* program) {
  return access(program, X_OK) == 0;
}

TEST(DataSafetyEndToEnd, AKillDuringAnArchiveEditNeverCostsTheUserAFile) {
  ASSERT_TRUE(TmuxAvailable());
  if (!Installed("/usr/bin/zip") || !Installed("/usr/bin/unzip")) {
    GTEST_SKIP() << "zip and unzip are not installed";
  }
  ModFile users;
  users.title = "The users own";
  ModFile member;
  member.title = "Zipped song";
  const Bytes usersBytes = users.Bytes();
  const Bytes memberBytes = member.Bytes();

  // Makes the directory of a trial: the archive, the user's module of the
  // member's name, a backup of the user's own and a file named like the
  // set-aside file of an older version.
  const auto prepare = [&](const fs::path& dir) {
    fs::create_directory(dir / "src");
    Write(dir / "src" / "SONG.MOD", memberBytes);
    ASSERT_EQ(RunProgram({"/usr/bin/zip", "-q", (dir / "PACK.ZIP").string(), "SONG.MOD"}, {},
                         (dir / "src").string())
                  .exitCode,
              0);
    fs::remove_all(dir / "src");
    Write(dir / "SONG.MOD", usersBytes);
    Write(dir / "SONG.BAK", {'b', 'a', 'k'});
    Write(dir / "@VEXTTMP.$$$", {'o', 'l', 'd'});
  };
  // Everything the user does, typed ahead: a new title, into the editor and out.
  const auto edit = [](TmuxSession& session, const std::string& title) {
    session.SendKeys({"C-y"});
    session.SendText(title);
    session.SendKeys({"Enter", "Enter", "Escape"});
  };

  // A cycle that is not killed: how long it takes until the archive is rewritten.
  int cycleMs = 0;
  {
    TmuxSession session({VEXT_BINARY});
    const fs::path dir = session.Directory();
    prepare(dir);
    const Bytes before = Read(dir / "PACK.ZIP");
    ASSERT_TRUE(session.Start(Program));
    ASSERT_TRUE(session.WaitForText("PACK.ZIP"));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(OpenListLine(session, "PACK.ZIP")) << session.CaptureText();
    edit(session, "Edited");
    ASSERT_TRUE(Eventually([&] { return Read(dir / "PACK.ZIP") != before; }))
        << session.CaptureText();
    cycleMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count());
    session.SendKeys({"Escape"});
    ASSERT_EQ(session.WaitForExit(), 0);
  }

  std::mt19937 random(20261213);
  constexpr int Trials = 20;
  int killedWithCopyKept = 0;
  int archiveChanged = 0;
  for (int trial = 0; trial < Trials; ++trial) {
    SCOPED_TRACE(trial);
    TmuxSession session({VEXT_BINARY});
    const fs::path dir = session.Directory();
    prepare(dir);
    const Bytes archiveBefore = Read(dir / "PACK.ZIP");

    ASSERT_TRUE(session.Start(Program));
    ASSERT_TRUE(session.WaitForText("PACK.ZIP"));
    ASSERT_TRUE(OpenListLine(session, "PACK.ZIP")) << session.CaptureText();
    edit(session, "Edited " + std::to_string(trial));
    const int delay = std::uniform_int_distribution<int>(0, cycleMs + 10)(random);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    KillProgram(session);

    // Right after the kill: the user's files are untouched, the archive whole.
    EXPECT_EQ(Read(dir / "SONG.MOD"), usersBytes);
    EXPECT_EQ(Read(dir / "SONG.BAK"), (Bytes{'b', 'a', 'k'}));
    EXPECT_EQ(Read(dir / "@VEXTTMP.$$$"), (Bytes{'o', 'l', 'd'}));
    const ProgramResult stored =
        RunProgram({"/usr/bin/unzip", "-p", (dir / "PACK.ZIP").string(), "SONG.MOD"});
    ASSERT_EQ(stored.exitCode, 0);
    const std::string storedTitle = stored.output.substr(0, stored.output.find('\0'));
    EXPECT_TRUE(storedTitle == "Zipped song" || storedTitle == "Edited " + std::to_string(trial))
        << storedTitle;
    if (Read(dir / "PACK.ZIP") != archiveBefore) ++archiveChanged;

    // The next start: the killed run's directory goes; an edited copy that did
    // not reach the archive is kept under a new name, and said once.
    const std::string message = StartAndLeave(session);
    std::set<std::string> expected = {"vext",     "VEXT.CFG",     "SONG.MOD",
                                      "SONG.BAK", "@VEXTTMP.$$$", "PACK.ZIP"};
    if (fs::exists(dir / "SONG1.MOD")) {
      ++killedWithCopyKept;
      expected.insert("SONG1.MOD");
      EXPECT_EQ(Title(Read(dir / "SONG1.MOD")), "Edited " + std::to_string(trial));
      EXPECT_NE(message.find("SONG.MOD of PACK.ZIP was not stored back: kept as SONG1.MOD"),
                std::string::npos)
          << message;
      // The archive did not get it.
      EXPECT_EQ(storedTitle, "Zipped song");
    } else {
      EXPECT_EQ(message, "");
    }
    EXPECT_EQ(Names(dir), expected);
    EXPECT_EQ(Read(dir / "SONG.MOD"), usersBytes);
  }
  ::testing::Test::RecordProperty("trials", Trials);
  ::testing::Test::RecordProperty("archive changed", archiveChanged);
  ::testing::Test::RecordProperty("copy kept", killedWithCopyKept);
  std::printf("%d trials (a cycle takes %d ms): archive rewritten in %d, edited copy kept in %d\n",
              Trials, cycleMs, archiveChanged, killedWithCopyKept);
}

// The screen's text without the line breaks and with one space for many, so
// that a message over two lines reads as one.
std::string Joined(const TmuxSession& session) {
  std::string joined;
  for (const std::string& line : session.Capture()) joined += line + " ";
  return OneSpace(joined);
}

TEST(DataSafetyEndToEnd, AKillDuringASaveLeavesTheOldModuleOrTheNewOneAndNothingElse) {
  ASSERT_TRUE(TmuxAvailable());
  // Big enough that writing and flushing it takes a while.
  ModFile song;
  song.title = "Big song";
  for (int i = 1; i <= 31; ++i) song.Sample(i, 60000);
  const Bytes old = song.Bytes();

  // A run that is not killed gives the new version and how long leaving takes.
  Bytes saved;
  int leaveMs = 0;
  {
    TmuxSession session({VEXT_BINARY});
    Write(fs::path(session.Directory()) / "BIG.MOD", old);
    ASSERT_TRUE(session.Start(Program));
    ASSERT_TRUE(OpenListLine(session, "BIG.MOD")) << session.CaptureText();
    session.SendKeys({"C-y"});
    session.SendText("Saved song");
    session.SendKeys({"Enter", "Enter"});
    ASSERT_TRUE(session.WaitForText("FILE: BIG.MOD")) << session.CaptureText();
    const auto start = std::chrono::steady_clock::now();
    session.SendKeys({"Escape"});
    ASSERT_TRUE(session.WaitForText("Output Devices")) << session.CaptureText();
    leaveMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count());
    session.SendKeys({"Escape"});
    ASSERT_EQ(session.WaitForExit(), 0);
    saved = Read(fs::path(session.Directory()) / "BIG.MOD");
    ASSERT_EQ(Title(saved), "Saved song");
  }

  std::mt19937 random(1213);
  constexpr int Trials = 16;
  int newVersions = 0;
  for (int trial = 0; trial < Trials; ++trial) {
    SCOPED_TRACE(trial);
    TmuxSession session({VEXT_BINARY});
    const fs::path dir = session.Directory();
    Write(dir / "BIG.MOD", old);
    ASSERT_TRUE(session.Start(Program));
    ASSERT_TRUE(OpenListLine(session, "BIG.MOD")) << session.CaptureText();
    session.SendKeys({"C-y"});
    session.SendText("Saved song");
    session.SendKeys({"Enter", "Enter"});
    ASSERT_TRUE(session.WaitForText("FILE: BIG.MOD")) << session.CaptureText();
    session.SendKeys({"Escape"});
    const int delay = std::uniform_int_distribution<int>(0, leaveMs + 20)(random);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    KillProgram(session);

    const Bytes now = Read(dir / "BIG.MOD");
    EXPECT_TRUE(now == old || now == saved) << "size " << now.size();
    if (now == saved) {
      ++newVersions;
      EXPECT_EQ(Read(dir / "BIG.BAK"), old);
    }
    // The old file may already have its backup beside it.
    if (fs::exists(dir / "BIG.BAK")) {
      EXPECT_EQ(Read(dir / "BIG.BAK"), old);
    }

    // The next start finishes or undoes what the kill interrupted: a new
    // version that did not reach the name is kept beside it and said once;
    // no file of the save outlives the start.
    session.Stop();
    ASSERT_TRUE(session.Start(Program));
    ASSERT_TRUE(session.WaitForText("Output Devices")) << session.CaptureText();
    if (session.WaitForText("a save was interrupted", 400)) {
      EXPECT_NE(Joined(session).find("BIG.MOD: a save was interrupted; the version being saved "
                                     "is kept as BIG1.MOD"),
                std::string::npos)
          << session.CaptureText();
      session.SendKeys({"Enter"});
    }
    session.SendKeys({"Escape"});
    EXPECT_EQ(session.WaitForExit(), 0) << session.CaptureText();
    EXPECT_EQ(Read(dir / "BIG.MOD"), now);
    std::set<std::string> expected = {"vext", "VEXT.CFG", "BIG.MOD"};
    if (fs::exists(dir / "BIG.BAK")) {
      expected.insert("BIG.BAK");
      EXPECT_EQ(Read(dir / "BIG.BAK"), old);
    }
    if (fs::exists(dir / "BIG1.MOD")) {
      expected.insert("BIG1.MOD");
      EXPECT_EQ(Read(dir / "BIG1.MOD"), saved);
      EXPECT_EQ(now, old);
    }
    EXPECT_EQ(Names(dir), expected);
  }
  ::testing::Test::RecordProperty("trials", Trials);
  ::testing::Test::RecordProperty("new version", newVersions);
  std::printf("%d trials (leaving takes %d ms): new version in %d, old in %d\n", Trials, leaveMs,
              newVersions, Trials - newVersions);
}

// A small file system of the test's own, mounted while it lives; Mounted() is
// false where the test may not mount one.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& at, int kilobytes) : at_(at) {
    fs::create_directories(at);
    mounted_ = RunProgram({"/bin/mount", "-t", "tmpfs", "-o",
                           "size=" + std::to_string(kilobytes) + "k", "tmpfs", at.string()})
                   .exitCode == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) RunProgram({"/bin/umount", "-l", at_.string()});
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// Opens BIG.MOD from the list, gives it a new title and leaves the editor.
void RetitleAndLeave(TmuxSession& session, const std::string& title) {
  ASSERT_TRUE(OpenListLine(session, "BIG.MOD")) << session.CaptureText();
  session.SendKeys({"C-y"});
  session.SendText(title);
  session.SendKeys({"Enter", "Enter"});
  ASSERT_TRUE(session.WaitForText("FILE: BIG.MOD")) << session.CaptureText();
  session.SendKeys({"Escape"});
}

// The failed save's message names the rescue copy and waits for a key; then
// the program leaves from the list with exit code 0.
void ExpectRescueThenLeave(TmuxSession& session) {
  ASSERT_TRUE(Eventually([&] {
    return Joined(session).find("Unable to save BIG.MOD (permission denied); the changes are in") !=
           std::string::npos;
  })) << session.CaptureText();
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitForText("Output Devices")) << session.CaptureText();
  session.SendKeys({"Escape"});
  EXPECT_EQ(session.WaitForExit(), 0);
}

TEST(DataSafetyEndToEnd, AFullDiskKeepsTheChangesInARescueCopyOrKeepsTheEditorOpen) {
  ASSERT_TRUE(TmuxAvailable());
  ModFile song;
  song.title = "Big song";
  for (int i = 1; i <= 8; ++i) song.Sample(i, 60000);  // about 1 MB
  const Bytes old = song.Bytes();

  // The disk is full and the rescue directory elsewhere: the changes go there.
  {
    TmuxSession session({VEXT_BINARY});
    const fs::path dir = session.Directory();
    SmallFileSystem full(dir / "full", 1100);
    if (!full.Mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
    Write(dir / "full" / "BIG.MOD", old);
    ASSERT_TRUE(session.Start(Program + " full", {"XDG_DATA_HOME=" + (dir / "data").string()}));
    RetitleAndLeave(session, "Rescued song");
    ASSERT_TRUE(Eventually([&] {
      return Joined(session).find(
                 "Unable to save BIG.MOD (no space left); the changes are in "
                 "~/data/vext/rescue/BIG-") != std::string::npos;
    })) << session.CaptureText();
    session.SendKeys({"Enter"});
    ASSERT_TRUE(session.WaitForText("Output Devices")) << session.CaptureText();
    session.SendKeys({"Escape"});
    EXPECT_EQ(session.WaitForExit(), 0);
    EXPECT_EQ(Read(dir / "full" / "BIG.MOD"), old);
    EXPECT_EQ(Names(dir / "full"), (std::set<std::string>{"BIG.MOD"}));
    const std::set<std::string> rescued = Names(dir / "data" / "vext" / "rescue");
    ASSERT_EQ(rescued.size(), 1u);
    EXPECT_EQ(Title(Read(dir / "data" / "vext" / "rescue" / *rescued.begin())), "Rescued song");
  }

  // The rescue directory is on the full disk too: the editor stays open until
  // the user has made room, then leaving saves.
  {
    TmuxSession session({VEXT_BINARY});
    const fs::path dir = session.Directory();
    SmallFileSystem full(dir / "full", 1100);
    ASSERT_TRUE(full.Mounted());
    Write(dir / "full" / "BIG.MOD", old);
    ASSERT_TRUE(
        session.Start(Program + " full", {"XDG_DATA_HOME=" + (dir / "full" / "data").string()}));
    RetitleAndLeave(session, "Saved at last");
    ASSERT_TRUE(Eventually([&] {
      return Joined(session).find(
                 "Unable to save BIG.MOD (no space left) - nor a rescue copy (no "
                 "space left). Y: leave without saving") != std::string::npos;
    })) << session.CaptureText();
    session.SendKeys({"Enter"});
    ASSERT_TRUE(session.WaitForText("FILE: BIG.MOD")) << session.CaptureText();
    EXPECT_EQ(Read(dir / "full" / "BIG.MOD"), old);
    // Room is made by moving the old version away, as a user might.
    fs::copy_file(dir / "full" / "BIG.MOD", dir / "BIG.OLD");
    fs::remove(dir / "full" / "BIG.MOD");
    session.SendKeys({"Escape"});
    ASSERT_TRUE(session.WaitForText("Output Devices")) << session.CaptureText();
    session.SendKeys({"Escape"});
    EXPECT_EQ(session.WaitForExit(), 0);
    EXPECT_EQ(Title(Read(dir / "full" / "BIG.MOD")), "Saved at last");
  }
}

// A module the user may read in a directory the user may not write (another
// user's collection): saving it fails for real, and the changes are kept.
TEST(DataSafetyEndToEnd, AModuleInAFolderTheUserCannotWriteIsRescued) {
  ASSERT_TRUE(TmuxAvailable());
  const bool root = ::getuid() == 0;
  if (root && !Installed("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
  ModFile song;
  song.title = "Shared song";
  const Bytes old = song.Bytes();
  TmuxSession session({VEXT_BINARY});
  const fs::path dir = session.Directory();
  fs::create_directories(dir / "shared");
  fs::create_directories(dir / "mine");
  Write(dir / "shared" / "BIG.MOD", old);
  std::string command = Program + " shared";
  if (root) {
    // Root may write anything: the program runs as a user without its rights,
    // owning the module and its own data directory but not the folder.
    constexpr uid_t Nobody = 65534;
    for (const fs::path& p : {dir / "shared" / "BIG.MOD", dir / "mine"}) {
      ASSERT_EQ(::chown(p.c_str(), Nobody, Nobody), 0);
    }
    command = "setpriv --reuid=65534 --regid=65534 --clear-groups " + command;
  }
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir / "shared", fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  const std::string mine = (dir / "mine").string();
  ASSERT_TRUE(session.Start(command, {"XDG_DATA_HOME=" + mine, "XDG_CONFIG_HOME=" + mine}));
  RetitleAndLeave(session, "My version");
  ASSERT_NO_FATAL_FAILURE(ExpectRescueThenLeave(session));
  fs::permissions(dir / "shared", fs::perms::owner_all);
  EXPECT_EQ(Read(dir / "shared" / "BIG.MOD"), old);
  EXPECT_EQ(Names(dir / "shared"), (std::set<std::string>{"BIG.MOD"}));
  const std::set<std::string> rescued = Names(dir / "mine" / "vext" / "rescue");
  ASSERT_EQ(rescued.size(), 1u);
  EXPECT_EQ(Title(Read(dir / "mine" / "vext" / "rescue" / *rescued.begin())), "My version");
}

// Nowhere to write: the folder is another's and the rescue directory cannot be
// made. The message names the cause and asks; a key other than Y goes back to
// the editor. A signal then cannot save the edit: the program ends with exit
// code 1 and one line on standard error naming the module.
TEST(DataSafetyEndToEnd, NowhereToWriteAsksAndASignalEndsWithAnErrorNamingTheModule) {
  ASSERT_TRUE(TmuxAvailable());
  const bool root = ::getuid() == 0;
  if (root && !Installed("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
  ModFile song;
  song.title = "Shared song";
  const Bytes old = song.Bytes();
  TmuxSession session({VEXT_BINARY});
  const fs::path dir = session.Directory();
  fs::create_directories(dir / "shared");
  fs::create_directories(dir / "mine");
  fs::create_directories(dir / "locked");
  Write(dir / "shared" / "BIG.MOD", old);
  std::string command = Program + " shared 2>errors.txt";
  if (root) {
    constexpr uid_t Nobody = 65534;
    ASSERT_EQ(::chown((dir / "mine").c_str(), Nobody, Nobody), 0);
    command = "setpriv --reuid=65534 --regid=65534 --clear-groups " + command;
  }
  fs::permissions(dir, fs::perms(0755));
  fs::permissions(dir / "shared", fs::perms(0555));
  fs::permissions(dir / "locked", fs::perms(0555));
  ASSERT_TRUE(session.Start(command, {"XDG_DATA_HOME=" + (dir / "locked").string(),
                                      "XDG_CONFIG_HOME=" + (dir / "mine").string()}));
  RetitleAndLeave(session, "My version");
  const std::string asked =
      "Unable to save BIG.MOD (permission denied) - nor a rescue copy (permission denied). Y: "
      "leave without saving";
  ASSERT_TRUE(Eventually([&] { return Joined(session).find(asked) != std::string::npos; }))
      << session.CaptureText();
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitForText("FILE: BIG.MOD")) << session.CaptureText();
  session.SendKeys({"Escape"});
  ASSERT_TRUE(Eventually([&] { return Joined(session).find(asked) != std::string::npos; }))
      << session.CaptureText();
  ASSERT_TRUE(session.SendSignal(fs::path(VEXT_BINARY).filename().string(), SIGHUP));
  EXPECT_EQ(session.WaitForExit(), 1) << session.CaptureText();
  std::ifstream in(dir / "errors.txt");
  const std::string errors{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(errors, "vext: the changes to BIG.MOD could not be saved\n");
  fs::permissions(dir / "shared", fs::perms::owner_all);
  EXPECT_EQ(Read(dir / "shared" / "BIG.MOD"), old);
  EXPECT_EQ(Names(dir / "shared"), (std::set<std::string>{"BIG.MOD"}));
}

}  // namespace
}  // namespace vext::test

namespace vext::test {
namespace {

// A shared collection the user may read but not write (root's, seen by a user
// without root's rights): modules and archive members are listed, play and
// open; only a file nobody may write (read-only on purpose) is left out. Saving
// the module and storing the member back fail for real and keep the changes
// in the user's rescue directory; the member is extracted into a private
// directory under TMPDIR, gone afterwards. A workDir setting naming that
// collection is reported once on the list line.
TEST(DataSafetyEndToEnd, ACollectionTheUserCannotWriteIsListedPlayedAndOpened) {
  ASSERT_TRUE(TmuxAvailable());
  if (!Installed("/usr/bin/zip")) GTEST_SKIP() << "zip is not installed";
  const bool root = ::getuid() == 0;
  if (root && !Installed("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
  TmuxSession session({VEXT_BINARY});
  const fs::path dir = session.Directory();
  const fs::path shared = dir / "shared";
  const fs::path mine = dir / "mine";
  fs::create_directories(shared);
  fs::create_directories(mine / "vext");
  fs::create_directories(dir / "tmp");
  fs::create_directories(dir / "src");
  ModFile song;
  song.title = "Shared song";
  Write(shared / "BIG.MOD", song.Bytes());
  song.title = "Locked song";
  Write(shared / "LOCKED.MOD", song.Bytes());
  fs::permissions(shared / "LOCKED.MOD", fs::perms(0444));
  song.title = "Zipped song";
  Write(dir / "src" / "ZIPPED.MOD", song.Bytes());
  ASSERT_EQ(RunProgram({"/usr/bin/zip", "-q", (shared / "SONGS.ZIP").string(), "ZIPPED.MOD"}, {},
                       (dir / "src").string())
                .exitCode,
            0);
  const Bytes archive = Read(shared / "SONGS.ZIP");
  const Bytes module = Read(shared / "BIG.MOD");
  ConfigRecord settings;
  settings.workDir = shared.string();
  Write(mine / "vext" / std::string(ConfigFileName), EncodeConfiguration(settings));

  std::string command = Program + " shared";
  if (root) {
    constexpr uid_t Nobody = 65534;
    for (const fs::path& p :
         {mine, mine / "vext", mine / "vext" / std::string(ConfigFileName), dir / "tmp"}) {
      ASSERT_EQ(::chown(p.c_str(), Nobody, Nobody), 0);
    }
    command = "setpriv --reuid=65534 --regid=65534 --clear-groups " + command;
  }
  fs::permissions(dir, fs::perms(0755));
  fs::permissions(shared, fs::perms(0555));
  ASSERT_TRUE(
      session.Start(command, {"XDG_DATA_HOME=" + mine.string(), "XDG_CONFIG_HOME=" + mine.string(),
                              "XDG_RUNTIME_DIR=", "TMPDIR=" + (dir / "tmp").string()}));
  ASSERT_TRUE(session.WaitForText("workDir not writable: using a temp folder"))
      << session.CaptureText();
  EXPECT_NE(session.CaptureText().find("Shared song"), std::string::npos);
  EXPECT_EQ(session.CaptureText().find("LOCKED.MOD"), std::string::npos);

  // The member: extracted, opened, retitled; the store fails and keeps it.
  ASSERT_TRUE(OpenListLine(session, "ZIPPED.MOD")) << session.CaptureText();
  ASSERT_TRUE(session.WaitForText("Zipped song")) << session.CaptureText();
  EXPECT_EQ(session.CaptureText().find("workDir cannot be written"), std::string::npos);
  session.SendKeys({"C-y"});
  session.SendText("Edited member");
  session.SendKeys({"Enter", "Enter"});
  ASSERT_TRUE(session.WaitForText("FILE: ZIPPED.MOD")) << session.CaptureText();
  EXPECT_EQ(Names(dir / "tmp").size(), 1u);  // the run's private directory
  session.SendKeys({"Escape"});
  ASSERT_TRUE(Eventually([&] {
    return Joined(session).find("Unable to store file in ZIP; kept as " + mine.string() +
                                "/vext/rescue/ZIPPED") != std::string::npos;
  })) << session.CaptureText();
  session.SendKeys({"Enter"});
  ASSERT_TRUE(
      Eventually([&] { return Joined(session).find("Unable to store") == std::string::npos; }));

  // The module: opened, retitled; the save fails and keeps it.
  session.SendKeys({"Home"});
  RetitleAndLeave(session, "Edited module");
  ASSERT_NO_FATAL_FAILURE(ExpectRescueThenLeave(session));

  fs::permissions(shared, fs::perms::owner_all);
  EXPECT_EQ(Read(shared / "SONGS.ZIP"), archive);
  EXPECT_EQ(Read(shared / "BIG.MOD"), module);
  EXPECT_EQ(Names(shared), (std::set<std::string>{"BIG.MOD", "LOCKED.MOD", "SONGS.ZIP"}));
  EXPECT_TRUE(Names(dir / "tmp").empty());
  std::set<std::string> titles;
  for (const std::string& name : Names(mine / "vext" / "rescue")) {
    titles.insert(Title(Read(mine / "vext" / "rescue" / name)));
  }
  EXPECT_EQ(titles, (std::set<std::string>{"Edited member", "Edited module"}));
}

}  // namespace
}  // namespace vext::test
