/*
 * Picks the configured output device at start-up by its letter, setting the shared DeviceIndex,
 * and reports the letter of the device then chosen.
 */
#include "playback/device_choice.h"

#include "core/config.h"
#include "playback/player.h"

namespace vext {

char ChooseConfiguredDevice() {
  for (int i = 0; i <= DeviceCount() - 2; ++i) {
    if (DeviceList[static_cast<size_t>(i)].letter == static_cast<char>(Config.deviceLetter)) {
      DeviceIndex = i;
      break;
    }
  }
  return DeviceList[static_cast<size_t>(DeviceIndex)].letter;
}

}  // namespace vext
