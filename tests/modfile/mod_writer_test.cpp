/*
 * Tests for saving a module: each test writes a byte image from the ModFile builder into a
 * temporary directory, opens it through the fixture, then checks either the image that
 * ModuleFileBytes builds in memory, the plan PlanPatterns makes, or what SaveModule and
 * SaveModuleFile leave on disk: the file, its backup, rescue copies and the count of live blocks.
 * Faults are injected through the write fault hook, and expected messages are queued on the test
 * platform before the call that shows them. Loops over cases call ResetModule at the end of each,
 * so the next Open starts from an empty module.
 */
#include "modfile/mod_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/file_lists.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "modfile/mod_file_builder.h"
#include "modfile/mod_reader.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"
#include "support/write_fault.h"

namespace vext {
namespace {

namespace fs = std::filesystem;
using test::ModFile;
using test::PatternByte;
using test::SampleByte;

using Bytes = std::vector<uint8_t>;

// The fixture computes the screen geometry before each test and clears the write fault hook
// afterwards, so a fault one test sets up is gone for the next.
class ModWriter : public ::testing::Test {
 protected:
  ModWriter() { ComputeGeometry(25, true); }
  ~ModWriter() override { SetWriteFaultHook(nullptr); }

  // Writes `bytes` as `name` (under `directory` of the temporary directory) and
  // opens it to be played.
  void Open(const Bytes& bytes, uint16_t instruments, const std::string& name = "TUNE.MOD",
            const std::string& directory = "") {
    // Only the file is placed under `directory`; the entry used to open it carries the bare name.
    dir.Write(directory.empty() ? name : directory + "/" + name, bytes);
    test::UseEntry(name, instruments);
    TheModule.playOnly = true;
    // With a directory, LoadModule(true) reads from MemberDirectory, so callers set
    // MemberDirectory to that same directory first. A failed assertion here ends only this helper;
    // the calling test goes on with the failure recorded.
    ASSERT_TRUE(LoadModule(!directory.empty()));
  }
  // Opens the builder's bytes as TUNE.MOD with the builder's own instrument count.
  void Open(const ModFile& file) { Open(file.Bytes(), static_cast<uint16_t>(file.instruments)); }

