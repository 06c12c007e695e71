// Kept apart from the window: Xlib's headers define macros (CursorShape, None,
// Status) that clash with the program's own names.
#include "platform/x11_connection.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace vext {
namespace {

void (*lostHandler)() = nullptr;

int OnIoError(Display*) {
  if (lostHandler) lostHandler();
  return 0;
}

// Called by Xlib after OnIoError instead of exit(): returning lets the X call
// return, failing, so that the program can save and leave.
void OnIoErrorExit(Display*, void*) {}

}  // namespace

bool WatchX11Connection(SDL_Window* window, void (*onLost)()) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return false;
  }
  lostHandler = onLost;
  XSetIOErrorHandler(OnIoError);
  XSetIOErrorExitHandler(info.info.x11.display, OnIoErrorExit, nullptr);
  return true;
}

}  // namespace vext
