// Safe writes: a new version of a file has no name until it is complete, and
// nothing but the old file or the new one is ever in the directory.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/write_fault.h"

namespace vext {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

TEST(PendingFile, IsUnseenUntilCommittedAndThenReplacesTheFileWhole) {
  test::TempDir dir;
  dir.Write("song.mod", {'o', 'l', 'd'});
  fs::permissions(dir.Path() / "song.mod", fs::perms(0640));
  {
    PendingFile file;
    ASSERT_EQ(file.Open("song.mod"), 0);
    ASSERT_TRUE(file.Write("new!", 4));
    ASSERT_TRUE(file.WriteAt(0, "N", 1));
    // Written but not put in place: the directory holds the old file only.
    EXPECT_EQ(test::FilesIn(dir.Path()), std::vector<std::string>{"song.mod"});
    EXPECT_EQ(ReadFileBytes("song.mod"), (Bytes{'o', 'l', 'd'}));
    ASSERT_EQ(file.Commit("song.BAK"), 0);
  }
  EXPECT_EQ(ReadFileBytes("song.mod"), (Bytes{'N', 'e', 'w', '!'}));
  EXPECT_EQ(ReadFileBytes("song.BAK"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(fs::status(dir.Path() / "song.mod").permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(test::FilesIn(dir.Path()), (std::vector<std::string>{"song.BAK", "song.mod"}));
}

TEST(PendingFile, ADiscardedOrFailedFileLeavesTheOldOneAndNothingElse) {
  test::TempDir dir;
  dir.Write("song.mod", {'o', 'l', 'd'});
  {
    PendingFile dropped;
    ASSERT_EQ(dropped.Open("song.mod"), 0);
    dropped.Write("new", 3);
  }
  test::FailWriteStep(WriteStep::Write, ENOSPC);
  PendingFile failed;
  ASSERT_EQ(failed.Open("song.mod"), 0);
  EXPECT_FALSE(failed.Write("new", 3));
  EXPECT_FALSE(failed.Write("more", 4));  // the first failure sticks
  EXPECT_EQ(failed.Commit(), ENOSPC);
  SetWriteFaultHook(nullptr);
  EXPECT_EQ(ReadFileBytes("song.mod"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(test::FilesIn(dir.Path()), std::vector<std::string>{"song.mod"});
}

TEST(WriteNewFile, NeverTakesANameInUse) {
  test::TempDir dir;
  dir.Write("TUNE.MOD", {'m', 'i', 'n', 'e'});
  dir.Write("TUNE-2.MOD", {'m', 'i', 'n', 'e'});
  std::string name;
  ASSERT_EQ(WriteNewFile(dir.Path().string(), "TUNE", ".MOD", {'n', 'e', 'w'}, &name), 0);
  EXPECT_EQ(name, "TUNE-3.MOD");
  EXPECT_EQ(ReadFileBytes("TUNE.MOD"), (Bytes{'m', 'i', 'n', 'e'}));
  EXPECT_EQ(ReadFileBytes("TUNE-3.MOD"), (Bytes{'n', 'e', 'w'}));
  ASSERT_EQ(WriteNewFile(dir.Path().string(), "other", "", {'x'}, &name), 0);
  EXPECT_EQ(name, "other");
}

TEST(SameFile, SeesThroughLinksAndOtherNames) {
  test::TempDir dir;
  dir.Write("a.mod", {'a'});
  dir.Write("b.mod", {'a'});
  fs::create_symlink("a.mod", dir.Path() / "link.mod");
  fs::create_hard_link("a.mod", dir.Path() / "hard.mod");
  EXPECT_TRUE(SameFile("a.mod", "./a.mod"));
  EXPECT_TRUE(SameFile("a.mod", "link.mod"));
  EXPECT_TRUE(SameFile("a.mod", "hard.mod"));
  EXPECT_FALSE(SameFile("a.mod", "b.mod"));
  EXPECT_FALSE(SameFile("a.mod", "missing.mod"));
}

TEST(FollowLinks, LeadsToTheFileALinkNamesAndStopsAtALoop) {
  test::TempDir dir;
  fs::create_directories(dir.Path() / "project");
  fs::create_directories(dir.Path() / "songs");
  dir.Write("project/song7.mod", {'7'});
  fs::create_symlink("../project/song7.mod", dir.Path() / "songs" / "CURRENT.MOD");
  fs::create_symlink("songs/CURRENT.MOD", dir.Path() / "top.mod");
  fs::create_symlink(dir.Path() / "project" / "new.mod", dir.Path() / "dangling.mod");
  fs::create_symlink("loop.b", dir.Path() / "loop.a");
  fs::create_symlink("loop.a", dir.Path() / "loop.b");
  EXPECT_TRUE(SameFile(FollowLinks("top.mod"), "project/song7.mod"));
  EXPECT_EQ(FollowLinks("songs/CURRENT.MOD"), "songs/../project/song7.mod");
  EXPECT_EQ(FollowLinks("dangling.mod"), (dir.Path() / "project" / "new.mod").string());
  EXPECT_EQ(FollowLinks("project/song7.mod"), "project/song7.mod");
  EXPECT_EQ(FollowLinks("missing.mod"), "missing.mod");
  EXPECT_EQ(FollowLinks("loop.a"), "");
}

// A new version keeps the owner and group of the file it replaces (root may
// give them; a user keeps at least the group where it is one of the user's).
TEST(PendingFile, TheReplacedFileKeepsItsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can show it: a user's new files are the user's";
  test::TempDir dir;
  dir.Write("song.mod", {'o', 'l', 'd'});
  constexpr uid_t User = 65534;
  constexpr gid_t Group = 65534;
  ASSERT_EQ(::chown("song.mod", User, Group), 0);
  fs::permissions(dir.Path() / "song.mod", fs::perms(0640));
  ASSERT_EQ(ReplaceFile("song.mod", {'n', 'e', 'w'}, "song.BAK"), 0);
  struct stat info {};
  ASSERT_EQ(::stat("song.mod", &info), 0);
  EXPECT_EQ(info.st_uid, User);
  EXPECT_EQ(info.st_gid, Group);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFileBytes("song.mod"), (Bytes{'n', 'e', 'w'}));
}

std::vector<std::string> SaveLeftovers(const fs::path& dir) {
  std::vector<std::string> left;
  for (const std::string& name : test::FilesIn(dir)) {
    if (name.rfind(".vext-save", 0) == 0) left.push_back(name);
  }
  return left;
}

// The program killed (SIGKILL, no handler runs) at every step of a save, on a
// file system with hard links and unnamed files and on one without (FAT,
// exFAT): right after the kill the module's name holds the old version or the
// new one, except between the two renames where there are no hard links; the
// next start in the directory puts every name right, keeps a new version that
// did not reach its name under a free name, and leaves no file of the save.
TEST(PendingFile, TheNextStartFinishesOrUndoesASaveKilledAtAnyStep) {
  const Bytes older = {'o', 'l', 'd', 'e', 'r'};
  const Bytes old = {'o', 'l', 'd'};
  const Bytes saved = {'n', 'e', 'w', '!'};
  for (const bool links : {true, false}) {
    for (const WriteStep killed : {WriteStep::Flush, WriteStep::Trace, WriteStep::Named,
                                   WriteStep::Replace, WriteStep::Done}) {
      SCOPED_TRACE(testing::Message() << (links ? "hard links" : "no hard links") << ", killed at "
                                      << static_cast<int>(killed));
      test::TempDir dir;
      dir.Write("SONG.MOD", old);
      dir.Write("SONG.BAK", older);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        SimulateNoHardLinks(!links);
        SetWriteFaultHook([killed](WriteStep step) {
          if (step == killed) ::raise(SIGKILL);
          return 0;
        });
        ReplaceFile("SONG.MOD", saved, "SONG.BAK");
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status));

      const auto now = ReadFileBytes("SONG.MOD");
      if (!links && killed == WriteStep::Replace) {
        // Between the renames: the old version is the backup, the name is empty.
        EXPECT_FALSE(now.has_value());
        EXPECT_EQ(ReadFileBytes("SONG.BAK"), old);
      } else {
        ASSERT_TRUE(now.has_value());
        EXPECT_TRUE(*now == old || *now == saved);
      }

      const std::vector<RecoveredSave> done = RecoverInterruptedSaves(".");
      EXPECT_TRUE(SaveLeftovers(dir.Path()).empty()) << test::FilesIn(dir.Path()).size();
      const Bytes after = ReadFileBytes("SONG.MOD").value_or(Bytes{});
      std::vector<std::string> names = {"SONG.BAK", "SONG.MOD"};
      if (killed == WriteStep::Done) {
        // Complete but for its trace.
        EXPECT_EQ(after, saved);
        EXPECT_EQ(ReadFileBytes("SONG.BAK"), old);
        EXPECT_TRUE(done.empty());
      } else if (!links && killed == WriteStep::Replace) {
        EXPECT_EQ(after, saved);
        EXPECT_EQ(ReadFileBytes("SONG.BAK"), old);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].name, "SONG.MOD");
        EXPECT_EQ(done[0].outcome, RecoveredSave::Outcome::NewVersionPlaced);
      } else if (killed == WriteStep::Named || killed == WriteStep::Replace) {
        // The complete new version did not reach the name: kept beside it.
        EXPECT_EQ(after, old);
        EXPECT_EQ(ReadFileBytes("SONG.BAK"), older);
        EXPECT_EQ(ReadFileBytes("SONG1.MOD"), saved);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].outcome, RecoveredSave::Outcome::KeptAs);
        EXPECT_EQ(done[0].keptAs, "SONG1.MOD");
        names.push_back("SONG1.MOD");
      } else {
        // Killed before the new version was complete and named: nothing changed.
        EXPECT_EQ(after, old);
        EXPECT_EQ(ReadFileBytes("SONG.BAK"), older);
        EXPECT_TRUE(done.empty());
      }
      std::sort(names.begin(), names.end());
      EXPECT_EQ(test::FilesIn(dir.Path()), names);
    }
  }
}

