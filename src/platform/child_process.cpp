#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/console.h"

extern char** environ;

namespace vext {
namespace {

constexpr Micros ChildPoll = 5000;

// The environment of the child: the program's own, with `extra` set.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> settings;
  for (char** at = environ; at != nullptr && *at != nullptr; ++at) {
    const std::string_view setting(*at);
    const std::string_view name = setting.substr(0, setting.find('=') + 1);
    bool replaced = false;
    for (const std::string& mine : extra) replaced = replaced || mine.starts_with(name);
    if (!replaced) settings.emplace_back(setting);
  }
  settings.insert(settings.end(), extra.begin(), extra.end());
  return settings;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Signals the child's process group, or the child alone while it has not yet
// made its session.
void SignalChild(pid_t pid, int signal) {
  if (::kill(-pid, signal) != 0) ::kill(pid, signal);
}

}  // namespace

ChildResult RunChildProcess(const ChildRun& run, const std::function<bool()>& cancel) {
  std::vector<std::string> argv = {run.program};
  argv.insert(argv.end(), run.args.begin(), run.args.end());
  std::vector<std::string> environment = ChildEnvironment(run.environment);
  const std::vector<char*> argPointers = Pointers(argv);
  const std::vector<char*> environmentPointers = Pointers(environment);
  rlimit limit{};
  if (run.fileSizeLimit != 0) {
    limit.rlim_cur = static_cast<rlim_t>(run.fileSizeLimit);
    limit.rlim_max = static_cast<rlim_t>(run.fileSizeLimit);
  }

  // Between fork and exec only async-signal-safe calls.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    ::setsid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    // A write past the limit ends the child (SIGXFSZ, left at its default).
    ::signal(SIGXFSZ, SIG_DFL);
    if (run.fileSizeLimit != 0 && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 ||
        ::chdir(run.directory.c_str()) != 0) {
      ::_exit(127);
    }
    ::execve(run.program.c_str(), argPointers.data(), environmentPointers.data());
    ::_exit(127);
  }

  int status = 0;
  bool ended = false;
  Micros killAt = -1;
  const auto reap = [&] {
    if (ended) return true;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) {
      ended = true;
      return true;
    }
    if (killAt < 0) {
      if (cancel && cancel()) {
        SignalChild(pid, SIGTERM);
        killAt = Now() + ChildGraceMicros;
      }
    } else if (Now() >= killAt) {
      SignalChild(pid, SIGKILL);
    }
    // The waits of a test clock take no real time; let the child run.
    ::usleep(1000);
    return false;
  };
  while (!reap()) WaitUntil(Now() + ChildPoll, reap);
  // Whatever the child left running in its session ends with it.
  ::kill(-pid, SIGKILL);
  ChildResult result;
  if (killAt >= 0) {
    result.end = ChildEnd::Cancelled;
  } else if (WIFEXITED(status) && run.fileSizeLimit != 0 && WEXITSTATUS(status) == 128 + SIGXFSZ) {
    // A shell in between reports its command's end by that signal this way.
    result.end = ChildEnd::TooLarge;
  } else if (WIFEXITED(status)) {
    result.end = WEXITSTATUS(status) == 127 ? ChildEnd::NotStarted : ChildEnd::Exited;
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) {
    result.end = ChildEnd::TooLarge;
  } else {
    result.end = ChildEnd::Signalled;
  }
  return result;
}

std::string FindProgram(std::string_view program) {
  if (program.empty() || program.find('/') != std::string_view::npos) return {};
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string_view rest(path);
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view directory = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    // A relative entry ("", ".") would find programs in the current directory.
    if (directory.empty() || directory.front() != '/') continue;
    std::string candidate(directory);
    if (candidate.back() != '/') candidate += '/';
    candidate += program;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

}  // namespace vext
