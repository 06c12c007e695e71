#include "modfile/archive_readers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/file_lists.h"
#include "core/text.h"
#include "modfile/search.h"
#include "support/run_program.h"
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
  uint8_t type = 0;  // ARJ file type (3 a directory); ZOO: 1 when deleted
};

// An ARJ header: mark, basic header size, the basic header (`first` bytes of
// fixed part, then name and comment, each ended by a zero), its CRC, the
// extended headers (`extended` bytes long each) and the 0 that ends them.
size_t AddArjHeader(Bytes& b, size_t at, uint8_t first, const std::string& name,
                    const std::string& comment, uint32_t compressed, uint8_t type,
                    const std::vector<uint16_t>& extended = {}) {
  const size_t basic = first + name.size() + 1 + comment.size() + 1;
  b.Put16(at, 0xEA60);
  b.Put16(at + 2, static_cast<uint16_t>(basic));
  b.Put8(at + 4, first);
  b.Put8(at + 4 + 6, type);
  b.Put32(at + 4 + 12, compressed);
  b.PutText(at + 4 + first, name);
  b.PutText(at + 4 + first + name.size() + 1, comment);
  size_t c = at + 4 + basic + 4;
  for (const uint16_t size : extended) {
    b.Put16(c, size);
    c += 2 + size + 4;
  }
  b.Put16(c, 0);
  c += 2;
  b.Reserve(c);
  return c;
}

