// What the list shows of an entry's name, and the whole name where it cuts it.
#include "core/file_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vext {
namespace {

// Builds an entry: archive members get the fixed shown name "SONG.MOD", and other entries get the
// shortened form ShownFileName gives of the host name.
FileEntry Entry(EntryKind kind, const std::string& hostName, const std::string& archive = "") {
  FileEntry entry;
  entry.kind = kind;
  entry.hostName = hostName;
  entry.archiveName = archive;
  entry.fileName.assign(IsArchiveMember(kind) ? "SONG.MOD" : ShownFileName(hostName));
  return entry;
}

TEST(FileLists, TheFullNameIsShownWhereTheLineCutsIt) {
  struct Case {
    FileEntry entry;
    std::string full;
    std::string header;  // in 12 characters
  };
  // A full name is given only where the shown name differs from the host name. Long names are cut
  // with "~" and keep their extension: "a long ~.mod" is 7 characters, the tilde and ".mod", 12 in
  // all.
  const std::vector<Case> cases = {
      {Entry(EntryKind::Module, "SONG.MOD"), "", "SONG.MOD"},
      {Entry(EntryKind::Module, "a long song name.mod"), "a long song name.mod", "a long ~.mod"},
      {Entry(EntryKind::Module, "a much longer song name than fits.mod"),
       "a much longer song name than fits.mod", "a much ~.mod"},
      {Entry(EntryKind::Directory, "Collections of 2026"), "Collections of 2026", "Collections~"},
      {Entry(EntryKind::ZipMember, "SONG.MOD", "SONGS.ZIP"), "", "SONG.MOD"},
      {Entry(EntryKind::ZipMember, "music/someone/SONG.MOD", "SONGS.ZIP"),
       "SONGS.ZIP: music/someone/SONG.MOD", "SONG.MOD"},
      {Entry(EntryKind::ZipMember, "Song.mod", "SONGS.ZIP"), "SONGS.ZIP: Song.mod", "Song.mod"},
      {Entry(EntryKind::Module, "M\xc3\xbcsik.mod"), "", "M\x81sik.mod"},
  };
  // A zip member's full name is prefixed with its archive whenever it sits in a folder or its case
  // differs from the shown name; its header shows the member's own name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.hostName);
    // In the last case, the two-byte character becomes one byte in the shown name, and no full
    // name is produced.
    EXPECT_EQ(FullEntryName(c.entry), c.full);
    EXPECT_EQ(HeaderFileName(c.entry, 12), c.header);
  }
  // Two long names shortened alike are told apart by their whole names.
  const FileEntry a = Entry(EntryKind::Module, "collection part one.mod");
  const FileEntry b = Entry(EntryKind::Module, "collection part two.mod");
  EXPECT_EQ(a.fileName.str(), b.fileName.str());
  EXPECT_NE(FullEntryName(a), FullEntryName(b));
}

TEST(FileLists, ALongNameKeepsItsEnd) {
  EXPECT_EQ(FitKeepingEnd("short", 10), "short");
  // Over-long text keeps its last 17 characters behind three dots, 20 in all.
  EXPECT_EQ(FitKeepingEnd("ARCHIVE.ZIP: a/very/deep/folder/SONG.MOD", 20), "...p/folder/SONG.MOD");
  // When the width is too small for the dots, only the last characters are kept.
  EXPECT_EQ(FitKeepingEnd("abcdef", 2), "ef");
}

}  // namespace
}  // namespace vext
