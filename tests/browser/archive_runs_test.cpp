#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "browser/archiver_runs.h"
#include "core/config.h"
#include "core/file_lists.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "modfile/archive_readers.h"
#include "modfile/mod_writer.h"
#include "modfile/search.h"
#include "platform/console.h"
#include "platform/video.h"
#include "support/archive_writer.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"
#include "support/tmux_session.h"

namespace vext {
namespace {

namespace fs = std::filesystem;
using test::RunProgram;
using test::TempDir;
using test::TestPlatform;

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program's path on PATH, or empty.
std::string Which(const std::string& program) {
  const char* path = getenv("PATH");
  std::string rest = path ? path : "";
  size_t start = 0;
  while (start <= rest.size()) {
    const size_t colon = std::min(rest.find(':', start), rest.size());
    const fs::path candidate = fs::path(rest.substr(start, colon - start)) / program;
    if (!candidate.parent_path().empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = colon + 1;
  }
  return {};
}

// Every file below a directory, by relative path, with its bytes ("/" for a
// directory).
using Tree = std::map<std::string, std::string>;
Tree TreeOf(const fs::path& root) {
  Tree tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(e.path(), root).string();
    tree[name] = e.is_directory() ? "/" : Contents(e.path());
  }
  return tree;
}

std::vector<std::string> Names(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

bool Installed(const std::string& program) {
  return !Which(program).empty();
}

// Replaces the title (first 20 bytes) of a module file.
void Retitle(const fs::path& path, const std::string& title) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  std::string bytes(20, '\0');
  bytes.replace(0, title.size(), title);
  file.write(bytes.data(), 20);
}

struct Kind {
  EntryKind kind;
  std::string archive;
  std::vector<std::string> create;  // the command that makes the archive, before its name
};

const std::vector<Kind> Kinds = {
    {EntryKind::ArjMember, "SONGS.ARJ", {"arj", "a", "-y"}},
    {EntryKind::ArcMember, "SONGS.ARC", {"arc", "a"}},
    {EntryKind::ZipMember, "songs.zip", {"zip", "-q"}},
    {EntryKind::LzhMember, "SONGS.LZH", {"jlha", "a"}},
};

class ArchiveRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    WorkDirectory = (dir.Path() / "work").string();
    fs::create_directory(WorkDirectory);
    fs::create_directory(dir.Path() / "src");
  }

  // An archive made by its real archiver holding `member` (a module titled
  // `title`), and its entry in slot 1.
  bool MakeArchive(const Kind& k, const std::string& member, const std::string& title) {
    const fs::path source = dir.Path() / "src" / member;
    fs::create_directories(source.parent_path());
    dir.Module("src/" + member, title);
    std::vector<std::string> args = k.create;
    args[0] = Which(args[0]);
    args.push_back((dir.Path() / k.archive).string());
    args.push_back(member);
    if (RunProgram(args, {}, (dir.Path() / "src").string()).exitCode != 0) return false;
    AddEntry(k.kind, k.archive, member);
    return true;
  }

  void AddEntry(EntryKind kind, const std::string& archive, const std::string& member) {
    FreeModuleList();
    auto entry = NewFileEntry();
    entry->kind = kind;
    entry->hostName = member;
    entry->archiveName = archive;
    entry->title.assign(archive);
    int next = 1;
    AppendModuleEntry(next, std::move(entry));
  }

  // The title of `member` as the archive now holds it, through a fresh cycle.
  std::string StoredTitle(const ArchiverRow& row) {
    EXPECT_TRUE(RunArchiver(row.extractProgram, row.extractWords, 1, true));
    const std::string title = ModuleSlot(1).title.str();
    EXPECT_TRUE(RunArchiver(row.storeProgram, row.storeWords, 1, false));
    EndArchiveRun();
    return title;
  }

  TestPlatform platform;
  TempDir dir;
};

TEST_F(ArchiveRuns, ExtractPlayEditAndStoreBack) {
  for (const Kind& k : Kinds) {
    SCOPED_TRACE(k.archive);
    if (!Installed(k.create[0]) || !Installed(std::string(ArchiverFor(k.kind)->extractProgram))) {
      continue;
    }
    const ArchiverRow& row = *ArchiverFor(k.kind);
    for (const std::string& member : std::vector<std::string>{"SONG.MOD", "Music/Song.mod"}) {
      if (k.kind == EntryKind::ArcMember && member.find('/') != std::string::npos) continue;
      SCOPED_TRACE(member);
      fs::remove(dir.Path() / k.archive);
      ASSERT_TRUE(MakeArchive(k, member, "first title"));
      // A file of the user's with the member's name, and one named as the old
      // program version named its set-aside file.
      const fs::path users = fs::path(WorkDirectory) / member;
      fs::create_directories(users.parent_path());
      dir.Write("work/" + member, {'m', 'i', 'n', 'e'});
      dir.Write("work/@VEXTTMP.$$$", {'o', 'l', 'd'});
      dir.Write("work/" + BackupName(member), {'b', 'a', 'k'});
      const std::string archiveBytes = Contents(dir.Path() / k.archive);
      const Tree before = TreeOf(WorkDirectory);

      // Played only: nothing is stored, the work directory is as it was.
      ASSERT_TRUE(RunArchiver(row.extractProgram, row.extractWords, 1, true));
      EXPECT_EQ(ModuleSlot(1).title.str(), "first title");
      EXPECT_EQ(ModuleSlot(1).instrumentCount, 31);
      EXPECT_FALSE(ModuleModified);
      EXPECT_EQ(Contents(MemberCopyPath(1)).substr(0, 11), "first title");
      EXPECT_TRUE(RunArchiver(row.storeProgram, row.storeWords, 1, false));
      EXPECT_EQ(ModuleSlot(1).title.str(), k.archive);
      EndArchiveRun();
      EXPECT_EQ(Contents(dir.Path() / k.archive), archiveBytes);
      EXPECT_EQ(TreeOf(WorkDirectory), before);

      // Edited: the changed copy goes back into the archive, and the work
      // directory is again exactly as it was.
      ASSERT_TRUE(RunArchiver(row.extractProgram, row.extractWords, 1, true));
      Retitle(MemberCopyPath(1), "second title");
      ModuleModified = true;
      EXPECT_TRUE(RunArchiver(row.storeProgram, row.storeWords, 1, false));
      EXPECT_EQ(ModuleSlot(1).title.str(), k.archive);
      EndArchiveRun();
      EXPECT_EQ(TreeOf(WorkDirectory), before);
      EXPECT_EQ(StoredTitle(row), "second title");
      EXPECT_EQ(TreeOf(WorkDirectory), before);
      fs::remove(fs::path(WorkDirectory) / "@VEXTTMP.$$$");
      fs::remove(fs::path(WorkDirectory) / BackupName(member));
      fs::remove_all(fs::path(WorkDirectory) / "Music");
      fs::remove(fs::path(WorkDirectory) / "SONG.MOD");
    }
    const std::vector<std::string> left = [&] {
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(WorkDirectory))
        names.push_back(e.path().filename());
      return names;
    }();
    EXPECT_TRUE(left.empty()) << left.front();
  }
}

