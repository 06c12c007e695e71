// Saving while editing (F2, Ctrl+S), the header's mark of unsaved changes, and
// leaving a module without saving (Ctrl+Q), through the editing flow on a
// module file.
#include "editor/save_keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/file_lists.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "editor/editing_flow.h"
#include "modfile/mod_file_builder.h"
#include "modfile/mod_writer.h"
#include "modfile/search.h"
#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace vext {
namespace {

namespace fs = std::filesystem;

class SaveKeysTest : public ::testing::Test {
 protected:
  SaveKeysTest() {
    ComputeGeometry(25, true);
    Config.keyHelpLine = 1;
    DriveTable = {"/", "~"};
    test::ModFile f;
    f.songLength = 2;
    f.orders = {0, 1};
    f.Sample(1, 16);
    original = f.Bytes();
    std::fill(original.begin() + 1084, original.begin() + 1084 + 2 * 1024, 0);
    dir.Write("TUNE.MOD", original);
    SearchModules();
    for (int s = 1; s <= ModuleCount(); ++s) {
      if (ModuleSlot(s).hostName == "TUNE.MOD") slot = s;
    }
  }

  std::vector<uint8_t> File(const std::string& name) {
    return ReadFileBytes((dir.Path() / name).string()).value_or(std::vector<uint8_t>{});
  }
  // The file the open module makes.
  static std::vector<uint8_t> Model() {
    const FileEntry& entry = ModuleSlot(TheModule.entrySlot);
    return ModuleFileBytes(TheModule, entry.title, entry.instrumentCount);
  }
  // The mark after the file name on the header line.
  char Mark() { return platform.Text(1)[19]; }
  std::string MessageLine() { return platform.Text(ListBoxLines + 9); }

  // The loader's prompts, then the pattern editor on position 1, note field.
  test::TestPlatform& ToNoteField() {
    return platform.Keys({"Enter", "Enter", "Tab", "Tab", "Right"});
  }

  bool Edit() {
    const bool opened = EditModule(slot, false);
    EXPECT_TRUE(platform.ScriptDone());
    return opened;
  }

