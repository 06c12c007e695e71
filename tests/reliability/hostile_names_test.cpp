// Names that come from outside (file names, song titles, instrument names)
// holding control bytes, escape sequences, bytes above 127, "/" and "..", or
// far too many characters: what reaches the screen is always printable, and no
// file is written outside the directory meant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "browser/archiver_runs.h"
#include "browser/file_list.h"
#include "browser/new_module.h"
#include "core/config.h"
#include "core/file_lists.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "core/text.h"
#include "editor/editor_screen.h"
#include "modfile/archive_readers.h"
#include "modfile/mod_file_builder.h"
#include "modfile/mod_reader.h"
#include "modfile/mod_writer.h"
#include "modfile/search.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/terminal.h"
#include "platform/video.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace vext {
namespace {

namespace fs = std::filesystem;

// Names and titles meant to upset a terminal or a path.
const std::vector<std::string> HostileTexts = {
    "\x1b[2J\x1b[H",
    "\x1b]0;owned\x07",
    "bell\x07\x08\x7f",
    "new\nline\rcr\ttab",
    "\xc3\xa9t\xc3\xa9 \xe2\x80\xae",  // UTF-8, with a right-to-left override
    "\x9b"
    "31m\x85\xff",  // C1 controls as single bytes
    std::string(200, 'L'),
    "..",
    "../up",
};

// True when a code point is a C0 or C1 control or DEL.
bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The code points of a UTF-8 text.
std::u32string CodePoints(const std::string& text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<uint8_t>(text[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0x3F >> (n - 1));
    for (int k = 1; k < n && i + static_cast<size_t>(k) < text.size(); ++k) {
      c = (c << 6) | (static_cast<uint8_t>(text[i + static_cast<size_t>(k)]) & 0x3F);
    }
    out.push_back(c);
    i += static_cast<size_t>(n);
  }
  return out;
}

// Every line of the shown screen is 80 printable characters.
void ExpectPrintableScreen(const test::TestPlatform& platform) {
  for (int line = 1; line <= ScreenLines; ++line) {
    const std::u32string cells = CodePoints(platform.Line(line));
    EXPECT_EQ(cells.size(), 80u) << "line " << line;
    EXPECT_TRUE(std::none_of(cells.begin(), cells.end(), IsControl)) << "line " << line;
  }
}

// A stored (uncompressed) ZIP archive as zip programs write it, local headers,
// central directory and end record, holding each member's bytes under exactly
// the name given.
std::vector<uint8_t> StoredZip(
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> central;
  const auto put = [](std::vector<uint8_t>& to, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) to.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  const auto crc32 = [](const std::vector<uint8_t>& data) {
    uint32_t crc = 0xFFFFFFFF;
    for (const uint8_t b : data) {
      crc ^= b;
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
  };
  for (const auto& [name, data] : members) {
    const auto offset = static_cast<uint32_t>(out.size());
    const uint32_t crc = crc32(data);
    const auto size = static_cast<uint32_t>(data.size());
    const auto nameLength = static_cast<uint32_t>(name.size());
    put(out, 0x04034B50, 4);
    for (const uint32_t v : {20u, 0u, 0u, 0u, 0x21u}) put(out, v, 2);  // version..date
    put(out, crc, 4);
    put(out, size, 4);
    put(out, size, 4);
    put(out, nameLength, 2);
    put(out, 0, 2);
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), data.begin(), data.end());
    put(central, 0x02014B50, 4);
    for (const uint32_t v : {0x031Eu, 20u, 0u, 0u, 0u, 0x21u}) put(central, v, 2);
    put(central, crc, 4);
    put(central, size, 4);
    put(central, size, 4);
    put(central, nameLength, 2);
    for (int i = 0; i < 4; ++i) put(central, 0, 2);  // extra, comment, disk, attributes
    put(central, 0100644u << 16, 4);
    put(central, offset, 4);
    central.insert(central.end(), name.begin(), name.end());
  }
  const auto centralOffset = static_cast<uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  put(out, 0x06054B50, 4);
  put(out, 0, 2);
  put(out, 0, 2);
  put(out, static_cast<uint32_t>(members.size()), 2);
  put(out, static_cast<uint32_t>(members.size()), 2);
  put(out, static_cast<uint32_t>(central.size()), 4);
  put(out, centralOffset, 4);
  put(out, 0, 2);
  return out;
}

