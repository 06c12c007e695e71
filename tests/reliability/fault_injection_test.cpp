// Every allocation of an operation refused in turn, and every file step of a
// save made to fail: the program goes on, says so, releases what it took and
// leaves the files on disk whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/song_in_memory.h"
#include "browser/new_module.h"
#include "core/config.h"
#include "core/file_lists.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "editor/instrument_samples.h"
#include "editor/note_preview.h"
#include "editor/play_screen.h"
#include "editor/sample_editor.h"
#include "modfile/mod_file_builder.h"
#include "modfile/mod_reader.h"
#include "modfile/mod_writer.h"
#include "modfile/search.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"
#include "support/write_fault.h"

namespace vext {
namespace {

namespace fs = std::filesystem;

// A module with several patterns and samples, so that loading it allocates many blocks.
std::vector<uint8_t> BusyModule() {
  test::ModFile file;
  file.orders = {0, 1, 2, 3};
  file.songLength = 4;
  file.Sample(1, 100).Sample(2, 200).Sample(3, 300);
  return file.Bytes();
}

std::vector<uint8_t> FileBytes(const fs::path& path) {
  return ReadFileBytes(path.string()).value_or(std::vector<uint8_t>{});
}

// The names in a directory, sorted.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// How many allocations `operation` asks for when none is refused.
int CountAllocations(const std::function<void()>& operation) {
  int count = 0;
  SetAllocationFaultHook([&](uint32_t) {
    ++count;
    return false;
  });
  operation();
  SetAllocationFaultHook(nullptr);
  return count;
}

// Refuses only the n-th allocation from now on.
void RefuseAllocation(int n) {
  auto seen = std::make_shared<int>(0);
  SetAllocationFaultHook([seen, n](uint32_t) { return ++*seen == n; });
}

struct Fixture {
  test::TestPlatform platform;
  test::TempDir dir;
  Fixture() {
    ComputeGeometry(25, true);
    DriveTable = {"/", "~"};
  }
};

TEST(FaultInjection, LoadingWithEachAllocationRefusedFailsCleanlyWithAMessage) {
  int allocations = 0;
  {
    Fixture f;
    f.dir.Write("TUNE.MOD", BusyModule());
    test::UseEntry("TUNE.MOD", 31);
    TheModule.playOnly = true;
    allocations = CountAllocations([] { ASSERT_TRUE(LoadModule(false)); });
  }
  // Four patterns and three samples.
  ASSERT_GE(allocations, 7);
  ::testing::Test::RecordProperty("cases", allocations);
  for (int n = 1; n <= allocations; ++n) {
    SCOPED_TRACE(n);
    Fixture f;
    f.dir.Write("TUNE.MOD", BusyModule());
    test::UseEntry("TUNE.MOD", 31);
    TheModule.playOnly = true;
    const int live = LiveBlockCount();
    RefuseAllocation(n);
    EXPECT_FALSE(LoadModule(false));
    EXPECT_EQ(f.platform.Bells(), 1);  // the "Out of memory" message
    EXPECT_EQ(LiveBlockCount(), live);
    EXPECT_EQ(FileBytes(f.dir.Path() / "TUNE.MOD"), BusyModule());
  }
}

// Failures a write can meet on a real disk: the disk is full, or the directory
// may not be written.
constexpr int WriteErrors[] = {ENOSPC, EACCES};

TEST(FaultInjection, SavingWithAnyStepFailingKeepsTheOldFileItsBackupAndTheChanges) {
  const std::vector<uint8_t> oldBackup = {'o', 'l', 'd'};
  for (const int error : WriteErrors) {
    for (const WriteStep failing :
         {WriteStep::CreateTemporary, WriteStep::Write, WriteStep::Flush, WriteStep::Backup,
          WriteStep::Trace, WriteStep::Named, WriteStep::Replace}) {
      SCOPED_TRACE(testing::Message()
                   << "step " << static_cast<int>(failing) << ", errno " << error);
      Fixture f;
      Config.makeBackup = 1;
      f.dir.Write("TUNE.MOD", BusyModule());
      f.dir.Write("TUNE.BAK", oldBackup);
      test::UseEntry("TUNE.MOD", 31);
      TheModule.playOnly = true;
      ASSERT_TRUE(LoadModule(false));
      TheModule.songLength = 1;  // a change, so that the new file would differ
      const std::vector<uint8_t> changed =
          ModuleFileBytes(TheModule, ModuleSlot(1).title, ModuleSlot(1).instrumentCount);
      test::FailWriteStepOnce(failing, error);
      test::ExpectDataMessage(f.platform, "Unable to save TUNE.MOD");
      EXPECT_EQ(SaveModuleFile(false), SaveResult::Rescued);
      SetWriteFaultHook(nullptr);
      EXPECT_EQ(f.platform.Bells(), 1);
      EXPECT_EQ(LiveBlockCount(), 0);
      EXPECT_EQ(FileBytes(f.dir.Path() / "TUNE.MOD"), BusyModule());
      // A save that does not happen changes nothing, the backup included.
      EXPECT_EQ(FileBytes(f.dir.Path() / "TUNE.BAK"), oldBackup);
      EXPECT_EQ(Names(f.dir.Path()), (std::vector<std::string>{"TUNE.BAK", "TUNE.MOD"}));
      const std::vector<std::string> rescued = test::FilesIn(f.platform.RescueDirectory());
      ASSERT_EQ(rescued.size(), 1u);
      EXPECT_EQ(FileBytes(f.platform.RescueDirectory() / rescued[0]), changed);
    }
  }
}

// The other files the program writes, each over a file that holds `old`, or
// where none was: the settings, a sample file and a new module.
TEST(FaultInjection, TheSettingsASampleFileAndANewModuleSurviveAFullDiskOrARefusal) {
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  struct Writer {
    const char* what;
    std::string file;  // relative to the test directory
    bool existing;
    // Runs the write; true when it reported the failure as it should.
    std::function<bool(Fixture&, int error)> run;
  };
  const auto createModule = [](Fixture& f, bool replacing) {
    f.platform.Keys({"new", "Enter"});
    if (replacing) f.platform.Keys({"y"});
    f.platform.Keys({"t", "Enter", "31", "Enter"});
    f.platform.Then([&f] {
      EXPECT_NE(f.platform.Text(ScreenLines).find("ERROR: Unable to create NEW.MOD"),
                std::string::npos);
    });
    CreateModule();
    return f.platform.ScriptDone() && f.platform.Bells() == 1 && ModuleCount() == 0;
  };
  const Writer writers[] = {
      {"settings", "prog/" + std::string(ConfigFileName), true,
       [](Fixture&, int error) { return SaveConfiguration() == error; }},
      {"sample file", "samples/LOOP.SMP", true,
       [](Fixture&, int error) {
         test::GiveLoopedSample(1);
         const bool reported = SaveSampleFile(1, "LOOP.SMP") == error;
         ResetModule();
         return reported;
       }},
      {"new module over an old file", "NEW.MOD", true,
       [&](Fixture& f, int) { return createModule(f, true); }},
      {"new module", "NEW.MOD", false, [&](Fixture& f, int) { return createModule(f, false); }},
  };
  for (const Writer& w : writers) {
    for (const int error : WriteErrors) {
      for (const WriteStep failing :
           {WriteStep::CreateTemporary, WriteStep::Write, WriteStep::Flush, WriteStep::Replace}) {
        SCOPED_TRACE(testing::Message()
                     << w.what << ", step " << static_cast<int>(failing) << ", errno " << error);
        Fixture f;
        fs::create_directory(f.dir.Path() / "prog");
        fs::create_directory(f.dir.Path() / "samples");
        SetProgramDirectory((f.dir.Path() / "prog").string());
        SampleDirectory = (f.dir.Path() / "samples").string();
        if (w.existing) f.dir.Write(w.file, old);
        const fs::path file = f.dir.Path() / w.file;
        const std::vector<std::string> before = Names(file.parent_path());
        test::FailWriteStep(failing, error);
        EXPECT_TRUE(w.run(f, error));
        SetWriteFaultHook(nullptr);
        EXPECT_EQ(Names(file.parent_path()), before);  // no temporary file left
        if (w.existing) {
          EXPECT_EQ(FileBytes(file), old);
        } else {
          EXPECT_FALSE(fs::exists(file));
        }
        EXPECT_EQ(LiveBlockCount(), 0);
        SetProgramDirectory("");
      }
    }
  }
}

TEST(FaultInjection, SavingTakesNoBlockSoRefusedMemoryCannotHalfWriteTheFile) {
  Fixture f;
  Config.makeBackup = 1;
  f.dir.Write("TUNE.MOD", BusyModule());
  test::UseEntry("TUNE.MOD", 31);
  TheModule.playOnly = true;
  ASSERT_TRUE(LoadModule(false));
  TheModule.songLength = 2;
  // The file image is built from the blocks already held: with every further
  // allocation refused the save still completes.
  int asked = 0;
  SetAllocationFaultHook([&](uint32_t) {
    ++asked;
    return true;
  });
  EXPECT_TRUE(SaveModule(false));
  SetAllocationFaultHook(nullptr);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(LiveBlockCount(), 0);
  EXPECT_EQ(FileBytes(f.dir.Path() / "TUNE.BAK"), BusyModule());
  test::UseEntry("TUNE.MOD", 31);
  EXPECT_TRUE(LoadModule(false));
  EXPECT_EQ(TheModule.songLength, 2);
  ResetModule();
}

TEST(FaultInjection, TheSettingsAndASampleFileThatCannotBeWrittenAreReported) {
  Fixture f;
  // A directory where the settings file goes.
  fs::create_directory(f.dir.Path() / "prog");
  SetProgramDirectory((f.dir.Path() / "prog").string());
  fs::create_directory(ConfigFilePath());
  fs::path config = ConfigFilePath();
  fs::create_directory(config / "inside");
  EXPECT_NE(SaveConfiguration(), 0);
  EXPECT_TRUE(fs::is_directory(config / "inside"));
  SetProgramDirectory("");
  // A directory where the sample file goes, and a sample directory that is gone.
  test::GiveLoopedSample(1);
  fs::create_directory(f.dir.Path() / "samples");
  fs::create_directory(f.dir.Path() / "samples" / "LOOP.SMP");
  SampleDirectory = (f.dir.Path() / "samples").string();
  const int live = LiveBlockCount();
  EXPECT_NE(SaveSampleFile(1, "LOOP.SMP"), 0);
  EXPECT_TRUE(fs::is_directory(f.dir.Path() / "samples" / "LOOP.SMP"));
  EXPECT_EQ(Names(f.dir.Path() / "samples"), std::vector<std::string>{"LOOP.SMP"});
  SampleDirectory = (f.dir.Path() / "gone").string();
  EXPECT_NE(SaveSampleFile(1, "LOOP.SMP"), 0);
  EXPECT_FALSE(fs::exists(f.dir.Path() / "gone"));
  EXPECT_EQ(LiveBlockCount(), live);
}

TEST(FaultInjection, PlayingWithEachAllocationRefusedNeverCrashesOrLeaks) {
  int allocations = 0;
  {
    Fixture f;
    test::SongInMemory song({0, 1}, 2);
    allocations = CountAllocations([] { PlayScreen(0, true); });
  }
  ASSERT_GE(allocations, 2);  // the image and the sample pointer table
  ::testing::Test::RecordProperty("cases", allocations);
  for (int n = 1; n <= allocations; ++n) {
    SCOPED_TRACE(n);
    Fixture f;
    test::SongInMemory song({0, 1}, 2);
    const int live = LiveBlockCount();
    RefuseAllocation(n);
    EXPECT_EQ(PlayScreen(0, true), 0);  // nothing played: the start position
    EXPECT_EQ(LiveBlockCount(), live);
    ResetModule();
    EXPECT_EQ(LiveBlockCount(), 0);
  }
}

TEST(FaultInjection, PreviewingWithEachAllocationRefusedNeverCrashesOrLeaks) {
  const auto preview = [](test::TestPlatform& platform) {
    platform.WaitMs(100).Keys({"x"});
    NotePreview(1, test::PeriodC2, true);
  };
  int allocations = 0;
  {
    Fixture f;
    test::GiveLoopedSample(1);
    allocations = CountAllocations([&] { preview(f.platform); });
  }
  ASSERT_GE(allocations, 1);
  ::testing::Test::RecordProperty("cases", allocations);
  for (int n = 1; n <= allocations; ++n) {
    SCOPED_TRACE(n);
    Fixture f;
    test::GiveLoopedSample(1);
    const int live = LiveBlockCount();
    RefuseAllocation(n);
    preview(f.platform);
    EXPECT_EQ(LiveBlockCount(), live);
  }
}

TEST(FaultInjection, SearchingWithEachAllocationRefusedKeepsAListWithinTheDirectory) {
  const auto setUp = [](const test::TempDir& dir) {
    for (const char* name : {"A.MOD", "B.MOD", "C.MOD"}) dir.Module(name, name);
    fs::create_directory(dir.Path() / "SUB");
  };
  int allocations = 0;
  {
    Fixture f;
    setUp(f.dir);
    allocations = CountAllocations([] { SearchModules(); });
  }
  ASSERT_GE(allocations, 4);
  ::testing::Test::RecordProperty("cases", allocations);
  for (int n = 1; n <= allocations; ++n) {
    SCOPED_TRACE(n);
    Fixture f;
    setUp(f.dir);
    RefuseAllocation(n);
    SearchModules();
    SetAllocationFaultHook(nullptr);
    EXPECT_LT(ModuleCount(), 9);
    for (int s = 1; s <= ModuleCount(); ++s) EXPECT_FALSE(ModuleSlot(s).hostName.empty());
    EXPECT_EQ(LiveBlockCount(), 0);
    FreeModuleList();
  }
}

TEST(FaultInjection, CreatingWithEachAllocationRefusedWritesAWholeFileOrNone) {
  const auto create = [](test::TestPlatform& platform) {
    platform.Keys({"new", "Enter", "t", "Enter", "31", "Enter"});
    CreateModule();
  };
  int allocations = 0;
  {
    Fixture f;
    allocations = CountAllocations([&] { create(f.platform); });
  }
  ASSERT_GE(allocations, 1);
  const std::vector<uint8_t> whole = NewModuleBytes("t", 31);
  ::testing::Test::RecordProperty("cases", allocations);
  for (int n = 1; n <= allocations; ++n) {
    SCOPED_TRACE(n);
    Fixture f;
    RefuseAllocation(n);
    // Refused memory for the entry means no prompt at all: the keys stay unread.
    create(f.platform);
    SetAllocationFaultHook(nullptr);
    const fs::path made = f.dir.Path() / "NEW.MOD";
    if (fs::exists(made)) {
      EXPECT_EQ(FileBytes(made), whole);
    } else {
      EXPECT_EQ(ModuleCount(), 0);
    }
    EXPECT_EQ(LiveBlockCount(), 0);
  }
}

}  // namespace
}  // namespace vext
