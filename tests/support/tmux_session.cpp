/*
 * Drives the tmux command-line program for end-to-end tests. Each session gets its own server
 * socket name and a temporary directory holding copies of the given files. Every tmux call goes
 * through Tmux, which adds that socket and an empty config before Run spawns it without a shell
 * and collects its standard output. Start launches a shell script in a detached session that
 * records the exit code and stty output in the directory and then keeps the pane alive, so
 * WaitForExit and the captures still work after the program ends. Stop and the destructor kill the
 * server; Stop also picks a fresh socket name and removes the old exit file so Start can run
 * again.
 */
#include "support/tmux_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace vext::test {
namespace {

namespace fs = std::filesystem;

// Runs a program with arguments (no shell), returning its exit code and output.
int Run(const std::vector<std::string>& args, std::string* output) {
  // Close-on-exec: only the duplicate on standard output may reach the child,
  // or a tmux server it starts would hold the pipe open and the read below
  // would never end.
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only the child's standard output reaches the pipe. Standard error and input are bound to
  // /dev/null, so what tmux prints there is discarded.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH for argv[0]. The argv pointers point into args, which lives through
  // the call.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // Reading until end of file needs every write end closed: the parent's is closed just above, and
  // the child's closes when it exits.
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
  ::close(pipeFds[0]);
  // After a failed spawn the pipe is still drained and closed, but no child is waited for.
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (output) *output = text;
  // A child ended by a signal also gives -1, the same value as a failed spawn.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Wraps s in single quotes for sh and writes each quote inside as '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

}  // namespace

bool TmuxAvailable() {
  // tmux -V only prints the version, so exit code 0 shows the program can be found and run.
  return Run({"tmux", "-V"}, nullptr) == 0;
}

bool Eventually(const std::function<bool()>& done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    // done is checked before the clock, so it runs at least once even with a timeout of 0.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

namespace {

std::string NewSocketName() {
  // The pid keeps the sockets of parallel test processes apart, and the counter keeps apart those
  // of sessions and restarts within one process.
  static int counter = 0;
  return "vext-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

}  // namespace

TmuxSession::TmuxSession(const std::vector<std::string>& files) {
  std::string pattern = (fs::temp_directory_path() / "vext-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
  for (const std::string& file : files) {
    std::error_code ec;
    // Copy errors are swallowed through ec, and files of the same name are overwritten.
    fs::copy_file(file, fs::path(dir_) / fs::path(file).filename(),
                  fs::copy_options::overwrite_existing, ec);
  }
  socket_ = NewSocketName();
}

TmuxSession::~TmuxSession() {
  if (started_) Tmux({"kill-server"});
  if (dir_.empty()) return;
  // A program still running gets SIGHUP from the closing pane and may write its
  // files while the directory goes; try again until it is gone.
  Eventually(
      [&] {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        // Success is judged by the directory being gone, not by remove_all reporting no error.
        return !fs::exists(dir_, ec);
      },
      2000);
}

int TmuxSession::Tmux(const std::vector<std::string>& args, std::string* output) const {
  // -L selects this session's own server socket and -f /dev/null an empty config, so the user's
  // tmux config and default server are not used.
  std::vector<std::string> all = {"tmux", "-L", socket_, "-f", "/dev/null"};
  all.insert(all.end(), args.begin(), args.end());
  return Run(all, output);
}

bool TmuxSession::Start(const std::string& command, const std::vector<std::string>& env, int width,
                        int height) {
  // The command is inserted unquoted, so sh reads it as shell code. The env pairs follow HOME and
  // TERM, so env lets them override those. The exit code goes to .exit.tmp and is then renamed to
  // .exit, so a reader sees either no file or the whole code. exec sleep keeps the pane open
  // afterwards.
  std::string script =
      "cd " + Quote(dir_) +
      " && stty -a > .stty-before 2>/dev/null; env -u NO_COLOR HOME=" + Quote(dir_) +
      " TERM=tmux-256color";
  for (const std::string& e : env) script += " " + Quote(e);
  script += " " + command + "; echo $? > .exit.tmp; stty -a > .stty-after 2>/dev/null; " +
            "mv .exit.tmp .exit; exec sleep 600";
  // started_ records success, so Stop and the destructor kill only a server that was started.
  started_ = Tmux({"new-session", "-d", "-x", std::to_string(width), "-y", std::to_string(height),
                   "sh", "-c", script}) == 0;
  return started_;
}

void TmuxSession::Stop() {
  if (started_) Tmux({"kill-server"});
  started_ = false;
  // A server of its own for the next start: the old one may still be ending.
  socket_ = NewSocketName();
  std::error_code ec;
  // Removing .exit keeps WaitForExit from returning the previous run's code.
  fs::remove(fs::path(dir_) / ".exit", ec);
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys"};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

void TmuxSession::SendText(const std::string& text) {
  Tmux({"send-keys", "-l", text});
}

void TmuxSession::Resize(int width, int height) {
  Tmux({"resize-window", "-x", std::to_string(width), "-y", std::to_string(height)});
}

std::vector<std::string> TmuxSession::Capture() const {
  std::string out;
  Tmux({"capture-pane", "-p"}, &out);
  std::vector<std::string> lines;
  // capture-pane -p prints the pane to standard output, one pane line per text line.
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string TmuxSession::CaptureText() const {
  std::string out;
  Tmux({"capture-pane", "-p"}, &out);
  return out;
}

std::string TmuxSession::CaptureWithEscapes(bool keepTrailingSpaces) const {
  std::vector<std::string> args = {"capture-pane", "-p", "-e"};
  if (keepTrailingSpaces) args.push_back("-N");
  std::string out;
  Tmux(args, &out);
  return out;
}

std::string TmuxSession::PaneInfo(const std::string& format) const {
  std::string out;
  Tmux({"display-message", "-p", format}, &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool TmuxSession::PipeOutput(const std::string& file) {
  // pipe-pane runs its argument through a shell, so the file name is quoted. cat >> appends,
  // keeping what the file already holds.
  return Tmux({"pipe-pane", "-O", "cat >> " + Quote(file)}) == 0;
}

bool TmuxSession::WaitForText(const std::string& text, int timeoutMs) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // do-while captures at least once even when the timeout is 0, sleeping 50 ms between captures.
  do {
    if (CaptureText().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

int TmuxSession::WaitForExit(int timeoutMs) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const fs::path exitFile = fs::path(dir_) / ".exit";
  do {
    std::ifstream in(exitFile);
    int code = -1;
    // The read fails while .exit does not exist yet, which the rename in Start's script makes the
    // only state before the code is complete.
    if (in >> code) return code;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return -1;
}

int TmuxSession::ProgramPid(const std::string& name) const {
  // The command runs as a child of the pane's shell, so it is looked up among that shell's
  // children: -n picks the newest and -x needs the exact name. atoi of empty output gives 0.
  const int panePid = std::atoi(PaneInfo("#{pane_pid}").c_str());
  if (panePid <= 0) return 0;
  // pgrep matches the kernel's process name, which keeps 15 characters.
  std::string children;
  Run({"pgrep", "-n", "-P", std::to_string(panePid), "-x", name.substr(0, 15)}, &children);
  return std::atoi(children.c_str());
}

bool TmuxSession::SendSignal(const std::string& name, int signal) const {
  const int pid = ProgramPid(name);
  return pid > 0 && ::kill(pid, signal) == 0;
}

}  // namespace vext::test
