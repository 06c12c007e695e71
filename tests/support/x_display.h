// A private X display for end-to-end tests of the window: Xvfb on a free
// display number, X clients run on it, screenshots read from xwd files, and
// the text of the window read back from its pixels through the console font.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vext::test {

// True when Xvfb, xdotool and xwd can be run.
bool XvfbAvailable();

class XvfbDisplay {
 public:
  // Starts Xvfb with one screen of width x height, 24 bits.
  XvfbDisplay(int width, int height);
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool Started() const { return !name_.empty(); }
  // Ends the server at once (SIGKILL), as a crash would; its clients lose it.
  void Stop();
  const std::string& Name() const { return name_; }  // ":N"
  // Runs an X client on the display; its exit code, its standard output in `output`.
  int Run(const std::vector<std::string>& args, std::string* output = nullptr) const;

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// A program started in the background with its standard error in a file.
class Child {
 public:
  // `env` adds or replaces VAR=value settings; `unset` names variables removed.
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env,
        const std::vector<std::string>& unset, const std::string& directory,
        const std::string& errorFile);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }
  // Waits up to `timeoutMs` for the exit; the exit code, or -1 when it still
  // runs (or died of a signal).
  int WaitForExit(int timeoutMs);

 private:
  pid_t pid_ = -1;
  int exitCode_ = -1;
  bool ended_ = false;
};

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row
};

// Reads an xwd file of a 24- or 32-bit TrueColor image.
bool ReadXwd(const std::string& path, RgbImage& image, std::string& error);

// The text screen a window shows: each cell's character, found by matching its
// pixels against the glyphs of the console font, as UTF-8 lines, and its
// attribute from the VGA colours. A cell no glyph matches (the cursor's) reads '?'.
struct WindowText {
  std::vector<std::string> lines;
  std::vector<std::vector<uint8_t>> attributes;
  std::string Joined() const;
};
bool ReadWindowText(const RgbImage& image, int lines, WindowText& text, std::string& error);

}  // namespace vext::test
