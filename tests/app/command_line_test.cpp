// The command line: each option, bad command lines, and what --render and a
// start directory do with files that will not do.
#include "app/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/module.h"
#include "gtest/gtest.h"
#include "modfile/mod_file_builder.h"
#include "platform/files.h"
#include "support/song_files.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace vext {
namespace {

namespace fs = std::filesystem;

// One command line and what ParseCommandLine must make of it; the names a case leaves empty must
// come out empty, and message only has to appear somewhere within the error.
struct ParseCase {
  std::vector<std::string> args;
  CommandAction action;
  std::string directory;
  std::string module;
  std::string wav;
  std::string message;  // part of the error message
};

class CommandLineParseTest : public ::testing::TestWithParam<ParseCase> {};

// Checks the action and the directory, module and WAV names; an accepted command line must carry
// an empty message.
TEST_P(CommandLineParseTest, ReadsTheArguments) {
  const ParseCase& c = GetParam();
  const CommandLine command = ParseCommandLine(c.args);
  EXPECT_EQ(command.action, c.action);
  EXPECT_EQ(command.directory, c.directory);
  EXPECT_EQ(command.module, c.module);
  EXPECT_EQ(command.wav, c.wav);
  if (c.message.empty()) {
    EXPECT_EQ(command.message, "");
  } else {
    EXPECT_NE(command.message.find(c.message), std::string::npos) << command.message;
  }
}

// No arguments edits the current place; a single name is the start directory; "--" lets a name
// begin with "-"; help and version each have a short form; --render takes a module and an optional
// WAV. Each bad command line gives Error with a message naming its fault, e.g. a third name after
// --render is quoted, "c".
INSTANTIATE_TEST_SUITE_P(
    CommandLine, CommandLineParseTest,
    ::testing::Values(
        ParseCase{{}, CommandAction::Edit, "", "", "", ""},
        ParseCase{{"mods"}, CommandAction::Edit, "mods", "", "", ""},
        ParseCase{{"--", "-odd"}, CommandAction::Edit, "-odd", "", "", ""},
        ParseCase{{"--help"}, CommandAction::Help, "", "", "", ""},
        ParseCase{{"-h"}, CommandAction::Help, "", "", "", ""},
        ParseCase{{"--version"}, CommandAction::Version, "", "", "", ""},
        ParseCase{{"-V"}, CommandAction::Version, "", "", "", ""},
        ParseCase{{"--render", "a.mod"}, CommandAction::Render, "", "a.mod", "", ""},
        ParseCase{
            {"--render", "a.mod", "out.wav"}, CommandAction::Render, "", "a.mod", "out.wav", ""},
        ParseCase{{"--render"}, CommandAction::Error, "", "", "", "--render needs MODULE"},
        ParseCase{{"--render", "--help"}, CommandAction::Error, "", "", "", "--render needs"},
        ParseCase{{"--render", "a.mod", "b.wav", "c"},
                  CommandAction::Error,
                  "",
                  "",
                  "",
                  "--render takes one MODULE and one WAV: c"},
        // "--" ends the options for --render too.
        ParseCase{{"--render", "--", "-x.mod", "out.wav"},
                  CommandAction::Render,
                  "",
                  "-x.mod",
                  "out.wav",
                  ""},
        ParseCase{{"--render", "a.mod", "--", "-out.wav"},
                  CommandAction::Render,
                  "",
                  "a.mod",
                  "-out.wav",
                  ""},
        ParseCase{{"--render", "--"}, CommandAction::Error, "", "", "", "--render needs MODULE"},
        ParseCase{{"--bogus"}, CommandAction::Error, "", "", "", "unknown option --bogus"},
        ParseCase{{"-x", "mods"}, CommandAction::Error, "", "", "", "unknown option -x"},
        ParseCase{{"--help", "--version"}, CommandAction::Error, "", "", "", "only one of"},
        ParseCase{{"one", "two"}, CommandAction::Error, "", "", "", "more than one directory"},
        ParseCase{{"--version", "mods"},
                  CommandAction::Error,
                  "",
                  "",
                  "",
                  "cannot be given with --version"}));

// The WAV name keeps only the module's base name, drops its extension and adds .wav, so it lands
// in the current directory: songs/TUNE.MOD gives TUNE.wav, and a name with no extension just gains
// .wav.
TEST(CommandLine, DefaultWavNameIsTheModulesNameInTheCurrentDirectory) {
  EXPECT_EQ(DefaultWavName("songs/TUNE.MOD"), "TUNE.wav");
  EXPECT_EQ(DefaultWavName("/abs/mod.tune"), "mod.wav");
  EXPECT_EQ(DefaultWavName("noextension"), "noextension.wav");
}

// What one run of a command gives: its exit code and what it wrote to standard output and standard
// error.
struct Outcome {
  int code = 0;
  std::string out;
  std::string err;
};

// Parses args and runs the command under the program name "vext", catching both output streams in
// strings.
Outcome RunVext(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = RunCommand(ParseCommandLine(args), "vext", out, err, nullptr);
  return {code, out.str(), err.str()};
}

// Help goes to standard output with code 0 and nothing on standard error.
TEST(CommandLine, HelpAndVersionPrintAndSucceed) {
  const Outcome help = RunVext({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Usage: vext [DIRECTORY | MODULE]"), std::string::npos);
  EXPECT_NE(help.out.find("--render MODULE [WAV | -] [--rate N] [--separation PERCENT] [--force]"),
            std::string::npos);
  EXPECT_NE(help.out.find("--play FILE|DIR... [--loop N] [--shuffle] [--rate N] [--separation "
                          "PERCENT]"),
            std::string::npos);
  // Every option has its line.
  for (const std::string option : {"--help", "--version", "--render", "--play", "--rate",
                                   "--separation", "--loop", "--shuffle", "--force", "--window"}) {
    // Each option must start a line after two spaces, or follow ", " as the long form of a short
    // one, e.g. "-h, --help ".
    EXPECT_TRUE(help.out.find("\n  " + option) != std::string::npos ||
                help.out.find(", " + option + " ") != std::string::npos)
        << option;
  }
  EXPECT_NE(help.out.find("  --separation PERCENT"), std::string::npos);
  EXPECT_NE(help.out.find("  --shuffle"), std::string::npos);
  EXPECT_EQ(help.err, "");
  const Outcome version = RunVext({"--version"});
  EXPECT_EQ(version.code, 0);
  // Version prints the name and the VEXT_VERSION string on one line.
  EXPECT_EQ(version.out, std::string("vext ") + VEXT_VERSION + "\n");
}

// --window is accepted before or after the start directory, and with --play, and sets
// command.window; with --render or --version the command line fails with one and the same message.
TEST(CommandLine, WindowIsAnotherDisplayForTheEditorAndThePlayList) {
  struct Case {
    std::vector<std::string> args;
    CommandAction action;
    std::string directory;
  };
  const std::vector<Case> cases = {
      {{"--window"}, CommandAction::Edit, ""},
      {{"--window", "mods"}, CommandAction::Edit, "mods"},
      {{"mods", "--window"}, CommandAction::Edit, "mods"},
      {{"--render", "a.mod", "--window"}, CommandAction::Error, ""},
      {{"--window", "--version"}, CommandAction::Error, ""},
      {{"--play", "a.mod", "--window"}, CommandAction::Play, ""},
  };
  for (const Case& c : cases) {
    // The trace shows the first and last argument, enough to tell the cases apart.
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const CommandLine command = ParseCommandLine(c.args);
    EXPECT_EQ(command.action, c.action);
    EXPECT_EQ(command.directory, c.directory);
    if (c.action != CommandAction::Error) {
      EXPECT_TRUE(command.window);
    }
    if (c.action == CommandAction::Error) {
      EXPECT_NE(command.message.find("--window is only for the editor"), std::string::npos);
    }
  }
  // Without the option, window stays false.
  EXPECT_FALSE(ParseCommandLine(std::vector<std::string>{"mods"}).window);
  EXPECT_NE(RunVext({"--help"}).out.find("  --window "), std::string::npos);
}

// An unknown option prints nothing on standard output; standard error starts with the error line,
// then the usage, and the code is UsageExitCode.
TEST(CommandLine, UnknownOptionPrintsTheUsageAndExitsWithTwo) {
  const Outcome bad = RunVext({"--frobnicate"});
  EXPECT_EQ(bad.code, UsageExitCode);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err.rfind("vext: unknown option --frobnicate\nUsage: vext", 0), 0u) << bad.err;
}

// A start name passes when it is an existing directory, with or without a trailing slash, or a
// file in one; the file's contents are not checked here, since 1084 zero bytes pass. The run then
// returns OpenTheScreen.
TEST(CommandLine, StartDirectoryOrModuleMustExist) {
  test::TempDir dir;
  fs::create_directory(dir.Path() / "mods");
  dir.Write("mods/SONG.MOD", std::vector<uint8_t>(1084, 0));
  for (const std::string name : {"mods", "mods/", "mods/SONG.MOD"}) {
    const Outcome fine = RunVext({name});
    EXPECT_EQ(fine.code, OpenTheScreen) << name;
    EXPECT_EQ(fine.err, "") << name;
  }
  // No name at all also opens the screen.
  EXPECT_EQ(RunVext({}).code, OpenTheScreen);
  struct Case {
    std::string name;
    std::string err;
  } cases[] = {
      {"nowhere", "vext: nowhere: No such file or directory\n"},
      {"mods/NOSUCH.MOD", "vext: mods/NOSUCH.MOD: No such file or directory\n"},
      {"mods/SONG.MOD/x", "vext: mods/SONG.MOD/x: Not a directory\n"},
  };
  // A missing name exits 1 with the system's error text after "vext: NAME: "; a path through a
  // regular file gives "Not a directory".
  for (const Case& c : cases) {
    const Outcome missing = RunVext({c.name});
    EXPECT_EQ(missing.code, 1) << c.name;
    EXPECT_EQ(missing.out, "") << c.name;
    EXPECT_EQ(missing.err, c.err);
  }
}

// StartPlaceOf splits a file name into its directory and the name the cursor starts on. A bare
// file name gets "." and a directory keeps its name as given, trailing slash included, with no
// cursor name. An absolute path splits the same way.
TEST(CommandLine, StartPlaceOfADirectoryOrAFileInOne) {
  test::TempDir dir;
  fs::create_directory(dir.Path() / "mods");
  dir.Write("mods/SONG.MOD", std::vector<uint8_t>(1084, 0));
  dir.Write("TUNE.MOD", std::vector<uint8_t>(1084, 0));
  struct Case {
    std::string name, directory, cursorName;
  } cases[] = {
      {"mods", "mods", ""},
      {"mods/", "mods/", ""},
      {"mods/SONG.MOD", "mods", "SONG.MOD"},
      {"TUNE.MOD", ".", "TUNE.MOD"},
      {(dir.Path() / "mods" / "SONG.MOD").string(), (dir.Path() / "mods").string(), "SONG.MOD"},
  };
  for (const Case& c : cases) {
    const StartPlace place = StartPlaceOf(c.name);
    EXPECT_EQ(place.directory, c.directory) << c.name;
    EXPECT_EQ(place.cursorName, c.cursorName) << c.name;
  }
}

// A module --render must refuse; name also names the test case.
struct BadModuleCase {
  std::string name;
  std::vector<uint8_t> bytes;  // empty: no file at all
  bool directory = false;
  std::string message;
};

class CommandLineRenderRefusesTest : public ::testing::TestWithParam<BadModuleCase> {};

// Every refusal exits 1 with nothing on standard output and an error beginning "vext: thing.mod:
// ", and leaves no out.wav behind.
TEST_P(CommandLineRenderRefusesTest, WithAMessageAndNoWavFile) {
  const BadModuleCase& c = GetParam();
  test::TestPlatform platform;
  test::TempDir dir;
  SetProgramDirectory(dir.Path().string());
  // In the Directory case thing.mod is a directory; with empty bytes nothing is written, so in the
  // Missing case there is no file at all.
  if (c.directory) fs::create_directory(dir.Path() / "thing.mod");
  if (!c.bytes.empty()) dir.Write("thing.mod", c.bytes);
  const Outcome result = RunVext({"--render", "thing.mod", "out.wav"});
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.rfind("vext: thing.mod: ", 0), 0u) << result.err;
  EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(dir.Path() / "out.wav"));
}

