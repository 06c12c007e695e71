/*
 * Starts an Xvfb server for tests and reads its screen back as text. XvfbDisplay forks Xvfb with
 * -displayfd, reads the display number from a pipe to form its name, and Run executes helper tools
 * with DISPLAY set to it. Child starts the program under test with its own environment, directory
 * and error file, and reaps it in WaitForExit or kills it when destroyed. ReadXwd turns an xwd
 * dump into packed red, green and blue pixels. ReadWindowText locates the 80-column screen in that
 * image and names each cell's CP437 character and attribute by matching its pixels against the
 * console font's glyphs and VGA palette indices.
 */
#include "support/x_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "platform/cp437.h"
#include "platform/psf_font.h"
#include "platform/text_painter.h"

namespace vext::test {
namespace {

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // Each PATH entry is checked, or /usr/bin:/bin when PATH is unset. A find returning npos is
  // clamped to the size, so the last entry ends at the string's end. For example, "/usr/bin:/bin"
  // checks /usr/bin/Xvfb and then /bin/Xvfb.
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string file = dirs.substr(start, end - start) + "/" + program;
    if (::access(file.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The pointers point into args, which must outlive the result. The trailing nullptr ends the list
// as exec requires.
std::vector<char*> Argv(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Reads a big-endian 32-bit value. The caller keeps at + 3 inside b.
uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// Returns the position of the lowest set bit, so 0x00FF0000 gives 16. An empty mask gives 0.
int Shift(uint32_t mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

}  // namespace

bool XvfbAvailable() {
  return OnPath("Xvfb") && OnPath("xdotool") && OnPath("xwd");
}

XvfbDisplay::XvfbDisplay(int width, int height) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const std::vector<std::string> args = {
      "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp",
      // The server lives as long as the test: without this it resets whenever
      // its last client leaves, and a client connecting meanwhile fails.
      "-noreset"};
  // The pipe has no close-on-exec, so the child keeps the write end whose number -displayfd
  // receives. Its standard streams go to /dev/null.
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    auto argv = Argv(args);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid_ < 0) {
    ::close(fds[0]);
    return;
  }
  // Xvfb writes the display number once it accepts clients.
  std::string number;
  // Reads one byte at a time until a newline, end of file, or 10 s with no data. An empty number
  // leaves name_ empty.
  pollfd p{fds[0], POLLIN, 0};
  while (::poll(&p, 1, 10000) > 0) {
    char c;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  if (!number.empty()) name_ = ":" + number;
}

XvfbDisplay::~XvfbDisplay() {
  Stop();
}

void XvfbDisplay::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // pid_ becomes -1, so a second Stop, such as the destructor after an explicit call, does
  // nothing.
  pid_ = -1;
}

int XvfbDisplay::Run(const std::vector<std::string>& args, std::string* output) const {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  // The child's standard output goes into the pipe and its error stream is inherited. execvp
  // searches PATH, and exit code 127 is returned when exec fails.
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::setenv("DISPLAY", name_.c_str(), 1);
    auto argv = Argv(args);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) < 0) return -1;
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Child::Child(const std::vector<std::string>& args, const std::vector<std::string>& env,
             const std::vector<std::string>& unset, const std::string& directory,
             const std::string& errorFile) {
  // The parent only records the pid and returns at once; everything below runs in the child.
  pid_ = ::fork();
  if (pid_ != 0) return;
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, STDIN_FILENO);
  ::dup2(null, STDOUT_FILENO);
  const int err = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(err >= 0 ? err : null, STDERR_FILENO);
  // Names are unset before env is applied, so a name in both lists ends up set.
  for (const std::string& name : unset) ::unsetenv(name.c_str());
  for (const std::string& e : env) {
    const auto eq = e.find('=');
    // Entries without '=' are skipped, and a value may itself contain '='.
    if (eq != std::string::npos) ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
  if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(127);
  auto argv = Argv(args);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

Child::~Child() {
  // A child not yet reaped by WaitForExit is killed and reaped here, so none outlives the object.
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

int Child::WaitForExit(int timeoutMs) {
  // A reaped pid cannot be waited for again, so the code is kept for later calls.
  if (ended_) return exitCode_;
  if (pid_ <= 0) return -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    int status = 0;
    // Polls every 20 ms. A timeout returns -1 and leaves the child running, so WaitForExit can be
    // called again.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      ended_ = true;
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return exitCode_;
    }
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool ReadXwd(const std::string& path, RgbImage& image, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> b{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
  // 100 bytes covers every header field read below.
  if (b.size() < 100) {
    error = "not an xwd file";
    return false;
  }
  const uint32_t headerSize = Be32(b, 0);
  const uint32_t format = Be32(b, 8);
  const uint32_t width = Be32(b, 16);
  const uint32_t height = Be32(b, 20);
  const uint32_t byteOrder = Be32(b, 28);
  const uint32_t bitsPerPixel = Be32(b, 44);
  const uint32_t bytesPerLine = Be32(b, 48);
  const uint32_t masks[3] = {Be32(b, 56), Be32(b, 60), Be32(b, 64)};
  const uint32_t colours = Be32(b, 76);
  // Pixels start after the header and the colour entries, each entry taking 12 bytes.
  const size_t data = headerSize + static_cast<size_t>(colours) * 12;
  // Only format 2 with 24 or 32 bits per pixel is read, and the whole pixel area must lie within
  // the file.
  if (format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) ||
      data + static_cast<size_t>(bytesPerLine) * height > b.size()) {
    error = "an xwd image this reader does not take";
    return false;
  }
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.pixels.assign(static_cast<size_t>(width) * height, 0);
  const size_t pixelBytes = bitsPerPixel / 8;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t at = data + static_cast<size_t>(y) * bytesPerLine + x * pixelBytes;
      uint32_t v = 0;
      // Builds the pixel value most significant byte first. With byteOrder 0 the bytes are taken
      // from the last to the first.
      for (size_t k = 0; k < pixelBytes; ++k) {
        const size_t i = byteOrder == 0 ? pixelBytes - 1 - k : k;  // 0: LSB first
        v = v << 8 | b[at + i];
      }
      uint32_t rgb = 0;
      // Each mask's bits are shifted down, kept to 8 bits and packed red, green, blue. With masks
      // 0xFF0000, 0xFF00 and 0xFF, a value of 0x123456 stays 0x123456.
      for (int c = 0; c < 3; ++c) rgb = rgb << 8 | ((v & masks[c]) >> Shift(masks[c]) & 0xFF);
      image.pixels[static_cast<size_t>(y) * width + x] = rgb;
    }
  }
  return true;
}

std::string WindowText::Joined() const {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

bool ReadWindowText(const RgbImage& image, int lines, WindowText& text, std::string& error) {
  ConsoleFonts fonts;
  if (!LoadConsoleFonts(fonts, error)) return false;
  const int cellHeight = CellHeightFor(lines);
  // A 16-pixel cell height selects the tall font; any other height selects the short one.
  const CellFont& font = cellHeight == 16 ? fonts.tall : fonts.short8;
  // Each glyph's rows to the first character that has them, printable ASCII first.
  std::map<std::string, uint8_t> glyphs;
  auto add = [&](int ch) {
    const auto& rows = font.rows[static_cast<size_t>(ch)];
    glyphs.try_emplace(std::string(rows.begin(), rows.begin() + cellHeight),
                       static_cast<uint8_t>(ch));
  };
  // try_emplace keeps the first character for each row pattern. Adding printable ASCII before all
  // 256 therefore makes a pattern shared with another character read as the ASCII one, so a blank
  // cell reads as a space.
  for (int ch = 0x20; ch < 0x7F; ++ch) add(ch);
  for (int ch = 0; ch < 256; ++ch) add(ch);
  std::map<uint32_t, uint8_t> colours;
  // A colour not in the palette is read by operator[] below as index 0.
  for (size_t i = 0; i < VgaPalette.size(); ++i) colours[VgaPalette[i]] = static_cast<uint8_t>(i);

  const ScreenPlace place = FitScreen(image.width, image.height, lines, cellHeight);
  // This keeps every sampled row inside the image.
  if (place.y + lines * cellHeight * place.scale > image.height) {
    error = "the image is smaller than the screen";
    return false;
  }
  text = {};
  for (int line = 1; line <= lines; ++line) {
    std::string chars;
    std::vector<uint8_t> attributes;
    for (int column = 1; column <= 80; ++column) {
      const SDL_Rect cell = CellRect(place, column, line);
      std::vector<uint32_t> pixels;
      // One pixel is sampled per font pixel, at its top-left corner in the scaled image.
      for (int y = 0; y < cellHeight; ++y) {
        for (int x = 0; x < CellWidth; ++x) {
          pixels.push_back(
              image.pixels[static_cast<size_t>(cell.y + y * place.scale) * image.width + cell.x +
                           x * place.scale]);
        }
      }
      // A glyph cell has at most two colours: the first pixel, and the last pixel found that
      // differs from it. In a one-colour cell, other equals first.
      const uint32_t first = pixels[0];
      uint32_t other = first;
      for (uint32_t p : pixels) {
        if (p != first) other = p;
      }
      uint8_t ch = '?';
      uint8_t attribute = 0;
      // Either colour may be the foreground.
      for (const auto& [fg, bg] : {std::pair{other, first}, std::pair{first, other}}) {
        std::string rows;
        bool two = true;
        for (int y = 0; y < cellHeight; ++y) {
          uint8_t bits = 0;
          for (int x = 0; x < CellWidth; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y * CellWidth + x)];
            // A bit is set where the pixel is fg, with the leftmost pixel as 0x80. When fg equals
            // bg all rows are 0, which matches the blank glyph.
            if (p == fg && fg != bg) bits |= static_cast<uint8_t>(0x80 >> x);
            if (p != fg && p != bg) two = false;
          }
          rows += static_cast<char>(bits);
        }
        const auto it = glyphs.find(rows);
        // A third colour, or a pattern no glyph has, leaves '?' with attribute 0.
        if (two && it != glyphs.end()) {
          ch = it->second;
          // The background index goes in the high nibble and the foreground in the low one, so
          // foreground 15 on background 1 gives 0x1F.
          attribute = static_cast<uint8_t>(colours[bg] << 4 | colours[fg]);
          break;
        }
      }
      chars += static_cast<char>(ch);
      attributes.push_back(attribute);
    }
    text.lines.push_back(Cp437ToUtf8(chars));
    text.attributes.push_back(attributes);
  }
  return true;
}

}  // namespace vext::test