TEST_F(ArchiveRuns, ZooExtractsAndAFailedStoreKeepsTheEditedCopy) {
  const fs::path zoo = fs::path(VEXT_TESTDATA_DIR) / "archives/zoo/libxmp_zoodata.zoo";
  if (!fs::exists(zoo))
    GTEST_SKIP() << "no ZOO archive in the test data directory " << VEXT_TESTDATA_DIR;
  if (!Installed("unar")) GTEST_SKIP() << "no unar";
  fs::copy_file(zoo, dir.Path() / "CHIPS.ZOO");
  int next = 1;
  ReadZooDirectory(next, "CHIPS.ZOO");
  ASSERT_EQ(ModuleCount(), 1);
  const ArchiverRow& row = *ArchiverFor(EntryKind::ZooMember);
  dir.Write("work/dancingf.mod", {'m', 'i', 'n', 'e'});
  ASSERT_TRUE(RunArchiver(row.extractProgram, row.extractWords, 1, true));
  EXPECT_EQ(ModuleSlot(1).instrumentCount, 31);
  Retitle(MemberCopyPath(1), "edited");
  ModuleModified = true;
  EXPECT_FALSE(RunArchiver(row.storeProgram, row.storeWords, 1, false));
  EXPECT_EQ(ModuleSlot(1).title.str(), "CHIPS.ZOO");
  EXPECT_EQ(KeepEditedCopy(1), "dancingf1.mod");
  EndArchiveRun();
  EXPECT_EQ(Names(WorkDirectory), (std::vector<std::string>{"dancingf.mod", "dancingf1.mod"}));
  EXPECT_EQ(Contents(fs::path(WorkDirectory) / "dancingf.mod"), "mine");
  EXPECT_EQ(Contents(fs::path(WorkDirectory) / "dancingf1.mod").substr(0, 6), "edited");
}

TEST_F(ArchiveRuns, MissingArchiverOrMemberOrUnsafeNameFailsTheExtraction) {
  if (!Installed("zip") || !Installed("unzip")) GTEST_SKIP() << "no zip";
  const Kind& zip = Kinds[2];
  ASSERT_TRUE(MakeArchive(zip, "SONG.MOD", "a song"));
  const ArchiverRow& row = *ArchiverFor(EntryKind::ZipMember);
  EXPECT_FALSE(RunArchiver("vext-no-such-archiver", row.extractWords, 1, true));
  for (const std::string& member :
       std::vector<std::string>{"OTHER.MOD", "../SONG.MOD", "/tmp/SONG.MOD", "A\x01.MOD"}) {
    SCOPED_TRACE(member);
    ModuleSlot(1).hostName = member;
    EXPECT_FALSE(RunArchiver(row.extractProgram, row.extractWords, 1, true));
    EXPECT_EQ(ModuleSlot(1).title.str(), zip.archive);
    EXPECT_EQ(ModuleSlot(1).instrumentCount, 0);
  }
  EXPECT_TRUE(fs::is_empty(WorkDirectory));
  EXPECT_FALSE(OpenableMemberName("a//b.mod"));
  EXPECT_TRUE(OpenableMemberName("Music/Song.mod"));
}

TEST_F(ArchiveRuns, TheScreenAfterARunEqualsTheScreenBefore) {
  if (!Installed("zip") || !Installed("unzip")) GTEST_SKIP() << "no zip";
  ASSERT_TRUE(MakeArchive(Kinds[2], "SONG.MOD", "a song"));
  for (int line = 1; line <= 25; ++line) {
    GoToXY(1, line);
    WriteText(std::string(80, static_cast<char>('A' + line % 26)));
  }
  const std::string before = platform.ScreenText();
  ShowBusy("Extracting file - please wait...");
  EXPECT_EQ(DisplayStart(), SecondPageOffset);
  EXPECT_TRUE(BusySpinnerRunning());
  EXPECT_NE(platform.Line(ListBottom + 1).find("Extracting file - please wait..."),
            std::string::npos);
  HideBusy();
  const ArchiverRow& row = *ArchiverFor(EntryKind::ZipMember);
  ASSERT_TRUE(RunArchiver(row.extractProgram, row.extractWords, 1, true));
  EXPECT_EQ(DisplayStart(), 0);
  EXPECT_FALSE(BusySpinnerRunning());
  std::string expected = before;
  const size_t status = static_cast<size_t>(ListBottom) * 81;  // lines of 80 and a newline
  expected.replace(status + 35, 40, std::string(40, ' '));
  EXPECT_EQ(platform.ScreenText(), expected);
  EndArchiveRun();
}

