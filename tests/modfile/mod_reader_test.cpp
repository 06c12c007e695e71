/*
 * Tests LoadModule reading a MOD file through the module's list entry, with the screen and keys
 * supplied by TestPlatform. The fixture writes bytes from ModFile into a temporary directory as
 * TUNE.MOD, points slot 1 (or slot 3 for the prompt tests) at it with UseEntry, sets playOnly, and
 * loads. Scripted keys and Then checks run when the program next waits for input. ExpectError
 * reads the error line, and Bells counts warnings. Block counts and the allocation fault hook
 * check that failed loads release what they got. ResetModule clears the module between the cases
 * of a loop, so each case starts from the reset state.
 */
#include "modfile/mod_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/blocks.h"
#include "core/config.h"
#include "core/file_lists.h"
#include "core/input.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "modfile/mod_file_builder.h"
#include "platform/memory.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace vext {
namespace {

using test::ModFile;
using test::PatternByte;
using test::SampleByte;

class ModReader : public ::testing::Test {
 protected:
  // Screen geometry is set first, because the error line (ScreenLines) and the list cells read
  // below are at positions this setup gives.
  ModReader() { ComputeGeometry(25, true); }

  // Writes TUNE.MOD and opens it through its list entry.
  bool Load(const std::vector<uint8_t>& bytes, uint16_t instruments = 31, bool playOnly = true) {
    // The entry always goes in slot 1. The default playOnly true loads without the title and count
    // prompts. LoadModule(false) reads the file from the current directory, not the member work
    // directory.
    dir.Write("TUNE.MOD", bytes);
    test::UseEntry("TUNE.MOD", instruments);
    TheModule.playOnly = playOnly;
    return LoadModule(false);
  }
  bool Load(const ModFile& file, bool playOnly = true) {
    return Load(file.Bytes(), static_cast<uint16_t>(file.instruments), playOnly);
  }

  // Expects `message` on the error line at the program's next wait.
  void ExpectError(const std::string& message) {
    // The check is queued, not run now: it runs at the program's next wait, when the message is on
    // screen. The message is centred. For example, "Sample too big." (15 chars) gets 39 - 24/2 =
    // 27 spaces, then " ERROR: " and the text.
    platform.Then([this, message] {
      EXPECT_EQ(platform.Text(ScreenLines),
                std::string(39 - (message.size() + 9) / 2, ' ') + " ERROR: " + message);
    });
  }

  // A missing block, a short block or any byte unlike file pattern k fails. A byte the reader left
  // at 0 therefore fails too, because PatternByte is never 0.
  bool PatternIs(uint16_t n, size_t k) const {
    const Block& block = TheModule.patterns[n];
    if (!block || block.size() < PatternBytes) return false;
    for (size_t j = 0; j < PatternBytes; ++j) {
      if (block[static_cast<uint32_t>(j)] != PatternByte(k, j)) return false;
    }
    return true;
  }

