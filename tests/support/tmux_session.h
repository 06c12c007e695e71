// Drives a real executable in an 80 x 25 tmux session, from a temporary copy so
// that nothing of the user's is touched.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vext::test {

class TmuxSession {
 public:
  // Makes a temporary directory and copies `files` into it.
  explicit TmuxSession(const std::vector<std::string>& files);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  const std::string& Directory() const { return dir_; }

  // Starts `command` (run by sh in the temporary directory, HOME pointing there,
  // TERM=tmux-256color, NO_COLOR unset) in a new 80 x 25 session. `env` adds
  // VAR=value pairs, which override those.
  // After the command ends its exit code is written to the file ".exit" and the
  // pane stays open so it can still be read.
  bool Start(const std::string& command, const std::vector<std::string>& env = {}, int width = 80,
             int height = 25);
  // Ends the session and what runs in it, so that Start can begin again in the
  // same directory.
  void Stop();
  // Sends keys by tmux names ("Escape", "F10", "S-F10", "C-c") or, literal, text.
  void SendKeys(const std::vector<std::string>& keys);
  void SendText(const std::string& text);
  // Changes the pane's size, as when the user resizes the terminal window.
  void Resize(int width, int height);
  // The pane's lines (UTF-8, trailing spaces removed by tmux).
  std::vector<std::string> Capture() const;
  std::string CaptureText() const;
  // The pane's lines with SGR escapes for the cells' colours and attributes
  // (capture-pane -e); with `keepTrailingSpaces`, every line is all its cells.
  std::string CaptureWithEscapes(bool keepTrailingSpaces = false) const;
  // A tmux format expanded for the pane ("#{alternate_on}", "#{cursor_flag}").
  std::string PaneInfo(const std::string& format) const;
  // Appends every byte the pane's program writes from now on to `file` (tmux
  // pipe-pane), escapes and all.
  bool PipeOutput(const std::string& file);
  // Waits up to `timeoutMs` until `text` appears in the pane.
  bool WaitForText(const std::string& text, int timeoutMs = 5000) const;
  // Waits up to `timeoutMs` for the command to end; its exit code or -1.
  int WaitForExit(int timeoutMs = 5000) const;
  // The process id of the running command's program, 0 when not found.
  int ProgramPid(const std::string& name) const;
  // Sends `signal` to the running program; false when it is not found.
  bool SendSignal(const std::string& name, int signal) const;

 private:
  int Tmux(const std::vector<std::string>& args, std::string* output = nullptr) const;

  std::string dir_;
  std::string socket_;
  bool started_ = false;
};

// True when the tmux program can be run.
bool TmuxAvailable();

// Checks `done` every 20 ms until it returns true (then true) or `timeoutMs`
// passes (then false).
bool Eventually(const std::function<bool()>& done, int timeoutMs = 5000);

}  // namespace vext::test
