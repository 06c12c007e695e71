// The window's connection to an X display: what happens when it breaks.
#pragma once

struct SDL_Window;

namespace vext {

// Where `window` is shown through X11, installs Xlib's handlers for a broken
// connection (the X server ended, or the client was killed as xkill does):
// `onLost` runs, from inside the X call that found the break, and that call
// then returns failing instead of ending the process (Xlib's default exits
// without anything being saved). No X call may be made afterwards. False when
// the window is not on X11.
bool WatchX11Connection(SDL_Window* window, void (*onLost)());

}  // namespace vext
