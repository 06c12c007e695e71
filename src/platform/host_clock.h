// The host's monotonic time, and a Clock that simply sleeps: for programs that
// run without the terminal (rendering, probes).
#pragma once

#include "platform/console.h"

namespace vext {

Micros MonotonicNow();

// A real Clock without a terminal: waits sleep until the deadline, no input
// ever arrives, nothing is shown.
Clock HostClock();

}  // namespace vext
