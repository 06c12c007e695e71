// Choosing the output device.
#pragma once

namespace vext {

// At start-up: the first offered device (all but the last listed) whose letter
// is the configured one; otherwise the device chosen before stays. Returns the
// letter of the chosen device.
char ChooseConfiguredDevice();

}  // namespace vext