  test::TestPlatform platform;
  test::TempDir dir;
};

// Entry 5 at position 10 lies beyond the song length of 3, yet it still raises the count to 6,
// since all 128 entries are scanned. The position itself reads back as 0.
TEST_F(ModReader, PatternCountCoversAllEntriesAndPositionsBeyondTheSongAreCleared) {
  ModFile file;
  file.songLength = 3;
  file.orders = {0, 1, 2, 0, 0, 0, 0, 0, 0, 5};
  file.Sample(1, 8);
  ASSERT_TRUE(Load(file));
  EXPECT_EQ(TheModule.patternCount, 6);
  for (uint16_t n = 0; n < 6; ++n) EXPECT_TRUE(PatternIs(n, n)) << "pattern " << n;
  EXPECT_FALSE(TheModule.patterns[6]);
  EXPECT_EQ(TheModule.orderList[1], 0);
  EXPECT_EQ(TheModule.orderList[2], 1);
  EXPECT_EQ(TheModule.orderList[3], 2);
  EXPECT_EQ(TheModule.orderList[10], 0);
  // The sample comes right after the sixth pattern.
  EXPECT_EQ(TheModule.instruments[0].sampleData[0], SampleByte(1, 0));
  // No bell means the end-of-file test found the size it expected.
  EXPECT_EQ(platform.Bells(), 0);
}

TEST_F(ModReader, OrderEntriesKeepTheirLowSixBits) {
  struct Case {
    uint8_t entry, pattern;
    uint16_t count;
  } cases[] = {{0x45, 5, 6}, {0xFF, 63, 64}, {0x40, 0, 1}};
  for (const Case& c : cases) {
    ModFile file;
    file.orders = {c.entry};
    ASSERT_TRUE(Load(file)) << int(c.entry);
    EXPECT_EQ(TheModule.orderList[1], c.pattern) << int(c.entry);
    EXPECT_EQ(TheModule.patternCount, c.count) << int(c.entry);
    // File pattern k must land in slot k, even when it is the only pattern in use.
    EXPECT_TRUE(PatternIs(c.pattern, c.pattern));
    EXPECT_EQ(platform.Bells(), 0);
    ResetModule();
  }
}

TEST_F(ModReader, RestartPositionBeyondTheSongLengthMeansNone) {
  struct Case {
    uint8_t songLength, restart;
    uint16_t expected;
  } cases[] = {{3, 3, 3}, {3, 4, 127}, {3, 0, 0}, {3, 127, 127}, {200, 150, 127}};
  for (const Case& c : cases) {
    ModFile file;
    file.songLength = c.songLength;
    file.restart = c.restart;
    ASSERT_TRUE(Load(file));
    EXPECT_EQ(TheModule.restartPosition, c.expected) << int(c.restart);
    EXPECT_EQ(TheModule.loadedRestart, c.expected) << int(c.restart);
    ResetModule();
  }
}

TEST_F(ModReader, SongLengthZeroOpensAndAboveTheTableIsTakenAs128) {
  struct Case {
    uint8_t songLength;
    uint16_t expected;
  } cases[] = {{0, 0}, {128, 128}, {129, 128}, {200, 128}, {255, 128}};
  for (const Case& c : cases) {
    ModFile file;
    file.songLength = c.songLength;
    file.orders = std::vector<uint8_t>(128, 1);
    file.orders[127] = 3;
    ASSERT_TRUE(Load(file)) << int(c.songLength);
    EXPECT_EQ(TheModule.songLength, c.expected);
    EXPECT_EQ(TheModule.patternCount, 4);
    // With length 0 no position is kept. With 128 or more, position 128 keeps its 3.
    EXPECT_EQ(TheModule.orderList[1], c.expected == 0 ? 0 : 1);
    EXPECT_EQ(TheModule.orderList[128], c.expected == 0 ? 0 : 3);
    EXPECT_EQ(platform.Bells(), 0);
    ResetModule();
  }
}

TEST_F(ModReader, TitleAndNamesAreCleanedAndAllInstrumentsReset) {
  // A 31-instrument module first, so that the 15-instrument one has to reset
  // instruments 16..31.
  ModFile big;
  // Instrument 20 gets a sample here so that the 15-instrument load must clear it and its
  // neighbours.
  big.Sample(20, 4);
  ASSERT_TRUE(Load(big));
  ResetModule();
  ModFile small;
  small.instruments = 15;
  // A 20-byte title of "Ab", a 0x01 byte, a 0xE9 byte and 16 spaces is kept in the entry as "Ab"
  // alone.
  small.title = std::string("Ab\x01\xE9  ") + std::string(14, ' ');
  small.Sample(2, 3);
  ASSERT_TRUE(Load(small));
  const FileEntry& entry = ModuleSlot(1);
  EXPECT_EQ(entry.title.str(), "Ab");
  EXPECT_EQ(TheModule.instruments[1].name.str(), "Instrument 2");
  // "Instrument 2" is 12 characters long, so byte 12 of the name must be zero.
  EXPECT_EQ(TheModule.instruments[1].name.chars[12], 0);
  EXPECT_EQ(SwapBytes(TheModule.instruments[1].length), 3);
  // The builder writes instrument i with finetune i % 16, volume 2i, loop start i and loop length
  // 1, giving 2, 4, 2 and 1 here. The two word fields are compared through SwapBytes.
  EXPECT_EQ(TheModule.instruments[1].finetune, 2);
  EXPECT_EQ(TheModule.instruments[1].volume, 4);
  EXPECT_EQ(SwapBytes(TheModule.instruments[1].loopStart), 2);
  EXPECT_EQ(SwapBytes(TheModule.instruments[1].loopLength), 1);
  // Patterns start at 600 without a signature.
  EXPECT_TRUE(PatternIs(0, 0));
  EXPECT_EQ(TheModule.instruments[1].sampleData[5], SampleByte(2, 5));
  // Instruments 16..31 are not in this file: each must show a 22-byte name of zeros, no length, no
  // volume and no sample block.
  for (size_t i = 15; i < 31; ++i) {
    const Instrument& instrument = TheModule.instruments[i];
    EXPECT_EQ(instrument.name.length, 22);
    EXPECT_EQ(instrument.name.chars, (std::array<uint8_t, 22>{}));
    EXPECT_EQ(instrument.length, 0);
    EXPECT_EQ(instrument.volume, 0);
    EXPECT_FALSE(instrument.sampleData);
  }
  EXPECT_EQ(platform.Bells(), 0);
  // The load leaves the help topic set to the module-load one.
  EXPECT_EQ(HelpTopic, ModuleLoadHelpTopic);
}

TEST_F(ModReader, TheEndTestWarnsOfMissingAndExtraBytes) {
  ModFile file;
  file.Sample(1, 10);
  const std::vector<uint8_t> exact = file.Bytes();
  // Extra bytes pass as a nine-byte tail that begins with the marker, whatever its last three
  // bytes are. Ten extra bytes, nine bytes without the marker, or one missing byte ring the bell
  // and show the warning.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool warning;
  } cases[] = {
      {"exact", exact, false},
      {"trailer",
       [&] {
         auto b = exact;
         b.insert(b.end(), FileTrailer.begin(), FileTrailer.end());
         return b;
       }(),
       false},
      {"trailer with other last three bytes",
       [&] {
         auto b = exact;
         b.insert(b.end(), TrailerMarker.begin(), TrailerMarker.end());
         b.insert(b.end(), {7, 8, 9});
         return b;
       }(),
       false},
      {"10 extra bytes",
       [&] {
         auto b = exact;
         b.insert(b.end(), FileTrailer.begin(), FileTrailer.end());
         b.push_back(0);
         return b;
       }(),
       true},
      {"9 wrong bytes",
       [&] {
         auto b = exact;
         b.insert(b.end(), 9, 0x11);
         return b;
       }(),
       true},
      {"one byte missing", std::vector<uint8_t>(exact.begin(), exact.end() - 1), true},
  };
  for (const Case& c : cases) {
    // Bells are counted from here, so earlier cases do not count. A warning case must add exactly
    // one bell and leave no queued check unrun.
    const int bells = platform.Bells();
    if (c.warning) ExpectError("Possibly corrupted file.");
    EXPECT_TRUE(Load(c.bytes)) << c.what;
    EXPECT_TRUE(platform.ScriptDone()) << c.what;
    EXPECT_EQ(platform.Bells() - bells, c.warning ? 1 : 0) << c.what;
    ResetModule();
  }
}

