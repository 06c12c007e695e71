/*
 * Tests the module and sample search. In each SearchTest, SetUp makes a fresh temporary directory
 * current, saves ArchiveReaderTable and sets DriveTable to "/" and "~"; TearDown restores the
 * table and the directory before removing the files. A test writes files, calls SearchModules or
 * SearchSamples, then reads the resulting list through the 1-based ModuleSlot and SampleSlot
 * accessors up to ModuleCount or SampleCount. The cases cover signature-based instrument counts,
 * title cleaning, which entries are listed and in what order, read-only files, refused allocations
 * through SetAllocationFaultHook, the status-line spinner, archive reader dispatch, duplicate
 * archive members and header reading. A final group checks the shell sort in SortEntries.
 */
#include "modfile/search.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/file_lists.h"
#include "core/input.h"
#include "core/screen_setup.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "support/sound_writer.h"
#include "support/test_platform.h"

namespace vext {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A module file of `size` bytes: the title from byte 0, the signature from byte
// 1080 (as much of either as fits), zeros elsewhere.
std::string ModuleBytes(const std::string& title, size_t size, const std::string& signature = "") {
  // The title fills from byte 0 and the signature from byte 1080, each clipped to the file size.
  // With size 1083, "M.K." keeps only "M.K", so no full signature is present.
  std::string bytes(size, '\0');
  bytes.replace(0, std::min(title.size(), size), title, 0, std::min(title.size(), size));
  if (size > 1080) {
    const size_t n = std::min(signature.size(), size - 1080);
    bytes.replace(1080, n, signature, 0, n);
  }
  return bytes;
}

// A failed write ends this helper with a fatal failure, and the caller's test is marked failed.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    original_ = fs::current_path();
    // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer. Making root_
    // current puts every relative file name of a test inside it.
    std::string pattern = (fs::temp_directory_path() / "vext-search-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::current_path(root_);
    savedReaders_ = ArchiveReaderTable;
    // Fixed drives, so each listing ends with exactly these two drive entries.
    DriveTable = {"/", "~"};
  }

  void TearDown() override {
    // Leaves the temporary directory before removing it.
    ArchiveReaderTable = savedReaders_;
    fs::current_path(original_);
    fs::remove_all(root_);
  }

  // Slots are 1-based and run through ModuleCount inclusive.
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int slot = 1; slot <= ModuleCount(); ++slot)
      names.push_back(ModuleSlot(slot).fileName.str());
    return names;
  }

  static std::vector<std::string> SampleNames() {
    std::vector<std::string> names;
    for (int slot = 1; slot <= SampleCount(); ++slot)
      names.push_back(SampleSlot(slot).fileName.str());
    return names;
  }

  // Looks entries up by hostName, the real file name. Shown fileName values of long names can be
  // equal (see the long-name test).
  static const FileEntry* Find(const std::string& hostName) {
    for (int slot = 1; slot <= ModuleCount(); ++slot) {
      if (ModuleSlot(slot).hostName == hostName) return &ModuleSlot(slot);
    }
    return nullptr;
  }

  test::TestPlatform platform_;
  fs::path original_;
  fs::path root_;
  std::array<ArchiveReaderRow, 6> savedReaders_{};
};

TEST_F(SearchTest, InstrumentCountFollowsTheSignatureAtByte1080) {
  struct Case {
    std::string name;
    size_t size;
    std::string signature;
    bool listed;
    uint16_t instruments;
  };
  // A 19-byte file is too short to list, while 20 bytes is listed with 15 instruments. A 1083-byte
  // file holds only part of the signature, so it also gets 15. "M.K.", "M.!.", "FLT4" and "M.xy"
  // give 31, while "M&K!" and a zero signature give 15. Each title equals the file name because
  // ModuleBytes wrote the name there.
  const Case cases[] = {
      {"size19.mod", 19, "", false, 0},      {"size20.mod", 20, "", true, 15},
      {"cut.mod", 1083, "M.K.", true, 15},   {"mk.mod", 1084, "M.K.", true, 31},
      {"mbang.mod", 1084, "M.!.", true, 31}, {"flt4.mod", 1084, "FLT4", true, 31},
      {"mdot.mod", 1084, "M.xy", true, 31},  {"mamp.mod", 1084, "M&K!", true, 15},
      {"blank.mod", 2000, "", true, 15},
  };
  for (const Case& c : cases) WriteFile(c.name, ModuleBytes(c.name, c.size, c.signature));
  SearchModules();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileEntry* entry = Find(c.name);
    ASSERT_EQ(entry != nullptr, c.listed);
    if (!entry) continue;
    EXPECT_EQ(entry->kind, EntryKind::Module);
    EXPECT_EQ(entry->instrumentCount, c.instruments);
    EXPECT_EQ(entry->title.str(), c.name);
  }
}

