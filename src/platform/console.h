// Keys, mouse and time: the one place the program waits.
//
// Everything that waits (for a key, in a sleep, for a child program) waits here.
// While it waits, the tick handlers run on the PC timer's 18.2 Hz beat and the
// screen is shown. Input arrives through the key hook (which may swallow a key,
// as a keyboard interrupt routine could) into the keyboard buffer.
//
// The Clock supplies the time and the waiting, and shows the screen when the
// program waits: the real one sleeps in the terminal, the tests' virtual one
// advances only when the program waits and delivers scripted keys.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/key_decoder.h"
#include "platform/keycodes.h"
#include "platform/timebase.h"

namespace vext {

struct Clock {
  std::function<Micros()> now;
  // Waits until input arrives or `deadline` passes, never longer; hands what
  // arrives to DeliverBytes or DeliverKey. A deadline not later than now polls.
  std::function<void(Micros deadline)> wait;
  // Shows the video memory from DisplayStart, with the cursor and pending bells.
  std::function<void()> present;
};

// Installs a clock; restarts the tick count at its current time.
void SetClock(Clock clock);
// Forgets the clock, the handlers, the hook, the buffer and the decoder.
void ResetConsole();

Micros Now();
// Timer ticks (18.2 Hz) since the backend was installed.
uint32_t TickCount();

// Waits for a key and returns its code.
KeyCode ReadKey();
// True when a key is waiting; takes in pending input without waiting.
bool KeyPressed();
// Takes in pending input and takes the first waiting `key` out of the buffer
// (true); the other keys stay in their order, for the screen that reads them
// later. A request to end the program brings no key here.
bool TakeWaitingKey(KeyCode key);
// Drops every waiting key.
void FlushKeys();
// Waits `ms` milliseconds; keys typed meanwhile stay in the buffer.
void Sleep(int ms);
// Takes in pending input without waiting and without showing the screen;
// true when a key waits.
bool PollKey();
// Shows the screen, then waits until a key comes or `deadline` passes: true
// when a key waits. Timer ticks that come due meanwhile run, up to `tickSlack`
// late when the deadline follows them that closely, so that a loop that wakes
// often anyway is not woken for them as well.
bool WaitForKeyUntil(Micros deadline, Micros tickSlack);
// Waits until `deadline` or until `done` returns true, checked after every wake.
void WaitUntil(Micros deadline, const std::function<bool()>& done = nullptr);
// Shows the screen now (when a screen wants a change seen without waiting).
void Present();
// Shows the screen unless it was shown very recently (long work without waits,
// such as a directory search, keeps its progress visible this way).
void PresentIfDue();

// Input from the backend. Bytes go through the terminal key decoder.
void DeliverBytes(const uint8_t* bytes, size_t count, Micros now);
void DeliverKey(KeyCode key);
// The keys typed ahead that the buffer holds. The BIOS buffer held 15; a paste
// into a prompt arrives as keys typed ahead, so the buffer holds a long one. A
// key that finds it full is dropped and rings the bell, as the BIOS beeped.
inline constexpr size_t KeyBufferSize = 4096;
void DeliverMouse(const MouseReport& report);
// Where the screen's top-left cell stands in the terminal (0, 0 at its top
// left): mouse reports decoded from terminal bytes are moved by it into screen
// cells.
void SetMouseOrigin(int columns, int lines);
// The terminal's height after a resize, noted by the terminal and taken by the
// screen geometry; 0 when there was no resize since it was last taken.
void NoteResizedHeight(int lines);
int TakeResizedHeight();
// ReadKey for a screen that follows the terminal's height: 0 without a key
// when a height lower than the screen's is noted (and not yet taken) and no
// key waits.
KeyCode ReadKeyOrResize();

// Mouse: buttons held and the cell under the pointer, as last reported.
MouseReport MouseState();
// The buttons pressed since ForgetMousePresses (bit 0 left, bit 1 right), also
// those let go again before anyone looked (a press and its release in one
// read), as the PC's mouse driver counts presses; where the last press was.
uint8_t MousePresses();
MouseReport LastMousePress();
void ForgetMousePresses();
void SetMousePresent(bool present);
bool MousePresent();

// Timer routines, run on the main thread whenever the program waits.
int AddTickHandler(std::function<void()> handler);
void RemoveTickHandler(int id);
// Sees every key before the program; returning true swallows it.
void SetKeyHook(std::function<bool(KeyCode)> hook);

// Asks the program to leave as after Esc: from now on every wait for a key
// that finds the buffer empty gets an Esc (terminal closed, SIGTERM).
void RequestQuit();
bool QuitRequested();

}  // namespace vext