TEST_F(ModReader, AShortFileReadsAsZerosAndWarnsOnlyWhenAsked) {
  ModFile file;
  // Order entry 1 makes two patterns. The 100-word sample is 200 bytes at the end.
  file.orders = {1};
  file.Sample(1, 100);
  std::vector<uint8_t> bytes = file.Bytes();
  bytes.resize(bytes.size() - 150);  // the sample's last 150 bytes
  // With warnCorrupt at 0 the short file loads silently. Its first 50 sample bytes come from the
  // file and the other 150 are 0.
  Config.warnCorrupt = 0;
  ASSERT_TRUE(Load(bytes));
  EXPECT_EQ(platform.Bells(), 0);
  const Block& sample = TheModule.instruments[0].sampleData;
  EXPECT_EQ(sample[49], SampleByte(1, 49));
  for (uint32_t j = 50; j < 200; ++j) ASSERT_EQ(sample[j], 0) << j;
  ResetModule();

  // Cut inside the second pattern: the rest of it and the sample are zeros.
  bytes.resize(1084 + 1024 + 10);
  // With warnCorrupt at 1 the same kind of short file gives the warning.
  Config.warnCorrupt = 1;
  ExpectError("Possibly corrupted file.");
  ASSERT_TRUE(Load(bytes));
  EXPECT_EQ(TheModule.patterns[1][9], PatternByte(1, 9));
  EXPECT_EQ(TheModule.patterns[1][10], 0);
  EXPECT_EQ(TheModule.patterns[1][1023], 0);
  EXPECT_EQ(TheModule.instruments[0].sampleData[0], 0);
}

