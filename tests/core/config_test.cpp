/*
 * Exercises loading, saving, encoding and decoding of the 1058-byte settings file.
 * LoadConfiguration reads VEXT.CFG from the program directory into the global Config, ColourBackup
 * and TrackColourPairs, and SaveConfiguration writes it back through EncodeConfiguration. The
 * layout tested here starts with a 255-byte header block holding the identifying text and the
 * device name. Flags follow from 255, numbers from 266, length-prefixed directory fields from 274,
 * and a 16-entry colour table from 1042. Fixture tests run in a fresh temporary directory with a
 * reset configuration, and TearDown undoes both.
 */
#include "core/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"

namespace vext {
namespace {

namespace fs = std::filesystem;

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the buffer then holds the created
    // directory's path.
    std::string pattern = (fs::temp_directory_path() / "vext-config-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Loading and saving look for the file under this directory.
    SetProgramDirectory(dir_);
    ResetConfiguration();
  }
  void TearDown() override {
    ResetFiles();
    ResetConfiguration();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Path() const { return JoinPath(dir_, "VEXT.CFG"); }

  void WriteConfig(const std::vector<uint8_t>& bytes) const {
    std::ofstream out(Path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  std::vector<uint8_t> ReadConfig() const {
    // A missing or unreadable file reads as no bytes, which then fails the size checks.
    return ReadFileBytes(Path()).value_or(std::vector<uint8_t>{});
  }

  std::string dir_;
};

// A record in which every setting differs from its default.
ConfigRecord ChangedRecord() {
  ConfigRecord r;
  r.makeBackup = 0;
  r.listArchives = 0;
  r.polyphonicPreview = 0;
  r.rowNumbers = 0;
  r.playScreenDisplays = 0;
  r.keyHelpLine = 0;
  r.beepOnError = 0;
  r.warnCorrupt = 0;
  r.ptOn = 0;
  r.trackColours = 0;
  r.sortOrder = 2;
  r.blankerMinutes = 5;
  r.deviceLetter = 'd';
  r.deviceName = "Family 17h HD Audio Controller Analog Stereo";
  r.mixingRate = 22050;
  r.playDisplayMode = 3;
  r.screenMode = 2;
  r.fadeOutSpeed = 0;
  r.moduleDir = "/music/mods";
  r.sampleDir = "~/samples";
  r.workDir = "/tmp";
  // Colour entry i becomes 21h+i, so entry 14 is 2Fh and entry 15 is 30h.
  for (size_t i = 0; i < r.colours.size(); ++i) r.colours[i] = static_cast<uint8_t>(0x21 + i);
  return r;
}

TEST_F(ConfigTest, FirstRunKeepsDefaultsAndWritesTheFullLayout) {
  // No file exists yet, so every setting keeps its default.
  LoadConfiguration();
  EXPECT_EQ(Config, ConfigRecord{});
  EXPECT_EQ(TrackColourPairs, BuiltInTrackColourPairs);
  EXPECT_EQ(ColourBackup, DefaultColours);

  ASSERT_EQ(SaveConfiguration(), 0);
  const std::vector<uint8_t> file = ReadConfig();
  ASSERT_EQ(file.size(), 1058u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 29), "VEXT 1.52 Configuration file\x1A");
  // The rest of the 255-byte header block stays zero when no device name is stored.
  for (size_t i = 29; i < 255; ++i) ASSERT_EQ(file[i], 0) << "offset " << i;
  // Flags at 255..265, blanker minutes 1, device "a", 44100 Hz, fade speed 4.
  for (size_t i = 255; i <= 265; ++i) EXPECT_EQ(file[i], 1) << "offset " << i;
  EXPECT_EQ(file[266], 1);
  EXPECT_EQ(file[267], 0);
  EXPECT_EQ(file[268], 'a');
  // 44100 is AC44h, stored low byte first at 269 and 270.
  EXPECT_EQ(file[269], 0x44);
  EXPECT_EQ(file[270], 0xAC);
  EXPECT_EQ(file[271], 0);
  EXPECT_EQ(file[272], 0);
  EXPECT_EQ(file[273], 4);
  EXPECT_EQ(file[274], 0);
  // The colour table starts at 1042; offset 1057 is its sixteenth and last entry.
  EXPECT_EQ(file[1042], 0x70);
  EXPECT_EQ(file[1049], 0x0F);
  EXPECT_EQ(file[1057], 0x0C);
}

TEST_F(ConfigTest, SecondRunAdjustsTheTrackColours) {
  LoadConfiguration();
  // Saving leaves a file with a valid header, which makes the next load adjust the track colours;
  // the first load found no file and kept the built-in pairs.
  ASSERT_EQ(SaveConfiguration(), 0);
  ResetConfiguration();
  LoadConfiguration();
  const std::array<ColourPair, 4> expected = {ColourPair{0x4F, 0x0C}, ColourPair{0x1F, 0x09},
                                              ColourPair{0x2F, 0x0A}, ColourPair{0x5F, 0x0D}};
  EXPECT_EQ(TrackColourPairs, expected);
  // Loading again does not add twice.
  LoadConfiguration();
  EXPECT_EQ(TrackColourPairs, expected);
}

TEST_F(ConfigTest, AllSettingsRoundTrip) {
  WriteConfig(EncodeConfiguration(ChangedRecord()));
  LoadConfiguration();
  EXPECT_EQ(Config, ChangedRecord());
  EXPECT_EQ(ColourBackup, ChangedRecord().colours);
  // Entry 14 is 2Fh (adds 0Fh to the firsts), entry 15 30h (adds 30h to the seconds).
  EXPECT_EQ(TrackColourPairs[0], (ColourPair{0x4F, 0x3C}));
  ASSERT_EQ(SaveConfiguration(), 0);
  // Writing back gives the same bytes that were read, so no field is lost or changed on the way.
  EXPECT_EQ(ReadConfig(), EncodeConfiguration(ChangedRecord()));
}

// A settings file linked from a dotfiles folder stays a link: the folder's
// file gets the settings.
TEST_F(ConfigTest, ASettingsFileReachedThroughALinkIsSavedToItsTarget) {
  const std::string dotfiles = JoinPath(dir_, "dotfiles");
  fs::create_directories(dotfiles);
  WriteConfig(EncodeConfiguration(ConfigRecord{}));
  fs::rename(Path(), JoinPath(dotfiles, "VEXT.CFG"));
  // The relative target is resolved from the link's own folder.
  fs::create_symlink("dotfiles/VEXT.CFG", Path());
  LoadConfiguration();
  Config = ChangedRecord();
  ColourBackup = Config.colours;
  ASSERT_EQ(SaveConfiguration(), 0);
  // The link survives the save instead of being replaced by a plain file.
  EXPECT_TRUE(fs::is_symlink(Path()));
  EXPECT_EQ(ReadFileBytes(JoinPath(dotfiles, "VEXT.CFG")), EncodeConfiguration(ChangedRecord()));
}

TEST(ConfigHeaderTest, TextUpToTheFirst1AhMustMatch) {
  const std::vector<uint8_t> valid = EncodeConfiguration(ConfigRecord{});
  struct Case {
    const char* what;
    size_t offset;  // byte to change, or SIZE_MAX for none
    uint8_t value;
    size_t size;
    bool accepted;
  };
  const Case cases[] = {
      {"the written header", SIZE_MAX, 0, 1058, true},
      {"another version", 8, '3', 1058, false},
      {"lower-case letter", 0, 'v', 1058, false},
      {"no 1Ah", 28, 0, 1058, false},
      {"1Ah first", 0, 0x1A, 1058, false},
      {"bytes after the 1Ah do not count", 100, 0x55, 1058, true},
      {"shorter than 255 bytes", SIZE_MAX, 0, 254, false},
      {"exactly the header block", SIZE_MAX, 0, 255, true},
  };
  for (const Case& c : cases) {
    // Each case cuts the valid file to its size and changes at most one byte. Acceptance needs the
    // text up to the first 1Ah to match and all 255 header-block bytes to be present, so 254 bytes
    // fail and 255 pass.
    std::vector<uint8_t> file(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(c.size));
    if (c.offset != SIZE_MAX) file[c.offset] = c.value;
    EXPECT_EQ(HasConfigHeader(file), c.accepted) << c.what;
  }
}

TEST_F(ConfigTest, TheDevicesNameLivesInTheHeaderBlockWhereOlderFilesHoldZeros) {
  ConfigRecord named;
  named.deviceLetter = 'c';
  named.deviceName = std::string(200, 'x');  // longer than the field: cut
  const std::vector<uint8_t> file = EncodeConfiguration(named);
  // The name is stored behind a length byte; the 200-character name is cut, so that byte equals
  // the field's size.
  EXPECT_EQ(file[ConfigDeviceNameOffset], ConfigDeviceNameBytes);
  // The byte after the name field stays zero.
  EXPECT_EQ(file[ConfigEffectEntryOffset], 0);
  ConfigRecord read;
  DecodeConfiguration(file, read);
  EXPECT_EQ(read.deviceName, std::string(ConfigDeviceNameBytes, 'x'));
  // A file of before: zeros there, no name; the letter chooses.
  ConfigRecord old;
  old.deviceName = "stale";
  // Decoding sets the name even when the file holds none, so the stale name in the target record
  // is cleared.
  DecodeConfiguration(EncodeConfiguration(ConfigRecord{}), old);
  EXPECT_EQ(old.deviceName, "");
}

TEST_F(ConfigTest, AFileWithAnotherMixingRateKeepsIt) {
  // Rates other than 44100 are kept as read and saved back unchanged, low and high ones alike.
  for (const uint16_t rate : {uint16_t{15000}, uint16_t{4000}, uint16_t{49170}}) {
    ConfigRecord record;
    record.mixingRate = rate;
    WriteConfig(EncodeConfiguration(record));
    ResetConfiguration();
    LoadConfiguration();
    EXPECT_EQ(Config.mixingRate, rate);
    ASSERT_EQ(SaveConfiguration(), 0);
    EXPECT_EQ(ReadConfig(), EncodeConfiguration(record)) << rate;
  }
}

TEST_F(ConfigTest, RejectedFileKeepsDefaultsAndIsReplacedAtExit) {
  std::vector<uint8_t> file = EncodeConfiguration(ChangedRecord());
  // Byte 8 is the version digit, so the header text no longer matches.
  file[8] = '3';  // "VEXT 1.53 ..."
  WriteConfig(file);
  LoadConfiguration();
  EXPECT_EQ(Config, ConfigRecord{});
  EXPECT_EQ(TrackColourPairs, BuiltInTrackColourPairs);
  ASSERT_EQ(SaveConfiguration(), 0);
  // The rejected file is overwritten by a file of defaults when saving.
  EXPECT_EQ(ReadConfig(), EncodeConfiguration(ConfigRecord{}));
}

TEST_F(ConfigTest, ShortFileWithoutTheWholeHeaderBlockIsRejected) {
  std::vector<uint8_t> file = EncodeConfiguration(ChangedRecord());
  // 200 bytes do not hold the whole 255-byte header block.
  file.resize(200);
  WriteConfig(file);
  LoadConfiguration();
  EXPECT_EQ(Config, ConfigRecord{});
  EXPECT_EQ(TrackColourPairs, BuiltInTrackColourPairs);
}

TEST_F(ConfigTest, ShortFileKeepsEveryFieldItHolds) {
  const ConfigRecord changed = ChangedRecord();
  const ConfigRecord defaults;
  // Cut inside blanker minutes: the flags before it are taken, the half number is not.
  {
    std::vector<uint8_t> file = EncodeConfiguration(changed);
    // 267 bytes end after the low byte of blanker minutes at 266; its high byte at 267 is missing.
    file.resize(267);
    WriteConfig(file);
    ResetConfiguration();
    LoadConfiguration();
    EXPECT_EQ(Config.makeBackup, 0);
    EXPECT_EQ(Config.sortOrder, 2);
    EXPECT_EQ(Config.blankerMinutes, defaults.blankerMinutes);
    EXPECT_EQ(Config.deviceLetter, defaults.deviceLetter);
    EXPECT_EQ(Config.colours, DefaultColours);
    // The track colours are adjusted even for a cut file, because its header block is whole.
    EXPECT_EQ(TrackColourPairs[0], (ColourPair{0x4F, 0x0C}));  // the header was valid
  }
  // Cut inside or after a directory field: a field is taken when its length
  // byte and the characters it announces are there; its unused rest need not be.
  struct DirectoryCut {
    size_t size;
    std::string moduleDir, sampleDir, workDir;
  };
  // The module directory has its length byte at 274 and text at 275..285. The sample directory has
  // its length byte at 530 and text at 531..539. The work directory has its length byte at 786 and
  // text at 787..790.
  const std::vector<DirectoryCut> cuts = {
      {274, "", "", ""},                      // before the length byte
      {280, "", "", ""},                      // 5 of the 11 characters
      {286, "/music/mods", "", ""},           // exactly the announced text
      {531, "/music/mods", "", ""},           // the next length byte alone
      {540, "/music/mods", "~/samples", ""},  // a short file of an older editor
      {791, "/music/mods", "~/samples", "/tmp"},
  };
  for (const DirectoryCut& cut : cuts) {
    SCOPED_TRACE(cut.size);
    std::vector<uint8_t> file = EncodeConfiguration(changed);
    file.resize(cut.size);
    WriteConfig(file);
    ResetConfiguration();
    LoadConfiguration();
    // Every cut here is at 274 or later, so all the numbers before the directories are read.
    EXPECT_EQ(Config.fadeOutSpeed, 0);
    EXPECT_EQ(Config.mixingRate, 22050);
    EXPECT_EQ(Config.moduleDir, cut.moduleDir);
    EXPECT_EQ(Config.sampleDir, cut.sampleDir);
    EXPECT_EQ(Config.workDir, cut.workDir);
    // No cut reaches the colour table at 1042, so the colours stay default.
    EXPECT_EQ(Config.colours, DefaultColours);
  }
  // Cut inside the colour table: entries present are taken one by one.
  {
    std::vector<uint8_t> file = EncodeConfiguration(changed);
    // 1046 bytes hold colour entries 0 to 3 at 1042..1045, so entry 4 is missing.
    file.resize(1046);
    WriteConfig(file);
    ResetConfiguration();
    LoadConfiguration();
    EXPECT_EQ(Config.workDir, "/tmp");
    EXPECT_EQ(Config.colours[3], changed.colours[3]);
    EXPECT_EQ(Config.colours[4], DefaultColours[4]);
    // The backup is taken from the colours as loaded, including the defaults that filled the gap.
    EXPECT_EQ(ColourBackup, Config.colours);
  }
}

TEST_F(ConfigTest, ColourChangesAfterLoadingNeverReachTheFile) {
  LoadConfiguration();
  // The start-up's monochrome overrides, for example.
  Config.colours[0] = 0x0F;
  Config.colours[5] = 0x07;
  // Saving writes ColourBackup, not the changed Config.colours, and leaves the record's colours at
  // the defaults again.
  ASSERT_EQ(SaveConfiguration(), 0);
  const std::vector<uint8_t> file = ReadConfig();
  ASSERT_EQ(file.size(), 1058u);
  EXPECT_EQ(file[1042 + 0], 0x70);
  EXPECT_EQ(file[1042 + 5], 0x1F);
  EXPECT_EQ(Config.colours, DefaultColours);
}

TEST_F(ConfigTest, BlankerMinutesAreAtMost60) {
  struct Case {
    uint16_t stored;
    uint16_t taken;
  };
  // Values above 60 are clamped to 60, while 0 is kept.
  const Case cases[] = {{0, 0}, {60, 60}, {61, 60}, {0xFFFF, 60}};
  for (const Case& c : cases) {
    std::vector<uint8_t> file = EncodeConfiguration(ConfigRecord{});
    // The number is stored low byte first at 266 and 267.
    file[266] = static_cast<uint8_t>(c.stored & 0xFF);
    file[267] = static_cast<uint8_t>(c.stored >> 8);
    WriteConfig(file);
    ResetConfiguration();
    LoadConfiguration();
    EXPECT_EQ(Config.blankerMinutes, c.taken) << c.stored;
  }
}

TEST_F(ConfigTest, RunTimeSettingsComeFromTheHooks) {
  LoadConfiguration();
  // Hooks installed in RuntimeSettings supply the saved value in place of the record's.
  RuntimeSettings.deviceLetter = [] { return uint8_t{'c'}; };
  RuntimeSettings.ptOn = [] { return false; };
  RuntimeSettings.playDisplayMode = [] { return uint8_t{2}; };
  ASSERT_EQ(SaveConfiguration(), 0);
  const std::vector<uint8_t> file = ReadConfig();
  ASSERT_EQ(file.size(), 1058u);
  EXPECT_EQ(file[268], 'c');
  // 263 is the ninth flag byte, where ptOn is stored; 271 holds the play display mode.
  EXPECT_EQ(file[263], 0);
  EXPECT_EQ(file[271], 2);
}

TEST_F(ConfigTest, WithoutHooksTheRecordIsWrittenAsItStands) {
  LoadConfiguration();
  Config.deviceLetter = 'b';
  Config.polyphonicPreview = 0;  // changed in place by the sample editor
  ASSERT_EQ(SaveConfiguration(), 0);
  const std::vector<uint8_t> file = ReadConfig();
  ASSERT_EQ(file.size(), 1058u);
  EXPECT_EQ(file[268], 'b');
  // 257 holds polyphonicPreview, the third flag byte.
  EXPECT_EQ(file[257], 0);
}

TEST_F(ConfigTest, UnwritableTargetReturnsAnErrorAndLeavesNoTemporaryFile) {
  // A directory in the way of the file makes the final rename fail.
  fs::create_directory(Path());
  EXPECT_NE(SaveConfiguration(), 0);
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    ++entries;
    EXPECT_EQ(entry.path().filename(), "VEXT.CFG");
  }
  // Only the blocking directory remains, so the failed save leaves no temporary file beside it.
  EXPECT_EQ(entries, 1);
}

TEST(ConfigCodingTest, DirectoriesAreLengthPrefixedAndBounded) {
  ConfigRecord record;
  record.moduleDir = std::string(300, 'm');
  record.workDir = "/w";
  std::vector<uint8_t> file = EncodeConfiguration(record);
  ASSERT_EQ(file.size(), 1058u);
  // A 300-character directory is cut to 255, the most a length byte holds, filling 275..529.
  EXPECT_EQ(file[274], 255);
  EXPECT_EQ(file[274 + 255], 'm');
  // The work directory's field starts at 786; the bytes after its two characters are zero.
  EXPECT_EQ(file[786], 2);
  EXPECT_EQ(file[787], '/');
  EXPECT_EQ(file[789], 0);

  ConfigRecord decoded;
  DecodeConfiguration(file, decoded);
  EXPECT_EQ(decoded.moduleDir, std::string(255, 'm'));
  EXPECT_EQ(decoded.workDir, "/w");
  // An empty field decodes to an empty string.
  EXPECT_EQ(decoded.sampleDir, "");
}

}  // namespace
}  // namespace vext