TEST_F(SearchTest, FilesForAnotherChannelCountAreNotListed) {
  const std::pair<std::string, bool> cases[] = {
      {"6CHN", false}, {"8CHN", false}, {"2CHN", false}, {"4CHN", true},  {"10CH", false},
      {"32CH", false}, {"16CN", false}, {"04CH", true},  {"1xCH", true},  {"FLT8", false},
      {"OCTA", false}, {"CD81", false}, {"TDZ1", false}, {"TDZ3", false}, {"TDZ4", true},
      {"FLT4", true},  {"M.K.", true},  {"8chn", true},
  };
  for (const auto& [signature, listed] : cases) {
    WriteFile(signature + ".mod", ModuleBytes("t", 1084, signature));
    // Too short to hold a signature: a 15-instrument module.
    WriteFile(signature + ".nst", ModuleBytes("t", 1083, signature));
  }
  SearchModules();
  for (const auto& [signature, listed] : cases) {
    SCOPED_TRACE(signature);
    EXPECT_EQ(Find(signature + ".mod") != nullptr, listed);
    EXPECT_NE(Find(signature + ".nst"), nullptr);
  }
}

TEST_F(SearchTest, TitlesAreCleaned) {
  struct Case {
    std::string name;
    std::string raw;  // the first 20 bytes of the file
    std::string shown;
  };
  // The literal is split so a hex escape cannot absorb the next letter ("\x01B" would be one
  // escape). Expected: bytes below 0x20 and from 0x80 become spaces, 0x7F stays, a zero ends the
  // title, trailing spaces and tabs are cut and leading ones kept.
  const Case cases[] = {
      {"control.mod",
       "A\x01"
       "B\x1F"
       "C\x80"
       "D\xFF"
       "E\x7F"
       "F",
       "A B C D E\x7F"
       "F"},
      {"spaces.mod", std::string(20, ' '), ""},
      {"zero.mod", "Intro\0Garbage"s, "Intro"},
      {"trailing.mod", "  lead  \t ", "  lead"},
      {"full.mod", "12345678901234567890", "12345678901234567890"},
  };
  for (const Case& c : cases) WriteFile(c.name, ModuleBytes(c.raw, 1084, "M.K."));
  SearchModules();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileEntry* entry = Find(c.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->title.str(), c.shown);
    EXPECT_EQ(entry->title.length, c.shown.size());
    // Every character after the shown title must be zero.
    for (size_t i = c.shown.size(); i < entry->title.chars.size(); ++i) {
      EXPECT_EQ(entry->title.chars[i], 0) << i;
    }
  }
}