// An ARJ archive as DOS ARJ writes it (first header size 30) or as arj 3.x on
// Linux does (`first` 34 for the main header and 46 for the files).
Bytes ArjArchive(const std::string& storedName, const std::vector<Member>& members,
                 uint8_t mainFirst = 30, uint8_t fileFirst = 30, const std::string& comment = "",
                 const std::vector<uint16_t>& extended = {}) {
  Bytes b;
  size_t c = AddArjHeader(b, 0, mainFirst, storedName, comment, 0, 2, extended);
  for (const Member& m : members) {
    c = AddArjHeader(b, c, fileFirst, m.name, comment, m.size, m.type, extended);
    c += m.size;
    b.Reserve(c);
  }
  b.Put16(c, 0xEA60);
  b.Put16(c + 2, 0);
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
    c += (method == 1 ? 25 : (method & 0x80) != 0 ? 41 : 29) + m.size;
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

// Local headers only, cut before a central directory.
Bytes ZipArchive(const std::vector<Member>& members) {
  Bytes b;
  size_t c = 0;
  for (const Member& m : members) c = AddZipMember(b, c, m, 3);
  b.PutText(c, "PK\x01\x02");
  b.Reserve(c + 46);
  return b;
}

// A level-1 LZH header and its data; `next` is the size of a first extended
// header (a file name header of `extendedName` when it is not empty).
size_t AddLzhMember(Bytes& b, size_t c, const Member& m, const std::string& method = "-lh5-",
                    const std::string& extendedName = "") {
  const size_t extended = extendedName.empty() ? 0 : 1 + extendedName.size() + 2;
  b.Put8(c, static_cast<uint8_t>(25 + m.name.size()));
  b.PutText(c + 2, method);
  b.Put32(c + 7, static_cast<uint32_t>(m.size + extended));
  b.Put8(c + 20, 1);
  b.Put8(c + 21, static_cast<uint8_t>(m.name.size()));
  b.PutText(c + 22, m.name);
  const size_t base = c + 27 + m.name.size();
  b.Put16(base - 2, static_cast<uint16_t>(extended));
  if (extended != 0) {
    b.Put8(base, 0x01);
    b.PutText(base + 1, extendedName);
    b.Put16(base + 1 + extendedName.size(), 0);
  }
  const size_t next = base + extended + m.size;
  b.Reserve(next);
  return next;
}

Bytes LzhArchive(const std::vector<Member>& members) {
  Bytes b;
  size_t c = 0;
  for (const Member& m : members) c = AddLzhMember(b, c, m);
  b.Reserve(c + 1);
  return b;
}

// A ZOO archive: the header text, the magic number and the first entry's
// place, then entries that each name the next; the last entry is empty.
Bytes ZooArchive(const std::string& headerText, const std::vector<Member>& members) {
  constexpr uint32_t Magic = 0xFDC4A7DC;
  constexpr size_t EntryBytes = 56;
  Bytes b;
  b.PutText(0, headerText);
  b.Put32(20, Magic);
  size_t c = 34;
  b.Put32(24, static_cast<uint32_t>(c));
  for (const Member& m : members) {
    const size_t next = c + EntryBytes + m.size;
    b.Put32(c, Magic);
    b.Put8(c + 4, 1);
    b.Put32(c + 6, static_cast<uint32_t>(next));
    b.Put32(c + 10, static_cast<uint32_t>(c + EntryBytes));
    b.Put32(c + 24, m.size);
    b.Put8(c + 30, m.type);
    b.PutText(c + 38, m.name);
    c = next;
    b.Reserve(c);
  }
  b.Put32(c, Magic);
  b.Reserve(c + EntryBytes);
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
  // ARC: every method of ARC is listed, PAK's methods and Acorn Spark entries
  // are stepped over, a method no program knows ends the walk there.
  dir.Write("MIXED.ARC", ArcArchive({{{"A.MOD", 10}, 8},
                                     {{"B.MOD", 10}, 2},
                                     {{"C.MOD", 10}, 1},
                                     {{"D.MOD", 10}, 9},
                                     {{"E.MOD", 10}, 10},
                                     {{"F.MOD", 10}, 0x82},
                                     {{"G.MOD", 10}, 3},
                                     {{"H.MOD", 10}, 20},
                                     {{"I.MOD", 1}, 8}})
                             .data);
  EXPECT_EQ(List(ReadArcDirectory, "MIXED.ARC"),
            (Names{"A.MOD", "B.MOD", "C.MOD", "D.MOD", "G.MOD"}));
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
  // ZOO: the header text must begin with "ZOO " and hold "Archive." and 0x1A,
  // and the magic number must follow it.
  for (const std::string& header :
       {std::string("ZOO 2.10 Archive.", 17), std::string("ZOX 2.10 Archive.\x1A", 18)}) {
    dir.Write("BAD.ZOO", ZooArchive(header, two).data);
    EXPECT_TRUE(List(ReadZooDirectory, "BAD.ZOO").empty()) << header;
  }
  Bytes zoo = ZooArchive(ZooText, two);
  zoo.Put8(20, 0);
  dir.Write("BAD.ZOO", zoo.data);
  EXPECT_TRUE(List(ReadZooDirectory, "BAD.ZOO").empty());
}

TEST(ArchiveReaders, ArjHeadersAreWalkedByTheirOwnSizes) {
  TestPlatform platform;
  TempDir dir;
  const std::vector<Member> members = {
      {"song.mod", 100},
      {"DIR.MOD", 0, 3},  // a directory
      {"Music/Deep/LongSongName.mod", 30},
      {"README.TXT", 7},
      {"EXE\\TUNE.MOD", 5},  // a DOS path
      {"../up.mod", 5},
      {"/abs.mod", 5},
      {"last.nst", 70000},
  };
  struct Layout {
    std::string what;
    uint8_t mainFirst, fileFirst;
    std::string comment;
    std::vector<uint16_t> extended;
  };
  const std::vector<Layout> layouts = {
      {"DOS", 30, 30, "", {}},
      {"arj 3 on Linux", 34, 46, "", {}},
      {"comments", 30, 30, "a comment of the archive", {}},
      {"extended headers", 34, 46, "", {9, 1}},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.what);
    dir.Write(
        "songs.arj",
        ArjArchive("songs.arj", members, l.mainFirst, l.fileFirst, l.comment, l.extended).data);
    EXPECT_EQ(List(ReadArjDirectory, "songs.arj"),
              (Names{"SONG.MOD", "LONGSONGNAME", "TUNE.MOD", "LAST.NST"}));
    ASSERT_EQ(ModuleCount(), 4);
    EXPECT_EQ(ModuleSlot(2).hostName, "Music/Deep/LongSongName.mod");
    EXPECT_EQ(ModuleSlot(3).hostName, "EXE/TUNE.MOD");
  }
  // The stored archive name is compared whole, also beyond 12 characters.
  dir.Write("long-archive-name.arj", ArjArchive("long-archive-name.arj", members, 34, 46).data);
  EXPECT_EQ(List(ReadArjDirectory, "long-archive-name.arj").size(), 4u);
  dir.Write("long-archive-name-copy.arj", ArjArchive("long-archive-name.arj", members).data);
  EXPECT_TRUE(List(ReadArjDirectory, "long-archive-name-copy.arj").empty());
  // A header without the mark, or a basic header larger than ARJ allows, ends the walk.
  Bytes bad = ArjArchive("BAD.ARJ", {{"A.MOD", 3}, {"B.MOD", 3}});
  const size_t second = ArjArchive("BAD.ARJ", {{"A.MOD", 3}}).data.size() - 4;
  bad.Put16(second + 2, 2601);
  dir.Write("BAD.ARJ", bad.data);
  EXPECT_EQ(List(ReadArjDirectory, "BAD.ARJ"), Names{"A.MOD"});
  bad.Put8(second, 0x61);
  dir.Write("BAD.ARJ", bad.data);
  EXPECT_EQ(List(ReadArjDirectory, "BAD.ARJ"), Names{"A.MOD"});
}