TEST_F(ModReader, ASampleOf65000WordsLoadsAndOneWordMoreIsRefusedBeforeAnyAllocation) {
  ModFile file;
  file.Sample(1, 65000);
  ASSERT_TRUE(Load(file));
  const Block& sample = TheModule.instruments[0].sampleData;
  // The 130000-byte sample is asked for as 130000 / 16 + 1 = 8126 paragraphs of 16 bytes.
  EXPECT_EQ(LastParagraphRequest(), 130000u / 16 + 1);
  // Bytes on each side of 65520 and the last byte (129999) must all come from the file.
  EXPECT_EQ(sample[65519], SampleByte(1, 65519));
  EXPECT_EQ(sample[65520], SampleByte(1, 65520));
  EXPECT_EQ(sample[129999], SampleByte(1, 129999));
  EXPECT_EQ(platform.Bells(), 0);
  ResetModule();

  ModFile tooBig;
  tooBig.Sample(1, 100).Sample(2, 65001);
  int allocations = 0;
  // The hook refuses nothing and only counts requests. Zero requests shows that the 65001-word
  // sample is refused before any pattern or sample block is asked for.
  SetAllocationFaultHook([&](uint32_t) {
    ++allocations;
    return false;
  });
  const int live = LiveBlockCount();
  ExpectError("Sample too big.");
  EXPECT_FALSE(Load(tooBig));
  EXPECT_TRUE(platform.ScriptDone());
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(LiveBlockCount(), live);
}

TEST_F(ModReader, OutOfMemoryReleasesWhatWasAllocated) {
  ModFile file;
  file.orders = {0, 1, 2, 3};
  file.songLength = 4;
  // Four patterns of 1040 host bytes each, then samples of 200, 400 and 600 bytes. These are
  // requested as 208, 416 and 608 host bytes (n / 16 + 1 paragraphs).
  file.Sample(1, 100).Sample(2, 200).Sample(3, 300);
  struct Case {
    uint32_t failingSize;  // host bytes of the refused block
    int which;             // the n-th block of that size is refused
    std::string message;
  } cases[] = {
      {1040, 1, "Out of memory loading track info."},
      {1040, 3, "Out of memory loading track info."},
      {(400 / 16 + 1) * 16, 1, "Out of memory loading sample data."},
      {(600 / 16 + 1) * 16, 1, "Out of memory loading sample data."},
  };
  for (const Case& c : cases) {
    const int live = LiveBlockCount();
    int seen = 0;
    // Only the c.which-th request of that size is refused, so the load has already allocated some
    // blocks that it must release.
    SetAllocationFaultHook(
        [&](uint32_t bytes) { return bytes == c.failingSize && ++seen == c.which; });
    ExpectError(c.message);
    EXPECT_FALSE(Load(file)) << c.message;
    EXPECT_TRUE(platform.ScriptDone()) << c.message;
    // The live count returns to its starting value, so every block allocated before the refusal
    // was released.
    EXPECT_EQ(LiveBlockCount(), live) << c.failingSize;
    // The hook is cleared so the next case and later tests allocate normally.
    SetAllocationFaultHook(nullptr);
  }
}

TEST_F(ModReader, AFileThatCannotBeOpenedIsReported) {
  // A missing file and a directory with a module's name both fail to open with the same message.
  test::UseEntry("GONE.MOD", 31);
  TheModule.playOnly = true;
  ExpectError("Unable to open GONE.MOD");
  EXPECT_FALSE(LoadModule(false));

  std::filesystem::create_directory(dir.Path() / "DIR.MOD");
  test::UseEntry("DIR.MOD", 31);
  ExpectError("Unable to open DIR.MOD");
  EXPECT_FALSE(LoadModule(false));
  EXPECT_TRUE(platform.ScriptDone());
  // Nothing stays allocated after either failure.
  EXPECT_EQ(LiveBlockCount(), 0);
}

