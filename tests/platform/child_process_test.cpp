// Outside programs run cut off from the user's terminal and bounded in what
// they may write, and end when the caller says so.
#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace vext {
namespace {

namespace fs = std::filesystem;

std::string FileText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

ChildResult Shell(const std::string& script, const std::string& directory,
                  const std::function<bool()>& cancel = nullptr, uint64_t limit = 0,
                  std::vector<std::string> environment = {}) {
  ChildRun run;
  run.program = "/bin/sh";
  run.args = {"-c", script};
  run.directory = directory;
  run.fileSizeLimit = limit;
  run.environment = std::move(environment);
  return RunChildProcess(run, cancel);
}

// The child leads a session of its own with no controlling terminal, reads
// /dev/null, and gets the caller's environment settings.
TEST(ChildProcess, RunsInASessionOfItsOwnWithoutATerminal) {
  test::TestPlatform platform;
  test::TempDir dir;
  const ChildResult result =
      Shell("cat /proc/$$/stat > stat; readlink /proc/$$/fd/0 > in; echo \"$MINE\" > env; exit 3",
            dir.Path().string(), nullptr, 0, {"MINE=set"});
  EXPECT_EQ(result.end, ChildEnd::Exited);
  EXPECT_EQ(result.exitCode, 3);
  // pid (comm) state ppid pgrp session tty_nr
  std::istringstream stat(FileText(dir.Path() / "stat"));
  std::string pid, comm, state, ppid, group, session, tty;
  stat >> pid >> comm >> state >> ppid >> group >> session >> tty;
  EXPECT_EQ(session, pid);
  EXPECT_EQ(group, pid);
  EXPECT_EQ(tty, "0");
  EXPECT_EQ(FileText(dir.Path() / "in"), "/dev/null\n");
  EXPECT_EQ(FileText(dir.Path() / "env"), "set\n");
}

// A child writing past its file size limit is ended and says so; one the
// cancel check asks to end is terminated, or killed when it will not end.
TEST(ChildProcess, EndsAChildThatWritesTooMuchOrIsCancelled) {
  test::TestPlatform platform;
  test::TempDir dir;
  EXPECT_EQ(Shell("head -c 3000000 /dev/zero > big", dir.Path().string(), nullptr, 1'000'000).end,
            ChildEnd::TooLarge);
  EXPECT_LE(fs::file_size(dir.Path() / "big"), 1'000'000u);
  EXPECT_EQ(Shell("head -c 3000000 /dev/zero > big", dir.Path().string(), nullptr, 0).end,
            ChildEnd::Exited);
  for (const std::string script : {"sleep 30", "trap '' TERM; sleep 30"}) {
    SCOPED_TRACE(script);
    EXPECT_EQ(Shell(script, dir.Path().string(), [] { return true; }).end, ChildEnd::Cancelled);
  }
  ChildRun missing;
  missing.program = (dir.Path() / "none").string();
  missing.directory = dir.Path().string();
  EXPECT_FALSE(RunChildProcess(missing, nullptr).Succeeded());
}

// Programs are found in the absolute directories of PATH only: a relative
// entry would find a program planted in the current directory.
TEST(ChildProcess, FindsProgramsOnlyInAbsolutePathDirectories) {
  test::TempDir dir;
  fs::create_directory(dir.Path() / "bin");
  for (const fs::path& program : {dir.Path() / "planted", dir.Path() / "bin" / "tool"}) {
    std::ofstream(program) << "#!/bin/sh\n";
    fs::permissions(program, fs::perms::owner_all);
  }
  const std::string oldPath = getenv("PATH");
  setenv("PATH", (".::bin:" + (dir.Path() / "bin").string()).c_str(), 1);
  EXPECT_EQ(FindProgram("planted"), "");
  EXPECT_EQ(FindProgram("tool"), (dir.Path() / "bin" / "tool").string());
  EXPECT_EQ(FindProgram("bin/tool"), "");
  setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
}  // namespace vext
