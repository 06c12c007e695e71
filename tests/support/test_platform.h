// The in-process test platform: a virtual clock, a script of keys, waits and
// checks that the program meets whenever it waits, and the video memory read
// back as UTF-8 text.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/keycodes.h"
#include "platform/timebase.h"

namespace vext::test {

// Thrown when the program waits for a key and the script has nothing left.
struct ScriptEnded : std::runtime_error {
  ScriptEnded() : std::runtime_error("the program waits for a key the script does not have") {}
};

// Thrown when the program polls for keys forever without time passing.
struct BusyLoop : std::runtime_error {
  BusyLoop() : std::runtime_error("the program polls without waiting") {}
};

// Resets the state of every subsystem to its start values.
void ResetAllState();

class TestPlatform {
 public:
  // Resets everything and installs the virtual clock and the scripted keys, on
  // a screen of `lines` lines.
  explicit TestPlatform(int lines = 25);
  ~TestPlatform();
  TestPlatform(const TestPlatform&) = delete;
  TestPlatform& operator=(const TestPlatform&) = delete;

  // Appends keys: each string is a key name ("F10", "S-F10", "C-p", "A-1",
  // "Esc", "Enter", ...) or else plain text typed character by character.
  TestPlatform& Keys(std::initializer_list<std::string> keys);
  TestPlatform& Key(KeyCode key);
  // Appends terminal bytes, which go through the key decoder.
  TestPlatform& Bytes(const std::string& bytes);
  // Appends a pause of virtual time in which no key comes.
  TestPlatform& WaitMicros(Micros duration);
  TestPlatform& WaitMs(int64_t ms) { return WaitMicros(ms * 1000); }
  // Appends a pause that ends exactly `ticks` timer ticks after the current tick.
  TestPlatform& WaitTicks(int64_t ticks);
  // Appends a step that runs when the program next waits.
  TestPlatform& Then(std::function<void()> action);

  bool ScriptDone() const { return script_.empty(); }
  // Where rescue copies go while the platform lives ($XDG_DATA_HOME/vext/rescue,
  // in a directory of the test's own).
  std::filesystem::path RescueDirectory() const;
  Micros Now() const { return now_; }
  int Presents() const { return presents_; }

  // The shown screen (from DisplayStart): a line as UTF-8 (80 characters), the
  // same without trailing spaces, all lines trimmed and joined with newlines.
  std::string Line(int line) const;
  // `count` cells of a line from `column` on, as UTF-8.
  std::string Cells(int column, int line, int count) const;
  std::string Text(int line) const;
  std::string ScreenText() const;
  uint8_t Attr(int column, int line) const;
  // Bells rung so far.
  int Bells() const;

 private:
  struct Item {
    enum class Kind { Key, Bytes, Wait, Action } kind = Kind::Key;
    KeyCode key = 0;
    std::string bytes{};
    Micros duration = 0;
    Micros until = -1;  // for tick waits: an absolute end, fixed when reached
    int64_t ticks = 0;
    std::function<void()> action{};
  };
  void Wait(Micros deadline);
  std::string dataDirectory_;

  std::deque<Item> script_;
  Micros now_ = 0;
  int presents_ = 0;
  int64_t idlePolls_ = 0;
  Micros scriptEmptySince_ = 0;  // when the last item of the script was taken
};

}  // namespace vext::test