TEST_F(SearchTest, ListsDirectoriesAndModuleFilesAndLeavesOutTheRest) {
  const std::string module = ModuleBytes("Song", 1084, "M.K.");
  WriteFile("song.mod", module);
  WriteFile("Tune.Nst", module);
  WriteFile("LOUD.MOD", module);
  WriteFile("a.b.mod", module);
  WriteFile("locked.mod", module);
  // Read-only for everyone, so this module must be left out.
  fs::permissions("locked.mod",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  WriteFile(".hidden.mod", module);
  WriteFile("notes.txt", module);
  WriteFile("song.mod.bak", module);
  fs::create_directory("X.MOD");
  fs::create_directory(".git");
  fs::create_symlink("X.MOD", "linkdir.mod");
  fs::create_symlink("song.mod", "linked.mod");
  fs::create_symlink("missing.mod", "broken.mod");
  ASSERT_EQ(::mkfifo("pipe.mod", 0644), 0);

  SearchModules();

  // Dot entries come first, then directories (a symlink to one counts as one), then modules, then
  // drives. Read-only, hidden, non-module and broken-link entries, the .bak file, .git and the
  // FIFO are absent.
  const std::vector<std::string> expected = {".",        "..",       "X.MOD",   "linkdir.mod",
                                             "LOUD.MOD", "Tune.Nst", "a.b.mod", "linked.mod",
                                             "song.mod", "/",        "~"};
  EXPECT_EQ(Names(), expected);
  const FileEntry* directory = Find("X.MOD");
  ASSERT_NE(directory, nullptr);
  EXPECT_EQ(directory->kind, EntryKind::Directory);
  EXPECT_EQ(directory->title.str(), "<DIRECTORY>");
  EXPECT_EQ(directory->instrumentCount, 0);
  EXPECT_EQ(Find("linkdir.mod")->kind, EntryKind::Directory);
  EXPECT_EQ(Find("Tune.Nst")->kind, EntryKind::Module);
  EXPECT_EQ(Find("Tune.Nst")->title.str(), "Song");
  for (const std::string drive : {"/", "~"}) {
    const FileEntry* entry = Find(drive);
    ASSERT_NE(entry, nullptr) << drive;
    EXPECT_EQ(entry->kind, EntryKind::Drive);
    EXPECT_EQ(entry->title.str(), "<DRIVE>");
    EXPECT_EQ(entry->fileName.str(), drive);
    EXPECT_EQ(entry->instrumentCount, 0);
  }
}

TEST_F(SearchTest, ModulesThatAreReadOnlyAreLeftOut) {
  // The tests may run as root, who may write any file: then only the bits count.
  const fs::perms modes[] = {fs::perms(0644), fs::perms(0444), fs::perms(0400),
                             fs::perms(0464), fs::perms(0604), fs::perms(0660)};
  std::vector<std::string> names;
  for (const fs::perms mode : modes) {
    const std::string name = "mode" + std::to_string(static_cast<int>(mode)) + ".mod";
    WriteFile(name, ModuleBytes("Song", 1084));
    fs::permissions(name, mode);
    names.push_back(name);
  }
  SearchModules();
  EXPECT_EQ(Find("mode" + std::to_string(0444) + ".mod"), nullptr);
  EXPECT_NE(Find("mode" + std::to_string(0644) + ".mod"), nullptr);
  for (const std::string& name : names) {
    // IsReadOnly decides the expectation for each mode, since the permission bits alone must
    // decide it.
    EXPECT_EQ(Find(name) != nullptr, !IsReadOnly(name)) << name;
  }
}

TEST_F(SearchTest, EmptyDirectoryListsDotEntriesThenTheDrives) {
  fs::create_directory("empty");
  fs::current_path("empty");
  SearchModules();
  // Slot 1 is ".", a Directory; slot 4 is the "~" drive.
  EXPECT_EQ(Names(), (std::vector<std::string>{".", "..", "/", "~"}));
  EXPECT_EQ(ModuleSlot(1).kind, EntryKind::Directory);
  EXPECT_EQ(ModuleSlot(2).hostName, "..");
  EXPECT_EQ(ModuleSlot(4).kind, EntryKind::Drive);
  EXPECT_EQ(ModuleSlot(4).hostName, "~");
}

TEST_F(SearchTest, RootHasNoDotEntries) {
  fs::current_path("/");
  SearchModules();
  ASSERT_GE(ModuleCount(), 2);
  const std::vector<std::string> names = Names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "."), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), ".."), 0);
  EXPECT_EQ(names[names.size() - 2], "/");
  EXPECT_EQ(names.back(), "~");

  // The sample search at "/" must also skip dot entries and must leave the working directory at
  // "/".
  SampleDirectory = "/";
  SearchSamples();
  const std::vector<std::string> samples = SampleNames();
  EXPECT_EQ(std::count(samples.begin(), samples.end(), "."), 0);
  EXPECT_EQ(std::count(samples.begin(), samples.end(), ".."), 0);
  EXPECT_EQ(samples.back(), "~");
  EXPECT_EQ(fs::current_path(), fs::path("/"));
}

// A collection larger than the PC's 2000-entry table: every module is listed,
// in order; when memory for entries runs out, the search ends and says how
// many it listed.
TEST_F(SearchTest, TheListHoldsEveryEntryOfALargeDirectory) {
  const std::string module = ModuleBytes("Tiny", 20);
  constexpr int Files = 4100;
  for (int i = 0; i < Files; ++i) WriteFile("m" + std::to_string(10000 + i) + ".mod", module);
  // Sort order 1 sorts by name, so the zero-padded m10000.. names come out in numeric order.
  Config.sortOrder = 1;
  SearchModules();
  ASSERT_EQ(ModuleCount(), Files + 4);
  const std::vector<std::string> names = Names();
  EXPECT_EQ(names[0], ".");
  EXPECT_EQ(names[1], "..");
  for (int i = 0; i < Files; ++i)
    ASSERT_EQ(names[static_cast<size_t>(i) + 2], "m" + std::to_string(10000 + i) + ".mod");
  EXPECT_EQ(names[Files + 2], "/");
  EXPECT_EQ(names[Files + 3], "~");

  std::vector<std::string> messages;
  ErrorMessageHandler = [&](const std::string& message) { messages.push_back(message); };
  int allowed = 3000;
  // allowed starts at 3000 and the hook refuses once it drops below zero: calls 1 to 3000 succeed
  // and call 3001 is refused. The list holds 3000 entries and the message names that count.
  SetAllocationFaultHook([&](uint32_t) { return --allowed < 0; });
  SearchModules();
  SetAllocationFaultHook(nullptr);
  ErrorMessageHandler = nullptr;
  EXPECT_EQ(ModuleCount(), 3000);
  EXPECT_EQ(messages, std::vector<std::string>{"Not enough memory: 3000 entries listed"});
}