// A save still running in another instance is left alone by a start.
TEST(PendingFile, AStartLeavesTheFilesOfASaveInProgressAlone) {
  test::TempDir dir;
  dir.Write("SONG.MOD", {'o', 'l', 'd'});
  SimulateNoHardLinks(true);
  PendingFile file;
  ASSERT_EQ(file.Open("SONG.MOD"), 0);
  file.Write("new", 3);
  ASSERT_EQ(SaveLeftovers(dir.Path()).size(), 1u);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(RecoverInterruptedSaves(".").empty() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(SaveLeftovers(dir.Path()).size(), 1u);
  ASSERT_EQ(file.Commit(), 0);
  EXPECT_TRUE(SaveLeftovers(dir.Path()).empty());
  EXPECT_EQ(ReadFileBytes("SONG.MOD"), (Bytes{'n', 'e', 'w'}));
  SimulateNoHardLinks(false);
}

// Where the file system has no hard links, saves, backups and new files
// (rescue copies) still work: the old file is renamed to the backup.
TEST(PendingFile, SavesAndNewFilesWorkWithoutHardLinks) {
  test::TempDir dir;
  SimulateNoHardLinks(true);
  dir.Write("SONG.MOD", {'o', 'l', 'd'});
  dir.Write("SONG.BAK", {'b'});
  ASSERT_EQ(ReplaceFile("SONG.MOD", {'n', 'e', 'w'}, "SONG.BAK"), 0);
  EXPECT_EQ(ReadFileBytes("SONG.MOD"), (Bytes{'n', 'e', 'w'}));
  EXPECT_EQ(ReadFileBytes("SONG.BAK"), (Bytes{'o', 'l', 'd'}));
  std::string name;
  ASSERT_EQ(WriteNewFile(dir.Path().string(), "SONG", ".MOD", {'x'}, &name), 0);
  EXPECT_EQ(name, "SONG-2.MOD");
  ASSERT_EQ(WriteNumberedFile(dir.Path().string(), "SONG", ".MOD", {'y'}, &name), 0);
  EXPECT_EQ(name, "SONG1.MOD");
  EXPECT_EQ(test::FilesIn(dir.Path()),
            (std::vector<std::string>{"SONG-2.MOD", "SONG.BAK", "SONG.MOD", "SONG1.MOD"}));
  SimulateNoHardLinks(false);
}

// A save that cannot be made changes nothing on disk and says why: a backup
// name taken by a directory, and, in a sticky directory (/tmp), another user's
// module or backup, which the user may not replace.
TEST(PendingFile, ASaveThatCannotBeMadeChangesNothingAndNamesTheCause) {
  {
    test::TempDir dir;
    dir.Write("SONG.MOD", {'o', 'l', 'd'});
    fs::create_directory(dir.Path() / "SONG.BAK");
    EXPECT_EQ(ReplaceFile("SONG.MOD", {'n', 'e', 'w'}, "SONG.BAK"), EISDIR);
    EXPECT_EQ(LastWriteFailure().path, "SONG.BAK");
    EXPECT_EQ(WriteFailureReason(LastWriteFailure().error), "a directory");
    EXPECT_EQ(ReadFileBytes("SONG.MOD"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(test::FilesIn(dir.Path()), (std::vector<std::string>{"SONG.BAK", "SONG.MOD"}));
  }
  if (::geteuid() != 0) GTEST_SKIP() << "the sticky cases need root to make the other user's files";
  constexpr uid_t Me = 65534;
  constexpr uid_t Other = 1;
  struct Case {
    const char* what;
    uid_t moduleOwner;
    uid_t backupOwner;
    const char* refused;
  } cases[] = {{"another user's world-writable module", Other, Me, "SONG.MOD"},
               {"another user's backup", Me, Other, "SONG.BAK"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    fs::permissions(dir.Path(), fs::perms(01777));
    dir.Write("SONG.MOD", {'o', 'l', 'd'});
    dir.Write("SONG.BAK", {'b'});
    fs::permissions(dir.Path() / "SONG.MOD", fs::perms(0666));
    fs::permissions(dir.Path() / "SONG.BAK", fs::perms(0644));
    ASSERT_EQ(::chown("SONG.MOD", c.moduleOwner, c.moduleOwner), 0);
    ASSERT_EQ(::chown("SONG.BAK", c.backupOwner, c.backupOwner), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The save is the user's, without root's rights.
      if (::setgid(Me) != 0 || ::setuid(Me) != 0) ::_exit(90);
      const int error = ReplaceFile("SONG.MOD", {'n', 'e', 'w'}, "SONG.BAK");
      const bool named = LastWriteFailure().path == c.refused;
      ::_exit(error == EPERM && named ? 0 : 91);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadFileBytes("SONG.MOD"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(ReadFileBytes("SONG.BAK"), (Bytes{'b'}));
    EXPECT_EQ(test::FilesIn(dir.Path()), (std::vector<std::string>{"SONG.BAK", "SONG.MOD"}));
  }
}

}  // namespace
}  // namespace vext