// count bytes all of one value: zeros, or text filler.
std::vector<uint8_t> TextBytes(size_t count, uint8_t fill) {
  return std::vector<uint8_t>(count, fill);
}

// A module whose second instrument is one word longer than a sample may be;
// only its first sample's bytes follow the pattern.
std::vector<uint8_t> SampleTooBig() {
  test::ModFile mod;
  mod.Sample(1, 100).Sample(2, MaxSampleLength + 1);
  std::vector<uint8_t> bytes = mod.Bytes();
  bytes.resize(1084 + 1024 + 200);
  return bytes;
}

// 1500 zero bytes are too short; 4000 bytes are long enough, but neither text nor a header of
// zeros is taken as a module. Each case is named by its name field.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, CommandLineRenderRefusesTest,
    ::testing::Values(BadModuleCase{"Missing", {}, false, "No such file or directory"},
                      BadModuleCase{"Directory", {}, true, "not a file"},
                      BadModuleCase{"TooShort", TextBytes(1500, 0), false, "too short"},
                      BadModuleCase{"Text", TextBytes(4000, 'x'), false, "not a module"},
                      BadModuleCase{"NoSong", TextBytes(4000, 0), false, "not a module"}),
    [](const auto& testInfo) { return testInfo.param.name; });

// What --play plays renders too: other formats and channel counts, modules the
// editor refuses for its own limits; one pass of the song, also for a name
// after "--" that begins with "-".
TEST(CommandLine, RenderTakesEveryFormatThePlayerPlays) {
  // Taking 4 bytes a frame after the 44-byte header, one pass of ms milliseconds at 8000 Hz is ms
  // × 8 frames. E.g. 2000 ms gives 16000 frames, and the render may be off by 400 frames, 50 ms.
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    int ms;  // the song's one pass, 0: not checked
  } cases[] = {{"six.mod", test::JumpBackMod(6), test::JumpBackModMs},
               {"song.xm", test::JumpBackXm(16), test::JumpBackXmMs},
               {"-dash.xm", test::JumpBackXm(4), test::JumpBackXmMs},
               {"big.mod", SampleTooBig(), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestPlatform platform;
    test::TempDir dir;
    SetProgramDirectory(dir.Path().string());
    dir.Write(c.name, c.bytes);
    // --rate stands before --render, and "--" before the module, so that "-dash.xm" is taken as a
    // name.
    const Outcome result = RunVext({"--rate", "8000", "--render", "--", c.name, "out.wav"});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The output must not say the song "starts over": the render stops after one pass.
    EXPECT_EQ(result.out.find("starts over"), std::string::npos) << result.out;
    const std::vector<uint8_t> wav = ReadFileBytes("out.wav").value_or(std::vector<uint8_t>{});
    ASSERT_GT(wav.size(), 44u);
    if (c.ms > 0) {
      EXPECT_NEAR(static_cast<double>(wav.size() - 44) / 4, c.ms * 8.0, 8000 * 0.05);
    }
  }
}