TEST(ArchiveReaders, LzhLongNamesExtendedHeadersAndDirectoriesDoNotStopTheWalk) {
  TestPlatform platform;
  TempDir dir;
  Bytes b;
  // Names are tested for ".MOD" in their first 20 characters only; a longer
  // one is not listed, but its header does not stop the walk.
  size_t c = AddLzhMember(b, 0, {"A song with a very long name.mod", 10});
  c = AddLzhMember(b, c, {"A song name 20.mod", 10});
  c = AddLzhMember(b, c, {"SUBDIR", 0}, "-lhd-");
  c = AddLzhMember(b, c, {"", 20}, "-lh0-", "from-ext-header.mod");
  c = AddLzhMember(b, c, {"MUSIC\\OLD.MOD", 3}, "-lh1-");
  c = AddLzhMember(b, c, {"..\\OUT.MOD", 3});
  c = AddLzhMember(b, c, {"last.mod", 3});
  b.Reserve(c + 1);
  dir.Write("LONG.LZH", b.data);
  EXPECT_EQ(List(ReadLzhDirectory, "LONG.LZH"),
            (Names{"A SONG NAME ", "FROM-EXT-HEA", "OLD.MOD", "LAST.MOD"}));
  ASSERT_EQ(ModuleCount(), 4);
  EXPECT_EQ(ModuleSlot(1).hostName, "A song name 20.mod");
  EXPECT_EQ(ModuleSlot(2).hostName, "from-ext-header.mod");
  EXPECT_EQ(ModuleSlot(3).hostName, "MUSIC/OLD.MOD");
}

TEST(ArchiveReaders, ZooDeletedEntriesAreLeftOutAndTheChainMustGoForward) {
  TestPlatform platform;
  TempDir dir;
  Bytes zoo = ZooArchive(ZooText, {{"a.mod", 5}, {"gone.mod", 5, 1}, {"b.mod", 5}, {"c.mod", 5}});
  dir.Write("SONGS.ZOO", zoo.data);
  EXPECT_EQ(List(ReadZooDirectory, "SONGS.ZOO"), (Names{"A.MOD", "B.MOD", "C.MOD"}));
  // The third entry names the first as its next one.
  zoo.Put32(34 + 2 * (56 + 5) + 6, 34);
  dir.Write("SONGS.ZOO", zoo.data);
  EXPECT_EQ(List(ReadZooDirectory, "SONGS.ZOO"), (Names{"A.MOD", "B.MOD"}));
}

