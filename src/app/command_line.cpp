/*
 * Turns the argument list into a CommandLine, prints the usage and carries out the commands that
 * need no screen. ParseCommandLine walks the arguments once. It stores the companion options as
 * they come and lets one of --help, --version, --render and --play choose the action, then checks
 * each companion against that action. The Options table drives both the lookup of option names and
 * the two parts of UsageText. RunCommand then prints, reports why the screen cannot start, returns
 * OpenTheScreen for the editor and the player, or renders a module after guarding the WAV target
 * and loading the settings.
 */
#include "app/command_line.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "audio/player.h"
#include "audio/render.h"
#include "core/config.h"
#include "platform/files.h"

namespace vext {
namespace {

// One option: its long and short spelling, and the action it picks (Edit for the companions, which
// pick none). It also holds how many words may follow it directly as its names, and the texts
// UsageText prints for it.
struct OptionRow {
  std::string_view name;
  std::string_view shortName;
  CommandAction action;
  int minArguments;
  int maxArguments;
  std::string_view arguments;
  std::string_view meaning;
  std::string_view companions;  // the options that go with an action, for the usage lines
};

// Option lookup and both parts of the usage text go through this table in its order. The meaning
// strings continue on lines indented to column 28, the column UsageText pads the option names to.
constexpr std::array<OptionRow, 11> Options = {{
    {"--help", "-h", CommandAction::Help, 0, 0, "", "show this text and exit", ""},
    {"--version", "-V", CommandAction::Version, 0, 0, "", "show the version and exit", ""},
    {"--render", "", CommandAction::Render, 1, 2, " MODULE [WAV | -]",
     "render MODULE to a 16-bit stereo WAV file\n"
     "                            (default: its name with .wav; - standard output)",
     " [--rate N] [--separation PERCENT] [--force]"},
    {"--play", "", CommandAction::Play, 0, 0, " FILE|DIR...",
     "play modules of every format libxmp reads, one after\n"
     "                            another (a directory: its modules in list\n"
     "                            order, then its other module files by name)",
     " [--loop N] [--shuffle] [--rate N] [--separation PERCENT]\n"
     "                 [--device DEVICE] [--window]"},
    {"--rate", "", CommandAction::Edit, 1, 1, " N",
     "with --render and --play: the rate in Hz, 4000..49170\n"
     "                            (default: 44100 for --render, the settings'\n"
     "                            for --play)",
     ""},
    {"--separation", "", CommandAction::Edit, 1, 1, " PERCENT",
     "with --render and --play: the stereo separation\n"
     "                            in percent, 0..100 (0: mono; default: 70)",
     ""},
    {"--loop", "", CommandAction::Edit, 1, 1, " N",
     "with --play: play each song N times, 0..99\n"
     "                            (0: until > is pressed; default: 1)",
     ""},
    {"--shuffle", "", CommandAction::Edit, 0, 0, "", "with --play: play in random order", ""},
    {"--device", "", CommandAction::Edit, 1, 1, " DEVICE",
     "with --play: the output device, by its letter or the\n"
     "                            name the sound system gives it (a or default:\n"
     "                            the system default; default: the settings' device)",
     ""},
    {"--force", "-f", CommandAction::Edit, 0, 0, "",
     "with --render: replace a WAV file that exists", ""},
    {"--window", "", CommandAction::Edit, 0, 0, "",
     "the editor (or --play) in a window of its own (SDL2)\n"
     "                            with the PC's font, instead of the terminal",
     ""},
}};

// Matches the long name, or the short one where the row has one, so an empty shortName never
// matches. It returns null for anything else, which ParseCommandLine reports as an unknown option.
const OptionRow* FindOption(std::string_view arg) {
  for (const OptionRow& row : Options) {
    if (arg == row.name || (!row.shortName.empty() && arg == row.shortName)) return &row;
  }
  return nullptr;
}

// A lone "-" is not an option, so it passes as a name; this lets "-" stand for standard output as
// --render's WAV.
bool LooksLikeOption(std::string_view arg) {
  return arg.size() > 1 && arg.front() == '-';
}

// Builds the Error result that RunCommand prints before the usage; every other field keeps its
// default.
CommandLine Failure(std::string message) {
  CommandLine c;
  c.action = CommandAction::Error;
  c.message = std::move(message);
  return c;
}

// A number of decimal digits only, or nothing.
std::optional<unsigned> WholeNumber(const std::string& text) {
  // from_chars on an unsigned takes no sign, space or prefix, and stops at the first non-digit. So
  // "12" and "012" pass, while "+5", "12x" and a value past unsigned's range give nothing.
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Whole minutes and two-digit seconds, with the fraction dropped: 125.7 seconds gives "2:05".
std::string Minutes(double seconds) {
  const long whole = static_cast<long>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

}  // namespace

// Companion options are checked for their value as they come, and only after the walk are they
// checked against the final action, so their order does not matter. For example, "--rate 8000
// --render a.mod" and "--render a.mod --rate 8000" give the same result. A second action option
// fails. Free names are collected and handed to --play, --render or the editor at the end.
CommandLine ParseCommandLine(std::span<const std::string> args) {
  CommandLine command;
  bool optionsEnded = false;
  bool haveAction = false;
  std::vector<std::string> names;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only the first "--" ends the options; a later one is collected as a name.
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Anything not shaped like an option, including "-" and the empty string, is a name, as is
    // everything after "--".
    if (optionsEnded || !LooksLikeOption(arg)) {
      names.push_back(arg);
      continue;
    }
    const OptionRow* option = FindOption(arg);
    if (!option) return Failure("unknown option " + arg);
    if (option->name == "--force") {
      command.force = true;
      continue;
    }
    if (option->name == "--shuffle") {
      command.shuffle = true;
      continue;
    }
    if (option->name == "--separation") {
      // The value is always the next argument, even one that begins with "-". The index moves past
      // it so the walk does not read it again.
      if (i + 1 >= args.size()) return Failure("--separation needs PERCENT");
      const std::string& text = args[++i];
      const std::optional<unsigned> percent = WholeNumber(text);
      if (!percent || *percent > 100) {
        return Failure("--separation " + text + ": not a percentage 0..100");
      }
      command.separation = static_cast<int>(*percent);
      continue;
    }
    if (option->name == "--loop") {
      if (i + 1 >= args.size()) return Failure("--loop needs N");
      const std::string& text = args[++i];
      const std::optional<unsigned> loops = WholeNumber(text);
      if (!loops || *loops > MaxLoops) {
        return Failure("--loop " + text + ": not a number 0.." + std::to_string(MaxLoops));
      }
      command.loops = static_cast<int>(*loops);
      continue;
    }
    if (option->name == "--device") {
      // An empty device is refused here because an empty device field means the option was not
      // given.
      if (i + 1 >= args.size() || args[i + 1].empty()) return Failure("--device needs DEVICE");
      command.device = args[++i];
      continue;
    }
    if (option->name == "--window") {
      command.window = true;
      continue;
    }
    if (option->name == "--rate") {
      if (i + 1 >= args.size()) return Failure("--rate needs N");
      const std::string& text = args[++i];
      // A text that is not a whole number counts as 0 and is judged by the range check alone.
      const unsigned rate = WholeNumber(text).value_or(0);
      if (rate < MinMixingRate || rate > MaxMixingRate) {
        return Failure("--rate " + text + ": not a rate in Hz " + std::to_string(MinMixingRate) +
                       ".." + std::to_string(MaxMixingRate));
      }
      command.rate = static_cast<uint16_t>(rate);
      continue;
    }
    // Only the Help, Version, Render and Play rows reach this point; every Edit row has been
    // handled by name above.
    if (haveAction) {
      return Failure("only one of --help, --version, --render and --play may be given");
    }
    haveAction = true;
    command.action = option->action;
    int taken = 0;
    // Takes up to maxArguments following words that are neither options nor "--": the first goes
    // into module, the second into wav. --help, --version and --play have a maximum of 0, so
    // --play's names all come through the names list. For example, "--render a.mod out.wav" fills
    // both, and "--render a.mod --force" stops at --force.
    while (taken < option->maxArguments && i + 1 < args.size() && !LooksLikeOption(args[i + 1]) &&
           args[i + 1] != "--") {
      (taken == 0 ? command.module : command.wav) = args[++i];
      ++taken;
    }
    // --render's MODULE may also come after "--".
    const bool namesFollow = i + 1 < args.size() && args[i + 1] == "--";
    // "--render -- -x.mod" takes nothing here but is let through, because the names after "--"
    // fill module below; if none comes, the module check at the end fails it.
    if (taken < option->minArguments && !namesFollow) {
      return Failure(std::string(option->name) + " needs" + std::string(option->arguments));
    }
  }
  // Values that were not given stay false, 0, -1 or empty, so each test below fires only for an
  // option that was given.
  if (command.force && command.action != CommandAction::Render) {
    return Failure("--force is only for --render");
  }
  if (command.rate != 0 && command.action != CommandAction::Render &&
      command.action != CommandAction::Play) {
    return Failure("--rate is only for --render and --play");
  }
  // 0 is a valid loop count (endless), so only -1 means the option is absent.
  if (command.loops >= 0 && command.action != CommandAction::Play) {
    return Failure("--loop is only for --play");
  }
  // The editor is the default action, so --window with no action option passes.
  if (command.window && command.action != CommandAction::Edit &&
      command.action != CommandAction::Play) {
    return Failure("--window is only for the editor and --play");
  }
  if (command.separation >= 0 && command.action != CommandAction::Render &&
      command.action != CommandAction::Play) {
    return Failure("--separation is only for --render and --play");
  }
  if (!command.device.empty() && command.action != CommandAction::Play) {
    return Failure("--device is only for --play");
  }
  if (command.shuffle && command.action != CommandAction::Play) {
    return Failure("--shuffle is only for --play");
  }
  // Play keeps every name in order; an empty one is refused here because "" passes through the
  // walk as a name.
  if (command.action == CommandAction::Play) {
    if (names.empty()) return Failure("--play needs FILE|DIR...");
    for (const std::string& name : names) {
      if (name.empty()) return Failure("a name to play is empty");
    }
    command.playNames = std::move(names);
    return command;
  }
  if (command.action == CommandAction::Render) {
    // The module and the WAV may also follow "--" (names beginning with "-").
    for (std::string& name : names) {
      if (command.module.empty()) {
        command.module = std::move(name);
      } else if (command.wav.empty()) {
        command.wav = std::move(name);
      } else {
        return Failure("--render takes one MODULE and one WAV: " + name);
      }
    }
    if (command.module.empty()) return Failure("--render needs MODULE [WAV | -]");
    return command;
  }
  // What remains is Edit, Help or Version, and only Edit takes a name: the start directory or
  // module.
  if (names.size() > 1) return Failure("more than one directory: " + names[1]);
  if (!names.empty()) {
    if (command.action != CommandAction::Edit) {
      return Failure("a directory cannot be given with " +
                     std::string(command.action == CommandAction::Render ? "--render"
                                 : command.action == CommandAction::Help ? "--help"
                                                                         : "--version"));
    }
    command.directory = names.front();
    // An empty argument is refused because an empty directory means none was given.
    if (command.directory.empty()) return Failure("the directory name is empty");
  }
  return command;
}

std::string UsageText(std::string_view program) {
  // Two lines for the editor come first, then one line per action row with its argument text and
  // companions.
  std::string text = "Usage: " + std::string(program) + " [DIRECTORY | MODULE]\n" + "       " +
                     std::string(program) + " --window [DIRECTORY | MODULE]\n";
  for (const OptionRow& row : Options) {
    // --rate, --separation, --shuffle and --force go with an action, not alone.
    if (row.action == CommandAction::Edit) continue;
    text += "       " + std::string(program) + " " + std::string(row.name) +
            std::string(row.arguments) + std::string(row.companions) + "\n";
  }
  text +=
      "\nWithout options: the editor, in a terminal of at least 80 x 24, started in\n"
      "DIRECTORY, in the directory of MODULE with the cursor on it, or else in the\n"
      "module directory of the settings. With --window the same screens show in a\n"
      "window of their own, drawn in the PC's font from the system's console fonts.\n"
      "\nOptions:\n";
  for (const OptionRow& row : Options) {
    std::string left = "  ";
    if (!row.shortName.empty()) left += std::string(row.shortName) + ", ";
    left += std::string(row.name) + std::string(row.arguments);
    // Pads the left column to 28 characters so the meanings line up, or leaves two spaces after a
    // longer one: "  --render MODULE [WAV | -]" is 27 characters and becomes 29.
    left.resize(std::max<size_t>(left.size() + 2, 28), ' ');
    text += left + std::string(row.meaning) + "\n";
  }
  text +=
      "  --                        what follows is a name, even one that begins\n"
      "                            with - (a directory, a module, or with --play\n"
      "                            the files and directories to play)\n";
  return text;
}

// A name that is not a directory splits at its last separator: "songs/a.mod" gives "songs" with
// the cursor on "a.mod", and "a.mod" gives "." because its parent is empty.
StartPlace StartPlaceOf(const std::string& name) {
  if (IsDirectory(name)) return {name, ""};
  const std::filesystem::path path(name);
  const std::filesystem::path parent = path.parent_path();
  return {parent.empty() ? std::string(".") : parent.string(), path.filename().string()};
}

// Only the file name is kept, so the WAV lands in the current directory: "songs/tune.mod" gives
// "tune.wav". A name with no usable file part, such as "songs/" or "..", falls back to
// "module.wav".
std::string DefaultWavName(const std::string& module) {
  std::filesystem::path name = std::filesystem::path(module).filename();
  if (name.empty() || name == "." || name == "..") name = "module";
  name.replace_extension(".wav");
  return name.string();
}

// -1 means the option was not given, and 0 (mono) is a real value that is kept; LoopsOf treats 0
// (endless) the same way.
int SeparationOf(const CommandLine& command) {
  return command.separation >= 0 ? command.separation : DefaultStereoSeparation;
}

int LoopsOf(const CommandLine& command) {
  return command.loops >= 0 ? command.loops : 1;
}

// Help, Version and Error only print, and Edit and Play only check that their names exist before
// the screen opens. Render breaks out of the switch into the rest of the function.
int RunCommand(const CommandLine& command, std::string_view program, std::ostream& out,
               std::ostream& err, std::ostream* progress, int standardOutput) {
  const std::string name(program);
  switch (command.action) {
    case CommandAction::Help:
      out << UsageText(program);
      return 0;
    case CommandAction::Version:
      out << "vext " << VEXT_VERSION << "\n";
      return 0;
    case CommandAction::Error:
      err << name << ": " << command.message << "\n" << UsageText(program);
      return UsageExitCode;
    case CommandAction::Edit:
      // A directory or a file in one; what is neither says why.
      if (struct stat info{};
          !command.directory.empty() && ::stat(command.directory.c_str(), &info) != 0) {
        err << name << ": " << command.directory << ": " << std::strerror(errno) << "\n";
        return 1;
      }
      return OpenTheScreen;
    case CommandAction::Play: {
      // Names that do not exist are reported when the play ends; when none
      // exists there is nothing to open the screen for.
      for (const std::string& play : command.playNames) {
        // One name that stat finds is enough to open the screen. Otherwise every name is reported
        // with ENOENT's text, whatever stat's own error was.
        if (struct stat info{}; ::stat(play.c_str(), &info) == 0) return OpenTheScreen;
      }
      for (const std::string& play : command.playNames) {
        err << name << ": " << play << ": " << std::strerror(ENOENT) << "\n";
      }
      return 1;
    }
    case CommandAction::Render:
      break;
  }
  const std::string wav = command.wav.empty() ? DefaultWavName(command.module) : command.wav;
  const bool toStandardOutput = wav == StandardOutputName;
  // The module is never written over, through whatever name; another file
  // only when the user says so.
  if (toStandardOutput) {
    // Standard output is no file of ours to guard.
  } else if (SameFile(command.module, wav)) {
    err << name << ": " << wav << " is the module itself: it is not written over\n";
    return UsageExitCode;
  } else if (struct stat info{}; FileExists(wav) && !command.force &&
                                 (::stat(wav.c_str(), &info) != 0 || S_ISREG(info.st_mode))) {
    // A device or a pipe is written into, never replaced: it needs no --force.
    err << name << ": " << wav << " exists: give --force to replace it\n";
    return UsageExitCode;
  }
  // The settings are loaded only after the checks pass: their ptOn selects the PT setting, while
  // an unset rate or separation falls back to DefaultRenderRate or DefaultStereoSeparation.
  LoadConfiguration();
  const RenderSettings settings{command.rate != 0 ? command.rate : DefaultRenderRate,
                                Config.ptOn != 0, SeparationOf(command)};
  RenderProgress show;
  if (progress) {
    // The callback captures command by reference and is called only during the render below. The
    // leading carriage return redraws the same terminal line, and the newline written after the
    // render ends it.
    show = [&](double seconds) {
      *progress << "\rRendering " << command.module << ": " << Minutes(seconds) << " "
                << std::flush;
    };
  }
  // With "-" the WAV goes to the file descriptor standardOutput instead of a named file.
  const RenderResult result = toStandardOutput
                                  ? RenderModuleTo(command.module, standardOutput, settings, show)
                                  : RenderModule(command.module, wav, settings, show);
  if (progress) *progress << "\n" << std::flush;
  // Warnings are printed even when the render fails, ahead of its error.
  for (const std::string& warning : result.warnings) {
    err << name << ": " << command.module << ": " << warning << "\n";
  }
  if (!result.ok) {
    err << name << ": " << result.error << "\n";
    return 1;
  }
  // The length comes from the frames written and the rate the result reports: 2646000 frames at
  // 44100 Hz give 60 seconds, printed as "1:00".
  const double seconds = static_cast<double>(result.frames) / result.rate;
  // Standard output holds the WAV: the closing line goes with the messages.
  std::ostream& report = toStandardOutput ? err : out;
  report << "Wrote " << (toStandardOutput ? "standard output" : wav) << ": " << Minutes(seconds)
         << " at " << result.rate << " Hz"
         << (result.songEnded ? "" : " (the song starts over: stopped at its duration)") << "\n";
  return 0;
}

}  // namespace vext
