// The program's command line: the options, the usage text and what the
// options other than a start directory do without a terminal.
//
//   vext [--window] [DIRECTORY]   the editor, started in DIRECTORY (in a window)
//   vext DIRECTORY/MODULE         the same, with the list's cursor on MODULE
//   vext --render MODULE [WAV | -] [--rate N] [--separation PERCENT] [--force]
//                                 render a module to a WAV file or to
//                                 standard output
//   vext --play FILE|DIR... [--loop N] [--shuffle] [--rate N]
//               [--separation PERCENT] [--window]
//                                 play modules of every format libxmp reads
//                                 one after another on the player's screen
//   vext --help | --version
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vext {

enum class CommandAction {
  Edit,     // open the screen (at `directory` when it is not empty)
  Help,     // print the usage
  Version,  // print the version
  Render,   // render `module` to `wav`
  Play,     // play the modules of `playNames`
  Error,    // a bad command line: `message` says why, the usage follows
};

struct CommandLine {
  CommandAction action = CommandAction::Edit;
  std::string directory;  // a directory, or a file: the list of its directory, on it
  std::string module;
  std::string wav;                     // empty: the module's name with ".wav"; "-": standard output
  bool force = false;                  // --force: a WAV file that exists may be replaced
  uint16_t rate = 0;                   // --rate: the WAV's rate in Hz; 0: not given (44100)
  int separation = -1;                 // --separation: stereo separation 0..100; -1: not given (70)
  std::vector<std::string> playNames;  // --play: the files and directories, in order
  bool shuffle = false;                // --shuffle: played in random order
  int loops = -1;                      // --loop: passes of each song, 0: endless; -1: not given (1)
  bool window = false;                 // --window: the screens in a window instead of the terminal
  std::string device;  // --device: the output device for --play (empty: the settings')
  std::string message;
};

// The exit code of a bad command line.
inline constexpr int UsageExitCode = 2;

// The WAV name that stands for standard output.
inline constexpr std::string_view StandardOutputName = "-";

// The most passes --loop takes.
inline constexpr unsigned MaxLoops = 99;

// Reads the arguments after the program name. "--" ends the options: what
// follows is a directory name, a module and WAV for --render, or files for
// --play, even when it begins with "-".
CommandLine ParseCommandLine(std::span<const std::string> args);

// The usage text, with `program` as the program's name.
std::string UsageText(std::string_view program);

// The WAV file a module renders to when none is named: the module's file name
// (in the current directory) with its extension replaced by ".wav".
std::string DefaultWavName(const std::string& module);

// What RunCommand returns for Edit with a usable directory (or none): the
// screen comes next.
inline constexpr int OpenTheScreen = -1;

// Where the file list starts for the name given on the command line: a
// directory is listed itself; any other name is listed by its directory ("."
// for a bare name) with the cursor on the file.
struct StartPlace {
  std::string directory;
  std::string cursorName;  // empty for a directory
};
StartPlace StartPlaceOf(const std::string& name);

// The stereo separation a command plays or renders with.
int SeparationOf(const CommandLine& command);
// The passes of each song --play plays (1 unless given).
int LoopsOf(const CommandLine& command);

// Carries out the command: prints to `out` and `err` and returns the exit code,
// or OpenTheScreen. A start directory or file that does not exist fails with 1. Rendering refuses
// (UsageExitCode) a WAV that is the module itself (also through a link or another name) and one
// that exists unless `force` is set; it renders at `rate` (44100 Hz when not given) with the PT
// setting of the settings file, says on `err` what loading warned of, and shows its progress on
// `progress` when that is not null. A WAV named "-" goes to the file descriptor
// `standardOutput`, and the closing line to `err` instead of `out`. Play opens the screen
// (OpenTheScreen), or fails with 1 when none of its names exists.
int RunCommand(const CommandLine& command, std::string_view program, std::ostream& out,
               std::ostream& err, std::ostream* progress, int standardOutput = 1);

}  // namespace vext
