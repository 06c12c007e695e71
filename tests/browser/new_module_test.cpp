/*
 * Tests making a new module from the file browser with scripted keys. The keys answer three
 * questions in turn: file name, song title and instrument count. Keys are queued on the test
 * platform before CreateModule or RunFileList reads them, and each Then callback checks the screen
 * at its point in the script. The tests then check the bytes written in the temporary directory,
 * the prompts on the line under the list, and ModuleCount.
 */
#include "browser/new_module.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "browser/file_list.h"
#include "core/file_lists.h"
#include "core/screen_setup.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace vext {
namespace {

namespace fs = std::filesystem;

class NewModule : public ::testing::Test {
 protected:
  NewModule() {
    ComputeGeometry(25, true);
    DriveTable = {"/", "~"};
  }
  std::vector<uint8_t> File(const std::string& name) {
    // A missing file reads as an empty vector, so a size check fails instead of the test indexing
    // into nothing.
    return ReadFileBytes((dir.Path() / name).string()).value_or(std::vector<uint8_t>{});
  }
  test::TestPlatform platform;
  test::TempDir dir;
};

TEST_F(NewModule, TheTypedNameGetsTheModuleExtensionAndUpperCase) {
  struct Case {
    std::string typed, file;
  } cases[] = {{"SONG", "SONG.MOD"}, {"song.x", "SONG.X"}, {"a.b.c", "A.B.C"}};
  for (const Case& c : cases) {
    // The second Enter leaves the title empty. Each pass queues a whole script that the following
    // CreateModule uses up.
    platform.Keys({c.typed, "Enter", "Enter", "15", "Enter"});
    CreateModule();
    EXPECT_TRUE(fs::exists(dir.Path() / c.file)) << c.typed;
  }
}

TEST_F(NewModule, WritesTheExactBytesFor15And31Instruments) {
  platform.Keys({"A", "Enter", "Nineteen characters", "Enter", "16", "Enter", "15", "Enter"});
  CreateModule();
  const auto a = File("A.MOD");
  // 15 instruments: 20 title bytes, plus 15 × 30 sample headers, plus 2 bytes for length and
  // restart, plus 128 orders makes 600. One empty pattern adds 64 rows × 4 channels × 4 bytes =
  // 1024, giving 1624.
  ASSERT_EQ(a.size(), 1624u);
  EXPECT_EQ(std::string(a.begin(), a.begin() + 19), "Nineteen characters");
  EXPECT_EQ(a[19], 0);
  // A 19-character title keeps its terminating zero, and the first sample header's 22-byte name is
  // filled with spaces.
  EXPECT_EQ(std::string(a.begin() + 20, a.begin() + 42), std::string(22, ' '));
  EXPECT_EQ(a[20 + 15 * 30], 1);         // song length
  EXPECT_EQ(a[20 + 15 * 30 + 1], 0x7F);  // no restart position
  // From offset 600 on is the single pattern, all zero.
  EXPECT_TRUE(std::all_of(a.begin() + 600, a.end(), [](uint8_t b) { return b == 0; }));

  platform.Keys({"B", "Enter", "x", "Enter", "31", "Enter"});
  CreateModule();
  const auto b = File("B.MOD");
  // 31 instruments: 20 + 31 × 30 = 950, plus 2 and 128 gives 1080. The 4-byte "M.K." tag and the
  // 1024-byte pattern make 2108.
  ASSERT_EQ(b.size(), 2108u);
  EXPECT_EQ(std::string(b.begin() + 1080, b.begin() + 1084), "M.K.");
  EXPECT_EQ(b[950], 1);
  EXPECT_EQ(b[951], 0x7F);
}

TEST_F(NewModule, TheEntryAppearsAtOnceWithItsTitleAndCount) {
  platform.Keys({"Ins", "tune", "Enter", "Fresh", "Enter", "31", "Enter"}).Then([&] {
    EXPECT_NE(platform.ScreenText().find("TUNE.MOD     │ Fresh                │ 31"),
              std::string::npos);
  });
  platform.Keys({"Esc"});
  RunFileList();
  ASSERT_TRUE(platform.ScriptDone());
}

TEST_F(NewModule, TheListLineSaysWhatEachQuestionAsksAndTakes) {
  // The list line under the list, while the cursor waits in each field.
  const auto said = [&] { return platform.Text(ListBottom + 1); };
  std::vector<std::string> lines;
  // The first Then reads the name prompt before any key. Each later Then reads the line left by
  // the answer before it, so lines[3] follows an empty count and lines[4] follows "16".
  platform.Then([&] { lines.push_back(said()); })
      .Keys({"SONG", "Enter"})
      .Then([&] { lines.push_back(said()); })
      .Keys({"t", "Enter"})
      .Then([&] { lines.push_back(said()); })
      .Keys({"Enter"})
      .Then([&] { lines.push_back(said()); })
      .Keys({"16", "Enter"})
      .Then([&] { lines.push_back(said()); })
      .Keys({"31", "Enter"});
  CreateModule();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[0].find("File name, .MOD added if none; Esc cancels"), std::string::npos);
  EXPECT_NE(lines[1].find("Song title, up to 19 characters, or none"), std::string::npos);
  EXPECT_NE(lines[2].find("Instruments: 15 or 31"), std::string::npos);
  // Enter on an empty count, and a count of 16, say why the question stays.
  EXPECT_NE(lines[3].find("No count typed: instruments 15 or 31"), std::string::npos);
  EXPECT_NE(lines[4].find("Instruments only 15 or 31: type one"), std::string::npos);
  EXPECT_EQ(said(), "") << "the line is cleared when the module is made";
  EXPECT_EQ(File("SONG.MOD").size(), 2108u);
}

