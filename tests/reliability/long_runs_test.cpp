// Long seeded runs in virtual time: every example module played to its end
// under random transport keys, and the editors driven by thousands of random
// keys on a copy of a module, which must always load again once saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/file_lists.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "editor/editing_flow.h"
#include "editor/editor_screen.h"
#include "editor/play_screen.h"
#include "modfile/mod_file_builder.h"
#include "modfile/mod_reader.h"
#include "modfile/search.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace vext {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> ExampleModules() {
  std::vector<fs::path> paths;
  for (const auto& e : fs::directory_iterator(fs::path(VEXT_SOURCE_DIR) / "examples")) {
    if (e.path().extension() == ".MOD") paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

template <typename T>
const T& Pick(std::mt19937& random, const std::vector<T>& from) {
  return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
}

// The player's keys, without Esc (which would stop the song) and F1.
const std::vector<std::string> TransportKeys = {"1",    "2",    "3",   "4",    "+",   "-",
                                                "!",    "@",    "#",   "$",    "C-p", "PgUp",
                                                "PgDn", "Home", "Tab", "S-Tab"};

TEST(LongRuns, EveryExampleModulePlaysToItsEndUnderRandomTransportKeys) {
  const std::vector<fs::path> examples = ExampleModules();
  ASSERT_GE(examples.size(), 3u);
  for (const fs::path& example : examples) {
    for (const unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(example.filename().string() + " seed " + std::to_string(seed));
      test::TestPlatform platform;
      test::TempDir dir;
      ComputeGeometry(25, true);
      fs::copy_file(example, dir.Path() / "TUNE.MOD");
      test::UseEntry("TUNE.MOD", 31);
      ASSERT_TRUE(ReadModuleHeader(1, false));
      TheModule.playOnly = true;
      ASSERT_TRUE(LoadModule(false));
      SetTextAttribute(EditorColour);
      ClearScreen();
      DrawEditorScreen(true);
      const int blocks = LiveBlockCount();
      std::mt19937 random(seed);
      for (int k = 0; k < 300; ++k) {
        platform.WaitMs(std::uniform_int_distribution<int>(1, 400)(random));
        platform.Keys({Pick(random, TransportKeys)});
      }
      // End plays the last position; a song that jumps back for ever is
      // faded out after ten minutes.
      platform.Keys({"End"}).WaitMs(10 * 60 * 1000).Keys({"Esc", "Esc"});
      const int last = PlayScreen(0, true);
      EXPECT_GE(last, 0);
      EXPECT_LT(last, TheModule.songLength);
      EXPECT_EQ(LiveBlockCount(), blocks);
      // Bounded in virtual time: the keys' pauses and at most the last position.
      EXPECT_LT(platform.Now(), 30LL * 60 * 1'000'000);
      ResetModule();
    }
  }
}

// Keys of the sample, song position and pattern editors (Esc aside, which
// leaves them; Tab and Shift+Tab go between them).
std::vector<std::string> EditorKeys() {
  std::vector<std::string> keys = {
      "Up",     "Down",   "Left",    "Right",   "PgUp",    "PgDn",  "Home",   "End",
      "C-Up",   "C-Down", "C-Left",  "C-Right", "C-Home",  "C-End", "C-PgUp", "C-PgDn",
      "Ins",    "Del",    "BS",      "Space",   "Enter",   "Tab",   "S-Tab",  "A-Up",
      "A-Down", "A-Left", "A-Right", "C-Space", "C-Enter", "A--",   "A-=",    "y",
      "n",      "0",      "1",       "5",       "9",       "A",     "c",      "F",
      ".",      "-",      "+",       "*",       "z",       "w",     "s",      "p"};
  for (int n = 2; n <= 10; ++n) {
    keys.push_back("F" + std::to_string(n));
    keys.push_back("S-F" + std::to_string(n));
    keys.push_back("C-F" + std::to_string(n));
    keys.push_back("A-F" + std::to_string(n));
  }
  return keys;
}

TEST(LongRuns, ThousandsOfRandomEditorKeysLeaveAModuleThatLoadsAgain) {
  const std::vector<std::string> keys = EditorKeys();
  const std::vector<fs::path> examples = ExampleModules();
  for (const unsigned seed : {11u, 12u, 13u, 14u}) {
    const fs::path& example = examples[seed % examples.size()];
    SCOPED_TRACE(example.filename().string() + " seed " + std::to_string(seed));
    test::TestPlatform platform;
    test::TempDir dir;
    ComputeGeometry(25, true);
    DriveTable = {"/", "~"};
    Config.makeBackup = 1;
    fs::copy_file(example, dir.Path() / "TUNE.MOD");
    SearchModules();
    int slot = 0;
    for (int s = 1; s <= ModuleCount(); ++s) {
      if (ModuleSlot(s).hostName == "TUNE.MOD") slot = s;
    }
    ASSERT_GT(slot, 0);
    std::mt19937 random(seed);
    platform.Keys({"Enter", "Enter"});
    for (int k = 0; k < 3000; ++k) {
      if (k % 50 == 0) platform.WaitMs(std::uniform_int_distribution<int>(0, 3000)(random));
      platform.Keys({Pick(random, keys)});
    }
    // Out of whatever prompt or player is up, then out of the editors.
    for (int k = 0; k < 40; ++k) platform.WaitMs(200).Keys({"Esc"});
    bool edited = false;
    try {
      edited = EditModule(slot, false);
    } catch (const test::ScriptEnded&) {
      ADD_FAILURE() << "the editors did not end";
    }
    EXPECT_TRUE(edited);
    EXPECT_EQ(LiveBlockCount(), 0);
    // The module on disk, saved or not, loads again without a prompt.
    const std::vector<std::string> names = [&] {
      std::vector<std::string> n;
      for (const auto& e : fs::directory_iterator(dir.Path())) {
        n.push_back(e.path().filename().string());
      }
      std::sort(n.begin(), n.end());
      return n;
    }();
    EXPECT_TRUE(names == std::vector<std::string>{"TUNE.MOD"} ||
                names == (std::vector<std::string>{"TUNE.BAK", "TUNE.MOD"}))
        << testing::PrintToString(names);
    test::TestPlatform again;
    test::UseEntry("TUNE.MOD", 31);
    ASSERT_TRUE(ReadModuleHeader(1, false));
    TheModule.playOnly = true;
    EXPECT_TRUE(LoadModule(false));
    EXPECT_EQ(again.Bells(), 0);  // no "Possibly corrupted file."
    ResetModule();
  }
}

}  // namespace
}  // namespace vext