TEST_F(SearchTest, SortOrderByTitleOrByName) {
  WriteFile("z.mod", ModuleBytes("beat", 1084));
  WriteFile("a.mod", ModuleBytes("Beat", 1084));
  WriteFile("m.mod", ModuleBytes("alpha", 1084));
  WriteFile("b.mod", ModuleBytes("Zulu", 1084));
  fs::create_directory("Adir");
  fs::create_directory("1dir");
  // Titles compare without case (alpha, Beat/beat, Zulu); the tie between Beat and beat falls back
  // to the host name (a.mod before z.mod). Directories stay before modules in both orders.
  const std::vector<std::string> byTitle = {".",     "..",    "1dir",  "Adir", "m.mod",
                                            "a.mod", "z.mod", "b.mod", "/",    "~"};
  const std::vector<std::string> byName = {".",     "..",    "1dir",  "Adir", "a.mod",
                                           "b.mod", "m.mod", "z.mod", "/",    "~"};
  const std::pair<uint8_t, std::vector<std::string>> cases[] = {
      {1, byName}, {2, byTitle}, {0, byTitle}};
  for (const auto& [order, expected] : cases) {
    SCOPED_TRACE(static_cast<int>(order));
    Config.sortOrder = order;
    SearchModules();
    EXPECT_EQ(Names(), expected);
  }
}

TEST_F(SearchTest, LongNamesSharingTheirStartKeepTheirOwnFiles) {
  WriteFile("verylongname_two.mod", ModuleBytes("Two", 1084));
  WriteFile("verylongname_one.mod", ModuleBytes("One", 1084));
  for (const uint8_t order : {1, 2}) {
    Config.sortOrder = order;
    SearchModules();
    ASSERT_EQ(ModuleCount(), 6);
    // The two names share their start, so the shown names are equal while hostName and title stay
    // each file's own.
    EXPECT_EQ(ModuleSlot(3).fileName.str(), ModuleSlot(4).fileName.str());
    EXPECT_EQ(ModuleSlot(3).hostName, "verylongname_one.mod");
    EXPECT_EQ(ModuleSlot(3).title.str(), "One");
    EXPECT_EQ(ModuleSlot(4).hostName, "verylongname_two.mod");
    EXPECT_EQ(ModuleSlot(4).title.str(), "Two");
  }
}

FileEntry MakeEntry(EntryKind kind, const std::string& hostName, const std::string& title = "") {
  FileEntry entry;
  entry.kind = kind;
  entry.hostName = hostName;
  // The shown name is derived from hostName as the search derives it.
  entry.fileName.assign(ShownFileName(hostName));
  entry.title.assign(title);
  return entry;
}

