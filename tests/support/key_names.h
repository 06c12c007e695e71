// Names of keys for tests and the harness that types into the program:
// "F1", "C-Left", "A-x", "S-Tab" and so on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/keycodes.h"

namespace vext {

// The key a name stands for, or nullopt when the name is no key (the harness
// then types it as text). Names are case-sensitive except the letter in
// "C-x" and "A-x".
std::optional<KeyCode> KeyFromName(std::string_view name);

// A readable name for a key: its key name, a printable character as itself,
// anything else as four hex digits ("0082h").
std::string KeyName(KeyCode key);

}  // namespace vext