  Bytes File(const std::string& name) const {
    // A missing file reads as empty bytes, so a comparison fails instead of throwing.
    return ReadFileBytes((dir.Path() / name).string()).value_or(Bytes{});
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // Lists directories too, such as "run" or "project"; the names are sorted so that they compare
    // equal to a sorted expected list.
    for (const auto& e : fs::directory_iterator(dir.Path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Queues a check of the last screen line: the text " ERROR: " plus the message, after 39 - (size
  // + 9) / 2 spaces. For a 9-character message that is (9 + 9) / 2 = 9, so 30 spaces.
  void ExpectError(const std::string& message) {
    platform.Then([this, message] {
      EXPECT_EQ(platform.Text(ScreenLines),
                std::string(39 - (message.size() + 9) / 2, ' ') + " ERROR: " + message);
    });
  }

  test::TestPlatform platform;
  test::TempDir dir;
};

// The 1024 bytes of written pattern k of a 31-instrument image without samples.
Bytes WrittenPattern(const Bytes& image, size_t k) {
  // 1084 is the 31-instrument header: 20 title bytes, 31 × 30 instrument bytes, 2 bytes of song
  // length and restart, 128 order entries and the 4-byte signature. Pattern k starts 1024 bytes
  // further on for each earlier pattern.
  const auto start = image.begin() + static_cast<std::ptrdiff_t>(1084 + 1024 * k);
  return Bytes(start, start + 1024);
}

// The bytes the builder gives pattern k, to compare against what the writer puts out.
Bytes FilePattern(size_t k) {
  Bytes bytes(1024);
  for (size_t j = 0; j < 1024; ++j) bytes[j] = PatternByte(k, j);
  return bytes;
}

// The third case shows the renumbering: positions name 5, 0, 5, 2, so patterns 0, 2 and 5 are kept
// in rising order and become 0, 1 and 2, and the order list is written as 2, 0, 2, 1. Patterns 1,
// 3 and 4 are read but written nowhere.
TEST_F(ModWriter, PatternsNoPositionUsesAreDroppedAndTheOthersRenumbered) {
  struct Case {
    std::vector<uint8_t> orders;
    uint8_t songLength;
    std::vector<uint16_t> kept;
    std::vector<uint8_t> written;
  } cases[] = {
      {{0, 2, 5}, 3, {0, 2, 5}, {0, 1, 2}},
      {{0, 1, 2, 3}, 4, {0, 1, 2, 3}, {0, 1, 2, 3}},
      {{5, 0, 5, 2}, 4, {0, 2, 5}, {2, 0, 2, 1}},
      // Position 10 lies beyond the song: its pattern is read but dropped.
      {{3, 0, 0, 0, 0, 0, 0, 0, 0, 6}, 1, {3}, {0}},
  };
  for (const Case& c : cases) {
    ModFile file;
    file.orders = c.orders;
    file.songLength = c.songLength;
    Open(file);
    const PatternPlan plan = PlanPatterns(TheModule);
    EXPECT_EQ(plan.kept, c.kept);
    // Builds the image in memory; nothing is written to disk here.
    const Bytes image = ModuleFileBytes(TheModule, ModuleSlot(1).title, 31);
    // The image holds the header, the kept patterns and the 9-byte trailer; for three kept
    // patterns that is 1084 + 3072 + 9 = 4165 bytes.
    ASSERT_EQ(image.size(), 1084 + 1024 * c.kept.size() + 9);
    for (size_t p = 0; p < 128; ++p) {
      const uint8_t expected = p < c.written.size() ? c.written[p] : 0;
      // The order table begins at 952 = 20 + 31 × 30 + 2. Entries past the written ones must be
      // zero, which is how the fourth case's stray 6 at position 10 disappears.
      EXPECT_EQ(image[952 + p], expected) << "position " << p + 1;
    }
    for (size_t k = 0; k < c.kept.size(); ++k) {
      EXPECT_EQ(WrittenPattern(image, k), FilePattern(c.kept[k])) << "pattern " << k;
    }
    // Clears the module so that the next case's Open starts empty.
    ResetModule();
  }
}

TEST_F(ModWriter, ACanonicalFileIsWrittenByteForByte) {
  // Every pattern used, "M.K.", the trailer: nothing to change, including a
  // sample of 65000 words.
  ModFile file;
  file.songLength = 3;
  file.orders = {1, 0, 2};
  file.restart = 2;
  file.trailer = true;
  // 65000 words is the largest sample length the reader accepts; instruments 1, 7 and 31 cover the
  // first, a middle and the last slot.
  file.Sample(1, 65000).Sample(7, 3).Sample(31, 1);
  Open(file);
  // Equality with the builder's bytes means nothing is renumbered, padded or re-signed.
  EXPECT_EQ(ModuleFileBytes(TheModule, ModuleSlot(1).title, 31), file.Bytes());

  ModFile small;
  small.instruments = 15;
  small.trailer = true;
  small.Sample(15, 2);
  ResetModule();
  Open(small);
  // With 15 instruments the header is 20 + 15 × 30 + 2 + 128 = 600 bytes.
  const Bytes image = ModuleFileBytes(TheModule, ModuleSlot(1).title, 15);
  EXPECT_EQ(image, small.Bytes());
  // No signature: the patterns start at 600.
  EXPECT_EQ(Bytes(image.begin() + 600, image.begin() + 1624), FilePattern(0));
}

TEST_F(ModWriter, FLT4IsWrittenAsMK) {
  ModFile file;
  file.signature = "FLT4";
  file.trailer = true;
  Open(file);
  // Only the 4 signature bytes at 1080 may differ from the input; the rest, trailer included, must
  // come out unchanged.
  const Bytes image = ModuleFileBytes(TheModule, ModuleSlot(1).title, 31);
  EXPECT_EQ(std::string(image.begin() + 1080, image.begin() + 1084), "M.K.");
  EXPECT_TRUE(std::equal(FileTrailer.begin(), FileTrailer.end(), image.end() - 9));
  Bytes expected = file.Bytes();
  std::copy_n("M.K.", 4, expected.begin() + 1080);
  EXPECT_EQ(image, expected);
}

TEST_F(ModWriter, SongLengthZeroStillWritesTheOnePatternItsOrderTableNames) {
  ModFile file;
  file.songLength = 0;
  file.orders = {2};
  // Song length 0 names no position, yet the first order entry still counts as one used pattern.
  Open(file);
  ASSERT_EQ(TheModule.songLength, 0);
  ASSERT_TRUE(SaveModule(false));
  const Bytes saved = File("TUNE.MOD");
  ASSERT_EQ(saved.size(), 1084 + 1024 + 9);
  // The single written pattern is expected to be all zeros, not FilePattern(2).
  EXPECT_EQ(WrittenPattern(saved, 0), Bytes(1024, 0));
  // A save releases the module's blocks, so no patterns remain loaded until the file is read
  // again.
  EXPECT_EQ(TheModule.patternCount, 0);
  ASSERT_TRUE(LoadModule(false));
  // No bell on reload: the reader finds the written file consistent.
  EXPECT_EQ(platform.Bells(), 0);
  EXPECT_EQ(TheModule.patternCount, 1);
}

TEST_F(ModWriter, SavingReleasesEveryBlockAndKeepsTheWrittenOrderList) {
  ModFile file;
  file.songLength = 3;
  file.orders = {0, 2, 5};
  file.Sample(1, 10).Sample(31, 20);
  Open(file);
  const Bytes image = ModuleFileBytes(TheModule, ModuleSlot(1).title, 31);
  ASSERT_GT(LiveBlockCount(), 0);
  ASSERT_TRUE(SaveModule(false));
  EXPECT_EQ(LiveBlockCount(), 0);
  // After saving, the module holds the renumbered plan: orders 0, 2, 5 become 0, 1, 2 in the
  // one-based orderList.
  EXPECT_EQ(TheModule.patternCount, 3);
  EXPECT_EQ(TheModule.orderList[2], 1);
  EXPECT_EQ(TheModule.orderList[3], 2);
  EXPECT_EQ(File("TUNE.MOD"), image);
  // The slot now names the written file.
  EXPECT_EQ(ModuleSlot(1).hostName, "TUNE.MOD");

  // The file reads back without a warning, as the same module.
  ASSERT_TRUE(LoadModule(false));
  EXPECT_EQ(platform.Bells(), 0);
  EXPECT_EQ(TheModule.patternCount, 3);
  // Instrument 31 is the last slot; its sample bytes come back intact after patterns that were
  // renumbered.
  EXPECT_EQ(TheModule.instruments[30].sampleData[39], SampleByte(31, 39));
}

TEST_F(ModWriter, TheOldFileBecomesTheBackupWhenAsked) {
  struct Case {
    uint8_t makeBackup;
    bool olderBackup;
  } cases[] = {{1, false}, {1, true}, {0, false}, {0, true}};
  for (const Case& c : cases) {
    ModFile file;
    file.title = "new";
    const Bytes old = file.Bytes();  // no trailer: the new file differs
    Open(file);
    if (c.olderBackup) dir.Write("TUNE.BAK", {1, 2, 3});
    Config.makeBackup = c.makeBackup;
    const Bytes image = ModuleFileBytes(TheModule, ModuleSlot(1).title, 31);
    // The module's bytes differ from the file's, since the old image has no trailer, so a real
    // write happens and the backup step runs.
    ASSERT_TRUE(SaveModule(false));
    EXPECT_EQ(File("TUNE.MOD"), image);
    if (c.makeBackup != 0) {
      EXPECT_EQ(File("TUNE.BAK"), old);
    } else if (c.olderBackup) {
      // With backups off, an older backup is left as it was.
      EXPECT_EQ(File("TUNE.BAK"), (Bytes{1, 2, 3}));
    } else {
      EXPECT_FALSE(fs::exists(dir.Path() / "TUNE.BAK"));
    }
    // No temporary file stays behind.
    const bool backup = c.makeBackup != 0 || c.olderBackup;
    const std::vector<std::string> names = backup ? std::vector<std::string>{"TUNE.BAK", "TUNE.MOD"}
                                                  : std::vector<std::string>{"TUNE.MOD"};
    // Only the expected names may remain, so no temporary file is left behind after the rename.
    EXPECT_EQ(Names(), names);
    // Removed so each case starts with only the backup its own flag asks for.
    fs::remove(dir.Path() / "TUNE.BAK");
    ResetModule();
  }
}

TEST_F(ModWriter, BackupNames) {
  struct Case {
    std::string name, backup;
  } cases[] = {{"tune.mod", "tune.BAK"},
               {"TUNE.MOD", "TUNE.BAK"},
               {"TUNE", "TUNE.BAK"},
               {"a.b.c", "a.b.BAK"},
               {"song.v2.mod", "song.v2.BAK"},
               {"my.song.mod", "my.song.BAK"},
               {"my.tune.mod", "my.tune.BAK"},
               {".x.mod", ".x.BAK"},
               {".mod", ".mod.BAK"},
               {"song.", "song.BAK"},
               {"d.x/tune.mod", "d.x/tune.BAK"},
               {"d.x/tune", "d.x/tune.BAK"},
               {"d.x/.hidden", "d.x/.hidden.BAK"},
               {"space traveller 2.mod", "space traveller 2.BAK"}};
  // The last extension is replaced by ".BAK" and the stem keeps its case. A name with no dot, or
  // only a leading dot as in ".mod", gets ".BAK" appended, and dots in a directory name ("d.x/")
  // are not taken as an extension.
  for (const Case& c : cases) EXPECT_EQ(BackupName(c.name), c.backup) << c.name;
}

TEST_F(ModWriter, AFileNamedLikeItsBackupIsSavedWithoutOne) {
  ModFile file;
  // The backup name of TUNE.BAK is TUNE.BAK itself, so the save writes the file and makes no
  // backup.
  Open(file.Bytes(), 31, "TUNE.BAK");
  Config.makeBackup = 1;
  const Bytes image = ModuleFileBytes(TheModule, ModuleSlot(1).title, 31);
  ASSERT_TRUE(SaveModule(false));
  EXPECT_EQ(File("TUNE.BAK"), image);
  EXPECT_EQ(Names(), std::vector<std::string>{"TUNE.BAK"});
}

// An archive member's work copy lives in the run's private directory and gets
// no backup: the archive holds the previous version.
TEST_F(ModWriter, AMembersWorkCopyIsWrittenInItsDirectoryWithoutABackup) {
  fs::create_directory(dir.Path() / "run");
  ModFile file;
  const Bytes old = file.Bytes();
  MemberDirectory = (dir.Path() / "run").string();
  Open(old, 31, "TUNE.MOD", "run");
  Config.makeBackup = 1;
  const Bytes image = ModuleFileBytes(TheModule, ModuleSlot(1).title, 31);
  // SaveModule(true) writes into MemberDirectory; despite makeBackup, nothing but the work copy
  // may appear there.
  ASSERT_TRUE(SaveModule(true));
  EXPECT_EQ(File("run/TUNE.MOD"), image);
  EXPECT_EQ(test::FilesIn(dir.Path() / "run"), std::vector<std::string>{"TUNE.MOD"});
  EXPECT_EQ(Names(), std::vector<std::string>{"run"});
}

// The tests run as root, where permissions stop no write: the fault hook stands
// for a full disk or a failing rename.
TEST_F(ModWriter, AFailedSaveLeavesTheOldFileAndTheBackupAndWritesARescueCopy) {
  struct Case {
    WriteStep step;
    std::string cause;
  } cases[] = {{WriteStep::CreateTemporary, "input/output error"},
               {WriteStep::Write, "input/output error"},
               {WriteStep::Flush, "input/output error"},
               {WriteStep::Backup, "TUNE.BAK: input/output error"},
               {WriteStep::Trace, "input/output error"},
               {WriteStep::Named, "input/output error"},
               {WriteStep::Replace, "input/output error"}};
  // Each case makes exactly one step of the write fail with EIO. Only the backup step's cause
  // names the file it failed on.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    ModFile file;
    const Bytes old = file.Bytes();
    Open(file);
    // The change to the song length, like the title below it, lands in the image that the rescue
    // copy must hold.
    TheModule.songLength = 1;
    const Bytes image = ModuleFileBytes(TheModule, ModuleSlot(1).title, 31);
    dir.Write("TUNE.BAK", {1, 2, 3});
    Config.makeBackup = 1;
    test::FailWriteStepOnce(c.step, EIO);
    // The expected text stops at "TUNE-", since a time stamp follows in the rescue name;
    // ScriptDone then checks that the message was shown.
    test::ExpectDataMessage(platform, "Unable to save TUNE.MOD (" + c.cause +
                                          "); the changes are in " +
                                          platform.RescueDirectory().string() + "/TUNE-");
    EXPECT_EQ(SaveModuleFile(false), SaveResult::Rescued);
    EXPECT_TRUE(platform.ScriptDone());
    EXPECT_EQ(File("TUNE.MOD"), old);
    // A save that does not happen changes nothing, the backup included.
    EXPECT_EQ(File("TUNE.BAK"), (Bytes{1, 2, 3}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"TUNE.BAK", "TUNE.MOD"}));
    // Even a rescued save releases every block.
    EXPECT_EQ(LiveBlockCount(), 0);
    const std::vector<std::string> rescued = test::FilesIn(platform.RescueDirectory());
    ASSERT_EQ(rescued.size(), 1u);
    EXPECT_EQ(ReadFileBytes((platform.RescueDirectory() / rescued[0]).string()), image);
    // Removed so that the next case again finds exactly one rescue copy.
    fs::remove_all(platform.RescueDirectory());
    // The one-shot fault is cleared before the next case arms its own.
    SetWriteFaultHook(nullptr);
    ResetModule();
  }
}

// Not even the rescue copy can be written: the module stays open as it was, so
// that the user can make room and save again.
TEST_F(ModWriter, WhenNeitherTheFileNorARescueCopyCanBeWrittenTheModuleStaysOpen) {
  ModFile file;
  const Bytes old = file.Bytes();
  Open(file);
  TheModule.songLength = 1;
  const Bytes image = ModuleFileBytes(TheModule, ModuleSlot(1).title, 31);
  const int live = LiveBlockCount();
  // FailWriteStep without "Once" keeps failing, so the rescue copy fails as well.
  test::FailWriteStep(WriteStep::Write, ENOSPC);
  test::ExpectDataMessage(platform,
                          "Unable to save TUNE.MOD (no space left) - nor a rescue copy (no space "
                          "left)");
  EXPECT_EQ(SaveModuleFile(false), SaveResult::NotSaved);
  // A save that reaches neither place keeps every block, so the module stays loaded and can be
  // saved again.
  EXPECT_EQ(LiveBlockCount(), live);
  EXPECT_EQ(File("TUNE.MOD"), old);
  EXPECT_TRUE(test::FilesIn(platform.RescueDirectory()).empty());
  SetWriteFaultHook(nullptr);
  // Once the hook is cleared, the same module saves normally and only then releases its blocks.
  EXPECT_EQ(SaveModuleFile(false), SaveResult::Saved);
  EXPECT_EQ(File("TUNE.MOD"), image);
  EXPECT_EQ(LiveBlockCount(), 0);
}

TEST_F(ModWriter, RescueNamesKeepTheExtensionAfterTheTimeStamp) {
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 13;
  when.tm_hour = 1;
  when.tm_min = 45;
  when.tm_sec = 7;
  // tm_mon counts from zero, and tm_isdst = -1 lets mktime decide on daylight saving, so the stamp
  // is local time written as year, month, day, then hour, minute and second.
  when.tm_isdst = -1;
  const std::time_t time = std::mktime(&when);
  struct Case {
    std::string name, stem, extension;
  } cases[] = {{"TUNE.MOD", "TUNE-20261213-014507", ".MOD"},
               {"Music/song.v2.mod", "song.v2-20261213-014507", ".mod"},
               {"noext", "noext-20261213-014507", ""},
               {".hidden", ".hidden-20261213-014507", ""}};
  for (const Case& c : cases) {
    std::string extension;
    // The directory is dropped from the stem and the last extension comes back separately. A
    // leading-dot name has no extension.
    EXPECT_EQ(RescueName(c.name, time, &extension), c.stem) << c.name;
    EXPECT_EQ(extension, c.extension) << c.name;
  }
}

TEST_F(ModWriter, AFileThatCannotBeReplacedIsReportedAndRescued) {
  // The name has become a directory.
  ModFile file;
  Open(file);
  fs::remove(dir.Path() / "TUNE.MOD");
  // The file's name is now taken by a directory, so the replace cannot succeed.
  fs::create_directory(dir.Path() / "TUNE.MOD");
  Config.makeBackup = 1;
  test::ExpectDataMessage(platform, "Unable to save TUNE.MOD (a directory); the changes are in");
  EXPECT_FALSE(SaveModule(false));
  EXPECT_TRUE(fs::is_directory(dir.Path() / "TUNE.MOD"));
  // No backup is made, and the rescue copy lies outside this directory.
  EXPECT_EQ(Names(), std::vector<std::string>{"TUNE.MOD"});
  EXPECT_EQ(LiveBlockCount(), 0);
  EXPECT_EQ(test::FilesIn(platform.RescueDirectory()).size(), 1u);

  // The member's directory is a file.
  ResetModule();
  // Removing the now empty directory lets Open write TUNE.MOD as a file again.
  fs::remove(dir.Path() / "TUNE.MOD");
  Open(file);
  dir.Write("run", {9});
  MemberDirectory = (dir.Path() / "run").string();
  test::ExpectDataMessage(platform,
                          "Unable to save TUNE.MOD (not a directory); the changes are in");
  EXPECT_FALSE(SaveModule(true));
  EXPECT_TRUE(platform.ScriptDone());
  EXPECT_EQ(File("run"), Bytes{9});
  EXPECT_EQ(File("TUNE.MOD"), file.Bytes());
  EXPECT_EQ(LiveBlockCount(), 0);
  // Two copies, because the first part's rescue copy was not removed.
  EXPECT_EQ(test::FilesIn(platform.RescueDirectory()).size(), 2u);
}

TEST_F(ModWriter, TwoModulesOfOneDirectoryNeverShareABackup) {
  struct Case {
    std::vector<std::string> others;
    std::string name, backup;
  } cases[] = {{{}, "SONG.MOD", "SONG.BAK"},
               {{"OTHER.MOD", "SONG.TXT", "SONG.BAK"}, "SONG.MOD", "SONG.BAK"},
               {{"song.nst"}, "song.mod", "song.mod.BAK"},
               {{"song.mod"}, "song.nst", "song.nst.BAK"},
               {{"song.MOD"}, "song.mod", "song.mod.BAK"},
               {{"SONG.nst"}, "song.mod", "song.mod.BAK"},
               {{"song.v2.mod"}, "song.mod", "song.BAK"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory per case, so one case's files never affect another's choice.
    test::TempDir here;
    here.Write(c.name, {1});
    for (const std::string& other : c.others) here.Write(other, {2});
    EXPECT_EQ(BackupPathFor(c.name), c.backup);
    fs::create_directory(here.Path() / "d");
    here.Write("d/" + c.name, {1});
    for (const std::string& other : c.others) here.Write("d/" + other, {2});
    // The same choice is made inside a subdirectory, and the directory part is kept.
    EXPECT_EQ(BackupPathFor("d/" + c.name), "d/" + c.backup);
  }
}

// Two modules whose short backups would be one: saving each keeps its own
// previous version.
TEST_F(ModWriter, SavingTwoSameStemModulesKeepsBothPreviousVersions) {
  ModFile file;
  file.title = "mod one";
  const Bytes mod = file.Bytes();
  file.title = "nst one";
  const Bytes nst = file.Bytes();
  dir.Write("song.nst", nst);
  Config.makeBackup = 1;
  Open(mod, 31, "song.mod");
  // Saving song.mod while song.nst exists already gives it the long backup name, so the later save
  // of song.nst cannot overwrite it.
  ASSERT_TRUE(SaveModule(false));
  ResetModule();
  Open(nst, 31, "song.nst");
  ASSERT_TRUE(SaveModule(false));
  EXPECT_EQ(File("song.mod.BAK"), mod);
  EXPECT_EQ(File("song.nst.BAK"), nst);
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"song.mod", "song.mod.BAK", "song.nst", "song.nst.BAK"}));
}

// A change that changes nothing (the bytes to be written are the file's as it
// was read) writes nothing: the file and its backup stay as they are.
TEST_F(ModWriter, AModuleWhoseBytesAreTheFilesIsNotWritten) {
  ModFile file;
  file.trailer = true;
  file.Sample(1, 10);
  const Bytes canonical = file.Bytes();
  Open(file);
  ASSERT_EQ(ModuleFileBytes(TheModule, ModuleSlot(1).title, 31), canonical);
  dir.Write("TUNE.BAK", {1, 2, 3});
  Config.makeBackup = 1;
  const auto before = fs::last_write_time(dir.Path() / "TUNE.MOD");
  // Edits that end where they began: a name typed over with itself.
  ModuleModified = true;
  EXPECT_EQ(SaveModuleFile(false), SaveResult::Unchanged);
  EXPECT_EQ(LiveBlockCount(), 0);
  EXPECT_EQ(File("TUNE.MOD"), canonical);
  EXPECT_EQ(File("TUNE.BAK"), (Bytes{1, 2, 3}));
  // An unchanged modification time shows the file was not even rewritten with the same bytes.
  EXPECT_EQ(fs::last_write_time(dir.Path() / "TUNE.MOD"), before);
  EXPECT_EQ(Names(), (std::vector<std::string>{"TUNE.BAK", "TUNE.MOD"}));

  // One byte of difference is written.
  ResetModule();
  Open(file);
  TheModule.instruments[0].volume = 10;
  EXPECT_EQ(SaveModuleFile(false), SaveResult::Saved);
  // A single changed volume makes a real save, and the previous file becomes the backup.
  EXPECT_EQ(File("TUNE.BAK"), canonical);
}

// Another program (a second instance) saved the file after it was read: its
// version stays, the edit goes beside it under a free name, and a message says so.
TEST_F(ModWriter, AFileChangedOnDiskSinceItWasReadIsNotWrittenOver) {
  // Both backup settings are run: neither may make a backup of the other instance's file.
  for (const uint8_t makeBackup : {1, 0}) {
    SCOPED_TRACE(static_cast<int>(makeBackup));
    ModFile file;
    file.title = "first";
    Open(file);
    Config.makeBackup = makeBackup;
    file.title = "theirs";
    const Bytes theirs = file.Bytes();
    // Written the way the other instance writes: a new file renamed over it.
    dir.Write("TUNE.NEW", theirs);
    fs::rename(dir.Path() / "TUNE.NEW", dir.Path() / "TUNE.MOD");
    ModuleSlot(1).title.assign("mine");
    const Bytes mine = ModuleFileBytes(TheModule, ModuleSlot(1).title, 31);
    test::ExpectDataMessage(platform,
                            "TUNE.MOD was changed on disk since it was opened; your changes are "
                            "in TUNE1.MOD");
    EXPECT_EQ(SaveModuleFile(false), SaveResult::KeptBeside);
    EXPECT_TRUE(platform.ScriptDone());
    EXPECT_EQ(File("TUNE.MOD"), theirs);
    EXPECT_EQ(File("TUNE1.MOD"), mine);
    EXPECT_EQ(Names(), (std::vector<std::string>{"TUNE.MOD", "TUNE1.MOD"}));
    EXPECT_EQ(LiveBlockCount(), 0);
    fs::remove(dir.Path() / "TUNE1.MOD");
    ResetModule();
  }
  // Only touched (its time changed, its bytes not): still the file that was read.
  ModFile file;
  Open(file);
  // Only the modification time moves forward while the bytes stay the same, and the save goes
  // ahead normally, so the file counts as changed only when its bytes differ.
  fs::last_write_time(dir.Path() / "TUNE.MOD",
                      fs::last_write_time(dir.Path() / "TUNE.MOD") + std::chrono::seconds(5));
  ModuleSlot(1).title.assign("mine");
  const Bytes mine = ModuleFileBytes(TheModule, ModuleSlot(1).title, 31);
  EXPECT_EQ(SaveModuleFile(false), SaveResult::Saved);
  EXPECT_EQ(File("TUNE.MOD"), mine);
  EXPECT_EQ(Names(), (std::vector<std::string>{"TUNE.MOD"}));
}

// A module reached through a symbolic link is saved to the link's target; the
// link stays and the backup goes beside the target.
TEST_F(ModWriter, SavingThroughALinkWritesTheTargetAndKeepsTheLink) {
  fs::create_directories(dir.Path() / "project");
  ModFile file;
  const Bytes old = file.Bytes();
  dir.Write("project/song7.mod", old);
  // The link is relative, and is resolved from the link's own directory.
  fs::create_symlink("project/song7.mod", dir.Path() / "CURRENT.MOD");
  Config.makeBackup = 1;
  test::UseEntry("CURRENT.MOD", 31);
  TheModule.playOnly = true;
  ASSERT_TRUE(LoadModule(false));
  ModuleSlot(1).title.assign("changed");
  const Bytes image = ModuleFileBytes(TheModule, ModuleSlot(1).title, 31);
  EXPECT_EQ(SaveModuleFile(false), SaveResult::Saved);
  EXPECT_TRUE(fs::is_symlink(dir.Path() / "CURRENT.MOD"));
  EXPECT_EQ(File("project/song7.mod"), image);
  // The backup follows the target's name and directory, not the link's.
  EXPECT_EQ(File("project/song7.BAK"), old);
  EXPECT_EQ(Names(), (std::vector<std::string>{"CURRENT.MOD", "project"}));
}

// The message of a failed save names the cause.
TEST_F(ModWriter, AFailedSaveSaysWhy) {
  ModFile file;
  const Bytes old = file.Bytes();
  Open(file);
  // A directory in the backup's place makes the backup step fail with the cause named after
  // TUNE.BAK.
  fs::create_directory(dir.Path() / "TUNE.BAK");
  Config.makeBackup = 1;
  test::ExpectDataMessage(platform,
                          "Unable to save TUNE.MOD (TUNE.BAK: a directory); the changes "
                          "are in");
  EXPECT_EQ(SaveModuleFile(false), SaveResult::Rescued);
  EXPECT_TRUE(platform.ScriptDone());
  EXPECT_EQ(File("TUNE.MOD"), old);
  EXPECT_TRUE(fs::is_directory(dir.Path() / "TUNE.BAK"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"TUNE.BAK", "TUNE.MOD"}));

  // Nowhere to write: both causes, for the caller to show.
  ResetModule();
  Open(file);
  TheModule.songLength = 1;
  // NotSaved leaves the module open, so the loop can try each error on the same module without
  // reopening it.
  for (const int error : {EACCES, ENOSPC, EROFS}) {
    test::FailWriteStep(WriteStep::CreateTemporary, error);
    std::string problem;
    // With `problem` given, the text is handed back instead of being shown; it holds the cause
    // once for the file and once for the rescue copy.
    EXPECT_EQ(SaveModuleFile(false, &problem), SaveResult::NotSaved);
    const std::string reason = WriteFailureReason(error);
    EXPECT_EQ(problem,
              "Unable to save TUNE.MOD (" + reason + ") - nor a rescue copy (" + reason + ")");
  }
  EXPECT_EQ(WriteFailureReason(EACCES), "permission denied");
  EXPECT_EQ(WriteFailureReason(ENOSPC), "no space left");
  EXPECT_EQ(WriteFailureReason(EROFS), "read-only file system");
  SetWriteFaultHook(nullptr);
}

}  // namespace
}  // namespace vext