TEST_F(SearchTest, CompareModuleEntriesRules) {
  using K = EntryKind;
  struct Case {
    FileEntry earlier, later;
    uint8_t sortOrder;
    bool exchange;
  };
  // The expectation is true when the pair must be exchanged. Drives go last, "/" before "~".
  // Directories come before modules and members. Order 1 compares host names bytewise, so "Zz"
  // sorts before "aa". Order 2 compares titles without case and breaks ties by host name, with a
  // prefix first and '.' before 'b'.
  const Case cases[] = {
      {MakeEntry(K::Module, "a.mod"), MakeEntry(K::Drive, "/"), 1, false},
      {MakeEntry(K::Drive, "/"), MakeEntry(K::Module, "a.mod"), 1, true},
      {MakeEntry(K::Drive, "/"), MakeEntry(K::Directory, "sub"), 1, true},
      {MakeEntry(K::Directory, "sub"), MakeEntry(K::Drive, "/"), 1, false},
      {MakeEntry(K::Module, "a.mod"), MakeEntry(K::Directory, "z"), 1, true},
      {MakeEntry(K::ZipMember, "a.mod"), MakeEntry(K::Directory, "z"), 1, true},
      {MakeEntry(K::Directory, "z"), MakeEntry(K::Module, "a.mod"), 1, false},
      {MakeEntry(K::Drive, "~"), MakeEntry(K::Drive, "/"), 1, true},
      {MakeEntry(K::Directory, "b"), MakeEntry(K::Directory, "a"), 2, true},
      {MakeEntry(K::Module, "b.mod", "x"), MakeEntry(K::Module, "a.mod", "y"), 1, true},
      {MakeEntry(K::Module, "b.mod", "x"), MakeEntry(K::Module, "a.mod", "y"), 2, false},
      {MakeEntry(K::Module, "a.mod", "Y"), MakeEntry(K::ArcMember, "b.mod", "x"), 2, true},
      {MakeEntry(K::Module, "b.mod", "Song"), MakeEntry(K::Module, "a.mod", "SONG"), 2, true},
      {MakeEntry(K::Module, "a.mod", "Song"), MakeEntry(K::Module, "b.mod", "SONG"), 2, false},
      {MakeEntry(K::Module, "abc", "x"), MakeEntry(K::Module, "ab", "x"), 2, true},
      {MakeEntry(K::Module, "ab", "x"), MakeEntry(K::Module, "abc", "x"), 2, false},
      {MakeEntry(K::Module, "a.mod", "x"), MakeEntry(K::Module, "ab.mod", "x"), 2, false},
      {MakeEntry(K::Module, "Zz.mod"), MakeEntry(K::Module, "aa.mod"), 1, false},
      {MakeEntry(K::Module, "longname_2.mod"), MakeEntry(K::Module, "longname_1.mod"), 1, true},
      {MakeEntry(K::Module, "longname_1.mod"), MakeEntry(K::Module, "longname_2.mod"), 1, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Config.sortOrder = c.sortOrder;
    EXPECT_EQ(CompareModuleEntries(c.earlier, c.later), c.exchange)
        << "case " << i << ": " << c.earlier.hostName << " / " << c.later.hostName;
  }
}

TEST_F(SearchTest, AllocationFailureStopsAddingWithoutACrash) {
  for (const std::string name : {"a.mod", "b.mod", "c.mod"}) {
    WriteFile(name, ModuleBytes("T", 1084));
  }
  struct Case {
    // Allocations are counted from 1 within each search, because the counter is reset for each
    // case.
    std::set<int> refused;  // allocations (counted from 1) the hook refuses
    int refuseFrom;         // and every allocation from this one on (0: none)
    std::vector<std::string> others;
    int modules;
  };
  const Case cases[] = {
      {{}, 1, {}, 0},                      // nothing can be had
      {{1}, 0, {".", ".."}, 3},            // the drives are skipped, the rest goes on
      {{3}, 0, {"..", "/", "~"}, 3},       // "." is not added
      {{}, 5, {".", "..", "/", "~"}, 0},   // the first module ends the search
      {{6}, 0, {".", "..", "/", "~"}, 1},  // as does any later one
  };
  for (const Case& c : cases) {
    int allocations = 0;
    SetAllocationFaultHook([&](uint32_t bytes) {
      // Only allocations the size of a FileEntry are counted or refused; all others pass.
      if (bytes != sizeof(FileEntry)) return false;
      ++allocations;
      return c.refused.count(allocations) > 0 || (c.refuseFrom > 0 && allocations >= c.refuseFrom);
    });
    SearchModules();
    SetAllocationFaultHook(nullptr);
    std::vector<std::string> others;
    int modules = 0;
    for (int slot = 1; slot <= ModuleCount(); ++slot) {
      if (ModuleSlot(slot).kind == EntryKind::Module) {
        ++modules;
      } else {
        others.push_back(ModuleSlot(slot).fileName.str());
      }
    }
    EXPECT_EQ(modules, c.modules) << c.refuseFrom;
    EXPECT_EQ(others, c.others) << c.refuseFrom;
  }
}

TEST_F(SearchTest, SpinnerTurnsAtColumn66OfTheStatusLine) {
  const uint8_t expected[] = {0xC4, 0x5C, 0xB3, 0x2F, 0xC4};
  SearchSpinner spinner;
  // Each Advance writes the next spinner character at column 66 of row 23 and presents the screen.
  for (const uint8_t ch : expected) {
    spinner.Advance();
    EXPECT_EQ(CellChar(66, 23), ch);
  }
  EXPECT_EQ(spinner.position, 2);
  EXPECT_GT(platform_.Presents(), 0);
}

// Archive readers that record their calls and list one member each.
std::vector<std::pair<int, std::string>> readerCalls;
std::string statusDuringSearch;

template <int Row>
void RecordingReader(int& nextSlot, const std::string& archiveHostName) {
  readerCalls.emplace_back(Row, archiveHostName);
  statusDuringSearch.clear();
  // Copies columns 46 to 66 of row 23, 21 cells, while the reader runs, so the test can check the
  // search message.
  for (int column = 46; column <= 66; ++column)
    statusDuringSearch += static_cast<char>(CellChar(column, 23));
  FileEntry member = MakeEntry(EntryKind::ZipMember, "member.mod", archiveHostName);
  // AppendModuleEntry places the member at nextSlot and moves nextSlot on.
  AppendModuleEntry(nextSlot, std::make_unique<FileEntry>(std::move(member)));
}

TEST_F(SearchTest, ArchivesGoToTheReaderOfTheirExtension) {
  // Extensions match in any letter case. .rar has no row and the read-only .arj is not handed
  // over. With listArchives 0, no reader is called, and only ".", "..", "/" and "~" are listed.
  ArchiveReaderTable = {{{".ARJ", RecordingReader<1>},
                         {".ARC", RecordingReader<2>},
                         {".ZIP", RecordingReader<3>},
                         {".LZH", RecordingReader<4>},
                         {".LHA", RecordingReader<5>},
                         {".ZOO", RecordingReader<6>}}};
  WriteFile("pack.lha", "x");
  WriteFile("OLD.LZH", "x");
  WriteFile("songs.Zip", "x");
  WriteFile("other.rar", "x");
  WriteFile("locked.arj", "x");
  fs::permissions("locked.arj", fs::perms::owner_read);
  using Calls = std::set<std::pair<int, std::string>>;
  const std::pair<uint8_t, Calls> cases[] = {
      {1, {{3, "songs.Zip"}, {4, "OLD.LZH"}, {5, "pack.lha"}}},
      {0, {}},
  };
  for (const auto& [listArchives, expected] : cases) {
    SCOPED_TRACE(static_cast<int>(listArchives));
    Config.listArchives = listArchives;
    readerCalls.clear();
    SearchModules();
    EXPECT_EQ(Calls(readerCalls.begin(), readerCalls.end()), expected);
    EXPECT_EQ(ModuleCount(), 4 + static_cast<int>(expected.size()));
  }
}

// A reader that lists the members of an archive as its walk meets them, each
// titled with its place in the archive.
void RepeatingReader(int& nextSlot, const std::string& archiveHostName) {
  // place numbers the members 1 to 5 in walk order, so the surviving title shows which duplicate
  // was kept.
  int place = 0;
  for (const char* name : {"SONG.MOD", "other.mod", "SONG.MOD", "Dir/SONG.MOD", "other.mod"}) {
    FileEntry member = MakeEntry(EntryKind::ZipMember, name, archiveHostName);
    member.title.assign(archiveHostName + " " + std::to_string(++place));
    AppendModuleEntry(nextSlot, std::make_unique<FileEntry>(std::move(member)));
  }
}

// Two members of one name in one archive are listed once, as the last of them
// (which the archivers extract over the first); members of other archives and
// other paths stay.
TEST_F(SearchTest, TwoMembersOfOneNameAreListedOnceAsTheLast) {
  // Replaces the reader in row 2, the row both .zip files here are handed to.
  ArchiveReaderTable.at(2).reader = RepeatingReader;
  WriteFile("a.zip", "x");
  WriteFile("b.zip", "x");
  SearchModules();
  std::set<std::string> members;
  for (int slot = 1; slot <= ModuleCount(); ++slot) {
    const FileEntry& e = ModuleSlot(slot);
    if (e.kind == EntryKind::ZipMember) members.insert(e.hostName + " " + e.title.str());
  }
  // SONG.MOD survives as place 3, the last of places 1 and 3, and other.mod as place 5.
  // Dir/SONG.MOD has its own path, so it stays as well.
  EXPECT_EQ(members, (std::set<std::string>{"SONG.MOD a.zip 3", "Dir/SONG.MOD a.zip 4",
                                            "other.mod a.zip 5", "SONG.MOD b.zip 3",
                                            "Dir/SONG.MOD b.zip 4", "other.mod b.zip 5"}));
}

TEST_F(SearchTest, StatusLineShowsTheSearchWhileItRunsAndIsClearedAfter) {
  ArchiveReaderTable.at(2).reader = RecordingReader<3>;
  WriteFile("pack.zip", "x");
  statusDuringSearch.clear();
  SearchModules();
  // The 20-character message plus the spinner cell at column 66.
  ASSERT_EQ(statusDuringSearch.size(), 21u);
  EXPECT_EQ(statusDuringSearch.substr(0, 20), "Searching for MODS: ");
  EXPECT_NE(std::string("\xC4\x5C\xB3\x2F").find(statusDuringSearch[20]), std::string::npos);
  // After the search, row 23 is empty again and column 46 shows ListColour.
  EXPECT_EQ(platform_.Text(23), "");
  EXPECT_EQ(CellAttribute(46, 23), ListColour);
  EXPECT_GT(platform_.Presents(), 0);
}

TEST_F(SearchTest, ReadModuleHeaderReadsTheMembersWorkCopyWhenAsked) {
  fs::create_directory("work");
  WriteFile("work/tune.mod", ModuleBytes("Work copy", 1084, "M.K."));
  WriteFile("tune.mod", ModuleBytes("Here", 1084));
  struct Case {
    std::string workDirectory;
    bool fromWork;
    std::string title;
    uint16_t instruments;
  };
  // Working copies are found with or without a trailing slash. Without the request, or with an
  // empty MemberDirectory, the header comes from the current directory. The work copy has "M.K.",
  // giving 31 instruments; the local file has none, giving 15.
  const Case cases[] = {
      {(root_ / "work").string(), true, "Work copy", 31},
      {(root_ / "work/").string(), true, "Work copy", 31},
      {(root_ / "work").string(), false, "Here", 15},
      {"", true, "Here", 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.workDirectory + (c.fromWork ? " asked" : ""));
    FreeModuleList();
    int nextSlot = 1;
    ASSERT_TRUE(AppendModuleEntry(
        nextSlot, std::make_unique<FileEntry>(MakeEntry(EntryKind::ZipMember, "tune.mod"))));
    MemberDirectory = c.workDirectory;
    EXPECT_TRUE(ReadModuleHeader(1, c.fromWork));
    EXPECT_EQ(ModuleSlot(1).title.str(), c.title);
    EXPECT_EQ(ModuleSlot(1).instrumentCount, c.instruments);
  }
  // A host name that no longer exists makes the header read fail.
  ModuleSlot(1).hostName = "gone.mod";
  EXPECT_FALSE(ReadModuleHeader(1, false));
}

TEST_F(SearchTest, SearchSamplesListsTheSampleDirectoryAndComesBack) {
  fs::create_directories("samples/sub");
  // A sample title is the first 22 bytes, ending at a zero and with trailing spaces cut.
  WriteFile("samples/kick.smp", "Kick drum with a tail!and the sample data");
  WriteFile("samples/SNARE.SMP", "Snare" + std::string(30, '\0'));
  fs::permissions("samples/SNARE.SMP",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Only 21 bytes, one short of a title, so this file is left out.
  WriteFile("samples/short.smp", std::string(21, 'S'));
  WriteFile("samples/loop.smp.old", "Old loop" + std::string(30, ' '));
  WriteFile("samples/x.mod", ModuleBytes("Module", 1084));
  WriteFile("samples/.hidden.smp", std::string(30, 'H'));
  SampleDirectory = (root_ / "samples").string();
  const fs::path before = fs::current_path();

  SearchSamples();

  EXPECT_EQ(fs::current_path(), before);
  // Unlike modules, the read-only SNARE.SMP is listed. "loop.smp.old" is listed, while x.mod and
  // the hidden file are not.
  EXPECT_EQ(SampleNames(), (std::vector<std::string>{".", "..", "sub", "SNARE.SMP", "kick.smp",
                                                     "loop.smp.old", "/", "~"}));
  ASSERT_EQ(SampleCount(), 8);
  EXPECT_EQ(SampleSlot(3).kind, EntryKind::Directory);
  EXPECT_EQ(SampleSlot(3).title.str(), "<DIRECTORY>");
  EXPECT_EQ(SampleSlot(4).title.str(), "Snare");
  EXPECT_EQ(SampleSlot(4).kind, EntryKind::Module);
  EXPECT_EQ(SampleSlot(5).title.str(), "Kick drum with a tail!");
  EXPECT_EQ(SampleSlot(6).title.str(), "Old loop");
  EXPECT_EQ(SampleSlot(8).kind, EntryKind::Drive);
  EXPECT_EQ(SampleSlot(8).title.str(), "<DRIVE>");
  EXPECT_EQ(platform_.Text(23), "");
}

TEST_F(SearchTest, SearchSamplesInAMissingDirectoryGivesAnEmptyList) {
  fs::create_directory("samples");
  WriteFile("samples/kick.smp", std::string(22, 'K'));
  SampleDirectory = (root_ / "samples").string();
  SearchSamples();
  // ".", "..", kick.smp, "/" and "~".
  ASSERT_EQ(SampleCount(), 5);
  const fs::path before = fs::current_path();
  SampleDirectory = (root_ / "nowhere").string();
  SearchSamples();
  // A missing directory lists nothing at all, not even dots or drives, and the working directory
  // stays where it was.
  EXPECT_EQ(SampleCount(), 0);
  EXPECT_EQ(fs::current_path(), before);
}

// Sound files of other programs are listed by kind in any letter case, with
// their own name or their file name; a file that is no such sound is not.
TEST_F(SearchTest, SearchSamplesListsSoundFilesWithTheirNames) {
  fs::create_directory("s");
  const std::vector<float> frames = {0.0f, 0.5f, -0.5f, 0.0f};
  ASSERT_TRUE(test::WriteSound("s/Kick.WAV", {.frames = frames, .title = "kick with a name"}));
  ASSERT_TRUE(test::WriteSound("s/hat.wav", {.frames = frames}));
  ASSERT_TRUE(test::WriteSound(
      "s/bass.flac",
      {.format = test::SoundFormat::Flac16, .frames = frames, .title = "flac bass"}));
  WriteFile("s/pad.aif", "not an AIFF at all");
  WriteFile("s/dump.RAW", std::string(10, 'x'));
  // Explicit length of 25 because the literal holds zero bytes. Its NAME chunk, "snare", becomes
  // the title.
  WriteFile("s/amiga.8svx", std::string("FORM\0\0\0\x1C"
                                        "8SVXNAME\0\0\0\x05snare",
                                        25));
  WriteFile("s/notes.txt", "text");
  SampleDirectory = (root_ / "s").string();
  SearchSamples();
  std::vector<std::pair<std::string, std::string>> listed;
  for (int slot = 1; slot <= SampleCount(); ++slot) {
    if (SampleSlot(slot).kind != EntryKind::Module) continue;
    listed.emplace_back(SampleSlot(slot).fileName.str(), SampleSlot(slot).title.str());
  }
  // Files without a title fall back to the name without extension ("hat", "dump"). pad.aif fails
  // to parse and is not listed.
  EXPECT_EQ(listed,
            (std::vector<std::pair<std::string, std::string>>{{"Kick.WAV", "kick with a name"},
                                                              {"amiga.8svx", "snare"},
                                                              {"bass.flac", "flac bass"},
                                                              {"dump.RAW", "dump"},
                                                              {"hat.wav", "hat"}}));
}

// key is sorted on; tag records the original identity, so the order of equal keys can be seen.
struct Tagged {
  char key;
  char tag;
};

TEST(SearchSortEntries, ShellSortWithHalvingGapsOrdersEqualKeysItsOwnWay) {
  struct Case {
    std::string input;  // pairs of key and tag
    std::string sorted;
  };
  // The sort is not stable. "2a1b2c1d1e2f" yields 1d1b1e for the equal 1-keys, an order set by the
  // halving gaps.
  const Case cases[] = {
      {"", ""},
      {"1a", "1a"},
      {"2a1b", "1b2a"},
      {"2a1b2c1d1e2f", "1d1b1e2c2a2f"},
      {"3a1b3c1d2e3f1g2h", "1g1b1d2e2h3a3c3f"},
  };
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<Tagged>> table;
    for (size_t i = 0; i + 1 < c.input.size(); i += 2) {
      table.push_back(std::make_unique<Tagged>(Tagged{c.input[i], c.input[i + 1]}));
    }
    const Tagged* first = table.empty() ? nullptr : table.front().get();
    SortEntries(table,
                [](const Tagged& earlier, const Tagged& later) { return later.key < earlier.key; });
    std::string sorted;
    for (const auto& entry : table) sorted += {entry->key, entry->tag};
    EXPECT_EQ(sorted, c.sorted) << c.input;
    // The entries themselves stay where they are; only the references move.
    if (first) {
      // The first element is looked up by address: it must still hold its own tag, showing that
      // only the pointers were moved.
      const auto moved = std::find_if(table.begin(), table.end(),
                                      [&](const auto& entry) { return entry.get() == first; });
      ASSERT_NE(moved, table.end());
      EXPECT_EQ((*moved)->tag, c.input[1]);
    }
  }
}

}  // namespace
}  // namespace vext
