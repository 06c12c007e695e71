// vext-config: every setting set by name lands in the file the program reads
// and writes, byte for byte; bad values and foreign files are refused.
#include "app/config_tool.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"
#include "support/write_fault.h"

namespace vext {
namespace {

namespace fs = std::filesystem;

// Tests run the vext-config tool in-process through RunTool and judge it by the bytes it leaves on
// disk. The reference for those bytes is EncodeConfiguration of an expected ConfigRecord. Accepted
// settings must also decode back to the same record and match what SaveConfiguration writes from
// the global Config. Refused settings, foreign headers and a failed write must leave the file's
// bytes untouched, with exit code 1. Usage errors exit with 2. Tests that touch files build a
// TestPlatform and a TempDir first, and the files live only inside that directory.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Exit code of the tool plus everything it printed to its output and error streams; code starts at
// 0 until RunTool fills it.
struct ToolOutcome {
  int code = 0;
  std::string out;
  std::string err;
};

// Passes args unchanged and gives RunConfigTool string streams in place of standard output and
// error, so tests can search the printed text.
ToolOutcome RunTool(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = RunConfigTool(args, out, err);
  return {code, out.str(), err.str()};
}

// expect is applied to a default ConfigRecord and must turn it into exactly what the file should
// hold after the set.
struct SetCase {
  std::vector<std::string> args;  // after "set"
  std::function<void(ConfigRecord&)> expect;
};

class ConfigToolSetTest : public ::testing::TestWithParam<SetCase> {};

// Writes into an empty temporary directory, so the tool starts from a missing file and the result
// is defaults plus the one change.
TEST_P(ConfigToolSetTest, WritesTheFileAsTheProgramDoes) {
  test::TestPlatform platform;
  test::TempDir dir;
  const std::string file = (dir.Path() / "VEXT.CFG").string();
  std::vector<std::string> args = {"--file", file, "set"};
  // For example {"colour", "0", "1e"} yields: --file <dir>/VEXT.CFG set colour 0 1e.
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const ToolOutcome result = RunTool(args);
  ASSERT_EQ(result.code, 0) << result.err;

  ConfigRecord expected;
  GetParam().expect(expected);
  // If expect changed nothing, a tool that ignored the set and wrote defaults would still pass, so
  // such a case is rejected.
  ASSERT_NE(expected, ConfigRecord{}) << "the case must change a setting";
  const std::vector<uint8_t> written = ReadBytes(file);
  // Byte-for-byte comparison against the encoder, followed by a decode round trip that checks no
  // field was lost.
  EXPECT_EQ(written, EncodeConfiguration(expected));
  ConfigRecord decoded;
  DecodeConfiguration(written, decoded);
  EXPECT_EQ(decoded, expected);

  // The program's own save of the same settings is the same file.
  fs::create_directory(dir.Path() / "program");
  // The program's save writes into the directory given here, which must already exist; hence the
  // create_directory just above.
  SetProgramDirectory((dir.Path() / "program").string());
  // Both Config and ColourBackup are loaded from the record so the save sees the same settings and
  // colours the tool wrote.
  Config = expected;
  ColourBackup = expected.colours;
  ASSERT_EQ(SaveConfiguration(), 0);
  EXPECT_EQ(ReadBytes(dir.Path() / "program" / "VEXT.CFG"), written);
}

// Values sit at the edges the tool accepts: mixingRate 4000 and 49170, blankerMinutes 60, a
// 255-byte sampleDir and colour 15. Words such as "off" and "no" are read as 0, and hex attributes
// are accepted in either case.
INSTANTIATE_TEST_SUITE_P(
    ConfigTool, ConfigToolSetTest,
    ::testing::Values(
        SetCase{{"makeBackup", "0"}, [](ConfigRecord& r) { r.makeBackup = 0; }},
        SetCase{{"listArchives", "off"}, [](ConfigRecord& r) { r.listArchives = 0; }},
        SetCase{{"polyphonicPreview", "0"}, [](ConfigRecord& r) { r.polyphonicPreview = 0; }},
        SetCase{{"rowNumbers", "no"}, [](ConfigRecord& r) { r.rowNumbers = 0; }},
        SetCase{{"playScreenDisplays", "0"}, [](ConfigRecord& r) { r.playScreenDisplays = 0; }},
        SetCase{{"keyHelpLine", "0"}, [](ConfigRecord& r) { r.keyHelpLine = 0; }},
        SetCase{{"beepOnError", "0"}, [](ConfigRecord& r) { r.beepOnError = 0; }},
        SetCase{{"warnCorrupt", "0"}, [](ConfigRecord& r) { r.warnCorrupt = 0; }},
        SetCase{{"ptOn", "0"}, [](ConfigRecord& r) { r.ptOn = 0; }},
        SetCase{{"trackColours", "0"}, [](ConfigRecord& r) { r.trackColours = 0; }},
        SetCase{{"sortOrder", "2"}, [](ConfigRecord& r) { r.sortOrder = 2; }},
        // Orders other than 1 and 2 sort by title without the letter search.
        SetCase{{"sortOrder", "0"}, [](ConfigRecord& r) { r.sortOrder = 0; }},
        SetCase{{"sortOrder", "255"}, [](ConfigRecord& r) { r.sortOrder = 255; }},
        // A flag is on when it is not 0.
        SetCase{{"trackColours", "off"}, [](ConfigRecord& r) { r.trackColours = 0; }},
        SetCase{{"makeBackup", "2"}, [](ConfigRecord& r) { r.makeBackup = 2; }},
        SetCase{{"blankerMinutes", "60"}, [](ConfigRecord& r) { r.blankerMinutes = 60; }},
        SetCase{{"deviceLetter", "c"}, [](ConfigRecord& r) { r.deviceLetter = 'c'; }},
        SetCase{{"deviceName", "USB Headset"},
                [](ConfigRecord& r) { r.deviceName = "USB Headset"; }},
        SetCase{{"mixingRate", "22050"}, [](ConfigRecord& r) { r.mixingRate = 22050; }},
        SetCase{{"mixingRate", "4000"}, [](ConfigRecord& r) { r.mixingRate = 4000; }},
        SetCase{{"mixingRate", "49170"}, [](ConfigRecord& r) { r.mixingRate = 49170; }},
        SetCase{{"playDisplayMode", "3"}, [](ConfigRecord& r) { r.playDisplayMode = 3; }},
        SetCase{{"screenMode", "2"}, [](ConfigRecord& r) { r.screenMode = 2; }},
        // Other screen modes keep the terminal's size, as 0 does.
        SetCase{{"screenMode", "3"}, [](ConfigRecord& r) { r.screenMode = 3; }},
        SetCase{{"fadeOutSpeed", "0"}, [](ConfigRecord& r) { r.fadeOutSpeed = 0; }},
        SetCase{{"moduleDir", "/home/me/mods"},
                [](ConfigRecord& r) { r.moduleDir = "/home/me/mods"; }},
        SetCase{{"sampleDir", std::string(255, 's')},
                [](ConfigRecord& r) { r.sampleDir = std::string(255, 's'); }},
        SetCase{{"workDir", "~/work"}, [](ConfigRecord& r) { r.workDir = "~/work"; }},
        SetCase{{"colour", "0", "1e"}, [](ConfigRecord& r) { r.colours[0] = 0x1E; }},
        SetCase{{"colour", "15", "FF"}, [](ConfigRecord& r) { r.colours[15] = 0xFF; }}));

// message only needs to appear somewhere in the error text, so a case can match a fragment of the
// full error line.
struct BadCase {
  std::vector<std::string> args;  // after "set"
  std::string message;
};

class ConfigToolRefusesTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(ConfigToolRefusesTest, AndLeavesTheFileAsItWas) {
  test::TestPlatform platform;
  test::TempDir dir;
  const std::string file = (dir.Path() / "VEXT.CFG").string();
  ConfigRecord before;
  // 7 differs from the default of 1, so a refused command that rewrote the file with defaults
  // would fail the last check.
  before.blankerMinutes = 7;
  dir.Write("VEXT.CFG", EncodeConfiguration(before));
  std::vector<std::string> args = {"--file", file, "set"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const ToolOutcome result = RunTool(args);
  EXPECT_EQ(result.code, 1);
  // A refusal prints nothing to standard output; the reason goes only to the error stream.
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
  EXPECT_EQ(ReadBytes(file), EncodeConfiguration(before));
}

// Most numeric cases are one step past an accepted edge, for example 61 against 60, 3999 against
// 4000, 126 name bytes against 125, and 256 path bytes against 255. "5x" shows that trailing junk
// after a number is refused.
INSTANTIATE_TEST_SUITE_P(
    ConfigTool, ConfigToolRefusesTest,
    ::testing::Values(BadCase{{"blankerMinutes", "61"}, "blankerMinutes: 61 is not 0..60"},
                      BadCase{{"blankerMinutes", "-1"}, "is not 0..60"},
                      BadCase{{"blankerMinutes", "5x"}, "is not 0..60"},
                      BadCase{{"mixingRate", "3999"}, "is not 4000..49170"},
                      BadCase{{"mixingRate", "49171"}, "is not 4000..49170"},
                      BadCase{{"sortOrder", "256"}, "is not 0..255"},
                      BadCase{{"sortOrder", "-1"}, "is not 0..255"},
                      BadCase{{"screenMode", "256"}, "is not 0..255"},
                      BadCase{{"playDisplayMode", "4"}, "is not 0..3"},
                      BadCase{{"fadeOutSpeed", "256"}, "is not 0..255"},
                      BadCase{{"makeBackup", "256"}, "is not 0 or 1"},
                      BadCase{{"makeBackup", "maybe"}, "is not 0 or 1"},
                      BadCase{{"deviceLetter", "q"}, "is not a letter a..p"},
                      BadCase{{"deviceLetter", "ab"}, "is not a letter a..p"},
                      BadCase{{"deviceName", std::string(126, 'x')},
                              "is not a name of at most 125 bytes"},
                      BadCase{{"moduleDir", std::string(256, 'd')}, "at most 255 bytes"},
                      BadCase{{"colour", "16", "1F"}, "colour entry 16 is not a number 0..15"},
                      BadCase{{"colour", "5", "1G"}, "not a hexadecimal attribute"},
                      BadCase{{"colour", "5", "100"}, "not a hexadecimal attribute"},
                      BadCase{{"colour", "5"}, "colour needs an entry number"},
                      BadCase{{"ptOn", "1", "2"}, "ptOn takes one value"},
                      BadCase{{"volume", "5"}, "unknown setting volume"}));

// With no command, the tool creates the missing file from defaults and prints the listing. Each
// setting name is padded to 20 columns and its value to 8, so "blankerMinutes" (14 characters) is
// followed by 6 spaces.
TEST(ConfigTool, MissingFileIsCreatedWithTheDefaultsAndShown) {
  test::TestPlatform platform;
  test::TempDir dir;
  const std::string file = (dir.Path() / "VEXT.CFG").string();
  const ToolOutcome result = RunTool({"--file", file});
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(ReadBytes(file), EncodeConfiguration(ConfigRecord{}));
  EXPECT_NE(result.out.find("(created with the defaults)"), std::string::npos);
  EXPECT_NE(result.out.find("\nblankerMinutes      1       minutes without a key"),
            std::string::npos)
      << result.out;
  // Colour values print as two upper-case hex digits; 0C is the default for entry 15.
  EXPECT_NE(result.out.find("\ncolour 15           0C      lit white key\n"), std::string::npos);
  // Every setting has its line.
  EXPECT_EQ(DescribeSettings(ConfigRecord{}).size(), 22u + 16u);
}

// Calls SetSetting directly on a record, without a file or platform. Choosing a device letter
// clears any stored device name.
TEST(ConfigTool, ALetterSetByHandChoosesItsDeviceInPlaceOfTheName) {
  ConfigRecord record;
  record.deviceLetter = 'c';
  record.deviceName = "USB Headset";
  std::string error;
  const std::vector<std::string> letter = {"b"};
  ASSERT_TRUE(SetSetting(record, "deviceLetter", letter, error)) << error;
  EXPECT_EQ(record.deviceLetter, 'b');
  EXPECT_EQ(record.deviceName, "");
}

// An existing file is listed without the "created" note, and directory values are shown in double
// quotes.
TEST(ConfigTool, ShowsWhatTheFileHolds) {
  test::TestPlatform platform;
  test::TempDir dir;
  ConfigRecord record;
  record.moduleDir = "/mods";
  record.deviceLetter = 'b';
  dir.Write("VEXT.CFG", EncodeConfiguration(record));
  const ToolOutcome result = RunTool({"--file", (dir.Path() / "VEXT.CFG").string(), "show"});
  ASSERT_EQ(result.code, 0);
  EXPECT_NE(result.out.find("\nmoduleDir           \"/mods\""), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\ndeviceLetter        b "), std::string::npos);
  EXPECT_EQ(result.out.find("created"), std::string::npos);
}

TEST(ConfigTool, NeverWritesOverAFileOfAnotherLayout) {
  test::TestPlatform platform;
  test::TempDir dir;
  const std::string file = (dir.Path() / "VEXT.CFG").string();
  std::vector<uint8_t> foreign = EncodeConfiguration(ConfigRecord{});
  // Changing byte 5 gives the file a header that the tool does not accept as a vext settings file,
  // while its size and the other bytes stay as they were.
  foreign[5] = '9';  // another version's header
  dir.Write("VEXT.CFG", foreign);
  // Both the plain listing and a set must refuse such a file, and neither may replace it.
  for (const auto& command : std::vector<std::vector<std::string>>{
           {"--file", file}, {"--file", file, "set", "blankerMinutes", "5"}}) {
    const ToolOutcome result = RunTool(command);
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find("not a vext settings file"), std::string::npos) << result.err;
    EXPECT_EQ(ReadBytes(file), foreign);
  }
}

TEST(ConfigTool, AFullDiskIsReportedAndTheFileKept) {
  test::TestPlatform platform;
  test::TempDir dir;
  const std::string file = (dir.Path() / "VEXT.CFG").string();
  dir.Write("VEXT.CFG", EncodeConfiguration(ConfigRecord{}));
  // Makes the write step fail with ENOSPC. The hook is cleared straight after the run so later
  // tests write normally.
  test::FailWriteStep(WriteStep::Write, ENOSPC);
  const ToolOutcome result = RunTool({"--file", file, "set", "blankerMinutes", "5"});
  SetWriteFaultHook(nullptr);
  EXPECT_EQ(result.code, 1);
  // The whole error line is checked: program name, path, what failed, and the system's text for
  // the errno.
  EXPECT_EQ(result.err,
            "vext-config: " + file + ": cannot be written: " + std::strerror(ENOSPC) + "\n");
  EXPECT_EQ(ReadBytes(file), EncodeConfiguration(ConfigRecord{}));
  // Only VEXT.CFG remains in the directory, so the failed write left no extra file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 1);
}

// Without --file, the tool reads and writes the settings file in the program directory.
// LoadConfiguration then reads it into the global Config.
TEST(ConfigTool, WithoutFileUsesTheProgramsSettingsFile) {
  test::TestPlatform platform;
  test::TempDir dir;
  SetProgramDirectory(dir.Path().string());
  ASSERT_EQ(RunTool({"set", "mixingRate", "22050"}).code, 0);
  LoadConfiguration();
  EXPECT_EQ(Config.mixingRate, 22050);
}

// The four cases are an unknown command, set with a name but no value, --file with no path, and
// show with an extra word. args[0] is printed to tell failing cases apart.
TEST(ConfigTool, BadUsageExitsWithTwo) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"frob"}, {"set", "ptOn"}, {"--file"}, {"show", "extra"}}) {
    const ToolOutcome result = RunTool(args);
    EXPECT_EQ(result.code, 2) << args[0];
    EXPECT_NE(result.err.find("Usage: vext-config"), std::string::npos);
  }
}

}  // namespace
}  // namespace vext