// A run killed between extraction and store (the process gone: its state and
// its lock with it) is found at the next start.
TEST_F(ArchiveRuns, ARunLeftByAKilledProgramIsCleanedAndAChangedCopyKept) {
  if (!Installed("zip") || !Installed("unzip")) GTEST_SKIP() << "no zip";
  const ArchiverRow& row = *ArchiverFor(EntryKind::ZipMember);
  ASSERT_TRUE(MakeArchive(Kinds[2], "SONG.MOD", "a song"));
  dir.Write("work/SONG.MOD", {'m', 'i', 'n', 'e'});
  dir.Write("work/@VEXTTMP.$$$", {'o', 'l', 'd'});
  // Not a run of ours: it holds something else.
  fs::create_directory(fs::path(WorkDirectory) / "@VEXTabcdef");
  dir.Write("work/@VEXTabcdef/notes.txt", {'n'});
  const Tree before = TreeOf(WorkDirectory);
  // Runs killed while their directory was being made: empty, or with a marker
  // only begun.
  fs::create_directory(fs::path(WorkDirectory) / "@VEXTempty1");
  fs::create_directory(fs::path(WorkDirectory) / "@VEXTbegun1");
  dir.Write("work/@VEXTbegun1/VEXTRUN", {'v', 'e', 'x', 't', ' '});
  // And one killed while its directory was being removed at the end: the work
  // copy already gone, the marker still there.
  fs::create_directory(fs::path(WorkDirectory) / "@VEXThalf01");
  std::ofstream(fs::path(WorkDirectory) / "@VEXThalf01" / "VEXTRUN")
      << "vext archive run\n"
      << (dir.Path() / "songs.zip").string() << "\nSONG.MOD\n"
      << WorkDirectory << "\n";
  dir.Write("work/@VEXThalf01/original", {'o'});
  EXPECT_TRUE(RecoverArchiveRuns().empty());
  EXPECT_EQ(TreeOf(WorkDirectory), before);
  // Killed after extracting; `storing` says what the store had begun: the
  // identity of the archive as it was before the store replaced it.
  const auto killedRun = [&](bool edited, const std::string& storing = {}) {
    ASSERT_TRUE(RunArchiver(row.extractProgram, row.extractWords, 1, true));
    if (edited) Retitle(MemberCopyPath(1), "edited");
    if (!storing.empty()) {
      std::ofstream(fs::path(MemberDirectory).parent_path() / RunStoringName) << storing;
    }
    // While the run lives, a second program leaves it alone.
    EXPECT_TRUE(RecoverArchiveRuns().empty());
    EXPECT_TRUE(fs::exists(MemberCopyPath(1)));
    ResetArchiverRuns();
    MemberDirectory.clear();
  };

  killedRun(false);
  EXPECT_NE(TreeOf(WorkDirectory), before);
  EXPECT_TRUE(RecoverArchiveRuns().empty());
  EXPECT_EQ(TreeOf(WorkDirectory), before);

  killedRun(true);
  EXPECT_EQ(
      RecoverArchiveRuns(),
      (std::vector<std::string>{"SONG.MOD of songs.zip was not stored back: kept as SONG1.MOD"}));
  EXPECT_EQ(Contents(fs::path(WorkDirectory) / "SONG1.MOD").substr(0, 6), "edited");
  fs::remove(fs::path(WorkDirectory) / "SONG1.MOD");
  EXPECT_EQ(TreeOf(WorkDirectory), before);
  // Said once.
  EXPECT_TRUE(RecoverArchiveRuns().empty());

  // Killed while storing: before the archive was replaced the copy is kept,
  // after it (the archive is another file now) it is not.
  struct stat archive {};
  ASSERT_EQ(::stat((dir.Path() / "songs.zip").c_str(), &archive), 0);
  killedRun(true, std::to_string(archive.st_dev) + " " + std::to_string(archive.st_ino) + "\n");
  EXPECT_EQ(RecoverArchiveRuns().size(), 1u);
  fs::remove(fs::path(WorkDirectory) / "SONG1.MOD");
  killedRun(true, "0 0\n");
  EXPECT_TRUE(RecoverArchiveRuns().empty());
  EXPECT_EQ(TreeOf(WorkDirectory), before);
}

// A member whose directory part is a symbolic link in the work directory
// ("Music" leading to a folder elsewhere that holds a "Song.mod" of its own):
// a whole cycle, stored and failing to store, renames, replaces and deletes
// nothing through the link, and the link stays a link.
TEST_F(ArchiveRuns, ALinkInTheWorkDirectoryIsNeverFollowed) {
  for (const Kind& k : Kinds) {
    if (k.kind == EntryKind::ArcMember) continue;  // ARC keeps no directories
    SCOPED_TRACE(k.archive);
    if (!Installed(k.create[0]) || !Installed(std::string(ArchiverFor(k.kind)->extractProgram))) {
      continue;
    }
    const ArchiverRow& row = *ArchiverFor(k.kind);
    fs::remove(dir.Path() / k.archive);
    ASSERT_TRUE(MakeArchive(k, "Music/Song.mod", "first title"));
    fs::remove_all(dir.Path() / "elsewhere");
    fs::create_directory(dir.Path() / "elsewhere");
    dir.Module("elsewhere/Song.mod", "not the member");
    fs::remove_all(fs::path(WorkDirectory) / "Music");
    fs::create_directory_symlink(dir.Path() / "elsewhere", fs::path(WorkDirectory) / "Music");
    const Tree outside = TreeOf(dir.Path() / "elsewhere");
    for (const bool storeFails : {false, true}) {
      ASSERT_TRUE(RunArchiver(row.extractProgram, row.extractWords, 1, true));
      EXPECT_EQ(ModuleSlot(1).title.str(), storeFails ? "stored" : "first title");
      Retitle(MemberCopyPath(1), storeFails ? "kept" : "stored");
      ModuleModified = true;
      if (storeFails) {
        // The store fails: the archive is swapped for a directory meanwhile.
        fs::rename(dir.Path() / k.archive, dir.Path() / "saved");
        fs::create_directory(dir.Path() / k.archive);
        EXPECT_FALSE(RunArchiver(row.storeProgram, row.storeWords, 1, false));
        EXPECT_FALSE(KeepEditedCopy(1).empty());
        fs::remove(dir.Path() / k.archive);
        fs::rename(dir.Path() / "saved", dir.Path() / k.archive);
      } else {
        EXPECT_TRUE(RunArchiver(row.storeProgram, row.storeWords, 1, false));
      }
      EndArchiveRun();
      EXPECT_TRUE(fs::is_symlink(fs::path(WorkDirectory) / "Music"));
      EXPECT_EQ(TreeOf(dir.Path() / "elsewhere"), outside);
    }
    EXPECT_EQ(StoredTitle(row), "stored");
  }
}

