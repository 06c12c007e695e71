// The X errors the window lets pass. SDL wakes its waiting main thread with a
// message sent on a second X connection; the server may take that message
// after the window it names was destroyed on the first (the program is
// closing), and Xlib's own handler ends the program over the BadWindow.
#pragma once

namespace vext {

// Installs the program's X error handler (before SDL's video starts, which
// hands on the errors it does not handle to the handler it found): BadWindow
// from a SendEvent passes, every other error goes to the handler that was
// there before (Xlib's, which ends the program). Installed once.
void PassStaleWindowErrors();

}  // namespace vext
