/*
 * Keeps the console's single shared state. A Clock backend supplies the time, waiting and
 * presenting. Ticks counted from tickEpoch run the registered handlers. Decoded input goes to a
 * key buffer (or the key hook) and to the mouse state. Every wait runs the due ticks, presents the
 * screen at most every 16 ms unless forced, blocks until the next deadline, tick or key-sequence
 * timeout, then runs the ticks again. SetClock must come before any wait, since it sets the tick
 * epoch. ResetConsole drops everything, handlers included.
 */
#include "platform/console.h"

#include <algorithm>
#include <deque>
#include <map>
#include <vector>

#include "platform/video.h"

namespace vext {
namespace {

// The display is refreshed at most this often while the program is busy.
constexpr Micros PresentInterval = 16'000;

struct ConsoleState {
  Clock backend;
  Micros tickEpoch = 0;
  int64_t ticks = 0;
  std::map<int, std::function<void()>> tickHandlers;
  int nextHandlerId = 1;
  std::function<bool(KeyCode)> keyHook;
  std::deque<KeyCode> buffer;
  KeyDecoder decoder;
  MouseReport mouse;
  uint8_t mousePresses = 0;  // buttons pressed since ForgetMousePresses
  MouseReport lastPress;
  bool mousePresent = false;
  int mouseOriginColumn = 0;
  int mouseOriginLine = 0;
  // 0 means no resize has been noted since TakeResizedHeight; otherwise it holds the terminal's
  // new line count.
  int resizedHeight = 0;
  bool quit = false;
  Micros lastPresent = 0;
  bool presentedOnce = false;
};

ConsoleState state;

// Without a clock set, time stands at 0.
Micros BackendNow() {
  return state.backend.now ? state.backend.now() : 0;
}

void DeliverEvents(const std::vector<InputEvent>& events) {
  for (const InputEvent& e : events) {
    if (e.kind == InputEvent::Kind::Key) {
      DeliverKey(e.key);
    } else {
      MouseReport report = e.mouse;
      report.column -= state.mouseOriginColumn;
      report.line -= state.mouseOriginLine;
      DeliverMouse(report);
    }
  }
}

// Runs the handlers of every tick that has come since the last call.
void RunDueTicks(Micros now) {
  // Tick n is due at tickEpoch + TickTime(n). The loop runs the handlers once per due tick, so a
  // late wake-up runs them several times in a row.
  while (state.tickEpoch + TickTime(state.ticks + 1) <= now) {
    ++state.ticks;
    if (state.tickHandlers.empty()) {
      // Nobody listens: catch up at once instead of walking tick by tick.
      while (state.tickEpoch + TickTime(state.ticks + 1) <= now) ++state.ticks;
      break;
    }
    // Handlers may add or remove handlers; walk a snapshot of the ids.
    std::vector<int> ids;
    for (const auto& [id, handler] : state.tickHandlers) ids.push_back(id);
    for (int id : ids) {
      auto it = state.tickHandlers.find(id);
      if (it != state.tickHandlers.end()) {
        // Copied before the call, so a handler that removes itself does not destroy the function
        // it is running.
        auto handler = it->second;
        handler();
      }
    }
  }
}

void PresentIfDue(Micros now, bool force) {
  if (!state.backend.present) return;
  // The first present after SetClock or ResetConsole always goes through; later ones wait 16 ms
  // unless forced.
  if (force || !state.presentedOnce || now - state.lastPresent >= PresentInterval) {
    state.backend.present();
    state.lastPresent = now;
    state.presentedOnce = true;
  }
}

// Ends an unfinished key sequence whose time is up (a lone Esc becomes Esc).
void DecodeTimeoutIfDue(Micros now) {
  if (DecoderDeadline(state.decoder) > now) return;
  std::vector<InputEvent> events;
  DecodeTimeout(state.decoder, now, events);
  DeliverEvents(events);
}

// One step of waiting: run ticks, show the screen, block until the next event.
void WaitStep(Micros deadline, bool forKey) {
  Micros now = BackendNow();
  RunDueTicks(now);
  // A quit request answers a key wait with Esc only when no real key is waiting.
  if (forKey && state.buffer.empty() && state.quit) DeliverKey(KeyEsc);
  if (forKey && !state.buffer.empty()) return;
  if (now >= deadline) return;
  PresentIfDue(now, forKey);
  // Wakes at the earliest of the deadline, the decoder's timeout for an unfinished sequence and,
  // when there are handlers, the next tick.
  Micros next = std::min(deadline, DecoderDeadline(state.decoder));
  if (!state.tickHandlers.empty())
    next = std::min(next, state.tickEpoch + TickTime(state.ticks + 1));
  if (!state.backend.wait) return;
  state.backend.wait(next);
  now = BackendNow();
  DecodeTimeoutIfDue(now);
  RunDueTicks(now);
}

}  // namespace

void SetClock(Clock clock) {
  state.backend = std::move(clock);
  state.tickEpoch = BackendNow();
  state.ticks = 0;
  state.presentedOnce = false;
}

void ResetConsole() {
  state = ConsoleState{};
}

Micros Now() {
  return BackendNow();
}

uint32_t TickCount() {
  return static_cast<uint32_t>(state.ticks);
}

KeyCode ReadKey() {
  while (true) {
    WaitStep(Never, true);
    if (!state.buffer.empty()) {
      const KeyCode key = state.buffer.front();
      state.buffer.pop_front();
      return key;
    }
  }
}

KeyCode ReadKeyOrResize() {
  while (true) {
    // Only a terminal lower than the screen cuts it; a taller one shows it
    // whole, centred, until the screen is drawn whole again.
    if (state.buffer.empty() && state.resizedHeight > 0 &&
        state.resizedHeight < ScreenLineCount()) {
      // Returns 0 to tell the caller the terminal has become lower than the screen, before any key
      // is read.
      return 0;
    }
    WaitStep(Never, true);
    if (!state.buffer.empty()) {
      const KeyCode key = state.buffer.front();
      state.buffer.pop_front();
      return key;
    }
  }
}

namespace {

// Takes in pending input without waiting.
void TakeInInput() {
  const Micros now = BackendNow();
  RunDueTicks(now);
  PresentIfDue(now, false);
  // Waiting until the present moment takes in the input that has arrived without blocking.
  if (state.backend.wait) state.backend.wait(now);
  DecodeTimeoutIfDue(BackendNow());
}

}  // namespace

bool KeyPressed() {
  if (state.buffer.empty()) {
    TakeInInput();
    if (state.buffer.empty() && state.quit) DeliverKey(KeyEsc);
  }
  return !state.buffer.empty();
}

bool TakeWaitingKey(KeyCode key) {
  TakeInInput();
  // Removes only the first matching key and leaves the rest in order.
  const auto found = std::find(state.buffer.begin(), state.buffer.end(), key);
  if (found == state.buffer.end()) return false;
  state.buffer.erase(found);
  return true;
}

void FlushKeys() {
  state.buffer.clear();
}

void WaitUntil(Micros deadline, const std::function<bool()>& done) {
  while (BackendNow() < deadline) {
    if (done && done()) return;
    WaitStep(deadline, false);
  }
  // Reached only when the deadline has passed; when done ends the wait, the ticks are left for the
  // next wait.
  RunDueTicks(BackendNow());
}

void Sleep(int ms) {
  if (ms <= 0) return;
  WaitUntil(BackendNow() + static_cast<Micros>(ms) * 1000);
}

bool PollKey() {
  const Micros now = BackendNow();
  RunDueTicks(now);
  if (state.buffer.empty() && state.backend.wait) {
    state.backend.wait(now);
    DecodeTimeoutIfDue(BackendNow());
  }
  if (state.buffer.empty() && state.quit) DeliverKey(KeyEsc);
  return !state.buffer.empty();
}

bool WaitForKeyUntil(Micros deadline, Micros tickSlack) {
  PresentIfDue(BackendNow(), true);
  while (true) {
    Micros now = BackendNow();
    RunDueTicks(now);
    if (state.buffer.empty() && state.quit) DeliverKey(KeyEsc);
    if (!state.buffer.empty()) return true;
    if (now >= deadline || !state.backend.wait) return false;
    Micros next = std::min(deadline, DecoderDeadline(state.decoder));
    if (!state.tickHandlers.empty()) {
      const Micros tick = state.tickEpoch + TickTime(state.ticks + 1);
      // Cuts the wait at the next tick only when that tick comes more than tickSlack before the
      // target. For example, a target of 10,000 with a tick at 9,500 and a slack of 1,000 keeps
      // 10,000, and the tick runs on the next pass.
      if (next - tick > tickSlack) next = tick;
    }
    state.backend.wait(next);
    now = BackendNow();
    DecodeTimeoutIfDue(now);
  }
}

void Present() {
  PresentIfDue(BackendNow(), true);
}

void PresentIfDue() {
  PresentIfDue(BackendNow(), false);
}

void DeliverBytes(const uint8_t* bytes, size_t count, Micros now) {
  std::vector<InputEvent> events;
  for (size_t i = 0; i < count; ++i) DecodeByte(state.decoder, bytes[i], now, events);
  DeliverEvents(events);
}

void DeliverKey(KeyCode key) {
  if (state.keyHook) {
    auto hook = state.keyHook;
    if (hook(key)) return;
  }
  // When the buffer is full, the key is dropped and the bell rings.
  if (state.buffer.size() < KeyBufferSize) {
    state.buffer.push_back(key);
  } else {
    RingBell();
  }
}

void DeliverMouse(const MouseReport& report) {
  // Only buttons newly down count as presses: with button 1 held, a report of 3 gives pressed 2.
  const auto pressed = static_cast<uint8_t>(report.buttons & ~state.mouse.buttons);
  if (pressed != 0) {
    state.mousePresses = static_cast<uint8_t>(state.mousePresses | pressed);
    state.lastPress = report;
  }
  state.mouse = report;
}

uint8_t MousePresses() {
  return state.mousePresses;
}

MouseReport LastMousePress() {
  return state.lastPress;
}

void ForgetMousePresses() {
  state.mousePresses = 0;
}

void SetMouseOrigin(int columns, int lines) {
  state.mouseOriginColumn = columns;
  state.mouseOriginLine = lines;
}

void NoteResizedHeight(int lines) {
  state.resizedHeight = lines;
}

int TakeResizedHeight() {
  const int lines = state.resizedHeight;
  state.resizedHeight = 0;
  return lines;
}

MouseReport MouseState() {
  return state.mouse;
}
void SetMousePresent(bool present) {
  state.mousePresent = present;
}
bool MousePresent() {
  return state.mousePresent;
}

int AddTickHandler(std::function<void()> handler) {
  // Ids count up from 1 and are not reused until ResetConsole, so removing a stale id cannot
  // remove a newer handler.
  const int id = state.nextHandlerId++;
  state.tickHandlers[id] = std::move(handler);
  return id;
}

void RemoveTickHandler(int id) {
  state.tickHandlers.erase(id);
}

void SetKeyHook(std::function<bool(KeyCode)> hook) {
  state.keyHook = std::move(hook);
}

void RequestQuit() {
  state.quit = true;
}
bool QuitRequested() {
  return state.quit;
}

}  // namespace vext
