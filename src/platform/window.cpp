#include "platform/window.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/host_clock.h"
#include "platform/psf_font.h"
#include "platform/screen_library.h"
#include "platform/text_painter.h"
#include "platform/video.h"
#include "platform/window_keys.h"
#include "platform/x11_connection.h"
#include "platform/x_errors.h"

namespace vext {
namespace {

struct DrawnCursor {
  bool on = false;
  int column = 1;
  int line = 1;
  Cursor shape = Cursor::Hidden;
};

struct WindowState {
  bool open = false;
  SDL_Window* window = nullptr;
  ConsoleFonts fonts;
  const CellFont* font = nullptr;
  int lines = 0;  // the lines the window shows; 0 before the first present
  ScreenPlace place;
  bool surfaceStale = true;  // the window's surface is new: everything is drawn again
  std::array<uint16_t, ScreenColumns * MaxScreenLines> shown{};
  std::bitset<ScreenColumns * MaxScreenLines> valid;
  // The page's bytes as last drawn: an unchanged page is not looked at cell by cell.
  std::array<uint8_t, ScreenColumns * MaxScreenLines * 2> drawnBytes{};
  uint16_t drawnPage = 0;
  // The cursor as the program last presented it, and as it is drawn now.
  DrawnCursor wanted;
  DrawnCursor drawn;
  uint8_t mouseButtons = 0;
  // A release that came very soon after its press waits until the press has
  // been held ShortestClick, so that a program polling the buttons sees it.
  Micros pressedAt = 0;
  std::optional<SDL_Event> release;
  WindowKeys keys;
  bool fullScreen = false;
  bool monochrome = false;  // NO_COLOR: drawn as a monochrome adapter shows it
  std::thread signalWatcher;
};

WindowState win;

// Touched by signal handlers: a flag and a pipe, read by the watcher thread,
// which wakes the waiting main thread with an SDL event.
volatile sig_atomic_t quitSignal = 0;
int signalPipe[2] = {-1, -1};
constexpr char QuitByte = 'q';
constexpr char StopByte = 's';
constexpr int QuitSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr Micros ShortestClick = 60'000;

// Set when the connection to the X display broke (the server ended, or the
// window's client was killed as xkill does). From then on SDL's video is never
// called again: every call would go to the dead connection, and some of SDL's
// would wait there for ever. The program ends as after SIGHUP.
std::atomic<bool> displayLost{false};

// The connection to the X display broke: from inside the X call that found
// it, on the main thread. The program is told to end. No SDL event is pushed:
// waking a wait goes through a second connection to the same dead server,
// whose break would end the process on the spot.
void OnDisplayLost() {
  displayLost = true;
  RequestQuit();
}

// The longest one SDL wait lasts, so that a wait that began just before the
// display went (and that SDL may spend polling the dead connection) ends soon.
constexpr int LongestSdlWaitMs = 250;

void OnQuitSignal(int) {
  quitSignal = 1;
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &QuitByte, 1);
}

void WatchSignals() {
  char byte = 0;
  while (true) {
    const ssize_t n = ::read(signalPipe[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == StopByte) return;
    // Without a display the main thread no longer waits in SDL.
    if (displayLost) continue;
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
  }
}

void InstallSignalHandlers() {
  quitSignal = 0;
  ::signal(SIGPIPE, SIG_IGN);
  for (int sig : QuitSignals) {
    struct sigaction sa {};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
}

int Index(int column, int line) {
  return (line - 1) * ScreenColumns + (column - 1);
}

// The attribute a cell is drawn in: its own, or as a monochrome adapter shows it.
uint8_t DrawnAttribute(uint8_t attribute) {
  return win.monochrome ? MonochromeAttribute(attribute).attribute : attribute;
}

void PaintScreenCell(SDL_Surface* surface, int column, int line, uint8_t ch, uint8_t attribute) {
  PaintCell(surface, win.place, *win.font, column, line, ch, DrawnAttribute(attribute));
  if (win.monochrome && MonochromeAttribute(attribute).underline) {
    PaintUnderline(surface, win.place, column, line, DrawnAttribute(attribute));
  }
}

// The cell at the cursor as last drawn, with or without the cursor.
void RepaintShownCell(int column, int line) {
  SDL_Surface* surface = SDL_GetWindowSurface(win.window);
  if (surface == nullptr) return;
  const uint16_t cell = win.shown[static_cast<size_t>(Index(column, line))];
  PaintScreenCell(surface, column, line, static_cast<uint8_t>(cell),
                  static_cast<uint8_t>(cell >> 8));
}

// Brings the drawn cursor to the wanted one at time `now`; adds the cells it
// changed to `rects`.
void UpdateCursor(Micros now, std::vector<SDL_Rect>& rects) {
  const DrawnCursor& want = win.wanted;
  const bool on = want.shape != Cursor::Hidden && want.line <= win.lines && CursorBlinkOn(now);
  DrawnCursor& drawn = win.drawn;
  const bool same =
      drawn.column == want.column && drawn.line == want.line && drawn.shape == want.shape;
  if (drawn.on && (!on || !same)) {
    RepaintShownCell(drawn.column, drawn.line);
    rects.push_back(CellRect(win.place, drawn.column, drawn.line));
    drawn.on = false;
  }
  if (on && !drawn.on) {
    SDL_Surface* surface = SDL_GetWindowSurface(win.window);
    if (surface == nullptr) return;
    const uint16_t cell = win.shown[static_cast<size_t>(Index(want.column, want.line))];
    PaintCursor(surface, win.place, want.column, want.line,
                DrawnAttribute(static_cast<uint8_t>(cell >> 8)), want.shape);
    rects.push_back(CellRect(win.place, want.column, want.line));
    drawn = want;
    drawn.on = true;
  }
}

void Show(bool whole, const std::vector<SDL_Rect>& rects) {
  if (whole) {
    SDL_UpdateWindowSurface(win.window);
  } else if (!rects.empty()) {
    SDL_UpdateWindowSurfaceRects(win.window, rects.data(), static_cast<int>(rects.size()));
  }
}

// The window's size for `lines` at `scale`.
void SizeWindow(int lines, int scale) {
  const int cellHeight = CellHeightFor(lines);
  SDL_SetWindowSize(win.window, ScreenPixelWidth() * scale,
                    ScreenPixelHeight(lines, cellHeight) * scale);
}

void PresentWindow() {
  if (!win.open || displayLost) return;
  const int lines = ScreenLineCount();
  if (lines != win.lines) {
    // Another text mode: its font, and the window sized for it at the same scale.
    const bool first = win.lines == 0;
    win.lines = lines;
    win.font = CellHeightFor(lines) == 16 ? &win.fonts.tall : &win.fonts.short8;
    if (!first && !win.fullScreen) SizeWindow(lines, win.place.scale);
    win.surfaceStale = true;
  }
  SDL_Surface* surface = SDL_GetWindowSurface(win.window);
  if (surface == nullptr) return;
  const bool whole = win.surfaceStale;
  if (whole) {
    win.surfaceStale = false;
    win.place = FitScreen(surface->w, surface->h, lines, CellHeightFor(lines));
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    win.valid.reset();
    win.drawn.on = false;
  }
  std::vector<SDL_Rect> rects;
  const uint16_t page = DisplayStart();
  const auto pageBytes = VideoBytes().begin() + page;
  const auto size = static_cast<std::ptrdiff_t>(lines * ScreenColumns * 2);
  const bool unchanged = !whole && page == win.drawnPage &&
                         std::equal(pageBytes, pageBytes + size, win.drawnBytes.begin());
  if (!unchanged) {
    std::copy(pageBytes, pageBytes + size, win.drawnBytes.begin());
    win.drawnPage = page;
  }
  for (int line = 1; line <= (unchanged ? 0 : lines); ++line) {
    int first = 0;
    int last = 0;
    for (int column = 1; column <= ScreenColumns; ++column) {
      const uint8_t ch = CellChar(column, line, page);
      const uint8_t attribute = CellAttribute(column, line, page);
      const auto index = static_cast<size_t>(Index(column, line));
      const auto cell = static_cast<uint16_t>(ch | attribute << 8);
      if (win.valid[index] && win.shown[index] == cell) continue;
      win.shown[index] = cell;
      win.valid[index] = true;
      PaintScreenCell(surface, column, line, ch, attribute);
      if (win.drawn.on && win.drawn.column == column && win.drawn.line == line) {
        win.drawn.on = false;
      }
      if (first == 0) first = column;
      last = column;
    }
    if (first != 0) {
      SDL_Rect from = CellRect(win.place, first, line);
      const SDL_Rect to = CellRect(win.place, last, line);
      from.w = to.x + to.w - from.x;
      rects.push_back(from);
    }
  }
  // The program's bells have no sound in the window (the sound device is the player's).
  win.wanted = {true, CursorColumn(), CursorLine(), CursorShape()};
  UpdateCursor(MonotonicNow(), rects);
  Show(whole, rects);
}

int MinimumWindowHeight() {
  return ScreenPixelHeight(WindowLines, CellHeightFor(WindowLines));
}

void DeliverMouseAt(int x, int y) {
  int column = 1;
  int line = 1;
  CellAt(win.place, std::max(win.lines, 1), x, y, column, line);
  DeliverMouse({win.mouseButtons, column, line});
}

uint8_t ButtonBit(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return 1;
    case SDL_BUTTON_RIGHT:
      return 2;
    case SDL_BUTTON_MIDDLE:
      return 4;
    default:
      return 0;
  }
}

void ToggleFullScreen() {
  win.fullScreen = !win.fullScreen;
  SDL_SetWindowFullscreen(win.window, win.fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  win.surfaceStale = true;
}

void HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      RequestQuit();
      return;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        RequestQuit();
      } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        // Never smaller than a whole screen at scale 1, also where no window
        // manager keeps to the minimum size the window asks for.
        const int width = std::max(event.window.data1, ScreenPixelWidth());
        const int height = std::max(event.window.data2, MinimumWindowHeight());
        if (width != event.window.data1 || height != event.window.data2) {
          SDL_SetWindowSize(win.window, width, height);
        }
        // Drawn again at once, whether the program waits for a key or plays.
        win.surfaceStale = true;
        PresentWindow();
      } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
        if (win.surfaceStale) {
          PresentWindow();
        } else {
          SDL_UpdateWindowSurface(win.window);
        }
      }
      return;
    case SDL_KEYDOWN:
    case SDL_TEXTINPUT: {
      const KeyTranslation keys = TranslateKeyEvent(win.keys, event);
      if (keys.toggleFullScreen) ToggleFullScreen();
      for (KeyCode key : keys.keys) DeliverKey(key);
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
      win.pressedAt = MonotonicNow();
      win.mouseButtons |= ButtonBit(event.button.button);
      DeliverMouseAt(event.button.x, event.button.y);
      return;
    case SDL_MOUSEBUTTONUP:
      win.mouseButtons &= static_cast<uint8_t>(~ButtonBit(event.button.button));
      DeliverMouseAt(event.button.x, event.button.y);
      return;
    case SDL_MOUSEMOTION:
      if (win.mouseButtons != 0) DeliverMouseAt(event.motion.x, event.motion.y);
      return;
    case SDL_MOUSEWHEEL:
      // A notch of the wheel moves as the cursor keys do, as terminals scroll.
      for (int i = 0; i < std::min(std::abs(event.wheel.y), 10); ++i) {
        DeliverKey(event.wheel.y > 0 ? KeyUp : KeyDown);
      }
      return;
    default:
      return;
  }
}