TEST(ArchiveReaders, OpenableMemberNames) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"SONG.MOD", true},    {"Music/Song.mod", true}, {"a b/c!.mod", true},
      {"", false},           {"/abs.mod", false},      {"../up.mod", false},
      {"a/../b.mod", false}, {"a//b.mod", false},      {"./a.mod", false},
      {"dir/", false},       {"a\\b.mod", false},      {std::string("a\x01.mod"), false},
      {"a\x7f.mod", false}};
  for (const auto& [name, openable] : cases) EXPECT_EQ(OpenableMemberName(name), openable) << name;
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

// ZIP members in folders, however deep, are listed by their file names; the
// entry keeps the whole stored path for extraction.
TEST(ArchiveReaders, ZipMembersInFoldersAreListedByTheirFileNames) {
  TestPlatform platform;
  TempDir dir;
  dir.Write("DEEP.ZIP", ZipArchive({{"collection/artists/someone/DEEPTUNE.MOD", 1},
                                    {"collection/readme.txt", 1},
                                    {"top.mod", 1}})
                            .data);
  FreeModuleList();
  int next = 1;
  ReadZipDirectory(next, "DEEP.ZIP");
  ASSERT_EQ(ModuleCount(), 2);
  EXPECT_EQ(ModuleSlot(1).fileName.str(), "DEEPTUNE.MOD");
  EXPECT_EQ(ModuleSlot(1).hostName, "collection/artists/someone/DEEPTUNE.MOD");
  EXPECT_EQ(ModuleSlot(2).fileName.str(), "TOP.MOD");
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

TEST(ArchiveReaders, TestDataArchivesListEveryModuleMember) {
  const fs::path root = fs::path(VEXT_TESTDATA_DIR);
  if (!fs::exists(root / "archives") || !fs::exists(root / "ARCHIVES.tsv")) {
    GTEST_SKIP() << "no archives or no ARCHIVES.tsv in the test data directory " << root;
  }
  TestPlatform platform;
  const std::map<std::string, std::string> moduleLike = ModuleLikeMembers(root / "ARCHIVES.tsv");
  // Every member named as a module, of every kind and maker: DOS ARJ, ARJ32 and
  // arj 3.10 on Linux; arc 5.21 packed, squeezed, crunched, squashed and
  // stored; LZH levels 0, 1 and 2 of jlha and LHA; ZIP of zip 3.0 and ZIP64;
  // ZOO 2.10. Every other archive has no member named as a module.
  const std::map<std::string, Names> expected = {
      {"arc/libxmp_arc-method3.arc", {"TDZ1.MOD"}},
      {"zip/libxmp_ponylips.64.zip", {"PONYLIPS.MOD"}},
      {"lzh/libxmp_l2_lzhuff7.lzh", {"LEPELTHEME.M"}},
      {"zoo/libxmp_zoodata.zoo", {"DANCINGF.MOD"}},
      {"generated/GENARCC.ARC", {"AXELF.MOD", "ODE2PTK.MOD", "ZOBZOB.MOD"}},
      {"generated/GENARCQ.ARC", {"ODE2PTK.MOD", "SPACEDEB.MOD"}},
      {"generated/GENARCS.ARC", {"ODE2PTK.MOD", "ZOBZOB.MOD"}},
      {"generated/gen_arj_m1.arj", {"ODE2PTK.MOD", "AXELF.MOD", "ZOBZOB.MOD"}},
      {"generated/gen_arj_m4.arj", {"ODE2PTK.MOD", "SPACEDEB.MOD"}},
      {"generated/gen_arj_store.arj", {"ODE2PTK.MOD", "ZOBZOB.MOD"}},
      {"generated/gen_lzh_h0.lzh", {"ODE2PTK.MOD", "AXELF.MOD", "ZOBZOB.MOD"}},
      {"generated/gen_lzh_h1.lzh", {"ODE2PTK.MOD", "AXELF.MOD"}},
      {"generated/gen_lzh_h2.lzh", {"ODE2PTK.MOD", "SPACEDEB.MOD"}},
      {"generated/gen_lzh_lh0.lzh", {"ODE2PTK.MOD"}},
      {"generated/gen_zip_deflate.zip", {"ODE2PTK.MOD", "AXELF.MOD", "ZOBZOB.MOD"}},
      {"generated/gen_zip_store.zip", {"ODE2PTK.MOD", "ZOBZOB.MOD"}},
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
}

// The listing of ARCHIVES.tsv (lsar's) of one archive: the member names.
std::vector<std::string> ListedMembers(const fs::path& tsv, const std::string& file) {
  std::ifstream in(tsv);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    if (fields.size() < 9 || fields[0] != file) continue;
    std::vector<std::string> names;
    std::stringstream members(fields[8]);
    while (std::getline(members, field, ';')) {
      const size_t begin = field.find_first_not_of(' ');
      const size_t end = field.find(" (");
      names.push_back(field.substr(begin, end == std::string::npos ? end : end - begin));
    }
    return names;
  }
  return {};
}

// The ARJ and ZOO archives of the test data (DOS ARJ, ARJ32, arj on Linux,
// with directories, comments, encryption, volumes; ZOO 2.10 with long names)
// hold hardly any modules; with their members' extensions made ".MOD" in a
// copy, every file member is listed (ARJ by its file name, under the archive
// name stored in it; ZOO by its DOS name, which is the same here).
TEST(ArchiveReaders, TestDataArjAndZooArchivesAreWalkedToTheirLastMember) {
  const fs::path root = fs::path(VEXT_TESTDATA_DIR);
  if (!fs::exists(root / "archives/arj") || !fs::exists(root / "archives/zoo") ||
      !fs::exists(root / "ARCHIVES.tsv")) {
    GTEST_SKIP() << "no ARJ or ZOO archives or no ARCHIVES.tsv in the test data directory " << root;
  }
  TestPlatform platform;
  const auto asModule = [](std::string name) {
    for (const std::string_view ext : {".TXT", ".EXE", ".JPG", ".txt"}) {
      const size_t at = name.rfind(ext);
      if (at != std::string::npos && at + 4 == name.size()) name.replace(at, 4, ".MOD");
    }
    return name;
  };
  int archives = 0;
  const std::vector<std::pair<std::string, Reader>> kinds = {{"arj", ReadArjDirectory},
                                                             {"zoo", ReadZooDirectory}};
  for (const auto& [kind, reader] : kinds) {
    for (const auto& entry : fs::directory_iterator(root / "archives" / kind)) {
      const std::string file = std::string(kind) + "/" + entry.path().filename().string();
      SCOPED_TRACE(file);
      std::ifstream in(entry.path(), std::ios::binary);
      std::string bytes(std::istreambuf_iterator<char>(in), {});
      const std::string name =
          reader == ReadArjDirectory
              ? std::string(bytes.c_str() + 4 + static_cast<uint8_t>(bytes.at(4)))
              : entry.path().filename().string();
      Names wanted;
      for (const std::string& member : ListedMembers(root / "ARCHIVES.tsv", file)) {
        if (member.empty() || member.back() == '/') continue;
        const std::string renamed = asModule(member);
        for (size_t at = bytes.find(member); at != std::string::npos;
             at = bytes.find(member, at + 1)) {
          bytes.replace(at, member.size(), renamed);
        }
        if (!IsModuleName(renamed)) continue;
        const std::string shown = renamed.substr(renamed.rfind('/') + 1);
        wanted.push_back(UpperCase(shown).substr(0, 12));
      }
      // The ZOO member known by a long name is listed by its DOS name.
      for (std::string& w : wanted) {
        if (w == "DANCING TO C") w = "DANCINGF.MOD";
      }
      TempDir dir;
      dir.Write(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
      Names listed = List(reader, name);
      std::sort(listed.begin(), listed.end());
      std::sort(wanted.begin(), wanted.end());
      EXPECT_EQ(listed, wanted);
      ++archives;
    }
  }
  EXPECT_GT(archives, 0);
}

// The program's path on PATH, or empty.
std::string Which(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream rest(path ? path : "");
  std::string directory;
  while (std::getline(rest, directory, ':')) {
    const fs::path candidate = fs::path(directory) / program;
    if (!directory.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Archives made here by today's archivers, from files with long names and
// directories; every module member is listed, by its file name.
TEST(ArchiveReaders, ArchivesOfTodaysArchiversListEveryModule) {
  TestPlatform platform;
  TempDir dir;
  const std::vector<std::string> files = {"README.TXT", "SONG.MOD", "A long song name.mod",
                                          "Music/Deep/TUNE.NST"};
  fs::create_directories(dir.Path() / "src/Music/Deep");
  for (const std::string& f : files) dir.Write("src/" + f, std::vector<uint8_t>(1500, 'x'));
  const Names fileNames = {"SONG.MOD", "A LONG SONG ", "TUNE.NST"};
  struct Case {
    std::string archive;
    std::vector<std::string> command;  // the archive's name and the files follow
    Reader reader;
    Names listed;
    bool toStandardOutput = false;
  };
  const std::vector<Case> cases = {
      {"m1.arj", {"arj", "a", "-y"}, ReadArjDirectory, fileNames},
      {"m4.arj", {"arj", "a", "-y", "-m4"}, ReadArjDirectory, fileNames},
      {"h0.lzh", {"jlha", "c0"}, ReadLzhDirectory, fileNames},
      {"h1.lzh", {"jlha", "c1"}, ReadLzhDirectory, fileNames},
      {"h2.lzh", {"jlha", "c2"}, ReadLzhDirectory, fileNames},
      {"deflate.zip", {"zip", "-q", "-X"}, ReadZipDirectory, fileNames},
      {"zip64.zip", {"zip", "-q", "-X", "-fz"}, ReadZipDirectory, fileNames},
      // Written to a pipe, zip cannot go back: the sizes follow the data.
      {"stream.zip", {"zip", "-q", "-X", "-"}, ReadZipDirectory, fileNames, true},
  };
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    const std::string program = Which(c.command[0]);
    if (program.empty()) continue;
    std::vector<std::string> args = c.command;
    args[0] = program;
    if (!c.toStandardOutput) args.push_back((dir.Path() / c.archive).string());
    args.insert(args.end(), files.begin(), files.end());
    const test::ProgramResult result = test::RunProgram(args, {}, (dir.Path() / "src").string());
    ASSERT_EQ(result.exitCode, 0);
    if (c.toStandardOutput) {
      dir.Write(c.archive, std::vector<uint8_t>(result.output.begin(), result.output.end()));
    }
    Names listed = List(c.reader, c.archive);
    std::sort(listed.begin(), listed.end());
    Names wanted = c.listed;
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(listed, wanted);
    ++made;
  }
  // arc keeps DOS names: no directories, eight characters and three.
  if (const std::string arc = Which("arc"); !arc.empty()) {
    for (const char* words : {"a", "as", "aq"}) {
      SCOPED_TRACE(words);
      fs::remove(dir.Path() / "SONGS.ARC");
      ASSERT_EQ(test::RunProgram({arc, words, (dir.Path() / "SONGS.ARC").string(), "README.TXT",
                                  "SONG.MOD", "Music/Deep/TUNE.NST"},
                                 {}, (dir.Path() / "src").string())
                    .exitCode,
                0);
      EXPECT_EQ(List(ReadArcDirectory, "SONGS.ARC"), (Names{"SONG.MOD", "TUNE.NST"}));
      ++made;
    }
  }
  if (made == 0) GTEST_SKIP() << "none of arj, jlha, zip and arc is installed";
}

}  // namespace
}  // namespace vext
