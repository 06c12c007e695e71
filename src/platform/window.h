// The window display: the same text screen and keyboard as the terminal's, in
// an SDL2 window drawn with the PC's own fonts. The only code that talks to SDL
// video.
#pragma once

#include <string>

namespace vext {

// Opens the window (the console fonts read, SDL video started, signal
// handlers and the console backend installed). False with a one-line reason
// when there is no display, no console font, or no window can be opened.
bool OpenWindow(std::string& error);
// Closes the window and stops SDL video. Safe to call twice.
void CloseWindow();
bool WindowOpen();
// True when the window's display went away while the program ran (the X
// server ended, or the connection was killed): the program then ended as
// after SIGHUP, saving what was open, and exits with a non-zero code.
bool WindowDisplayLost();

// NO_COLOR set: the window shows the screen as a monochrome adapter does.
bool WindowMonochrome();

// The lines a window display has room for: the tall modes' 50 lines (8x8 font).
inline constexpr int WindowMaxLines = 50;
// The lines it starts with, as the PC's text mode: 25 (8x16 font).
inline constexpr int WindowLines = 25;

}  // namespace vext
