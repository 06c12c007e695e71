#include "modfile/archive_readers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/file_lists.h"
#include "modfile/search.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace vext {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestPlatform;

// Archive bytes laid out by hand at fixed positions.
struct Bytes {
  std::vector<uint8_t> data;
  void Reserve(size_t end) {
    if (data.size() < end) data.resize(end, 0);
  }
  void Put8(size_t at, uint8_t value) {
    Reserve(at + 1);
    data[at] = value;
  }
  void Put16(size_t at, uint16_t value) {
    Put8(at, static_cast<uint8_t>(value));
    Put8(at + 1, static_cast<uint8_t>(value >> 8));
  }
  void Put32(size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) Put8(at + i, static_cast<uint8_t>(value >> (8 * i)));
  }
  void PutText(size_t at, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) Put8(at + i, static_cast<uint8_t>(text[i]));
  }
};

struct Member {
  std::string name;
  uint32_t size = 4;
};

// Members laid out by the step rules of each type, with `size` data bytes each.
Bytes ArjArchive(const std::string& storedName, const std::vector<Member>& members) {
  Bytes b;
  b.Put16(0, 0xEA60);
  b.PutText(34, storedName);
  size_t c = 34 + storedName.size();
  for (const Member& m : members) {
    b.Put32(c + 24, m.size);
    b.PutText(c + 24 + 18, m.name);
    c += 42 + m.name.size() + m.size;
    b.Reserve(c);
  }
  b.Reserve(c + 4);
  return b;
}

Bytes ArcArchive(const std::vector<std::pair<Member, uint8_t>>& members) {
  Bytes b;
  size_t c = 0;
  for (const auto& [m, method] : members) {
    b.Put8(c, 0x1A);
    b.Put8(c + 1, method);
    b.PutText(c + 2, m.name);
    b.Put32(c + 15, m.size);
    c += 29 + m.size;
    b.Reserve(c);
  }
  b.Put8(c, 0x1A);
  b.Put8(c + 1, 0);
  return b;
}

size_t AddZipMember(Bytes& b, size_t c, const Member& m, uint16_t extra = 0) {
  b.PutText(c, "PK\x03\x04");
  b.Put32(c + 18, m.size);
  b.Put16(c + 26, static_cast<uint16_t>(m.name.size()));
  b.Put16(c + 28, extra);
  b.PutText(c + 30, m.name);
  const size_t next = c + 30 + m.name.size() + extra + m.size;
  b.Reserve(next);
  return next;
}

Bytes ZipArchive(const std::vector<Member>& members) {
  Bytes b;
  size_t c = 0;
  for (const Member& m : members) c = AddZipMember(b, c, m, 3);
  b.PutText(c, "PK\x01\x02");
  b.Reserve(c + 46);
  return b;
}

Bytes LzhArchive(const std::vector<Member>& members) {
  Bytes b;
  size_t c = 0;
  for (const Member& m : members) {
    b.PutText(c + 2, "-lh5-");
    b.Put32(c + 7, m.size);
    b.Put8(c + 20, 1);
    b.Put8(c + 21, static_cast<uint8_t>(m.name.size()));
    b.PutText(c + 22, m.name);
    c += 27 + m.name.size() + m.size;
    b.Reserve(c);
  }
  b.Reserve(c + 1);
  return b;
}

Bytes ZooArchive(const std::string& headerText, const std::vector<Member>& members) {
  Bytes b;
  b.PutText(0, headerText);
  size_t c = headerText.size();
  for (const Member& m : members) {
    b.Put32(c + 44 + 4, m.size);
    b.PutText(c + 44 + 18, m.name);
    c += 63 + m.name.size() + m.size;
    b.Reserve(c);
  }
  b.Reserve(c + 56);
  return b;
}

const std::string ZooText = std::string("ZOO 2.10 Archive.\x1A", 18);

using Reader = void (*)(int&, const std::string&);

// Runs `reader` on `name` in the current directory from an empty list.
std::vector<std::string> List(Reader reader, const std::string& name) {
  FreeModuleList();
  int next = 1;
  reader(next, name);
  EXPECT_EQ(next, ModuleCount() + 1);
  std::vector<std::string> shown;
  for (const auto& entry : ModuleList) shown.push_back(entry->fileName.str());
  return shown;
}

using Names = std::vector<std::string>;

TEST(ArchiveReaders, IsModuleNameLooksForTheMarksAnywhere) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"SONG.MOD", true}, {"song.mod", true},    {"TUNE.MODX", true}, {"MUSIC/A.MOD", true},
      {"x.nSt", true},    {"README.TXT", false}, {"MOD.OK", false},   {"SONGMOD", false},
      {"", false},        {".MO", false}};
  for (const auto& [name, listed] : cases) EXPECT_EQ(IsModuleName(name), listed) << name;
}

