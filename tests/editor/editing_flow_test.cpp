// The editing flow's end: a module is written only when its bytes differ from
// the file as it was read, and a module that can be written nowhere keeps the
// editor open until the user saves or leaves without saving on purpose.
#include "editor/editing_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/file_lists.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "modfile/mod_file_builder.h"
#include "modfile/search.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"
#include "support/write_fault.h"

namespace vext {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A module as the program writes it (every pattern used, "M.K.", the trailer),
// with an empty pattern, so that reading and writing it again gives its bytes.
Bytes CanonicalModule() {
  test::ModFile file;
  file.restart = 0;
  file.trailer = true;
  file.Sample(1, 8);
  Bytes bytes = file.Bytes();
  std::fill(bytes.begin() + 1084, bytes.begin() + 1084 + 1024, uint8_t{0});
  return bytes;
}

class EditingFlowEnd : public ::testing::Test {
 protected:
  EditingFlowEnd() {
    ComputeGeometry(25, true);
    Config.keyHelpLine = 1;
    Config.makeBackup = 1;
    DriveTable = {"/", "~"};
    dir.Write("TUNE.MOD", CanonicalModule());
    dir.Write("TUNE.BAK", {'o', 'l', 'd', 'e', 'r'});
    SearchModules();
    for (int s = 1; s <= ModuleCount(); ++s) {
      if (ModuleSlot(s).hostName == "TUNE.MOD") slot = s;
    }
  }
  ~EditingFlowEnd() override { SetWriteFaultHook(nullptr); }

  Bytes File(const std::string& name) {
    return ReadFileBytes((dir.Path() / name).string()).value_or(Bytes{});
  }

  test::TestPlatform platform;
  test::TempDir dir;
  int slot = 0;
};

// Edits that leave the module as it was still mark it changed (Ctrl+Z has
// nothing to undo); leaving writes nothing, and the older backup stays.
TEST_F(EditingFlowEnd, AChangeThatChangesNothingWritesNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;  // from the sample editor, the loader's prompts answered
  } cases[] = {
      {"an instrument name kept", {"Enter", "Enter", "Enter"}},
      {"an order entry kept", {"Tab", "Enter", "Enter"}},
      {"an empty cell deleted", {"Tab", "Tab", "Del"}},
      {"a block copied onto itself", {"Tab", "Tab", "F10", "Down", "F10", "F9", "y"}},
  };
  ASSERT_GT(slot, 0);
  const auto before = fs::last_write_time(dir.Path() / "TUNE.MOD");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform.Keys({"Enter", "Enter"});
    for (const std::string& key : c.keys) platform.Keys({key});
    platform.Then([] { EXPECT_TRUE(ModuleModified) << "the keys mark the module changed"; });
    platform.Keys({"Esc"});
    EXPECT_TRUE(EditModule(slot, false));
    EXPECT_TRUE(platform.ScriptDone());
    EXPECT_EQ(File("TUNE.MOD"), CanonicalModule());
    EXPECT_EQ(File("TUNE.BAK"), (Bytes{'o', 'l', 'd', 'e', 'r'}));
    EXPECT_EQ(fs::last_write_time(dir.Path() / "TUNE.MOD"), before);
    EXPECT_EQ(EditingFlow.lastSave, SaveResult::Unchanged);
    EXPECT_EQ(LiveBlockCount(), 0);
  }
}

// Neither the folder nor the rescue directory takes the module: the message
// names the cause and asks; any other key goes back to the editor, Y leaves
// without saving, the file as it was.
TEST_F(EditingFlowEnd, NowhereToWriteSaysWhyAndLeavesWithoutSavingOnlyWhenAsked) {
  ASSERT_GT(slot, 0);
  test::FailWriteStep(WriteStep::CreateTemporary, EACCES);
  platform.Keys({"C-y", "Renamed", "Enter", "Enter", "Esc"});
  test::ExpectDataMessage(platform,
                          "Unable to save TUNE.MOD (permission denied) - nor a rescue copy "
                          "(permission denied). Y: leave without saving; any other key: back to "
                          "the editor");
  platform.Then([] { EXPECT_NE(TheModule.patterns[0].data(), nullptr) << "still open"; });
  platform.Keys({"Esc"});
  platform.Then([&] {
    std::string shown;
    for (int line = ScreenLines - 2; line <= ScreenLines; ++line) shown += platform.Line(line);
    EXPECT_NE(test::OneSpace(shown).find("nor a rescue copy (permission denied)"),
              std::string::npos)
        << shown;
  });
  platform.Keys({"y"});
  EXPECT_TRUE(EditModule(slot, false));
  EXPECT_TRUE(platform.ScriptDone());
  EXPECT_EQ(File("TUNE.MOD"), CanonicalModule());
  EXPECT_EQ(File("TUNE.BAK"), (Bytes{'o', 'l', 'd', 'e', 'r'}));
  EXPECT_EQ(LiveBlockCount(), 0);
  EXPECT_TRUE(EditingFlow.lostEdits.empty());
}

// Told to end (SIGHUP, SIGTERM, a lost display) with nowhere to write: the
// flow does not wait for an answer; the module is noted for the exit report.
TEST_F(EditingFlowEnd, AnEndRequestWithNowhereToWriteNotesTheLostEdit) {
  ASSERT_GT(slot, 0);
  test::FailWriteStep(WriteStep::CreateTemporary, EROFS);
  platform.Keys({"C-y", "Renamed", "Enter", "Enter"});
  platform.Then([] { RequestQuit(); });
  platform.Keys({"Esc"});
  EXPECT_TRUE(EditModule(slot, false));
  EXPECT_EQ(EditingFlow.lostEdits, std::vector<std::string>{"TUNE.MOD"});
  EXPECT_EQ(File("TUNE.MOD"), CanonicalModule());
  EXPECT_EQ(LiveBlockCount(), 0);
}

}  // namespace
}  // namespace vext