// Two members of one name: opening the name gives the last of them, with every
// archiver (the search lists such a name once, for that member).
TEST_F(ArchiveRuns, OfTwoMembersOfOneNameTheLastIsExtracted) {
  struct Case {
    EntryKind kind;
    std::string archive;
    std::string creator;
  };
  const std::vector<Case> cases = {{EntryKind::ArjMember, "TWICE.ARJ", "arj"},
                                   {EntryKind::ArcMember, "TWICE.ARC", "arc"},
                                   {EntryKind::LzhMember, "TWICE.LZH", "jlha"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    const ArchiverRow& row = *ArchiverFor(c.kind);
    if (!Installed(c.creator) || !Installed(std::string(row.extractProgram))) continue;
    fs::create_directories(dir.Path() / "src" / "a");
    fs::create_directories(dir.Path() / "src" / "b");
    dir.Module("src/a/SONG.MOD", "first song");
    dir.Module("src/b/SONG.MOD", "second song");
    const fs::path archive = dir.Path() / c.archive;
    if (c.kind == EntryKind::ArjMember) {
      // Stored without their directories: two members named SONG.MOD.
      ASSERT_EQ(
          RunProgram({Which("arj"), "a", "-e", "-y", archive.string(), "a/SONG.MOD", "b/SONG.MOD"},
                     {}, (dir.Path() / "src").string())
              .exitCode,
          0);
    } else {
      // One archive of each, the first without its end mark, one after the other.
      std::string joined;
      for (const char* part : {"a", "b"}) {
        const fs::path one = dir.Path() / (std::string(part) + c.archive);
        const std::vector<std::string> args =
            c.kind == EntryKind::ArcMember
                ? std::vector<std::string>{Which("arc"), "a", one.string(), "SONG.MOD"}
                : std::vector<std::string>{Which("jlha"), "a", one.string(), "SONG.MOD"};
        ASSERT_EQ(RunProgram(args, {}, (dir.Path() / "src" / part).string()).exitCode, 0);
        std::string bytes = Contents(one);
        fs::remove(one);
        if (joined.empty()) bytes.resize(bytes.size() - (c.kind == EntryKind::ArcMember ? 2 : 1));
        joined += bytes;
      }
      std::ofstream(archive, std::ios::binary) << joined;
    }
    AddEntry(c.kind, c.archive, "SONG.MOD");
    const int slot = 1;
    EXPECT_TRUE(RunArchiver(row.extractProgram, row.extractWords, slot, true));
    EXPECT_EQ(ModuleSlot(slot).title.str(), "second song");
    EndArchiveRun();
    fs::remove(archive);
  }
}

// The program asked to end while a member is open (SIGTERM, SIGHUP) leaves
// as after Esc: the store that follows runs to its end and the archive gets
// the edit; only a request that comes while an archiver runs ends it.
TEST_F(ArchiveRuns, AStoreAfterARequestToEndStillStores) {
  if (!Installed("zip") || !Installed("unzip")) GTEST_SKIP() << "no zip";
  const ArchiverRow& row = *ArchiverFor(EntryKind::ZipMember);
  ASSERT_TRUE(MakeArchive(Kinds[2], "SONG.MOD", "first title"));
  ASSERT_TRUE(RunArchiver(row.extractProgram, row.extractWords, 1, true));
  Retitle(MemberCopyPath(1), "edited");
  ModuleModified = true;
  RequestQuit();
  EXPECT_TRUE(RunArchiver(row.storeProgram, row.storeWords, 1, false));
  EndArchiveRun();
  ResetConsole();
  EXPECT_EQ(StoredTitle(row), "edited");
}

// An archiver that hangs and ignores SIGTERM and SIGHUP: Esc during the busy
// display, or a request to end the program, ends it (killed after the grace
// time) and counts as a failed extraction, leaving nothing behind.
TEST_F(ArchiveRuns, EscOrARequestToEndStopsAHangingArchiver) {
  if (!Installed("zip")) GTEST_SKIP() << "no zip";
  ASSERT_TRUE(MakeArchive(Kinds[2], "SONG.MOD", "a song"));
  fs::create_directory(dir.Path() / "bin");
  const fs::path fake = dir.Path() / "bin" / "unzip";
  std::ofstream(fake) << "#!/bin/sh\ntrap '' TERM HUP\necho $$ > " << (dir.Path() / "pid").string()
                      << "\nsleep 60\n";
  fs::permissions(fake, fs::perms::owner_all);
  const std::string oldPath = getenv("PATH");
  setenv("PATH", ((dir.Path() / "bin").string() + ":" + oldPath).c_str(), 1);
  const ArchiverRow& row = *ArchiverFor(EntryKind::ZipMember);
  for (const bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "request to end" : "Esc");
    fs::remove(dir.Path() / "pid");
    if (quit) {
      platform.WaitMs(300).Then([] { RequestQuit(); });
    } else {
      platform.WaitMs(300).Keys({"Esc"});
    }
    const Micros start = platform.Now();
    EXPECT_FALSE(RunArchiver(row.extractProgram, row.extractWords, 1, true));
    // Asked to end, it would not: killed after the grace time.
    EXPECT_GE(platform.Now() - start, 2'000'000);
    std::ifstream in(dir.Path() / "pid");
    int pid = 0;
    in >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(test::Eventually([&] { return ::kill(pid, 0) != 0; }));
    EXPECT_TRUE(fs::is_empty(WorkDirectory));
    EXPECT_EQ(ModuleSlot(1).title.str(), "songs.zip");
  }
  setenv("PATH", oldPath.c_str(), 1);
}

