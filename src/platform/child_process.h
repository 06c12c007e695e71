// Outside programs (the archivers): found on PATH and run to their end while
// the timer ticks go on. Only this file starts, signals and waits for
// processes.
//
// A child runs in a session of its own, so it has no controlling terminal: it
// can never prompt, draw on the user's terminal or change its modes (a
// program that opens /dev/tty fails at once). Its standard input, output and
// error are /dev/null, it gets the parent-death signal, and its process group
// is ended (terminated, then killed after a grace time) when the caller's
// cancel check says so: no child outlives the program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/timebase.h"

namespace vext {

struct ChildRun {
  std::string program;  // an absolute path (FindProgram)
  std::vector<std::string> args;
  std::string directory;  // the child's current directory
  // NAME=value settings added to (or replacing those of) the environment.
  std::vector<std::string> environment;
  // The most bytes the child may write into one file; 0: no limit. A child
  // that writes more is ended.
  uint64_t fileSizeLimit = 0;
};

enum class ChildEnd : uint8_t {
  Exited,      // exitCode holds its exit code
  NotStarted,  // fork or exec failed
  Cancelled,   // ended because the cancel check asked for it
  TooLarge,    // ended for writing past fileSizeLimit
  Signalled,   // ended by another signal
};

struct ChildResult {
  ChildEnd end = ChildEnd::NotStarted;
  int exitCode = -1;
  bool Succeeded() const { return end == ChildEnd::Exited && exitCode == 0; }
};

// How long a child asked to end may take before it is killed.
inline constexpr Micros ChildGraceMicros = 2'000'000;

// Runs `run` and waits for it on the console's clock; `cancel`, called while
// it waits, ends the child (terminate, then kill after ChildGraceMicros) when
// it returns true.
ChildResult RunChildProcess(const ChildRun& run, const std::function<bool()>& cancel);

// An executable regular file of that name in an absolute directory of PATH
// (relative entries, which would find programs in the current directory, are
// skipped); empty when there is none or the name has a "/".
std::string FindProgram(std::string_view program);

}  // namespace vext
