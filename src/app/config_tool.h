// vext-config: shows and changes the settings file outside the program.
//
//   vext-config [--file PATH] [show]          every setting, its value and meaning
//   vext-config [--file PATH] set NAME VALUE  one setting (colours: set colour N XX)
//
// The file is the one the program reads (ConfigFilePath), unless --file names
// another. A missing file is created with the defaults; a file that does not
// begin with the settings header is never written.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"

namespace vext {

// The name of the colour entries' setting: "colour N XX", N = 0..15, XX a
// text attribute in hexadecimal.
inline constexpr std::string_view ColourSettingName = "colour";

// One line per setting, the name, the value and what it means; the sixteen
// colour entries as "colour N".
std::vector<std::string> DescribeSettings(const ConfigRecord& record);

// Sets the setting `name` from `values` (one text; two for a colour: the entry
// number and the attribute). False with `error` set when the name is unknown or
// the value out of range; the record is then unchanged.
bool SetSetting(ConfigRecord& record, std::string_view name, std::span<const std::string> values,
                std::string& error);

// The tool: `args` are the arguments after the program name. Returns the exit
// code: 0 done, 1 refused (bad value, foreign file, write failure), 2 bad usage.
int RunConfigTool(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace vext