// Every file and directory below `root`, as relative paths, sorted.
std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    names.push_back(fs::relative(e.path(), root).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(HostileNames, EveryVideoByteReachesTheTerminalAsAPrintableGlyph) {
  for (int ch = 0; ch < 256; ++ch) {
    const char32_t glyph = TerminalGlyph(static_cast<uint8_t>(ch));
    EXPECT_FALSE(IsControl(glyph)) << ch;
    EXPECT_LT(glyph, 0x10000u) << ch;  // one terminal cell, no surrogate
  }
}

TEST(HostileNames, ShownFileNamesAndCleanedTitlesFitTheirFields) {
  for (const std::string& text : HostileTexts) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_LE(ShownFileName(text).size(), 12u);
    std::string cleaned = text;
    CleanText(cleaned, 20);
    EXPECT_LE(cleaned.size(), 20u);
    EXPECT_TRUE(std::all_of(cleaned.begin(), cleaned.end(),
                            [](char c) { return IsTextChar(static_cast<uint8_t>(c)); }));
  }
}

TEST(HostileNames, TheFileListShowsHostileFilesAndTitlesAsPrintableCells) {
  test::TestPlatform platform;
  test::TempDir dir;
  ComputeGeometry(25, true);
  DriveTable = {"/", "~"};
  int files = 0;
  for (const std::string& text : HostileTexts) {
    if (text.find('/') != std::string::npos || text == "..") continue;
    // Host file names are at most 255 bytes.
    const std::string name = text.substr(0, 200) + ".MOD";
    dir.Module(name, text);
    ++files;
  }
  SearchModules();
  int modules = 0;
  for (int s = 1; s <= ModuleCount(); ++s) {
    const FileEntry& e = ModuleSlot(s);
    if (e.kind != EntryKind::Module) continue;
    ++modules;
    SCOPED_TRACE(testing::PrintToString(e.hostName));
    EXPECT_TRUE(fs::exists(dir.Path() / e.hostName));
    EXPECT_LE(e.fileName.length, 12);
    const std::string title = e.title.str();
    EXPECT_TRUE(std::all_of(title.begin(), title.end(),
                            [](char c) { return IsTextChar(static_cast<uint8_t>(c)); }));
  }
  EXPECT_EQ(modules, files);
  for (int first = 1; first <= ModuleCount(); first += ListBoxLines) {
    DrawFileList(first);
    ExpectPrintableScreen(platform);
  }
}

TEST(HostileNames, InstrumentNamesAndTitlesFromAFileAreCleanedBeforeTheyAreShown) {
  test::TestPlatform platform;
  test::TempDir dir;
  ComputeGeometry(25, true);
  test::ModFile file;
  file.title = "\x1b[2J\x1b]0;x\x07\xff";
  std::vector<uint8_t> bytes = file.Bytes();
  // Every instrument name: escape sequences and bytes above 127.
  for (int i = 0; i < 31; ++i) {
    const std::string name = "\x1b[31m\x9b\x07\xe2\x80\xae/../\x01\xfe";
    std::copy(name.begin(), name.end(), bytes.begin() + 20 + 30 * i);
  }
  dir.Write("TUNE.MOD", bytes);
  test::UseEntry("TUNE.MOD", 31);
  TheModule.playOnly = true;
  ASSERT_TRUE(LoadModule(false));
  for (const Instrument& instrument : TheModule.instruments) {
    for (size_t k = 0; k < instrument.name.length; ++k) {
      EXPECT_TRUE(IsTextChar(instrument.name.chars[k])) << k;
    }
  }
  SetTextAttribute(EditorColour);
  ClearScreen();
  DrawEditorScreen(true);
  ExpectPrintableScreen(platform);
  ResetModule();
}

TEST(HostileNames, SavingAModuleInAnotherDirectoryKeepsTheBackupBesideIt) {
  test::TestPlatform platform;
  test::TempDir dir;
  ComputeGeometry(25, true);
  fs::create_directories(dir.Path() / "v1.0" / "work");
  test::ModFile file;
  dir.Write("v1.0/TUNE.MOD", file.Bytes());
  fs::current_path(dir.Path() / "v1.0" / "work");
  Config.makeBackup = 1;
  for (const std::string name : {"../TUNE.MOD", "./../TUNE.MOD", "../../v1.0/TUNE.MOD"}) {
    SCOPED_TRACE(name);
    test::UseEntry(name, 31);
    TheModule.playOnly = true;
    ASSERT_TRUE(LoadModule(false));
    EXPECT_TRUE(SaveModule(false));
    EXPECT_TRUE(fs::exists(dir.Path() / "v1.0" / "TUNE.BAK"));
    EXPECT_TRUE(fs::is_empty(dir.Path() / "v1.0" / "work"));
    std::vector<std::string> top;
    for (const auto& e : fs::directory_iterator(dir.Path())) {
      top.push_back(e.path().filename().string());
    }
    EXPECT_EQ(top, std::vector<std::string>{"v1.0"});
  }
  fs::current_path(dir.Path());
}