// An archive member is only seen once extracted: one for another channel count
// is refused there, before anything is allocated.
TEST_F(ModReader, AFileForAnotherChannelCountIsRefused) {
  // The four signature bytes go at 1080, which is 20 + 31 * 30 + 2 + 128. 8CHN, TDZ1 and 16CN are
  // refused with the message; M.K. and 04CH load.
  const std::pair<std::string, bool> cases[] = {
      {"8CHN", false}, {"TDZ1", false}, {"16CN", false}, {"M.K.", true}, {"04CH", true}};
  for (const auto& [signature, loads] : cases) {
    SCOPED_TRACE(signature);
    std::vector<uint8_t> bytes = ModFile{}.Bytes();
    // The file must reach 1084 bytes so the four-byte write at 1080 stays inside it.
    ASSERT_GE(bytes.size(), 1084u);
    std::copy(signature.begin(), signature.end(), bytes.begin() + 1080);
    if (!loads) ExpectError("Not a four-channel module.");
    EXPECT_EQ(Load(bytes), loads);
    EXPECT_TRUE(platform.ScriptDone());
    if (!loads) {
      EXPECT_EQ(LiveBlockCount(), 0);
    }
    // The patterns and samples of a loaded case are released here, so the next case starts with no
    // blocks held.
    FreePatterns(TheModule.patternCount);
    FreeSamples(31);
  }
}

TEST_F(ModReader, TheWorkDirectoryFlagReadsTheMembersWorkCopy) {
  std::filesystem::create_directory(dir.Path() / "work");
  ModFile inWork;
  inWork.title = "work copy";
  ModFile here;
  here.title = "current";
  dir.Write("work/TUNE.MOD", inWork.Bytes());
  dir.Write("TUNE.MOD", here.Bytes());
  test::UseEntry("TUNE.MOD", 31);
  TheModule.playOnly = true;
  // With MemberDirectory set, LoadModule(true) reads work/TUNE.MOD. LoadModule(false) reads the
  // current directory's TUNE.MOD all the same.
  MemberDirectory = (dir.Path() / "work").string();
  ASSERT_TRUE(LoadModule(true));
  EXPECT_EQ(ModuleSlot(1).title.str(), "work copy");
  ResetModule();
  // The entry slot and playOnly are set again because the second and third loads reuse slot 1
  // without calling UseEntry.
  TheModule.entrySlot = 1;
  TheModule.playOnly = true;
  ASSERT_TRUE(LoadModule(false));
  EXPECT_EQ(ModuleSlot(1).title.str(), "current");
  ResetModule();
  MemberDirectory.clear();
  TheModule.entrySlot = 1;
  TheModule.playOnly = true;
  // With MemberDirectory empty, the flag falls back to the current directory.
  ASSERT_TRUE(LoadModule(true));
  EXPECT_EQ(ModuleSlot(1).title.str(), "current");
}

TEST_F(ModReader, PlayOnlyAsksNothingAndLeavesModuleModified) {
  for (bool modified : {false, true}) {
    // Whatever the flag was before the load, a play-only load leaves it unchanged.
    ModuleModified = modified;
    ModFile file;
    file.title = std::string(20, 'T');  // would count as a change at the prompt
    EXPECT_TRUE(Load(file, true));      // no key is scripted: a prompt would throw
    EXPECT_EQ(ModuleModified, modified);
    // In play-only mode a full 20-character title is kept whole. At the prompt the same title
    // comes back as 19 characters.
    EXPECT_EQ(ModuleSlot(1).title.str(), std::string(20, 'T'));
    ResetModule();
  }
}

class ModReaderPrompt : public ModReader {
 protected:
  // The entry is in slot 3 of a list scrolled by one.
  bool Open(const ModFile& file) {
    // Slot 3 with a scroll of 1 puts the entry on a visible list line, which is where the prompts
    // draw its title and count. playOnly false makes LoadModule prompt for both.
    ListScroll = 1;
    dir.Write("TUNE.MOD", file.Bytes());
    test::UseEntry("TUNE.MOD", static_cast<uint16_t>(file.instruments), 3);
    TheModule.playOnly = false;
    ModuleModified = false;
    return LoadModule(false);
  }
  // The screen line of slot 3 when the list is scrolled by one: ListOffset + 2.
  int EntryLine() const { return 3 + ListOffset - 1; }
};

