/*
 * Runs the program under test against a virtual clock, taking input from a queued script instead
 * of a terminal. The constructor resets every subsystem listed in ResetAllState and installs clock
 * callbacks that read now_, count presents and route each of the program's waits to Wait. Wait
 * takes the items queued by Keys, Bytes, WaitMicros, WaitTicks and Then in order. Keys and bytes
 * end the wait, actions run and the loop goes on, and wait items move now_ toward the program's
 * deadline. Once the script is empty, time jumps to each deadline until the program waits forever
 * or too long, which throws ScriptEnded, or polls without time passing, which throws BusyLoop.
 */
#include "support/test_platform.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "audio/player.h"
#include "browser/archiver_runs.h"
#include "browser/module_player.h"
#include "core/blocks.h"
#include "core/config.h"
#include "core/editor_state.h"
#include "core/file_lists.h"
#include "core/input.h"
#include "core/module.h"
#include "core/screen_blanker.h"
#include "core/screen_setup.h"
#include "core/undo_history.h"
#include "editor/auto_entry.h"
#include "editor/block_commands.h"
#include "editor/editing_flow.h"
#include "editor/note_preview.h"
#include "editor/pattern_editor.h"
#include "editor/pattern_edits.h"
#include "editor/play_displays.h"
#include "editor/play_screen.h"
#include "editor/save_keys.h"
#include "editor/undo_keys.h"
#include "help/help_file.h"
#include "help/help_viewer.h"
#include "help/key_hints.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "support/key_names.h"

