/*
 * Installs, once, an X error handler that swallows BadWindow errors from SendEvent requests and
 * hands every other error to the handler it replaced, or ignores it when there was none.
 */
#include "platform/x_errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace vext {
namespace {

XErrorHandler previousHandler = nullptr;

int OnXError(Display* display, XErrorEvent* event) {
  if (event->error_code == BadWindow && event->request_code == X_SendEvent) return 0;
  return previousHandler != nullptr ? previousHandler(display, event) : 0;
}

}  // namespace

void PassStaleWindowErrors() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  previousHandler = XSetErrorHandler(OnXError);
}

}  // namespace vext