void HandleHeldRelease() {
  if (!win.release) return;
  const SDL_Event release = *win.release;
  win.release.reset();
  HandleEvent(release);
}

// Handles an event, holding back a button release that follows its press too
// closely (synthetic clicks, a tap on a touchpad).
void TakeEvent(const SDL_Event& event) {
  const bool button = event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP;
  if (button) HandleHeldRelease();
  if (event.type == SDL_MOUSEBUTTONUP && MonotonicNow() - win.pressedAt < ShortestClick) {
    win.release = event;
    return;
  }
  HandleEvent(event);
}

void WindowWait(Micros deadline) {
  Micros until = deadline;
  const Micros now = MonotonicNow();
  if (displayLost) {
    // No display: the program is leaving (its keys are Esc from now on); a
    // wait for time alone still waits.
    RequestQuit();
    const Micros rest = std::clamp<Micros>(deadline - now, 0, 100'000);
    if (rest > 0) ::usleep(static_cast<useconds_t>(rest));
    return;
  }
  if (win.release) {
    if (now >= win.pressedAt + ShortestClick) {
      HandleHeldRelease();
      return;
    }
    until = std::min(until, win.pressedAt + ShortestClick);
  }
  if (win.wanted.shape != Cursor::Hidden) {
    // Woken for the cursor's next blink.
    until = std::min(until, (now / CursorBlinkPhase + 1) * CursorBlinkPhase);
  }
  SDL_Event event;
  int got = 0;
  const Micros ms = until == Never
                        ? LongestSdlWaitMs
                        : std::clamp<Micros>((until - now + 999) / 1000, 0, LongestSdlWaitMs);
  got = SDL_WaitEventTimeout(&event, static_cast<int>(ms));
  if (got != 0 && !displayLost) {
    TakeEvent(event);
    while (!displayLost && SDL_PollEvent(&event) != 0) TakeEvent(event);
    if (!displayLost) {
      for (const KeyCode key : FlushWindowKeys(win.keys)) DeliverKey(key);
    }
  }
  if (quitSignal || displayLost) RequestQuit();
  std::vector<SDL_Rect> rects;
  if (win.lines != 0 && !win.surfaceStale && !displayLost) {
    UpdateCursor(MonotonicNow(), rects);
    Show(false, rects);
  }
}

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool HaveDisplay() {
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

// SDL tries only the desktops the environment names (a user's SDL_VIDEODRIVER
// still wins), so one that is not there neither prints nor is waited for.
void ChooseVideoDrivers() {
  std::string drivers;
  if (IsSet("DISPLAY")) drivers = "x11";
  if (IsSet("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_DEFAULT);
}

// The directories the console fonts are looked for in: VEXT_CONSOLE_FONTS
// (separated by ':') when it is set, else the system's.
std::vector<std::string> FontDirectories() {
  std::vector<std::string> directories;
  const char* value = std::getenv("VEXT_CONSOLE_FONTS");
  if (value == nullptr || *value == '\0') return directories;
  std::string text = value;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(':', start), text.size());
    if (end > start) directories.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return directories;
}

// The largest whole scale at which a 25-line screen fits the desktop.
int DesktopScale() {
  SDL_Rect bounds{};
  if (SDL_GetDisplayUsableBounds(0, &bounds) != 0) return 1;
  return FitScreen(bounds.w, bounds.h, WindowLines, CellHeightFor(WindowLines)).scale;
}

}  // namespace

bool OpenWindow(std::string& error) {
  if (win.open) return true;
  if (!HaveDisplay()) {
    error = "vext: no display for --window (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return false;
  }
  if (!LoadConsoleFonts(win.fonts, error, FontDirectories())) return false;
  // Signals are the program's own (see InstallSignalHandlers), not SDL's.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The window's own surface goes to the display as it is (shared memory on
  // X11); through OpenGL each changed cell would cost a frame of a software
  // renderer where the display has no GPU.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  ChooseVideoDrivers();
  if (IsSet("DISPLAY")) PassStaleWindowErrors();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("vext: cannot open a window: ") + SDL_GetError();
    return false;
  }
  // SDL falls back to drivers that show nothing (offscreen, dummy) when the
  // display cannot be reached; only a desktop's own will do.
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (driver != "x11" && driver != "wayland") {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    error = "vext: cannot open a window: the display cannot be reached" +
            (driver.empty() ? std::string() : " (SDL video driver " + driver + ")");
    return false;
  }
  const int scale = DesktopScale();
  win.window = SDL_CreateWindow(
      "vext", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ScreenPixelWidth() * scale,
      ScreenPixelHeight(WindowLines, CellHeightFor(WindowLines)) * scale, SDL_WINDOW_RESIZABLE);
  if (win.window == nullptr) {
    error = std::string("vext: cannot open a window: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  SDL_SetWindowMinimumSize(win.window, ScreenPixelWidth(), MinimumWindowHeight());
  if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC) != 0) {
    SDL_DestroyWindow(win.window);
    win.window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    error = "vext: cannot create a pipe";
    return false;
  }
  win.place = FitScreen(ScreenPixelWidth() * scale,
                        ScreenPixelHeight(WindowLines, CellHeightFor(WindowLines)) * scale,
                        WindowLines, CellHeightFor(WindowLines));
  win.lines = 0;
  win.surfaceStale = true;
  win.valid.reset();
  win.drawn = {};
  win.wanted = {};
  win.mouseButtons = 0;
  win.release.reset();
  win.keys = {};
  win.fullScreen = false;
  displayLost = false;
  WatchX11Connection(win.window, OnDisplayLost);
  win.monochrome = WindowMonochrome();
  SDL_StartTextInput();
  InstallSignalHandlers();
  win.signalWatcher = std::thread(WatchSignals);
  SetScreenLibrary("SDL2");
  SetMousePresent(true);
  SetClock({MonotonicNow, WindowWait, PresentWindow});
  win.open = true;
  static bool atExitInstalled = false;
  if (!atExitInstalled) {
    std::atexit(CloseWindow);
    atExitInstalled = true;
  }
  return true;
}

void CloseWindow() {
  if (!win.open) return;
  win.open = false;
  SetClock({});
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &StopByte, 1);
  if (win.signalWatcher.joinable()) win.signalWatcher.join();
  for (int sig : QuitSignals) ::signal(sig, SIG_DFL);
  // A window on a display that is gone is not destroyed: the calls would go
  // to the dead connection.
  if (!displayLost) {
    SDL_StopTextInput();
    SDL_DestroyWindow(win.window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  win.window = nullptr;
}

bool WindowOpen() {
  return win.open;
}

bool WindowDisplayLost() {
  return displayLost;
}

bool WindowMonochrome() {
  const char* noColour = std::getenv("NO_COLOR");
  return noColour != nullptr && *noColour != '\0';
}

}  // namespace vext
