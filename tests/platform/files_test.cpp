// Safe writes: a new version of a file has no name until it is complete, and
// nothing but the old file or the new one is ever in the directory.
#include "platform/files.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vext