TEST_F(NewModule, EscAtAnyQuestionWritesNothing) {
  for (const auto& keys : std::vector<std::vector<std::string>>{
           {"Esc"}, {"X", "Enter", "Esc"}, {"X", "Enter", "t", "Enter", "Esc"}}) {
    for (const std::string& k : keys) platform.Keys({k});
    CreateModule();
    EXPECT_FALSE(fs::exists(dir.Path() / "X.MOD"));
    // A cancelled question also adds no entry to the module list.
    EXPECT_EQ(ModuleCount(), 0);
  }
}

TEST_F(NewModule, AnEmptyNameAsksAgain) {
  platform.Keys({"Enter", "C", "Enter", "Enter", "15", "Enter"});
  CreateModule();
  EXPECT_TRUE(fs::exists(dir.Path() / "C.MOD"));
}

TEST_F(NewModule, AnExistingFileIsReplacedOnlyOnYes) {
  dir.Write("KEEP.MOD", {1, 2, 3});
  // N: the name is asked again, and another name is taken.
  platform.Keys({"keep", "Enter", "n", "other", "Enter", "t", "Enter", "15", "Enter"});
  CreateModule();
  EXPECT_EQ(File("KEEP.MOD"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(File("OTHER.MOD").size(), 1624u);
  platform.Keys({"keep", "Enter"}).Then([&] {
    EXPECT_NE(platform.Text(ListBottom + 1).find("File exists - replace (Y/N)?"),
              std::string::npos);
  });
  // The "y" answers the replace prompt checked just above.
  platform.Keys({"y", "t", "Enter", "31", "Enter"});
  CreateModule();
  EXPECT_EQ(File("KEEP.MOD").size(), 2108u);
}

TEST_F(NewModule, AFileThatCannotBeCreatedIsReportedAndAddsNoEntry) {
  fs::create_directories(dir.Path() / "DIR.MOD");
  // The name now exists as a directory, so "y" answers the replace prompt and the write then
  // fails.
  platform.Keys({"dir", "Enter", "y", "t", "Enter", "15", "Enter"});
  CreateModule();
  EXPECT_EQ(ModuleCount(), 0);
  EXPECT_TRUE(fs::is_directory(dir.Path() / "DIR.MOD"));
  platform.Keys({"a/b", "Enter"}).Then([&] {
    EXPECT_NE(platform.Text(25).find("ERROR"), std::string::npos);
  });
  platform.Keys({"Esc"});
  CreateModule();
  EXPECT_EQ(ModuleCount(), 0);
}

TEST_F(NewModule, WithoutMemoryForTheEntryNothingHappens) {
  // The hook answers true for any size, so every allocation fails.
  SetAllocationFaultHook([](uint32_t) { return true; });
  CreateModule();  // asks nothing: no key is scripted
  EXPECT_EQ(ModuleCount(), 0);
}

}  // namespace
}  // namespace vext