  test::TestPlatform platform;
  test::TempDir dir;
  std::vector<uint8_t> original;
  int slot = 0;
};

TEST_F(SaveKeysTest, F2SavesAndTheEditorStaysOpen) {
  std::vector<uint8_t> saved;
  std::vector<uint8_t> last;
  ToNoteField().Keys({"d"}).Then([&] { EXPECT_EQ(Mark(), '*'); });
  platform.Keys({"F2"}).Then([&] {
    EXPECT_EQ(Mark(), ' ');
    EXPECT_NE(MessageLine().find("Saved TUNE.MOD"), std::string::npos) << MessageLine();
    saved = Model();
    EXPECT_EQ(File("TUNE.MOD"), saved);
    EXPECT_EQ(File("TUNE.BAK"), original);
    EXPECT_FALSE(ModuleModified);
  });
  // Editing goes on in the same place.
  platform.Keys({"Down", "e"}).Then([&] {
    EXPECT_EQ(Mark(), '*');
    last = Model();
    EXPECT_NE(last, saved);
  });
  platform.Keys({"Esc"});
  EXPECT_TRUE(Edit());
  EXPECT_EQ(File("TUNE.MOD"), last);
  EXPECT_EQ(File("TUNE.BAK"), saved) << "each save keeps the file before it";
}

TEST_F(SaveKeysTest, UndoBackToTheSavedStateTakesTheMarkAway) {
  std::vector<uint8_t> saved;
  ToNoteField().Keys({"d", "F2"}).Then([&] { saved = File("TUNE.MOD"); });
  platform.Keys({"C-z"}).Then([&] {
    EXPECT_EQ(Mark(), '*') << "the module as opened is not the file any more";
    EXPECT_TRUE(ModuleModified);
  });
  platform.Keys({"C-r"}).Then([&] {
    EXPECT_EQ(Mark(), ' ');
    EXPECT_FALSE(ModuleModified);
  });
  platform.Keys({"Esc"});
  EXPECT_TRUE(Edit());
  // Nothing new to write: the backup still holds the file as opened.
  EXPECT_EQ(File("TUNE.MOD"), saved);
  EXPECT_EQ(File("TUNE.BAK"), original);
  // For an archive member: the file was written, so it is stored back.
  EXPECT_TRUE(ModuleModified);
}

TEST_F(SaveKeysTest, CtrlQLeavesWithoutSavingAfterAYes) {
  std::vector<uint8_t> saved;
  ToNoteField().Keys({"d", "F2"}).Then([&] { saved = Model(); });
  platform.Keys({"Down", "e", "C-q"}).Then([&] {
    EXPECT_NE(MessageLine().find("Leave without saving"), std::string::npos) << MessageLine();
  });
  // Anything but "Y" stays; the change is still there.
  platform.Keys({"n"}).Then([&] {
    EXPECT_EQ(Mark(), '*');
    EXPECT_NE(Model(), saved);
  });
  platform.Keys({"C-q", "y"});
  EXPECT_TRUE(Edit());
  EXPECT_EQ(File("TUNE.MOD"), saved);
  EXPECT_EQ(File("TUNE.BAK"), original);
}

TEST_F(SaveKeysTest, CtrlQFromEveryEditorWritesNothing) {
  const std::vector<std::vector<std::string>> ways = {
      {"Enter", "Enter", "Tab", "Tab", "Right", "d", "C-q", "y"},                // pattern editor
      {"Enter", "Enter", "Tab", "PgDn", "C-q", "Y"},                             // song positions
      {"Enter", "Enter", "Enter", "C-y", "Lead", "Enter", "Enter", "C-q", "y"},  // sample editor
      {"Enter", "Enter", "C-q"},                                // nothing changed: no question
      {"Enter", "Enter", "Tab", "Tab", "F5", "a", "C-q", "y"},  // auto entry
  };
  for (const auto& keys : ways) {
    SCOPED_TRACE(keys[2]);
    for (const std::string& key : keys) platform.Keys({key});
    EXPECT_TRUE(Edit());
    EXPECT_EQ(File("TUNE.MOD"), original);
    EXPECT_FALSE(fs::exists(dir.Path() / "TUNE.BAK"));
    EXPECT_FALSE(ModuleModified);
  }
}

TEST_F(SaveKeysTest, CtrlSSavesEverywhereButTheEffectFieldsSoKey) {
  // In the effect field Ctrl+S chooses so=, as ever; F2 saves there.
  ToNoteField().Keys({"Right", "C-s"}).Then([&] {
    EXPECT_EQ(File("TUNE.MOD"), original);
    EXPECT_EQ(PatternCellAt(TheModule.patterns[0], 0, 0)[2] & 0x0F, 9);
  });
  platform.Keys({"F2"}).Then([&] { EXPECT_EQ(File("TUNE.MOD"), Model()); });
  // With effects typed in hex the effect keys are not used: Ctrl+S saves.
  platform.Keys({"A-h", "Down", "C", "2", "0", "C-s"}).Then([&] {
    EXPECT_EQ(File("TUNE.MOD"), Model());
    EXPECT_EQ(Mark(), ' ');
  });
  // In the song position editor too, and a changed restart position counts.
  platform.Keys({"S-Tab", "PgDn"}).Then([&] { EXPECT_EQ(Mark(), '*'); });
  platform.Keys({"C-s"}).Then([&] {
    EXPECT_EQ(Mark(), ' ');
    EXPECT_EQ(File("TUNE.MOD"), Model());
    EXPECT_EQ(File("TUNE.MOD")[951], 0) << "restart position 0 written";
  });
  platform.Keys({"Esc"});
  EXPECT_TRUE(Edit());
}

}  // namespace
}  // namespace vext