TEST(HostileNames, ANewModuleIsNeverCreatedOutsideTheCurrentDirectory) {
  for (const std::string typed : {"../out", "..", "/tmp/x", "a/../../b", "\x1b[2J"}) {
    SCOPED_TRACE(testing::PrintToString(typed));
    test::TestPlatform platform;
    test::TempDir dir;
    ComputeGeometry(25, true);
    DriveTable = {"/", "~"};
    fs::create_directory(dir.Path() / "here");
    fs::current_path(dir.Path() / "here");
    // Answers every prompt that may come; a refused name ends at the Esc.
    platform.Keys({typed, "Enter", "y", "t", "Enter", "31", "Enter", "Esc"});
    try {
      CreateModule();
    } catch (const test::ScriptEnded&) {
    }
    std::vector<std::string> top;
    for (const auto& e : fs::directory_iterator(dir.Path())) {
      top.push_back(e.path().filename().string());
    }
    EXPECT_EQ(top, std::vector<std::string>{"here"});
    for (int s = 1; s <= ModuleCount(); ++s) {
      EXPECT_EQ(ModuleSlot(s).hostName.find('/'), std::string::npos);
    }
    ExpectPrintableScreen(platform);
    fs::current_path(dir.Path());
  }
}

// Member names are whatever the archive's maker wrote. A real, valid ZIP holds
// names that climb out, start at the root, carry escape sequences and high
// bytes or run long: the list shows them printably, and the real unzip is never
// asked to write outside the WorkDirectory.
TEST(HostileNames, ArchiveMembersAreShownPrintablyAndNeverExtractedOutsideTheWorkDirectory) {
  if (std::system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no unzip";
  test::TestPlatform platform;
  test::TempDir dir;
  ComputeGeometry(25, true);
  DriveTable = {"/", "~"};
  fs::create_directory(dir.Path() / "list");
  fs::create_directory(dir.Path() / "work");
  WorkDirectory = (dir.Path() / "work").string();
  // Names are looked at only as far as their first 20 characters.
  const std::string absolute = "/tmp/VEXTABS.MOD";
  ASSERT_FALSE(fs::exists(absolute));
  const std::vector<std::string> names = {
      "GOOD.MOD",
      "../UP.MOD",
      "sub/../../UP2.MOD",
      absolute,
      "a\\..\\..\\WIN.MOD",
      "\x1b[2J\x1b]0;owned\x07.MOD",
      "\xc3\xa9t\xc3\xa9\xe2\x80\xae\x9b.MOD",
      std::string(16, 'L') + ".MOD",
      std::string(200, 'L') + ".MOD",  // not a module name within 20 characters
  };
  test::ModFile song;
  song.title = "\x1b[31mred";
  std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
  for (const std::string& name : names) members.emplace_back(name, song.Bytes());
  dir.Write("list/SONGS.ZIP", StoredZip(members));
  fs::current_path(dir.Path() / "list");

  SearchModules();
  std::vector<int> slots;
  for (int s = 1; s <= ModuleCount(); ++s) {
    if (ModuleSlot(s).kind == EntryKind::ZipMember) slots.push_back(s);
  }
  // Listed: the names that can be opened safely and hold ".MOD" within their
  // first 20 characters; the others are not even listed.
  std::vector<std::string> listed;
  for (const int s : slots) listed.push_back(ModuleSlot(s).hostName);
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> openable = {names[0], names[6], names[7]};
  std::sort(openable.begin(), openable.end());
  ASSERT_EQ(listed, openable);
  for (int first = 1; first <= ModuleCount(); first += ListBoxLines) {
    DrawFileList(first);
    ExpectPrintableScreen(platform);
  }
  const ArchiverRow& row = *ArchiverFor(EntryKind::ZipMember);
  for (const int s : slots) {
    const std::string member = ModuleSlot(s).hostName;
    SCOPED_TRACE(testing::PrintToString(member));
    const bool extracted = RunArchiver(row.extractProgram, row.extractWords, s, true);
    if (!OpenableMemberName(member)) {
      EXPECT_FALSE(extracted);
    }
    if (member == "GOOD.MOD") {
      EXPECT_TRUE(extracted);
    }
    if (extracted) {
      const std::string title = ModuleSlot(s).title.str();
      EXPECT_TRUE(std::all_of(title.begin(), title.end(),
                              [](char c) { return IsTextChar(static_cast<uint8_t>(c)); }));
    }
    EndArchiveRun();
    EXPECT_TRUE(fs::is_empty(WorkDirectory));
    EXPECT_EQ(Tree(dir.Path()), (std::vector<std::string>{"list", "list/SONGS.ZIP", "work"}));
    EXPECT_FALSE(fs::exists(absolute));
  }
  fs::current_path(dir.Path());
  WorkDirectory.clear();
}

}  // namespace
}  // namespace vext
