/*
 * Reads, shows and changes the settings record of vext from the command line. Each named setting
 * is a table row with a pointer to its ConfigRecord member held in a variant, along with its kind
 * and its range. ValueText and SetSetting reach that member through std::visit or std::get, so one
 * path serves byte, 16-bit and string members, while the colour entries are handled apart by
 * number. RunConfigTool reads and decodes the file, or starts from the defaults when it is
 * missing, then applies one set and writes the record back through its links. It finally prints
 * all settings or just the changed line.
 */
#include "app/config_tool.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <variant>

#include "platform/files.h"

namespace vext {
namespace {

using Field =
    std::variant<uint8_t ConfigRecord::*, uint16_t ConfigRecord::*, std::string ConfigRecord::*>;

// How a value is parsed and printed: Flag takes on/off/yes/no or a number, Letter one character,
// Directory a string, Number a decimal number.
enum class Kind { Flag, Number, Letter, Directory };

// minimum and maximum depend on the kind: character codes for Letter, the most bytes for
// Directory, and the numeric range otherwise.
struct SettingRow {
  std::string_view name;
  Kind kind;
  Field field;
  unsigned minimum = 0;
  unsigned maximum = 0;
  std::string_view meaning;
};

// DescribeSettings lists the rows in this order. Directory rows must point at string members and
// all others at uint8_t or uint16_t members, because SetSetting reaches them with std::get, which
// throws on the wrong alternative.
const std::array<SettingRow, 22> Settings = {{
    {"makeBackup", Kind::Flag, &ConfigRecord::makeBackup, 0, 255,
     "keep a backup copy when a module file is replaced"},
    {"listArchives", Kind::Flag, &ConfigRecord::listArchives, 0, 255,
     "list the modules inside archives (ARJ ARC ZIP LZH LHA ZOO)"},
    {"polyphonicPreview", Kind::Flag, &ConfigRecord::polyphonicPreview, 0, 255,
     "note preview on all four tracks at once (0: on one track)"},
    {"rowNumbers", Kind::Flag, &ConfigRecord::rowNumbers, 0, 255,
     "row numbers in the pattern editor"},
    {"playScreenDisplays", Kind::Flag, &ConfigRecord::playScreenDisplays, 0, 255,
     "displays on the play screen"},
    {"keyHelpLine", Kind::Flag, &ConfigRecord::keyHelpLine, 0, 255,
     "the key help line at the bottom of the screen"},
    {"beepOnError", Kind::Flag, &ConfigRecord::beepOnError, 0, 255, "beep on errors"},
    {"warnCorrupt", Kind::Flag, &ConfigRecord::warnCorrupt, 0, 255,
     "warn when a module file looks corrupted"},
    {"ptOn", Kind::Flag, &ConfigRecord::ptOn, 0, 255,
     "PT setting: play effects as Protracker does (Ctrl+P)"},
    {"trackColours", Kind::Flag, &ConfigRecord::trackColours, 0, 255,
     "a colour of its own for each track"},
    // Any other order sorts by title and turns the letter search off.
    {"sortOrder", Kind::Number, &ConfigRecord::sortOrder, 0, 255,
     "file list order: 1 by file name, 2 (or other) by song title"},
    {"blankerMinutes", Kind::Number, &ConfigRecord::blankerMinutes, 0, MaxBlankerMinutes,
     "minutes without a key before the screen blanks, 0 never"},
    {"deviceLetter", Kind::Letter, &ConfigRecord::deviceLetter, 'a', 'p',
     "output device's letter in the list (a: system default)"},
    // Setting the letter clears the name: the letter then chooses.
    {"deviceName", Kind::Directory, &ConfigRecord::deviceName, 0, ConfigDeviceNameBytes,
     "output device's name from the sound system (wins)"},
    {"mixingRate", Kind::Number, &ConfigRecord::mixingRate, 4000, 49170,
     "mixing rate in Hz for playback (--render: --rate)"},
    {"playDisplayMode", Kind::Number, &ConfigRecord::playDisplayMode, 0, 3,
     "the play screen's display, 0..3 (Tab changes it)"},
    // Values other than 1 and 2 keep the terminal's size, as 0 does.
    {"screenMode", Kind::Number, &ConfigRecord::screenMode, 0, 255,
     "1: 25 lines; 2: 50 lines, or 43, or 25 where the terminal\n"
     "                            is shorter (the window's 8x8 font); 0 or any\n"
     "                            other value: the terminal's height, 24 to 50"},
    {"fadeOutSpeed", Kind::Number, &ConfigRecord::fadeOutSpeed, 0, 255,
     "Esc fade-out: play passes per volume step, 0 stops at once"},
    {"effectEntry", Kind::Flag, &ConfigRecord::effectEntry, 0, 255,
     "pattern effects as three hex digits (C20); 0: by name (VL=20)"},
    {"moduleDir", Kind::Directory, &ConfigRecord::moduleDir, 0, 255,
     "module directory, current at start-up (empty: where started)"},
    {"sampleDir", Kind::Directory, &ConfigRecord::sampleDir, 0, 255,
     "sample directory (empty: where started)"},
    {"workDir", Kind::Directory, &ConfigRecord::workDir, 0, 255,
     "work directory for the archivers (empty: where started)"},
}};

// One meaning per colour entry, indexed by entry number in DescribeSettings, so it needs a name
// for each entry in the record's colours.
constexpr std::array<std::string_view, 16> ColourMeanings = {
    "help frame",     "help text", "help link",     "selected help link",
    "help highlight", "file list", "editor",        "highlight",
    "error",          "shadow",    "meter",         "meter tip",
    "screen blanker", "keyboard",  "lit black key", "lit white key"};

// A linear search by exact, case-sensitive name; null when no row matches.
const SettingRow* FindSetting(std::string_view name) {
  for (const SettingRow& row : Settings) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// The visitor receives the member pointer the row holds. Strings come back quoted, a Letter as its
// single character, and any other member as a decimal number, since to_string takes a uint8_t as
// an int. For example, deviceLetter 'c' shows c and moduleDir /music shows "/music".
std::string ValueText(const ConfigRecord& record, const SettingRow& row) {
  return std::visit(
      [&](auto member) -> std::string {
        const auto& value = record.*member;
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
          return "\"" + value + "\"";
        } else {
          if (row.kind == Kind::Letter) return std::string(1, static_cast<char>(value));
          return std::to_string(value);
        }
      },
      row.field);
}

// Two upper-case hex digits: 0x1F gives "1F" and 7 gives "07"; the buffer holds exactly these and
// the terminator.
std::string Hex(uint8_t value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

// A whole number in `base` within minimum..maximum.
bool ParseNumber(std::string_view text, unsigned minimum, unsigned maximum, int base,
                 unsigned& value) {
  // from_chars must use the whole text, so "5x" fails, and it takes no sign, space or "0x" prefix;
  // in base 16 "1f" and "1F" are equal.
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  return ec == std::errc() && ptr == end && value >= minimum && value <= maximum;
}

// A flag is on when its byte is not 0: "on" and "yes" give 1, "off" and "no"
// 0, and a number within the row's range is kept as it is.
bool ParseFlag(const SettingRow& row, std::string_view text, unsigned& value) {
  // A number such as 2 is stored as it is and still counts as on.
  if (text == "on" || text == "yes") {
    value = 1;
    return true;
  }
  if (text == "off" || text == "no") {
    value = 0;
    return true;
  }
  return ParseNumber(text, row.minimum, row.maximum, 10, value);
}

// Says what a value may be, for the error messages of SetSetting: a Number row shows its bounds,
// such as 0..3 for playDisplayMode, and a Directory row shows its byte limit.
std::string Range(const SettingRow& row) {
  switch (row.kind) {
    case Kind::Flag:
      return "0 or 1 (off or on; a number up to 255 other than 0 is on too)";
    case Kind::Letter:
      return std::string("a letter ") + static_cast<char>(row.minimum) + ".." +
             static_cast<char>(row.maximum);
    case Kind::Directory:
      return (row.name == "deviceName" ? "a name of at most " : "a directory name of at most ") +
             std::to_string(row.maximum) + " bytes";
    case Kind::Number:
      break;
  }
  return std::to_string(row.minimum) + ".." + std::to_string(row.maximum);
}

std::string ToolUsage() {
  return "Usage: vext-config [--file PATH] [show]\n"
         "       vext-config [--file PATH] set NAME VALUE\n"
         "       vext-config [--file PATH] set colour N XX\n"
         "\n"
         "Shows or changes the settings of vext. Without --file the settings file is\n"
         "the one vext reads: VEXT.CFG in the program's directory, or in\n"
         "$XDG_CONFIG_HOME/vext (~/.config/vext) when that is not writable. A missing\n"
         "file is created with the defaults.\n";
}

}  // namespace

// Each line is the name padded to 20 columns and the value to 8, followed by the meaning; a longer
// part still gets one space after it. Colour lines follow the rows, named by ColourSettingName and
// the entry number, with the attribute in hex. RunConfigTool finds a changed setting by the start
// of its line.
std::vector<std::string> DescribeSettings(const ConfigRecord& record) {
  std::vector<std::string> lines;
  auto add = [&](std::string name, std::string value, std::string_view meaning) {
    name.resize(std::max<size_t>(name.size() + 1, 20), ' ');
    value.resize(std::max<size_t>(value.size() + 1, 8), ' ');
    lines.push_back(name + value + std::string(meaning));
  };
  for (const SettingRow& row : Settings)
    add(std::string(row.name), ValueText(record, row), row.meaning);
  for (size_t i = 0; i < record.colours.size(); ++i) {
    add(std::string(ColourSettingName) + " " + std::to_string(i), Hex(record.colours[i]),
        ColourMeanings[i]);
  }
  return lines;
}

// Colour is recognised first by name and takes two values; every other setting takes one. On
// failure, error is set and false returned with the record unchanged, because each store happens
// only after its value has passed.
bool SetSetting(ConfigRecord& record, std::string_view name, std::span<const std::string> values,
                std::string& error) {
  if (name == ColourSettingName) {
    unsigned entry = 0;
    unsigned attribute = 0;
    // For example, "set colour 5 1F" stores 0x1F in entry 5: the entry is decimal, the attribute
    // at most two hex digits.
    if (values.size() != 2) {
      error = "colour needs an entry number 0..15 and an attribute 00..FF: set colour 5 1F";
      return false;
    }
    if (!ParseNumber(values[0], 0, 15, 10, entry)) {
      error = "colour entry " + values[0] + " is not a number 0..15";
      return false;
    }
    // The length test refuses texts such as "001F" that from_chars alone would accept as 0x1F.
    if (values[1].size() > 2 || !ParseNumber(values[1], 0, 255, 16, attribute)) {
      error = "colour " + values[0] + ": " + values[1] + " is not a hexadecimal attribute 00..FF";
      return false;
    }
    record.colours[entry] = static_cast<uint8_t>(attribute);
    return true;
  }
  const SettingRow* row = FindSetting(name);
  if (!row) {
    error = "unknown setting " + std::string(name);
    return false;
  }
  if (values.size() != 1) {
    error = std::string(name) + " takes one value: " + Range(*row);
    return false;
  }
  const std::string& text = values[0];
  const auto refuse = [&] {
    error = std::string(name) + ": " + text + " is not " + Range(*row);
    return false;
  };
  // A string is stored as given, bounded only in length (255 bytes for the directories,
  // ConfigDeviceNameBytes for deviceName); an empty text clears it.
  if (row->kind == Kind::Directory) {
    if (text.size() > row->maximum) return refuse();
    record.*std::get<std::string ConfigRecord::*>(row->field) = text;
    return true;
  }
  unsigned value = 0;
  switch (row->kind) {
    case Kind::Flag:
      if (!ParseFlag(*row, text, value)) return refuse();
      break;
    case Kind::Letter:
      // Compared as unsigned char so that a byte above 127 falls outside 'a'..'p' instead of
      // turning negative.
      if (text.size() != 1 || static_cast<unsigned char>(text[0]) < row->minimum ||
          static_cast<unsigned char>(text[0]) > row->maximum) {
        return refuse();
      }
      value = static_cast<unsigned char>(text[0]);
      // A letter set by hand stands for the device of that letter.
      if (row->name == "deviceLetter") record.deviceName.clear();
      break;
    default:
      if (!ParseNumber(text, row->minimum, row->maximum, 10, value)) return refuse();
      break;
  }
  // Byte rows and the 16-bit rows share the parsed unsigned, which the row's range has already
  // bounded.
  if (const auto* byte = std::get_if<uint8_t ConfigRecord::*>(&row->field)) {
    record.** byte = static_cast<uint8_t>(value);
  } else {
    record.*std::get<uint16_t ConfigRecord::*>(row->field) = static_cast<uint16_t>(value);
  }
  return true;
}

// --help and --file are recognised only as the first argument, so "--file X --help" fails with an
// unknown command. What follows is empty or "show" to list, or "set NAME VALUE..." to change one
// setting; "show extra" is refused. The exit codes are 2 for a bad command, 1 for a file or value
// that fails, and 0 otherwise.
int RunConfigTool(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  std::string path;
  size_t i = 0;
  if (i < args.size() && (args[i] == "--help" || args[i] == "-h")) {
    out << ToolUsage();
    return 0;
  }
  if (i < args.size() && args[i] == "--file") {
    if (i + 1 >= args.size()) {
      err << "vext-config: --file needs a PATH\n" << ToolUsage();
      return 2;
    }
    path = args[i + 1];
    i += 2;
  }
  const std::span<const std::string> rest = args.subspan(i);
  const bool show = rest.empty() || (rest.size() == 1 && rest[0] == "show");
  const bool set = !rest.empty() && rest[0] == "set";
  if (!show && !set) {
    err << "vext-config: unknown command " << rest[0] << "\n" << ToolUsage();
    return 2;
  }
  // The colour form needs four words, but a short one is left to SetSetting's own message.
  if (set && rest.size() < 3) {
    err << "vext-config: set needs a NAME and a VALUE\n" << ToolUsage();
    return 2;
  }
  if (path.empty()) path = ConfigFilePath();

  ConfigRecord record;
  struct stat info {};
  // When stat fails the file counts as missing: the defaults are then written to path and shown.
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (exists) {
    const auto file = ReadFileBytes(path, ConfigFileBytes);
    if (!file) {
      err << "vext-config: " << path << ": cannot be read: " << std::strerror(errno) << "\n";
      return 1;
    }
    // A file without the header is neither decoded nor written over.
    if (!HasConfigHeader(*file)) {
      err << "vext-config: " << path
          << ": not a vext settings file (its header is not ours); left as it is\n";
      return 1;
    }
    DecodeConfiguration(*file, record);
  }
  if (set) {
    std::string error;
    if (!SetSetting(record, rest[1], rest.subspan(2), error)) {
      err << "vext-config: " << error << "\n";
      return 1;
    }
  }
  // The file is written after a set, and also on a plain show when it was missing, to create it.
  if (set || !exists) {
    // The write goes to the file a link points at, so the link itself stays; an empty result from
    // FollowLinks is reported as ELOOP.
    const std::string target = FollowLinks(path);
    if (const int failure =
            target.empty() ? ELOOP : ReplaceFile(target, EncodeConfiguration(record));
        failure != 0) {
      err << "vext-config: " << path << ": cannot be written: " << std::strerror(failure) << "\n";
      return 1;
    }
  }
  if (show) {
    out << "Settings in " << path << (exists ? "" : " (created with the defaults)") << "\n";
    for (const std::string& line : DescribeSettings(record)) out << line << "\n";
  } else {
    // The changed setting as it now reads.
    const std::string key =
        rest[1] + (rest[1] == ColourSettingName ? " " + std::to_string(std::stoi(rest[2])) : "") +
        " ";
    // The key is the name, plus for colour the entry number passed through stoi, then a space.
    // stoi turns "05" into "5" as DescribeSettings prints it, and cannot throw because SetSetting
    // checked the entry. The space keeps "colour 1 " from matching "colour 15", and rfind at 0 is
    // a prefix test.
    for (const std::string& line : DescribeSettings(record)) {
      if (line.rfind(key, 0) == 0) out << path << ": " << line << "\n";
    }
  }
  return 0;
}

}  // namespace vext
