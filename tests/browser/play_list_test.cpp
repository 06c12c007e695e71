// Playing from the command line: which modules a play list holds and in which
// order, shuffling, moving through the list with the next and previous module
// keys, and the files that are skipped.
#include "browser/play_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/player.h"
#include "core/config.h"
#include "core/file_lists.h"
#include "core/screen_setup.h"
#include "editor/play_screen.h"
#include "modfile/mod_file_builder.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "support/run_program.h"
#include "support/song_files.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace vext {
namespace {

namespace fs = std::filesystem;

constexpr Micros Ms = 1000;
// The fade after a song came round, with the default settings.
constexpr Micros DefaultFade = 4 * FadeStepMs * 254 * Ms;

// A module of `positions` empty patterns titled `title`: 7.68 s a position.
std::vector<uint8_t> EmptySong(const std::string& title, int positions) {
  test::ModFile f;
  f.title = title;
  f.songLength = static_cast<uint8_t>(positions);
  f.orders.clear();
  for (int p = 0; p < positions; ++p) f.orders.push_back(static_cast<uint8_t>(p));
  f.orders.resize(128, 0);
  std::vector<uint8_t> bytes = f.Bytes();
  std::fill(bytes.begin() + 1084, bytes.begin() + 1084 + positions * 1024, 0);
  return bytes;
}

std::vector<std::string> Names(const PlayList& list) {
  std::vector<std::string> names;
  for (const PlayItem& item : list.items) names.push_back(item.name);
  return names;
}

class PlayListTest : public ::testing::Test {
 protected:
  PlayListTest() {
    ComputeGeometry(25, true);
    DriveTable = {"/", "~"};
  }
  test::TestPlatform platform;
  test::TempDir dir;
};

TEST_F(PlayListTest, FilesInTheirOrderDirectoriesInTheListsOrder) {
  fs::create_directory(dir.Path() / "mods");
  fs::create_directory(dir.Path() / "mods" / "deeper");
  fs::create_directory(dir.Path() / "empty");
  // The list sorts modules by title: "alpha" (Z.MOD) before "beta" (A.MOD).
  dir.Write("mods/A.MOD", EmptySong("beta", 1));
  dir.Write("mods/Z.MOD", EmptySong("alpha", 1));
  dir.Write("mods/notes.txt", {1, 2, 3});
  dir.Write("mods/deeper/D.MOD", EmptySong("deep", 1));
  dir.Write("ONE.MOD", EmptySong("one", 1));
  dir.Write("odd.name", {1, 2, 3});
  const std::string here = CurrentDirectory();
  struct Case {
    int sortOrder;
    std::vector<std::string> names;
  } cases[] = {{0, {"ONE.MOD", "mods/Z.MOD", "mods/A.MOD", "odd.name"}},
               {1, {"ONE.MOD", "mods/A.MOD", "mods/Z.MOD", "odd.name"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sortOrder);
    Config.sortOrder = static_cast<uint8_t>(c.sortOrder);
    const PlayList list =
        BuildPlayList({"ONE.MOD", "mods", "missing.mod", "empty", "odd.name"}, dir.Path().string());
    EXPECT_EQ(Names(list), c.names);
    EXPECT_EQ(list.skipped, (std::vector<std::string>{"missing.mod: no such file or directory",
                                                      "empty: no modules in it"}));
    EXPECT_EQ(list.items[1].directory, (dir.Path() / "mods").string());
    EXPECT_EQ(list.items[1].entry.kind, EntryKind::Module);
    EXPECT_EQ(CurrentDirectory(), here);
    EXPECT_EQ(ModuleCount(), 0);
  }
  // Absolute names are taken as they are.
  const PlayList absolute = BuildPlayList({(dir.Path() / "ONE.MOD").string()}, "/nowhere");
  ASSERT_EQ(absolute.items.size(), 1u);
  EXPECT_EQ(absolute.items[0].directory, dir.Path().string());
  EXPECT_EQ(absolute.items[0].entry.hostName, "ONE.MOD");
}

TEST_F(PlayListTest, ShuffleDrawsAnOrderOfTheSameModules) {
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    names.push_back("S" + std::to_string(i) + ".MOD");
    dir.Write(names.back(), EmptySong("s", 1));
  }
  const PlayList ordered = BuildPlayList(names, dir.Path().string());
  ASSERT_EQ(Names(ordered), names);
  int differing = 0;
  for (uint64_t seed = 1; seed <= 5; ++seed) {
    PlayList shuffled = ordered;
    ShufflePlayList(shuffled, seed);
    PlayList again = ordered;
    ShufflePlayList(again, seed);
    EXPECT_EQ(Names(shuffled), Names(again));
    std::vector<std::string> sorted = Names(shuffled);
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
    if (Names(shuffled) != names) ++differing;
  }
  EXPECT_GE(differing, 4);
}

// Which module plays, in order, from the player's file line on every timer tick.
class PlayListRun : public PlayListTest {
 protected:
  PlayListRun() {
    AddTickHandler([this] {
      if (SongEnded()) return;
      const std::string line = platform.Text(2);
      if (line.rfind(" File:", 0) != 0) return;
      const std::string name = line.substr(10);
      if (played.empty() || played.back() != name) played.push_back(name);
    });
  }
  std::vector<std::string> played;
};

TEST_F(PlayListRun, PlaysEachModuleToItsEndThenReturns) {
  dir.Write("A.MOD", EmptySong("a", 1));
  dir.Write("B.MOD", EmptySong("b", 2));
  PlayList list = BuildPlayList({"A.MOD", "B.MOD"}, dir.Path().string());
  RunPlayList(list);
  EXPECT_EQ(played, (std::vector<std::string>{"A.MOD", "B.MOD"}));
  EXPECT_TRUE(list.skipped.empty());
  // 3 positions of 64 rows at 120 ms, each song fading out as it comes round.
  EXPECT_NEAR(platform.Now(), 3 * 64 * 120 * Ms + 2 * DefaultFade, 400 * Ms);
  EXPECT_EQ(LiveBlockCount(), 0);
}

TEST_F(PlayListRun, NextAndPreviousKeysSkipWhatCannotBePlayedAndEscEnds) {
  dir.Write("A.MOD", EmptySong("a", 4));
  dir.Write("BAD.MOD", std::vector<uint8_t>(3000, 'x'));
  dir.Write("C.MOD", EmptySong("c", 4));
  PlayList list = BuildPlayList({"A.MOD", "BAD.MOD", "C.MOD", "gone.mod"}, dir.Path().string());
  // "<" on the first module and ">" on the last mean nothing.
  platform.WaitMs(1000).Keys({"<"}).WaitMs(1000).Keys({">"}).WaitMs(1000);
  platform.Then([&] { EXPECT_NE(platform.Line(1).find("3/3"), std::string::npos); });
  platform.Keys({">"}).WaitMs(1000).Keys({"<"}).WaitMs(1000).Then(
      [&] { EXPECT_NE(platform.Line(1).find("1/3"), std::string::npos); });
  platform.Keys({"Esc", "Esc"});
  RunPlayList(list);
  EXPECT_TRUE(platform.ScriptDone());
  EXPECT_EQ(played, (std::vector<std::string>{"A.MOD", "C.MOD", "A.MOD"}));
  ASSERT_EQ(list.skipped.size(), 2u);
  EXPECT_EQ(list.skipped[0], "gone.mod: no such file or directory");
  EXPECT_EQ(list.skipped[1], "BAD.MOD: not a module (its header holds no MOD song)");
}

TEST_F(PlayListRun, BackPastModulesThatCannotBePlayedGoesOnFromThere) {
  dir.Write("A.MOD", EmptySong("a", 4));
  dir.Write("C.MOD", EmptySong("c", 4));
  PlayList list = BuildPlayList({"A.MOD", "C.MOD"}, dir.Path().string());
  // A is gone by the time the list comes back to it: C plays again.
  platform.WaitMs(1000).Keys({">"}).WaitMs(1000).Then([&] { fs::remove(dir.Path() / "A.MOD"); });
  platform.Keys({"<"}).WaitMs(1000).Then([&] {
    EXPECT_EQ(platform.Text(2), " File:    C.MOD");
    EXPECT_EQ(platform.Cells(11, 7, 13), "00:01 / 00:30");
  });
  platform.Keys({"Esc", "Esc"});
  RunPlayList(list);
  EXPECT_TRUE(platform.ScriptDone());
  EXPECT_EQ(played, (std::vector<std::string>{"A.MOD", "C.MOD"}));
  ASSERT_EQ(list.skipped.size(), 1u);
  EXPECT_EQ(list.skipped[0].rfind("A.MOD: ", 0), 0u) << list.skipped[0];
}

// A directory holds what the file list shows, then the other files libxmp
// plays (other channel counts and formats, read-only files), by name; each
// plays, and what is no module is left out.
TEST_F(PlayListRun, ADirectoryPlaysEveryFormatTheEngineReads) {
  fs::create_directory(dir.Path() / "mods");
  dir.Write("mods/A.MOD", EmptySong("a", 1));
  dir.Write("mods/six.mod", test::JumpBackMod(6));
  dir.Write("mods/song.xm", test::JumpBackXm(8));
  dir.Write("mods/R.MOD", test::JumpBackMod(4));
  fs::permissions(dir.Path() / "mods" / "R.MOD", fs::perms::owner_read | fs::perms::group_read);
  dir.Write("mods/notes.txt", std::vector<uint8_t>(4000, 'x'));
  PlayList list = BuildPlayList({"mods"}, dir.Path().string());
  EXPECT_EQ(Names(list),
            (std::vector<std::string>{"mods/A.MOD", "mods/R.MOD", "mods/six.mod", "mods/song.xm"}));
  RunPlayList(list);
  EXPECT_EQ(played, Names(list));
  EXPECT_TRUE(list.skipped.empty());
  EXPECT_NEAR(platform.Now(),
              (64 * 120 + 2 * test::JumpBackModMs + test::JumpBackXmMs) * Ms + 4 * DefaultFade,
              400 * Ms);
}

// A directory's archive members play too, extracted and left as they were.
TEST_F(PlayListRun, ArchiveMembersOfADirectoryPlayAndTheArchiveStaysAsItWas) {
  const std::string zip = "/usr/bin/zip";
  if (!fs::exists(zip) || !fs::exists("/usr/bin/unzip")) GTEST_SKIP() << "no zip and unzip";
  WorkDirectory = dir.Path().string();
  fs::create_directory(dir.Path() / "mods");
  fs::create_directory(dir.Path() / "src");
  dir.Write("src/M.MOD", EmptySong("b member", 1));
  dir.Write("src/song.xm", test::JumpBackXm(8));
  dir.Write("src/notes.txt", {1, 2, 3});
  dir.Write("mods/A.MOD", EmptySong("a file", 1));
  ASSERT_EQ(test::RunProgram({zip, "-q", (dir.Path() / "mods" / "songs.zip").string(), "M.MOD",
                              "song.xm", "notes.txt"},
                             {}, (dir.Path() / "src").string())
                .exitCode,
            0);
  const auto archive = ReadFileBytes((dir.Path() / "mods" / "songs.zip").string());
  // A named archive stands for its modules, of every format.
  EXPECT_EQ(Names(BuildPlayList({"mods/songs.zip"}, dir.Path().string())),
            (std::vector<std::string>{"mods/songs.zip (M.MOD)", "mods/songs.zip (song.xm)"}));
  PlayList list = BuildPlayList({"mods"}, dir.Path().string());
  ASSERT_EQ(Names(list), (std::vector<std::string>{"mods/A.MOD", "mods/songs.zip (M.MOD)",
                                                   "mods/songs.zip (song.xm)"}));
  EXPECT_EQ(list.items[1].entry.kind, EntryKind::ZipMember);
  EXPECT_EQ(list.items[2].archive, "mods/songs.zip");
  platform.WaitMs(14000).Then([&] { EXPECT_EQ(platform.Text(4), " Archive: mods/songs.zip"); });
  RunPlayList(list);
  EXPECT_EQ(played, (std::vector<std::string>{"mods/A.MOD", "M.MOD", "song.xm"}));
  EXPECT_TRUE(list.skipped.empty()) << list.skipped[0];
  EXPECT_EQ(ReadFileBytes((dir.Path() / "mods" / "songs.zip").string()), archive);
  // No private directory of the archive run is left.
  for (const auto& e : fs::directory_iterator(dir.Path())) {
    EXPECT_NE(e.path().filename().string().rfind("@VEXT", 0), 0u) << e.path();
  }
}

}  // namespace
}  // namespace vext