TEST(ArchiveReaders, EachTypeListsItsModuleMembersWithTheirStoredNames) {
  TestPlatform platform;
  TempDir dir;
  const std::vector<Member> members = {
      {"song.mod", 100}, {"README.TXT", 7}, {"TUNE.MODX", 0}, {"X.NST", 3000}};
  struct Case {
    std::string file;
    Bytes bytes;
    Reader reader;
    EntryKind kind;
  };
  std::vector<std::pair<Member, uint8_t>> arc;
  for (const Member& m : members) arc.push_back({m, 8});
  const std::vector<Case> cases = {
      {"SONGS.ARJ", ArjArchive("SONGS.ARJ", members), ReadArjDirectory, EntryKind::ArjMember},
      {"SONGS.ARC", ArcArchive(arc), ReadArcDirectory, EntryKind::ArcMember},
      {"songs.zip", ZipArchive(members), ReadZipDirectory, EntryKind::ZipMember},
      {"SONGS.LZH", LzhArchive(members), ReadLzhDirectory, EntryKind::LzhMember},
      {"SONGS.ZOO", ZooArchive(ZooText, members), ReadZooDirectory, EntryKind::ZooMember},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    dir.Write(c.file, c.bytes.data);
    EXPECT_EQ(List(c.reader, c.file), (Names{"SONG.MOD", "TUNE.MODX", "X.NST"}));
    ASSERT_EQ(ModuleCount(), 3);
    const FileEntry& first = ModuleSlot(1);
    EXPECT_EQ(first.kind, c.kind);
    EXPECT_EQ(first.hostName, "song.mod");
    EXPECT_EQ(first.archiveName, c.file);
    EXPECT_EQ(first.title.str(), c.file);
    EXPECT_EQ(first.instrumentCount, 0);
    EXPECT_EQ(first.fileName.chars[8], 0);
  }
}

TEST(ArchiveReaders, ArchiveLevelChecksAndHeaderConditionsEndTheWalk) {
  TestPlatform platform;
  TempDir dir;
  const std::vector<Member> two = {{"A.MOD", 10}, {"B.MOD", 10}};
  // An ARJ copy saved under another name than the one stored in it.
  dir.Write("OTHER.ARJ", ArjArchive("SONGS.ARJ", two).data);
  EXPECT_TRUE(List(ReadArjDirectory, "OTHER.ARJ").empty());
  // ARC: another method (the second member) ends the walk there.
  dir.Write("MIXED.ARC",
            ArcArchive({{{"A.MOD", 10}, 8}, {{"B.MOD", 10}, 2}, {{"C.MOD", 1}, 8}}).data);
  EXPECT_EQ(List(ReadArcDirectory, "MIXED.ARC"), Names{"A.MOD"});
  // A self-extracting program with the extension .ZIP.
  Bytes sfx = ZipArchive(two);
  sfx.data.insert(sfx.data.begin(), {'M', 'Z', 0x90, 0x00});
  dir.Write("SFX.ZIP", sfx.data);
  EXPECT_TRUE(List(ReadZipDirectory, "SFX.ZIP").empty());
  // LZH: a method that is not "-lh" ends the walk.
  Bytes lzh = LzhArchive(two);
  lzh.PutText(27 + 5 + 10 + 2, "-lz");
  dir.Write("BAD.LZH", lzh.data);
  EXPECT_EQ(List(ReadLzhDirectory, "BAD.LZH"), Names{"A.MOD"});
  // ZOO: the header text must begin with "ZOO " and hold "Archive." and 0x1A.
  for (const std::string& header :
       {std::string("ZOO 2.10 Archive.", 17), std::string("ZOX 2.10 Archive.\x1A", 18)}) {
    dir.Write("BAD.ZOO", ZooArchive(header, two).data);
    EXPECT_TRUE(List(ReadZooDirectory, "BAD.ZOO").empty()) << header;
  }
}

TEST(ArchiveReaders, ZipMemberWithADirectoryShowsItsFirstTwelveCharacters) {
  TestPlatform platform;
  TempDir dir;
  dir.Write("DIRS.ZIP", ZipArchive({{"Music/SongFile.mod", 20}}).data);
  EXPECT_EQ(List(ReadZipDirectory, "DIRS.ZIP"), Names{"MUSIC/SONGFI"});
  EXPECT_EQ(ModuleSlot(1).hostName, "Music/SongFile.mod");
}

TEST(ArchiveReaders, ShortOrMissingArchivesListNothing) {
  TestPlatform platform;
  TempDir dir;
  dir.Write("SHORT", {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0});
  fs::create_directory(dir.Path() / "ADIR");
  for (Reader reader :
       {ReadArjDirectory, ReadArcDirectory, ReadZipDirectory, ReadLzhDirectory, ReadZooDirectory}) {
    EXPECT_TRUE(List(reader, "SHORT").empty());
    EXPECT_TRUE(List(reader, "MISSING").empty());
    EXPECT_TRUE(List(reader, "ADIR").empty());
  }
}

