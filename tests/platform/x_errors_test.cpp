#include "platform/x_errors.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/x_display.h"

// Last: its macros (None, Bool, Status) would change the headers above.
#include <X11/Xlib.h>

namespace vext {
namespace {

// What a child process that installed the handler (or not) and then made an
// X request about a window destroyed on another connection exits with.
int ExitAfterARequestToADestroyedWindow(const std::string& display, bool handler, bool sendEvent) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (handler) PassStaleWindowErrors();
    Display* first = XOpenDisplay(display.c_str());
    Display* second = XOpenDisplay(display.c_str());
    if (first == nullptr || second == nullptr) ::_exit(2);
    const Window window =
        XCreateSimpleWindow(first, DefaultRootWindow(first), 0, 0, 10, 10, 0, 0, 0);
    XSync(first, False);
    XDestroyWindow(first, window);
    XSync(first, False);
    if (sendEvent) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.format = 8;
      XSendEvent(second, window, False, NoEventMask, &event);
    } else {
      XMapWindow(second, window);
    }
    XSync(second, False);  // the error arrives here
    XCloseDisplay(second);
    XCloseDisplay(first);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(XErrors, AMessageToAWindowAlreadyDestroyedDoesNotEndTheProgram) {
  if (!test::XvfbAvailable()) GTEST_SKIP() << "Xvfb is needed (scripts/setup installs it)";
  test::XvfbDisplay display(320, 200);
  ASSERT_TRUE(display.Started());
  // Xlib's own handler ends the program with 1; the program's lets it pass.
  EXPECT_EQ(ExitAfterARequestToADestroyedWindow(display.Name(), false, true), 1);
  EXPECT_EQ(ExitAfterARequestToADestroyedWindow(display.Name(), true, true), 0);
  // Any other error still ends it as before.
  EXPECT_EQ(ExitAfterARequestToADestroyedWindow(display.Name(), true, false), 1);
}

}  // namespace
}  // namespace vext
