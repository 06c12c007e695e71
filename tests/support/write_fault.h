// Makes one step of the program's safe file writes fail, as a full disk or a
// refused permission would.
#pragma once

#include "platform/files.h"

namespace vext::test {

// Fails `failing` with errno `error` and lets every other step run, until
// SetWriteFaultHook(nullptr) or the next TestPlatform clears it.
inline void FailWriteStep(WriteStep failing, int error) {
  SetWriteFaultHook([failing, error](WriteStep step) { return step == failing ? error : 0; });
}

}  // namespace vext::test