// The module is never written over, through whatever name; a file that exists
// only with --force; and what is refused is left exactly as it was.
struct OutputCase {
  // name names the case; code is the exit code expected.
  std::string name;
  std::string wav;  // as given on the command line
  bool force = false;
  int code = 0;
  std::string message;  // part of the error, empty when it renders
};

class CommandLineRenderOutputTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(CommandLineRenderOutputTest, RefusesTheModuleItselfAndAnExistingFileWithoutForce) {
  const OutputCase& c = GetParam();
  test::TestPlatform platform;
  test::TempDir dir;
  SetProgramDirectory(dir.Path().string());
  // The module is a real example from the source tree, reached also through a symbolic link and a
  // hard link, so the refusal must rest on the file itself and not on its name.
  fs::copy_file(fs::path(VEXT_SOURCE_DIR) / "examples" / "EXAMPLE1.MOD", dir.Path() / "song.mod");
  const std::vector<uint8_t> module = ReadFileBytes("song.mod").value();
  fs::create_symlink("song.mod", dir.Path() / "link.mod");
  fs::create_hard_link("song.mod", dir.Path() / "hard.mod");
  dir.Write("old.wav", {'o', 'l', 'd'});
  std::vector<std::string> args = {"--render", "song.mod", c.wav};
  if (c.force) args.push_back("--force");
  const Outcome result = RunVext(args);
  EXPECT_EQ(result.code, c.code) << result.err;
  // Whatever the outcome, the module's bytes are unchanged.
  EXPECT_EQ(ReadFileBytes("song.mod"), module);
  if (c.message.empty()) {
    const std::vector<uint8_t> wav = ReadFileBytes(c.wav).value_or(std::vector<uint8_t>{});
    ASSERT_GE(wav.size(), 4u);
    // A rendered WAV starts with "RIFF".
    EXPECT_EQ(std::vector<uint8_t>(wav.begin(), wav.begin() + 4),
              (std::vector<uint8_t>{'R', 'I', 'F', 'F'}));
  } else {
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // A refused old.wav keeps its three bytes.
    if (c.wav == "old.wav") {
      EXPECT_EQ(ReadFileBytes("old.wav"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
  }
  // Nothing else was made: no temporary file, no half WAV.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.Path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {"hard.mod", "link.mod", "old.wav", "song.mod"};
  // A new file appears only when new.wav rendered; it sorts between link.mod and old.wav, at index
  // 2.
  if (c.code == 0 && c.wav == "new.wav") expected.insert(expected.begin() + 2, "new.wav");
  EXPECT_EQ(names, expected);
}

// Every way of naming the module itself is refused, even with --force, with UsageExitCode; an
// existing file is refused without --force and replaced with it.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, CommandLineRenderOutputTest,
    ::testing::Values(
        OutputCase{"SamePath", "song.mod", false, UsageExitCode, "is the module itself"},
        OutputCase{"SamePathForced", "song.mod", true, UsageExitCode, "is the module itself"},
        OutputCase{"OtherName", "./song.mod", true, UsageExitCode, "is the module itself"},
        OutputCase{"SymbolicLink", "link.mod", true, UsageExitCode, "is the module itself"},
        OutputCase{"HardLink", "hard.mod", true, UsageExitCode, "is the module itself"},
        OutputCase{"ExistingFile", "old.wav", false, UsageExitCode, "exists: give --force"},
        OutputCase{"ExistingFileForced", "old.wav", true, 0, ""},
        OutputCase{"NewFile", "new.wav", false, 0, ""}),
    [](const auto& testInfo) { return testInfo.param.name; });

// --force is accepted before or after --render; given alone it is an error.
TEST(CommandLine, ForceBelongsToRender) {
  EXPECT_TRUE(ParseCommandLine(std::vector<std::string>{"--render", "a.mod", "--force"}).force);
  EXPECT_TRUE(ParseCommandLine(std::vector<std::string>{"--force", "--render", "a.mod"}).force);
  const CommandLine alone = ParseCommandLine(std::vector<std::string>{"--force"});
  EXPECT_EQ(alone.action, CommandAction::Error);
  EXPECT_NE(alone.message.find("--force is only for --render"), std::string::npos);
}

struct RateCase {
  std::vector<std::string> args;
  // A rate as parsed; 0 when --rate was not given.
  uint16_t rate;        // 0: not given
  std::string message;  // part of the error, empty when accepted
};

// Rates run from 4000 to 49170 Hz inclusive. A rate outside that range, signed, fractional, empty
// or missing is an error, and so is --rate without --render or --play. An accepted rate keeps the
// Render action; every error also runs and must exit with UsageExitCode and print nothing on
// standard output.
TEST(CommandLine, RateIsARenderRateInRange) {
  const RateCase cases[] = {
      {{"--render", "a.mod"}, 0, ""},
      {{"--render", "a.mod", "--rate", "22050"}, 22050, ""},
      {{"--rate", "4000", "--render", "a.mod", "b.wav"}, 4000, ""},
      {{"--render", "a.mod", "-", "--rate", "49170"}, 49170, ""},
      {{"--render", "a.mod", "--rate", "3999"}, 0, "--rate 3999: not a rate in Hz 4000..49170"},
      {{"--render", "a.mod", "--rate", "49171"}, 0, "not a rate in Hz 4000..49170"},
      {{"--render", "a.mod", "--rate", "-8000"}, 0, "not a rate in Hz"},
      {{"--render", "a.mod", "--rate", "44.1k"}, 0, "not a rate in Hz"},
      {{"--render", "a.mod", "--rate", ""}, 0, "not a rate in Hz"},
      {{"--render", "a.mod", "--rate"}, 0, "--rate needs N"},
      {{"--rate", "8000"}, 0, "--rate is only for --render and --play"},
  };
  for (const RateCase& c : cases) {
    const CommandLine command = ParseCommandLine(c.args);
    SCOPED_TRACE(c.args.back());
    if (c.message.empty()) {
      EXPECT_EQ(command.action, CommandAction::Render) << command.message;
      EXPECT_EQ(command.rate, c.rate);
    } else {
      EXPECT_EQ(command.action, CommandAction::Error);
      EXPECT_NE(command.message.find(c.message), std::string::npos) << command.message;
      const Outcome result = RunVext(c.args);
      EXPECT_EQ(result.code, UsageExitCode);
      EXPECT_EQ(result.out, "");
    }
  }
}

// One command line with --play or its options: the names to play, the shuffle flag and the
// separation as parsed.
struct PlayCase {
  std::vector<std::string> args;
  CommandAction action;
  std::vector<std::string> names;
  bool shuffle;
  int separation;       // -1: not given
  std::string message;  // part of the error, empty when accepted
};

// Every name goes to playNames in order, a name before --play included. --shuffle and --loop
// belong to --play alone, --separation to --play and --render, and a separation must be a whole
// number 0..100. --render and --play exclude each other.
TEST(CommandLine, PlayShuffleAndSeparation) {
  const PlayCase cases[] = {
      {{"--play", "a.mod"}, CommandAction::Play, {"a.mod"}, false, -1, ""},
      {{"--play", "a.mod", "mods", "b.mod"},
       CommandAction::Play,
       {"a.mod", "mods", "b.mod"},
       false,
       -1,
       ""},
      {{"mods", "--play", "--shuffle"}, CommandAction::Play, {"mods"}, true, -1, ""},
      {{"--play", "--", "-odd.mod"}, CommandAction::Play, {"-odd.mod"}, false, -1, ""},
      {{"--play", "a.mod", "--separation", "0"}, CommandAction::Play, {"a.mod"}, false, 0, ""},
      {{"--separation", "100", "--play", "a.mod"}, CommandAction::Play, {"a.mod"}, false, 100, ""},
      {{"--render", "a.mod", "--separation", "35"}, CommandAction::Render, {}, false, 35, ""},
      {{"--play"}, CommandAction::Error, {}, false, -1, "--play needs FILE|DIR..."},
      {{"--play", ""}, CommandAction::Error, {}, false, -1, "a name to play is empty"},
      {{"--shuffle", "mods"}, CommandAction::Error, {}, false, -1, "--shuffle is only for --play"},
      {{"--render", "a.mod", "--shuffle"},
       CommandAction::Error,
       {},
       false,
       -1,
       "--shuffle is only for --play"},
      {{"--separation", "50"},
       CommandAction::Error,
       {},
       false,
       -1,
       "--separation is only for --render and --play"},
      {{"--play", "a", "--separation", "101"},
       CommandAction::Error,
       {},
       false,
       -1,
       "--separation 101: not a percentage 0..100"},
      {{"--play", "a", "--separation", "-1"},
       CommandAction::Error,
       {},
       false,
       -1,
       "not a percentage 0..100"},
      {{"--play", "a", "--separation", "7%"},
       CommandAction::Error,
       {},
       false,
       -1,
       "not a percentage 0..100"},
      {{"--play", "a", "--separation", ""},
       CommandAction::Error,
       {},
       false,
       -1,
       "not a percentage 0..100"},
      {{"--play", "a", "--separation"},
       CommandAction::Error,
       {},
       false,
       -1,
       "--separation needs PERCENT"},
      {{"--play", "a", "--render", "b"},
       CommandAction::Error,
       {},
       false,
       -1,
       "only one of --help, --version, --render and --play"},
      {{"--play", "a", "--loop"}, CommandAction::Error, {}, false, -1, "--loop needs N"},
      {{"--play", "a", "--loop", "100"},
       CommandAction::Error,
       {},
       false,
       -1,
       "--loop 100: not a number 0..99"},
      {{"--render", "a", "--loop", "2"},
       CommandAction::Error,
       {},
       false,
       -1,
       "--loop is only for --play"},
  };
  for (const PlayCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const CommandLine command = ParseCommandLine(c.args);
    EXPECT_EQ(command.action, c.action) << command.message;
    if (c.message.empty()) {
      EXPECT_EQ(command.playNames, c.names);
      EXPECT_EQ(command.shuffle, c.shuffle);
      EXPECT_EQ(command.separation, c.separation);
      // SeparationOf gives 70 when --separation is not given, and LoopsOf gives 1 when --loop is
      // not.
      EXPECT_EQ(SeparationOf(command), c.separation < 0 ? 70 : c.separation);
      EXPECT_EQ(LoopsOf(command), 1);
    } else {
      EXPECT_NE(command.message.find(c.message), std::string::npos) << command.message;
      // Each error also runs, exiting with UsageExitCode and printing nothing on standard output.
      const Outcome result = RunVext(c.args);
      EXPECT_EQ(result.code, UsageExitCode);
      EXPECT_EQ(result.out, "");
    }
  }
}

// --rate and --loop with --play.
TEST(CommandLine, PlayRateAndLoop) {
  // --rate works with --play as with --render.
  const CommandLine rate =
      ParseCommandLine(std::vector<std::string>{"--play", "a", "--rate", "8000"});
  EXPECT_EQ(rate.action, CommandAction::Play) << rate.message;
  EXPECT_EQ(rate.rate, 8000);
  // --loop takes 0..99, and LoopsOf returns the number as given, 0 included.
  for (const int loops : {0, 1, 3, 99}) {
    const CommandLine command =
        ParseCommandLine(std::vector<std::string>{"--play", "a", "--loop", std::to_string(loops)});
    EXPECT_EQ(command.action, CommandAction::Play) << command.message;
    EXPECT_EQ(LoopsOf(command), loops);
  }
}

// The screen opens when one of the names exists (the others are reported when
// the play ends); with none there is nothing to play.
TEST(CommandLine, DeviceChoosesTheOutputOfPlay) {
  // The lambda turns a braced list into the vector ParseCommandLine takes.
  const auto parse = [](std::vector<std::string> args) { return ParseCommandLine(args); };
  // --device takes the next argument whole, space included, and may also come before --play.
  const CommandLine named = parse({"--play", "mods", "--device", "USB Headset"});
  EXPECT_EQ(named.action, CommandAction::Play);
  EXPECT_EQ(named.device, "USB Headset");
  EXPECT_EQ(named.playNames, std::vector<std::string>{"mods"});
  EXPECT_EQ(parse({"--device", "a", "--play", "x.mod"}).device, "a");
  const std::pair<std::vector<std::string>, std::string> wrong[] = {
      {{"--play", "mods", "--device"}, "--device needs DEVICE"},
      {{"--play", "mods", "--device", ""}, "--device needs DEVICE"},
      {{"--device", "b"}, "--device is only for --play"},
      {{"--render", "a.mod", "--device", "b"}, "--device is only for --play"},
  };
  // An empty or missing device name, or --device without --play, fails with exactly the message
  // shown.
  for (const auto& [args, message] : wrong) {
    const CommandLine c = parse(args);
    EXPECT_EQ(c.action, CommandAction::Error) << message;
    EXPECT_EQ(c.message, message);
  }
  // The usage text lists the option with its argument.
  EXPECT_NE(UsageText("vext").find("--device DEVICE"), std::string::npos);
}

// --play opens the screen when any one name exists, a directory such as "." included; when none
// does, each missing name is reported in order on standard error and the code is 1.
TEST(CommandLine, PlayNeedsOneNameThatExists) {
  test::TempDir dir;
  dir.Write("SONG.MOD", std::vector<uint8_t>(1084, 0));
  EXPECT_EQ(RunVext({"--play", "nowhere", "SONG.MOD"}).code, OpenTheScreen);
  EXPECT_EQ(RunVext({"--play", "."}).code, OpenTheScreen);
  const Outcome none = RunVext({"--play", "nowhere", "gone.mod"});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.err,
            "vext: nowhere: No such file or directory\n"
            "vext: gone.mod: No such file or directory\n");
}

// The rate of the settings file is for playback: a render is 44100 Hz unless
// --rate says otherwise.
TEST(CommandLine, RenderIs44100HzUnlessGivenARate) {
  // The settings file asks for 15000 Hz; the render must still run at 44100 Hz, both in its report
  // and in the WAV header.
  test::TestPlatform platform;
  test::TempDir dir;
  SetProgramDirectory(dir.Path().string());
  ConfigRecord settings;
  settings.mixingRate = 15000;
  dir.Write(std::string(ConfigFileName), EncodeConfiguration(settings));
  fs::copy_file(fs::path(VEXT_SOURCE_DIR) / "examples" / "EXAMPLE1.MOD", dir.Path() / "song.mod");
  const Outcome plain = RunVext({"--render", "song.mod", "a.wav"});
  EXPECT_EQ(plain.code, 0) << plain.err;
  EXPECT_NE(plain.out.find(" at 44100 Hz"), std::string::npos) << plain.out;
  // Bytes 24 and 25 of a WAV header are the low 16 bits of its sample rate, little-endian; 44100
  // is below 65536, so they hold the whole rate.
  EXPECT_EQ(ReadFileBytes("a.wav").value().at(24) | ReadFileBytes("a.wav").value().at(25) << 8,
            44100 & 0xFFFF);
  const Outcome given = RunVext({"--render", "song.mod", "b.wav", "--rate", "8000"});
  EXPECT_EQ(given.code, 0) << given.err;
  EXPECT_NE(given.out.find(" at 8000 Hz"), std::string::npos) << given.out;
}

// "-" is standard output: the WAV, whole and with its sizes, goes there and
// nothing else does; a file named "-" is neither written nor in the way.
TEST(CommandLine, RenderToStandardOutputWritesTheSameWavAndNoText) {
  test::TestPlatform platform;
  test::TempDir dir;
  SetProgramDirectory(dir.Path().string());
  fs::copy_file(fs::path(VEXT_SOURCE_DIR) / "examples" / "EXAMPLE1.MOD", dir.Path() / "song.mod");
  // A file named "-" sits in the directory, and must keep its bytes, so "-" is shown to mean
  // standard output and not that file.
  dir.Write("-", {'k', 'e', 'e', 'p'});
  ASSERT_EQ(RunVext({"--render", "song.mod", "file.wav"}).code, 0);
  const std::vector<uint8_t> file = ReadFileBytes("file.wav").value();

  // The run's standard output is this descriptor, passed to RunCommand as its last argument; what
  // lands in it must equal the file render byte for byte.
  const int fd = ::open("stdout.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::ostringstream out;
  std::ostringstream err;
  const int code =
      RunCommand(ParseCommandLine(std::vector<std::string>{"--render", "song.mod", "-"}), "vext",
                 out, err, nullptr, fd);
  ::close(fd);
  EXPECT_EQ(code, 0) << err.str();
  EXPECT_EQ(out.str(), "");
  // With the WAV on standard output, the report goes to standard error instead.
  EXPECT_EQ(err.str().rfind("Wrote standard output: ", 0), 0u) << err.str();
  EXPECT_EQ(ReadFileBytes("stdout.bin").value(), file);
  EXPECT_EQ(ReadFileBytes("-").value(), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

// An output that is no regular file is written into and never replaced, and
// needs no --force: a FIFO (its reader gets the WAV), a character device (a
// null device of the test's own, as /dev/null), and a link to one.
TEST(CommandLine, RenderWritesIntoADeviceOrAPipeWithoutReplacingIt) {
  test::TestPlatform platform;
  test::TempDir dir;
  SetProgramDirectory(dir.Path().string());
  fs::copy_file(fs::path(VEXT_SOURCE_DIR) / "examples" / "EXAMPLE1.MOD", dir.Path() / "song.mod");
  ASSERT_EQ(RunVext({"--render", "song.mod", "file.wav"}).code, 0);
  const std::vector<uint8_t> wav = ReadFileBytes("file.wav").value();

  // A FIFO as the output: the render must write into it, not replace it.
  ASSERT_EQ(::mkfifo("pipe.wav", 0644), 0);
  // Held open on the FIFO itself while the render runs, so that the reader
  // never waits for a writer that does not come: it sees the end when the
  // render and this are done.
  const int held = ::open("pipe.wav", O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  std::vector<uint8_t> heard;
  // The reader thread reads the FIFO to its end while the render writes.
  std::thread reader([&] { heard = ReadFileBytes("pipe.wav").value_or(std::vector<uint8_t>{}); });
  const Outcome piped = RunVext({"--render", "song.mod", "pipe.wav"});
  ::close(held);
  reader.join();
  EXPECT_EQ(piped.code, 0) << piped.err;
  EXPECT_EQ(heard, wav);
  // After the render the name is still a FIFO.
  EXPECT_EQ(fs::status("pipe.wav").type(), fs::file_type::fifo);

  // The device checks need root; without it the test ends here, skipped, after the FIFO checks.
  if (::geteuid() != 0) GTEST_SKIP() << "a device node of the test's own needs root";
  // A character device with the null device's numbers, and a link to it: each is written into, the
  // node stays a character device and the link stays a link.
  ASSERT_EQ(::mknod("null.wav", S_IFCHR | 0666, ::makedev(1, 3)), 0);
  fs::create_symlink("null.wav", dir.Path() / "link.wav");
  for (const char* output : {"null.wav", "link.wav"}) {
    SCOPED_TRACE(output);
    const Outcome nulled = RunVext({"--render", "song.mod", output});
    EXPECT_EQ(nulled.code, 0) << nulled.err;
    EXPECT_EQ(fs::status("null.wav").type(), fs::file_type::character);
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "link.wav"));
  }
  // --force with a device changes nothing: it is still written into, not replaced.
  const Outcome forced = RunVext({"--render", "song.mod", "null.wav", "--force"});
  EXPECT_EQ(forced.code, 0) << forced.err;
  EXPECT_EQ(fs::status("null.wav").type(), fs::file_type::character);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.Path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  // Nothing else was made: the directory holds just these five names.
  EXPECT_EQ(names,
            (std::vector<std::string>{"file.wav", "link.wav", "null.wav", "pipe.wav", "song.mod"}));
}

// A rip whose samples run past the end of the file renders, with the warning
// the editor gives on loading it; with the warning switched off, without.
TEST(CommandLine, ATruncatedModuleRendersWithTheEditorsWarning) {
  // Run once with the corrupt-file warning on and once with it off.
  for (const bool warn : {true, false}) {
    SCOPED_TRACE(warn);
    test::TestPlatform platform;
    test::TempDir dir;
    SetProgramDirectory(dir.Path().string());
    ConfigRecord settings;
    settings.warnCorrupt = warn ? 1 : 0;
    dir.Write(std::string(ConfigFileName), EncodeConfiguration(settings));
    test::ModFile mod;
    mod.Sample(1, 4000).Sample(2, 4000);
    std::vector<uint8_t> bytes = mod.Bytes();
    // Cutting 3000 bytes off the end leaves the last sample short, so its bytes run past the end
    // of the file.
    bytes.resize(bytes.size() - 3000);
    dir.Write("rip.mod", bytes);
    const Outcome result = RunVext({"--render", "rip.mod", "rip.wav"});
    EXPECT_EQ(result.code, 0) << result.err;
    // With the warning on, standard error carries exactly the editor's warning line; either way
    // the render reports on standard output and writes the WAV.
    EXPECT_EQ(result.err, warn ? "vext: rip.mod: Possibly corrupted file.\n" : "");
    EXPECT_EQ(result.out.rfind("Wrote rip.wav: ", 0), 0u) << result.out;
    EXPECT_TRUE(FileExists("rip.wav"));
  }
}

}  // namespace
}  // namespace vext
