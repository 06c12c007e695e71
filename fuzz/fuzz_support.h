// What the fuzz targets share: a private working directory, a clock on which
// waits cost nothing, and a reset of every subsystem between inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vext::fuzz {

// Once per process: makes a fresh temporary directory the current directory
// and installs the fast clock; later calls do nothing (each target resets the
// state at the end of its input).
void Prepare();

// Resets every subsystem, reinstalls the fast clock and returns to the
// temporary directory.
void ResetState();

// The temporary directory (absolute).
const std::string& WorkPath();

// Writes `size` bytes as `name` under the temporary directory.
void WriteInput(const std::string& name, const uint8_t* data, size_t size);

}  // namespace vext::fuzz
