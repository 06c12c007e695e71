// Insert on the file list: a new, empty module file in the current directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vext {

// Asks for a file name, a song title and an instrument count on the last line
// of the list window, writes the module and adds it to the ModuleList, sorted.
void CreateModule();

// The bytes of a new, empty module: the title (at most 19 characters), 15 or
// 31 empty instruments, one position playing pattern 0, "M.K." with 31.
std::vector<uint8_t> NewModuleBytes(const std::string& title, int instruments);

}  // namespace vext