TEST_F(ModReaderPrompt, EnterTwiceKeepsEverything) {
  ModFile file;
  file.title = "Song";
  platform.Then([this] {
    // Before any key, the entry's line shows the file's title at column 53 and its count at column
    // 76.
    EXPECT_EQ(platform.Cells(53, EntryLine(), 4), "Song");
    EXPECT_EQ(platform.Cells(76, EntryLine(), 2), "31");
  });
  // The first Enter accepts the title and the second accepts the count. Nothing typed leaves
  // ModuleModified false.
  platform.Keys({"Enter"}).Then([this] { EXPECT_EQ(platform.Cells(76, EntryLine(), 2), "31"); });
  platform.Keys({"Enter"});
  ASSERT_TRUE(Open(file));
  EXPECT_TRUE(platform.ScriptDone());
  EXPECT_FALSE(ModuleModified);
  EXPECT_EQ(ModuleSlot(3).title.str(), "Song");
  EXPECT_EQ(ModuleSlot(3).instrumentCount, 31);
  EXPECT_EQ(HelpTopic, ModuleLoadHelpTopic);
}

TEST_F(ModReaderPrompt, ChangesAtThePromptsSetModuleModified) {
  struct Case {
    std::string title;
    int instruments;
    std::vector<std::string> keys;
    std::string expectedTitle;
    uint16_t expectedCount;
  } cases[] = {
      {"Song", 31, {"New ", "Enter", "Enter"}, "New Song", 31},
      // A full 20-character title comes back cut to 19 characters.
      {"ABCDEFGHIJKLMNOPQRST", 31, {"Enter", "Enter"}, "ABCDEFGHIJKLMNOPQRS", 31},
      {"Song", 31, {"Enter", "C-y", "15", "Enter"}, "Song", 15},
      {"Song", 15, {"Enter", "C-y", "31", "Enter"}, "Song", 31},
  };
  for (const Case& c : cases) {
    ModFile file;
    file.title = c.title;
    file.instruments = c.instruments;
    // The keys are queued one by one and read at each wait. "New " typed before Enter gives "New
    // Song", so the cursor starts at the front of the title.
    for (const std::string& key : c.keys) platform.Keys({key});
    ASSERT_TRUE(Open(file)) << c.expectedTitle;
    EXPECT_TRUE(platform.ScriptDone());
    EXPECT_TRUE(ModuleModified) << c.expectedTitle;
    const FileEntry& entry = ModuleSlot(3);
    EXPECT_EQ(entry.title.str(), c.expectedTitle);
    // Every title byte past the new length is zero.
    for (size_t i = entry.title.length; i < 20; ++i) EXPECT_EQ(entry.title.chars[i], 0);
    // A count changed from 31 to 15, or from 15 to 31, sets ModuleModified just as a title change
    // does.
    EXPECT_EQ(entry.instrumentCount, c.expectedCount);
    ResetModule();
  }
}

TEST_F(ModReaderPrompt, TheCountPromptAsksAgainUntil15Or31) {
  ModFile file;
  file.Sample(20, 4);
  // 15 is refused while instrument 20 has a sample; so are 16 and letters.
  platform.Keys({"Enter", "C-y", "15", "Enter"})
      .Then([this] { EXPECT_EQ(platform.Cells(76, EntryLine(), 2), "15"); })
      .Keys({"C-y", "16", "Enter", "C-y", "ab", "Enter", "C-y", "31", "Enter"});
  ASSERT_TRUE(Open(file));
  EXPECT_TRUE(platform.ScriptDone());
  // The count ends at 31, the same as the file's, so ModuleModified stays false.
  EXPECT_FALSE(ModuleModified);
  EXPECT_EQ(ModuleSlot(3).instrumentCount, 31);
}

TEST_F(ModReaderPrompt, EscAtEitherPromptReleasesEverything) {
  // Esc at the title prompt, or at the count prompt after 15 is refused because instrument 20 has
  // a sample, makes the load fail.
  for (const auto& keys :
       {std::vector<std::string>{"Esc"},
        std::vector<std::string>{"Other", "Enter", "C-y", "15", "Enter", "Esc"}}) {
    ModFile file;
    file.title = "From file";
    file.Sample(1, 10).Sample(20, 10);
    for (const std::string& key : keys) platform.Keys({key});
    const int live = LiveBlockCount();
    EXPECT_FALSE(Open(file));
    EXPECT_TRUE(platform.ScriptDone());
    // Both Esc paths release every block the load got, and they leave the entry with the file's
    // title and count 31, not the typed "Other".
    EXPECT_EQ(LiveBlockCount(), live);
    EXPECT_FALSE(ModuleModified);
    EXPECT_EQ(ModuleSlot(3).title.str(), "From file");
    EXPECT_EQ(ModuleSlot(3).instrumentCount, 31);
  }
}

}  // namespace
}  // namespace vext