namespace vext::test {
namespace {

// A program that polls this often without time passing is spinning.
constexpr int64_t MaxIdlePolls = 1'000'000;
// Virtual time a program may spend waiting after the script ran out.
constexpr Micros MaxIdleTime = 2LL * 3600 * 1'000'000;

// The last tick at or before `now`.
int64_t CurrentTick(Micros now) {
  // First estimate from a fixed ratio in 64-bit arithmetic. The two loops then correct it against
  // TickTime, so rounding in the estimate does not matter: the result is the largest tick whose
  // TickTime is at most now, and never below 0.
  int64_t tick = now * 1193182 / (int64_t{65536} * 1000000);
  while (TickTime(tick + 1) <= now) ++tick;
  while (tick > 0 && TickTime(tick) > now) --tick;
  return tick;
}

}  // namespace

// The constructor calls this before installing the clock and the destructor after the test, so
// these subsystems start each test from their start values.
void ResetAllState() {
  ResetPlayer();
  ResetFileLists();
  ResetArchiverRuns();
  ResetConsole();
  ResetBlanker();
  ResetVideo();
  ResetMemory();
  ResetFiles();
  ResetBlocks();
  ResetConfiguration();
  ResetModule();
  ResetUndoHistory();
  ResetUndoKeys();
  ResetEditingFlow();
  ResetInput();
  ResetScreenSetup();
  ResetEditorState();
  ResetPatternEditor();
  ResetNotePreview();
  ResetAutoEntry();
  ResetBlockCommands();
  ResetPatternEdits();
  ResetSaveKeys();
  ResetPlayScreen();
  ResetModulePlayer();
  ResetPlayDisplays();
  ResetHelpFile();
  ResetHelpViewer();
  ResetKeyHints();
}

TestPlatform::TestPlatform(int lines) {
  // Rescue copies of failed saves go to a directory of the test's own.
  std::string pattern = (std::filesystem::temp_directory_path() / "vext-data-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place. If it fails, dataDirectory_ stays empty, XDG_DATA_HOME
  // is left as it was, and the destructor removes nothing.
  if (::mkdtemp(pattern.data()) != nullptr) {
    dataDirectory_ = pattern;
    ::setenv("XDG_DATA_HOME", dataDirectory_.c_str(), 1);
  }
  ResetAllState();
  SetAudioOutput(AudioOutput::Clock);
  SetScreenLines(lines);
  // The callbacks capture this, so the platform must outlive their use. Because the wait callback
  // is Wait, script items are taken only when the program waits.
  SetClock({[this] { return now_; }, [this](Micros deadline) { Wait(deadline); },
            [this] { ++presents_; }});
}

TestPlatform::~TestPlatform() {
  ResetAllState();
  if (!dataDirectory_.empty()) {
    ::unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    std::filesystem::remove_all(dataDirectory_, ec);
  }
}

std::filesystem::path TestPlatform::RescueDirectory() const {
  return std::filesystem::path(dataDirectory_) / "vext" / "rescue";
}

TestPlatform& TestPlatform::Keys(std::initializer_list<std::string> keys) {
  for (const std::string& name : keys) {
    // A name KeyFromName knows becomes one key. Any other string is typed byte by byte, so "ab"
    // gives the keys 'a' then 'b'.
    if (const auto code = KeyFromName(name)) {
      Key(*code);
    } else {
      for (char ch : name) Key(static_cast<uint8_t>(ch));
    }
  }
  return *this;
}

TestPlatform& TestPlatform::Key(KeyCode key) {
  script_.push_back(Item{.kind = Item::Kind::Key, .key = key});
  return *this;
}

TestPlatform& TestPlatform::Bytes(const std::string& bytes) {
  script_.push_back(Item{.kind = Item::Kind::Bytes, .bytes = bytes});
  return *this;
}

TestPlatform& TestPlatform::WaitMicros(Micros duration) {
  script_.push_back(Item{.kind = Item::Kind::Wait, .duration = duration});
  return *this;
}

TestPlatform& TestPlatform::WaitTicks(int64_t ticks) {
  script_.push_back(Item{.kind = Item::Kind::Wait, .ticks = ticks});
  return *this;
}

TestPlatform& TestPlatform::Then(std::function<void()> action) {
  script_.push_back(Item{.kind = Item::Kind::Action, .action = std::move(action)});
  return *this;
}

void TestPlatform::Wait(Micros deadline) {
  while (true) {
    if (script_.empty()) {
      // A wait with no deadline and nothing left to deliver could never end.
      if (deadline == Never) throw ScriptEnded();
      // A deadline already due is a poll. MaxIdlePolls polls in a row with no time passing means
      // the program spins.
      if (deadline <= now_) {
        if (++idlePolls_ > MaxIdlePolls) throw BusyLoop();
        return;
      }
      // Timer routines keep time moving while the program waits for a key;
      // a program left waiting this long has run past the end of its script.
      if (now_ - scriptEmptySince_ > MaxIdleTime) throw ScriptEnded();
      now_ = deadline;
      idlePolls_ = 0;
      return;
    }
    Item& item = script_.front();
    switch (item.kind) {
      case Item::Kind::Key: {
        const KeyCode key = item.key;
        script_.pop_front();
        // Each item taken restarts the idle allowance measured against MaxIdleTime.
        scriptEmptySince_ = now_;
        idlePolls_ = 0;
        DeliverKey(key);
        return;
      }
      case Item::Kind::Bytes: {
        const std::string bytes = item.bytes;
        script_.pop_front();
        scriptEmptySince_ = now_;
        idlePolls_ = 0;
        DeliverBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now_);
        return;
      }
      case Item::Kind::Action: {
        // The action is moved out and the item popped before the action runs, so the action sees
        // the script without itself. The loop then serves the next item within the same wait.
        auto action = std::move(item.action);
        script_.pop_front();
        scriptEmptySince_ = now_;
        action();
        continue;
      }
      case Item::Kind::Wait: {
        if (item.until < 0) {
          // A tick wait ends on the tick `ticks` after the one now current; the
          // clock started at 0 together with the tick count.
          item.until =
              item.ticks > 0 ? TickTime(CurrentTick(now_) + item.ticks) : now_ + item.duration;
        }
        // A poll with a pending wait item moves no time and leaves the item in place.
        if (deadline <= now_) {
          if (++idlePolls_ > MaxIdlePolls) throw BusyLoop();
          return;
        }
        idlePolls_ = 0;
        // If the item ends within this wait, time moves to its end and the item is done; otherwise
        // time moves to the deadline and the item stays. For example, with now 0, until 5000 and
        // deadline 2000, now becomes 2000 and the item remains; a later wait with deadline 8000
        // then moves now to 5000 and pops it.
        if (item.until <= deadline) {
          now_ = std::max(now_, item.until);
          script_.pop_front();
          scriptEmptySince_ = now_;
        } else {
          now_ = deadline;
        }
        return;
      }
    }
  }
}

// Each cell's CP437 byte is read from the page at DisplayStart, and the whole line is converted at
// once.
std::string TestPlatform::Line(int line) const {
  std::string cp437;
  for (int column = 1; column <= ScreenColumns; ++column) {
    cp437 += static_cast<char>(CellChar(column, line, DisplayStart()));
  }
  return Cp437ToUtf8(cp437);
}

std::string TestPlatform::Cells(int column, int line, int count) const {
  std::string cp437;
  // The loop stops at the last column, so a count running past the edge yields fewer cells.
  for (int c = column; c < column + count && c <= ScreenColumns; ++c) {
    cp437 += static_cast<char>(CellChar(c, line, DisplayStart()));
  }
  return Cp437ToUtf8(cp437);
}

std::string TestPlatform::Text(int line) const {
  std::string text = Line(line);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string TestPlatform::ScreenText() const {
  std::string all;
  for (int line = 1; line <= ScreenLineCount(); ++line) {
    all += Text(line);
    all += '\n';
  }
  return all;
}

uint8_t TestPlatform::Attr(int column, int line) const {
  return CellAttribute(column, line, DisplayStart());
}

int TestPlatform::Bells() const {
  return BellCount();
}

}  // namespace vext::test