// --- Members as they are, whatever their names hold ---------------------------

// A module of 1084 bytes titled `title`.
std::vector<uint8_t> ModuleBytes(const std::string& title) {
  std::vector<uint8_t> bytes(1084, 0);
  std::copy(title.begin(), title.end(), bytes.begin());
  const std::string mark = "M.K.";
  std::copy(mark.begin(), mark.end(), bytes.begin() + 1080);
  return bytes;
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

class ArchiveSafety : public ArchiveRuns {
 protected:
  // The title of member `name` of `archive`, opened as its list line opens it;
  // nullopt when it cannot be opened.
  std::optional<std::string> TitleOf(EntryKind kind, const std::string& archive,
                                     const std::string& name) {
    AddEntry(kind, archive, name);
    const ArchiverRow& row = *ArchiverFor(kind);
    if (!RunArchiver(row.extractProgram, row.extractWords, 1, true)) return std::nullopt;
    const std::string title = ModuleSlot(1).title.str();
    EXPECT_TRUE(RunArchiver(row.storeProgram, row.storeWords, 1, false));
    EndArchiveRun();
    return title;
  }

  // Opens member `name`, retitles it `title` and stores it back.
  bool Edit(EntryKind kind, const std::string& archive, const std::string& name,
            const std::string& title) {
    AddEntry(kind, archive, name);
    const ArchiverRow& row = *ArchiverFor(kind);
    if (!RunArchiver(row.extractProgram, row.extractWords, 1, true)) return false;
    Retitle(MemberCopyPath(1), title);
    ModuleModified = true;
    const bool stored = RunArchiver(row.storeProgram, row.storeWords, 1, false);
    EndArchiveRun();
    return stored;
  }

  // Puts `program` first on PATH for the test's run: a shell script.
  void FakeProgram(const std::string& program, const std::string& script) {
    fs::create_directories(dir.Path() / "bin");
    const fs::path fake = dir.Path() / "bin" / program;
    std::ofstream(fake) << "#!/bin/sh\n" << script << "\n";
    fs::permissions(fake, fs::perms::owner_all);
    if (oldPath.empty()) oldPath = getenv("PATH");
    setenv("PATH", ((dir.Path() / "bin").string() + ":" + oldPath).c_str(), 1);
  }

  void TearDown() override {
    if (!oldPath.empty()) setenv("PATH", oldPath.c_str(), 1);
  }

  std::string oldPath;
};

// Names that an archiver would take as options or wildcard patterns, and a
// name stored twice in two folders: each line opens its own member, an edit of
// it goes back into that member alone, and nothing is made outside the work
// directory.
TEST_F(ArchiveSafety, EachNameOpensAndStoresExactlyItsOwnMember) {
  const std::string outside = (dir.Path() / "outside").string();
  struct Case {
    EntryKind kind;
    std::string archive;
    std::string hostile;
    std::string other;
  };
  const std::vector<Case> cases = {
      {EntryKind::ZipMember, "OPTION.ZIP", "-d" + outside + "/x.MOD", "OTHER.MOD"},
      {EntryKind::ZipMember, "DASH.ZIP", "-x.mod", "OTHER.MOD"},
      {EntryKind::ZipMember, "PATTERN.ZIP", "a[b].mod", "ab.mod"},
      {EntryKind::ZipMember, "SPACES.ZIP", "tune [v2] *?{}.mod", "tune 2.mod"},
      {EntryKind::ArjMember, "OPTION.ARJ", "-ht" + outside + "/EVIL.MOD", "OTHER.MOD"},
      {EntryKind::ArjMember, "PATTERN.ARJ", "a[b].mod", "ab.mod"},
      {EntryKind::ArjMember, "TWICE.ARJ", "SAME.MOD", "sub/SAME.MOD"},
      {EntryKind::LzhMember, "PATTERN.LZH", "a[b].mod", "ab.mod"},
      {EntryKind::LzhMember, "DASH.LZH", "-x.mod", "OTHER.MOD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive + " " + c.hostile);
    const ArchiverRow& row = *ArchiverFor(c.kind);
    const std::string creator =
        c.kind == EntryKind::ZipMember ? "zip" : std::string(row.storeProgram);
    if (!Installed(creator) || !Installed(std::string(row.extractProgram))) continue;
    const fs::path archive = dir.Path() / c.archive;
    if (c.kind == EntryKind::ZipMember) {
      WriteBytes(archive, test::StoredZip({{c.hostile, ModuleBytes("hostile")},
                                           {c.other, ModuleBytes("other")}}));
    } else {
      const fs::path source = dir.Path() / ("src-" + c.archive);
      WriteBytes(source / c.hostile, ModuleBytes("hostile"));
      WriteBytes(source / c.other, ModuleBytes("other"));
      std::vector<std::string> args;
      if (c.kind == EntryKind::ArjMember) {
        args = {Which("arj"), "a", "-y", "-r", archive.string(), "*"};
      } else {
        args = {Which("jlha"), "a", archive.string(), c.hostile, c.other};
      }
      ASSERT_EQ(RunProgram(args, {}, source.string()).exitCode, 0);
    }
    EXPECT_EQ(TitleOf(c.kind, c.archive, c.hostile), "hostile");
    EXPECT_EQ(TitleOf(c.kind, c.archive, c.other), "other");
    EXPECT_TRUE(Edit(c.kind, c.archive, c.hostile, "edited"));
    EXPECT_EQ(TitleOf(c.kind, c.archive, c.hostile), "edited");
    EXPECT_EQ(TitleOf(c.kind, c.archive, c.other), "other");
    EXPECT_TRUE(Edit(c.kind, c.archive, c.other, "other edited"));
    EXPECT_EQ(TitleOf(c.kind, c.archive, c.hostile), "edited");
    EXPECT_EQ(TitleOf(c.kind, c.archive, c.other), "other edited");
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_TRUE(fs::is_empty(WorkDirectory));
  }
}

// An archiver that reports success but writes an archive without the other
// members (as jlha does with LZH level-2 headers that carry no header CRC):
// the user's archive stays as it was, the edit is kept as a copy, and the
// message says why.
TEST_F(ArchiveSafety, AStoreThatLosesOtherMembersNeverReplacesTheArchive) {
  struct Case {
    EntryKind kind;
    std::string archive;
    std::vector<uint8_t> bytes;
    bool fake;
  };
  const std::vector<test::StoredMember> members = {{"SONG.MOD", ModuleBytes("song")},
                                                   {"OTHER.MOD", ModuleBytes("other")}};
  const std::vector<Case> cases = {
      {EntryKind::ZipMember, "SONGS.ZIP", test::StoredZip(members), true},
      {EntryKind::LzhMember, "SONGS.LZH", test::StoredLzhLevel2(members), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    const ArchiverRow& row = *ArchiverFor(c.kind);
    if (!Installed(std::string(row.storeProgram)) || !Installed(std::string(row.extractProgram))) {
      continue;
    }
    // The fake archiver writes a new archive of the member alone.
    if (c.fake) FakeProgram("zip", "rm -f \"$3\"; exec " + Which("zip") + " -q \"$3\" \"$4\"");
    const fs::path archive = dir.Path() / c.archive;
    WriteBytes(archive, c.bytes);
    AddEntry(c.kind, c.archive, "SONG.MOD");
    ASSERT_TRUE(RunArchiver(row.extractProgram, row.extractWords, 1, true));
    Retitle(MemberCopyPath(1), "edited");
    ModuleModified = true;
    const bool stored = RunArchiver(row.storeProgram, row.storeWords, 1, false);
    if (stored) {
      // An archiver that kept every member did right.
      EndArchiveRun();
      EXPECT_EQ(TitleOf(c.kind, c.archive, "OTHER.MOD"), "other");
      continue;
    }
    EXPECT_EQ(ArchiverFailure(row, false),
              std::string(row.storeFailure) +
                  ": the archiver's result is not the archive with the member");
    const std::string kept = KeepEditedCopy(1);
    EndArchiveRun();
    EXPECT_EQ(Contents(archive), std::string(c.bytes.begin(), c.bytes.end()));
    EXPECT_EQ(kept, "SONG1.MOD");
    EXPECT_EQ(Contents(fs::path(WorkDirectory) / kept).substr(0, 6), "edited");
    fs::remove(fs::path(WorkDirectory) / kept);
    TearDown();
  }
}

// Another program changed the archive after the member was extracted: the
// store does not replace it, the edit is kept, the message says so. While
// another program stores into it, a store waits (Esc ends the wait).
TEST_F(ArchiveSafety, AnArchiveChangedOrBusyIsNeverOverwritten) {
  if (!Installed("zip") || !Installed("unzip")) GTEST_SKIP() << "no zip";
  const ArchiverRow& row = *ArchiverFor(EntryKind::ZipMember);
  const fs::path archive = dir.Path() / "SONGS.ZIP";
  const std::vector<uint8_t> original =
      test::StoredZip({{"SONG.MOD", ModuleBytes("song")}, {"OTHER.MOD", ModuleBytes("other")}});
  const std::vector<uint8_t> theirs = test::StoredZip(
      {{"SONG.MOD", ModuleBytes("song")}, {"OTHER.MOD", ModuleBytes("their edit")}});

  WriteBytes(archive, original);
  AddEntry(EntryKind::ZipMember, "SONGS.ZIP", "SONG.MOD");
  ASSERT_TRUE(RunArchiver(row.extractProgram, row.extractWords, 1, true));
  Retitle(MemberCopyPath(1), "my edit");
  ModuleModified = true;
  // The other program's store replaces the archive.
  WriteBytes(dir.Path() / "theirs.zip", theirs);
  fs::rename(dir.Path() / "theirs.zip", archive);
  EXPECT_FALSE(RunArchiver(row.storeProgram, row.storeWords, 1, false));
  EXPECT_EQ(ArchiverFailure(row, false), "Unable to store file in ZIP: the archive changed");
  EXPECT_EQ(KeepEditedCopy(1), "SONG1.MOD");
  EndArchiveRun();
  EXPECT_EQ(Contents(archive), std::string(theirs.begin(), theirs.end()));
  fs::remove(fs::path(WorkDirectory) / "SONG1.MOD");

  // Another program's store holds the archive: Esc ends the wait.
  WriteBytes(archive, original);
  AddEntry(EntryKind::ZipMember, "SONGS.ZIP", "SONG.MOD");
  ASSERT_TRUE(RunArchiver(row.extractProgram, row.extractWords, 1, true));
  Retitle(MemberCopyPath(1), "my edit");
  ModuleModified = true;
  const int theirLock = ::open(archive.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(theirLock, LOCK_EX), 0);
  platform.WaitMs(500).Keys({"Esc"});
  EXPECT_FALSE(RunArchiver(row.storeProgram, row.storeWords, 1, false));
  EXPECT_GE(platform.Now(), 500'000);
  EndArchiveRun();
  ::close(theirLock);
  EXPECT_EQ(Contents(archive), std::string(original.begin(), original.end()));
}

// Members that must not be extracted: an encrypted one fails at once (the
// extractor never asks for a password), one declared larger than a module can
// be is not extracted, and one whose extraction writes more than that is
// ended and removed. A member continued on another volume is refused; one too
// short to be a module comes out whole and the message says what is wrong.
TEST_F(ArchiveSafety, MembersThatCannotBeModulesAreRefusedWithTheirReason) {
  if (!Installed("zip") || !Installed("unzip")) GTEST_SKIP() << "no zip";
  const ArchiverRow& zip = *ArchiverFor(EntryKind::ZipMember);
  test::StoredMember encrypted{"LOCKED.MOD", ModuleBytes("locked")};
  encrypted.zipFlags = 1;
  test::StoredMember huge{"HUGE.MOD", ModuleBytes("huge")};
  huge.declaredSize = uint64_t{1} << 30;
  WriteBytes(dir.Path() / "ODD.ZIP",
             test::StoredZip({encrypted, huge, {"TINY.MOD", {'t', 'i', 'n', 'y'}}}));

  // Packed small, declared small, but 20 MB of zeros inside.
  WriteBytes(dir.Path() / "src" / "BOMB.MOD", std::vector<uint8_t>(20 << 20, 0));
  ASSERT_EQ(RunProgram({Which("zip"), "-q", (dir.Path() / "BOMB.ZIP").string(), "BOMB.MOD"}, {},
                       (dir.Path() / "src").string())
                .exitCode,
            0);
  std::string bomb = Contents(dir.Path() / "BOMB.ZIP");
  const size_t central = bomb.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  for (const size_t at : {size_t{22}, central + 24}) {
    bomb[at] = 0x3C;
    bomb[at + 1] = 0x04;
    bomb[at + 2] = 0;
    bomb[at + 3] = 0;
  }
  std::ofstream(dir.Path() / "BOMB.ZIP", std::ios::binary) << bomb;

  struct Case {
    std::string archive;
    std::string member;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"ODD.ZIP", "LOCKED.MOD", "Unable to extract file from ZIP"},
      {"ODD.ZIP", "HUGE.MOD", "Unable to extract file from ZIP: larger than a module can be"},
      {"BOMB.ZIP", "BOMB.MOD", "Unable to extract file from ZIP: larger than a module can be"},
      {"ODD.ZIP", "TINY.MOD", "File too short to be a module."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    AddEntry(EntryKind::ZipMember, c.archive, c.member);
    EXPECT_FALSE(RunArchiver(zip.extractProgram, zip.extractWords, 1, true));
    EXPECT_EQ(ArchiverFailure(zip, true), c.message);
    EndArchiveRun();
    EXPECT_TRUE(fs::is_empty(WorkDirectory));
  }

  if (!Installed("arj")) return;
  // An ARJ member marked as continued on the next volume.
  WriteBytes(dir.Path() / "src" / "SPLIT.MOD", ModuleBytes("split"));
  ASSERT_EQ(RunProgram({Which("arj"), "a", "-y", (dir.Path() / "SPLIT.ARJ").string(), "SPLIT.MOD"},
                       {}, (dir.Path() / "src").string())
                .exitCode,
            0);
  std::string split = Contents(dir.Path() / "SPLIT.ARJ");
  const size_t mainSize = static_cast<uint8_t>(split[2]) | static_cast<uint8_t>(split[3]) << 8;
  const size_t member = 4 + mainSize + 4 + 2;
  ASSERT_EQ(static_cast<uint8_t>(split[member]), 0x60);
  split[member + 8] = static_cast<char>(split[member + 8] | 0x04);
  std::ofstream(dir.Path() / "SPLIT.ARJ", std::ios::binary) << split;
  const ArchiverRow& arj = *ArchiverFor(EntryKind::ArjMember);
  AddEntry(EntryKind::ArjMember, "SPLIT.ARJ", "SPLIT.MOD");
  EXPECT_FALSE(RunArchiver(arj.extractProgram, arj.extractWords, 1, true));
  EXPECT_EQ(ArchiverFailure(arj, true),
            "Unable to extract file from ARJ: it continues on another volume");
  EndArchiveRun();
}

// Archivers work in the run's private directory: it is their current
// directory and where their temporary files go (arc's ARCTEMP and TMPDIR
// included), and a store into ARC leaves an archive arc and nomarch test as
// sound.
TEST_F(ArchiveSafety, ArchiversKeepTheirFilesInThePrivateDirectory) {
  if (!Installed("zip") || !Installed("unzip")) GTEST_SKIP() << "no zip";
  const fs::path record = dir.Path() / "record";
  FakeProgram("zip", "echo \"$TMPDIR|$ARCTEMP|$TMP|$(pwd)\" > " + record.string() + "; exec " +
                         Which("zip") + " \"$@\"");
  WriteBytes(dir.Path() / "SONGS.ZIP", test::StoredZip({{"SONG.MOD", ModuleBytes("song")}}));
  ASSERT_TRUE(Edit(EntryKind::ZipMember, "SONGS.ZIP", "SONG.MOD", "edited"));
  std::string line;
  std::getline(std::ifstream(record), line);
  const std::string here = line.substr(line.rfind('|') + 1);
  EXPECT_EQ(line, here + "|" + here + "|" + here + "|" + here);
  EXPECT_EQ(here.rfind(WorkDirectory + "/@VEXT", 0), 0u) << here;
  TearDown();

  if (!Installed("arc") || !Installed("nomarch")) return;
  ASSERT_TRUE(MakeArchive(Kinds[1], "SONG.MOD", "first"));
  WriteBytes(dir.Path() / "src" / "OTHER.MOD", ModuleBytes("other"));
  ASSERT_EQ(RunProgram({Which("arc"), "a", (dir.Path() / "SONGS.ARC").string(), "OTHER.MOD"}, {},
                       (dir.Path() / "src").string())
                .exitCode,
            0);
  ASSERT_TRUE(Edit(EntryKind::ArcMember, "SONGS.ARC", "SONG.MOD", "edited"));
  EXPECT_EQ(RunProgram({Which("arc"), "t", (dir.Path() / "SONGS.ARC").string()}).exitCode, 0);
  EXPECT_EQ(RunProgram({Which("nomarch"), "-t", (dir.Path() / "SONGS.ARC").string()}).exitCode, 0);
  EXPECT_EQ(TitleOf(EntryKind::ArcMember, "SONGS.ARC", "SONG.MOD"), "edited");
}

// Names as DOS made them open as they are listed: a ZIP name in code page 437
// (which unzip converts), an ARJ name with the byte FFh (an ordinary
// character there), and an ARJ archive whose stored name differs from its
// file's name in letter case only.
TEST_F(ArchiveSafety, DosNamesOpenAsListed) {
  if (Installed("unzip") && Installed("zip")) {
    test::StoredMember dos{"M\x81SIK.MOD", ModuleBytes("dos")};
    dos.zipMadeBy = 0;
    WriteBytes(dir.Path() / "DOS.ZIP", test::StoredZip({dos}));
    EXPECT_EQ(TitleOf(EntryKind::ZipMember, "DOS.ZIP", "M\x81SIK.MOD"), "dos");
  }
  if (!Installed("arj")) return;
  WriteBytes(dir.Path() / "src" / "Sm\xffrna.mod", ModuleBytes("ff"));
  ASSERT_EQ(RunProgram({Which("arj"), "a", "-y", (dir.Path() / "SONGS.ARJ").string(), "*"}, {},
                       (dir.Path() / "src").string())
                .exitCode,
            0);
  fs::rename(dir.Path() / "SONGS.ARJ", dir.Path() / "songs.arj");
  FreeModuleList();
  int next = 1;
  ReadArjDirectory(next, "songs.arj");
  ASSERT_EQ(ModuleCount(), 1);
  EXPECT_EQ(ModuleSlot(1).hostName, "Sm\xffrna.mod");
  EXPECT_EQ(TitleOf(EntryKind::ArjMember, "songs.arj", "Sm\xffrna.mod"), "ff");
}

// Left-over run directories that are not this user's, or (in the shared
// fallback place) belong to another work directory, are never touched; the
// ones of this work directory there are recovered.
TEST_F(ArchiveSafety, RecoveryTouchesOnlyThisUsersRunsOfThisWorkDirectory) {
  const fs::path fallback = dir.Path() / "runtime";
  fs::create_directory(fallback);
  const char* oldRuntime = getenv("XDG_RUNTIME_DIR");
  const std::string keptRuntime = oldRuntime ? oldRuntime : "";
  setenv("XDG_RUNTIME_DIR", fallback.c_str(), 1);
  // A run killed with an edited copy, its marker naming `work`.
  const auto leftRun = [&](const fs::path& run, const std::string& work) {
    fs::create_directories(run / "copies");
    std::ofstream(run / "VEXTRUN") << "vext archive run\n"
                                   << (dir.Path() / "SONGS.ZIP").string() << "\nSONG.MOD\n"
                                   << work << "\n";
    WriteBytes(run / "original", ModuleBytes("as extracted"));
    WriteBytes(run / "copies" / "SONG.MOD", ModuleBytes("edited"));
  };
  leftRun(fallback / "@VEXTother1", (dir.Path() / "elsewhere").string());
  leftRun(fallback / "@VEXTmine01", WorkDirectory);
  const bool root = ::getuid() == 0;
  if (root) {
    leftRun(fs::path(WorkDirectory) / "@VEXTtheirs", WorkDirectory);
    for (const auto& e :
         fs::recursive_directory_iterator(fs::path(WorkDirectory) / "@VEXTtheirs")) {
      ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::lchown((fs::path(WorkDirectory) / "@VEXTtheirs").c_str(), 65534, 65534), 0);
  }
  const std::vector<std::string> messages = RecoverArchiveRuns();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "SONG.MOD of SONGS.ZIP was not stored back: kept as SONG1.MOD");
  EXPECT_FALSE(fs::exists(fallback / "@VEXTmine01"));
  EXPECT_TRUE(fs::exists(fallback / "@VEXTother1" / "copies" / "SONG.MOD"));
  if (root) {
    EXPECT_TRUE(fs::exists(fs::path(WorkDirectory) / "@VEXTtheirs" / "copies" / "SONG.MOD"));
  }
  if (oldRuntime) {
    setenv("XDG_RUNTIME_DIR", keptRuntime.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
  if (!root) GTEST_SKIP() << "another user's run directory needs root to be made";
}

// An archiver that reports success but writes nothing: the store fails and
// the edit is kept.
TEST_F(ArchiveSafety, AnArchiverThatWritesNothingFailsTheStore) {
  if (!Installed("zip") || !Installed("unzip")) GTEST_SKIP() << "no zip";
  WriteBytes(dir.Path() / "SONGS.ZIP", test::StoredZip({{"SONG.MOD", ModuleBytes("song")}}));
  const std::string before = Contents(dir.Path() / "SONGS.ZIP");
  FakeProgram("zip", "exit 0");
  EXPECT_FALSE(Edit(EntryKind::ZipMember, "SONGS.ZIP", "SONG.MOD", "edited"));
  EXPECT_EQ(Contents(dir.Path() / "SONGS.ZIP"), before);
}

// An archive reached through a symbolic link: the store goes to its target and
// the link stays a link.
TEST_F(ArchiveSafety, AStoreThroughALinkWritesTheTargetAndKeepsTheLink) {
  if (!Installed("zip") || !Installed("unzip")) GTEST_SKIP() << "no zip";
  fs::create_directory(dir.Path() / "elsewhere");
  WriteBytes(dir.Path() / "elsewhere" / "REAL.ZIP",
             test::StoredZip({{"SONG.MOD", ModuleBytes("song")}}));
  fs::create_symlink("elsewhere/REAL.ZIP", dir.Path() / "SONGS.ZIP");
  ASSERT_TRUE(Edit(EntryKind::ZipMember, "SONGS.ZIP", "SONG.MOD", "edited"));
  EXPECT_TRUE(fs::is_symlink(dir.Path() / "SONGS.ZIP"));
  EXPECT_EQ(TitleOf(EntryKind::ZipMember, "elsewhere/REAL.ZIP", "SONG.MOD"), "edited");
}

}  // namespace
}  // namespace vext