TEST(ArchiveReaders, ACompressedSizeThatWouldWrapTheCursorEndsTheWalk) {
  TestPlatform platform;
  TempDir dir;
  // The second member's size would carry the cursor to exactly 2^32, that is
  // back to the first header, if the cursor wrapped.
  Bytes b;
  size_t c = AddZipMember(b, 0, {"A.MOD", 2});
  const uint64_t size = (uint64_t{1} << 32) - c - 30 - 5;
  b.PutText(c, "PK\x03\x04");
  b.Put32(c + 18, static_cast<uint32_t>(size));
  b.Put16(c + 26, 5);
  b.PutText(c + 30, "B.MOD");
  b.Reserve(c + 60);
  dir.Write("WRAP.ZIP", b.data);
  EXPECT_EQ(List(ReadZipDirectory, "WRAP.ZIP"), (Names{"A.MOD", "B.MOD"}));
}

TEST(ArchiveReaders, AFullListTakesNoMoreThanMaxListEntries) {
  TestPlatform platform;
  TempDir dir;
  std::vector<Member> members;
  for (int i = 0; i < 6; ++i) members.push_back({"M" + std::to_string(i) + ".MOD", 1});
  dir.Write("MANY.ZIP", ZipArchive(members).data);
  FreeModuleList();
  int next = 1;
  for (int i = 0; i < MaxListEntries - 4; ++i) {
    auto entry = NewFileEntry();
    ASSERT_TRUE(AppendModuleEntry(next, std::move(entry)));
  }
  ReadZipDirectory(next, "MANY.ZIP");
  EXPECT_EQ(ModuleCount(), MaxListEntries);
  EXPECT_EQ(next, MaxListEntries + 1);
  EXPECT_EQ(ModuleSlot(MaxListEntries).fileName.str(), "M3.MOD");
}

// The module-like members of every archive of the test data, from ARCHIVES.tsv.
std::map<std::string, std::string> ModuleLikeMembers(const fs::path& tsv) {
  std::map<std::string, std::string> rows;
  std::ifstream in(tsv);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    if (!fields.empty()) rows[fields[0]] = fields.size() > 9 ? fields[9] : "";
  }
  return rows;
}

TEST(ArchiveReaders, TestDataArchivesListWhatTheStepRulesReach) {
  const fs::path root = fs::path(VEXT_TESTDATA_DIR);
  if (!fs::exists(root / "archives") || !fs::exists(root / "ARCHIVES.tsv")) {
    GTEST_SKIP() << "no archives or no ARCHIVES.tsv in the test data directory " << root;
  }
  TestPlatform platform;
  const std::map<std::string, std::string> moduleLike = ModuleLikeMembers(root / "ARCHIVES.tsv");
  // What the readers reach; every other archive lists nothing: ARJ archives
  // from today's ARJ have a longer first header, LZH levels 0 and 2 and
  // directory-laden archives step elsewhere, other ARC methods end the walk.
  const std::map<std::string, Names> expected = {
      {"generated/gen_zip_deflate.zip", {"ODE2PTK.MOD", "AXELF.MOD", "ZOBZOB.MOD"}},
      {"generated/gen_zip_store.zip", {"ODE2PTK.MOD", "ZOBZOB.MOD"}},
      {"generated/gen_lzh_h1.lzh", {"ODE2PTK.MOD", "AXELF.MOD"}},
      {"generated/GENARCC.ARC", {"AXELF.MOD", "ODE2PTK.MOD"}},
      {"zip/libxmp_ponylips.64.zip", {"PONYLIPS.MOD"}},
      {"zoo/libxmp_zoodata.zoo", {"DANCINGF.MOD"}},
  };
  const std::map<std::string, Reader> readers = {
      {".ARJ", ReadArjDirectory}, {".ARC", ReadArcDirectory}, {".ZIP", ReadZipDirectory},
      {".LZH", ReadLzhDirectory}, {".LHA", ReadLzhDirectory}, {".ZOO", ReadZooDirectory}};
  int archives = 0;
  for (const auto& [file, modules] : moduleLike) {
    if (file == "file") continue;
    const fs::path path = root / "archives" / file;
    std::string extension = path.extension().string();
    for (char& ch : extension) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const auto reader = readers.find(extension);
    if (!fs::exists(path) || reader == readers.end()) continue;
    SCOPED_TRACE(file);
    ++archives;
    TempDir dir;
    fs::copy_file(path, dir.Path() / path.filename());
    const auto wanted = expected.find(file);
    const Names names = List(reader->second, path.filename().string());
    EXPECT_EQ(names, wanted == expected.end() ? Names{} : wanted->second);
    for (const auto& entry : ModuleList) {
      // The stored name is one of the module-like members (the ZOO member
      // by its DOS short name).
      const bool known =
          modules.find(entry->hostName) != std::string::npos || entry->hostName == "dancingf.mod";
      EXPECT_TRUE(known) << entry->hostName << " not in " << modules;
    }
  }
  EXPECT_GT(archives, 0);
  // The one ARJ made on DOS lists under the name stored in it, and has no modules.
  TempDir dir;
  fs::copy_file(root / "archives/arj/sharp_Arj.store.arj", dir.Path() / "TEST.ARJ");
  EXPECT_TRUE(List(ReadArjDirectory, "TEST.ARJ").empty());
}

}  // namespace
}  // namespace vext
