// What the fuzz targets share: a private working directory, a clock on which
// waits cost nothing, and a reset of every subsystem between inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/file_lists.h"

namespace vext::fuzz {

// At the start of every input: makes the temporary directory the current
// directory. The first call also creates it and installs the fast clock.
void Prepare();

// At the end of every input: resets every subsystem, reinstalls the fast clock
// and returns to the directory the process started in.
void ResetState();

// The temporary directory (absolute).
const std::string& WorkPath();

// Writes `size` bytes as `name` under the temporary directory.
void WriteInput(const std::string& name, const uint8_t* data, size_t size);

// The archive `name` of the temporary directory read as `kind` the way an
// archive run reads it: its members, and an archive of each file member alone.
void ReadMembersAndMakeArchivesOfThem(EntryKind kind, const std::string& name);

}  // namespace vext::fuzz
