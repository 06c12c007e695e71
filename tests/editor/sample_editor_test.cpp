/*
 * Exercises the sample editor by scripting keys into `SampleEditor()` on a pattern fixture. It
 * covers deleting and renumbering instruments, typing names and volumes, suggested file names,
 * saving and loading `.smp` files and other sound files, note preview and directory changes.
 * `SampleEditorKeys::SetUp` points `SampleDirectory` at a fresh temporary directory, so every file
 * listed, saved or loaded lives there. `Edit` queues keys, an optional check and a closing Esc,
 * then runs the editor; each check therefore sees the screen and state while the editor is still
 * open. Some tests call `LoadSampleFile`, `InstallSound` or the module writer and reader directly.
 */
#include "editor/sample_editor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "core/config.h"
#include "core/file_lists.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "editor/instrument_samples.h"
#include "editor/note_preview.h"
#include "editor/pattern_fixture.h"
#include "modfile/mod_reader.h"
#include "modfile/mod_writer.h"
#include "modfile/sample_import.h"
#include "modfile/search.h"
#include "modfile/sound_file_reader.h"
#include "platform/files.h"
#include "support/sound_writer.h"
#include "support/temp_dir.h"
#include "support/write_fault.h"

namespace vext {
namespace {

using test::GiveSample;
using test::MakeCell;

// Encodes the instrument into its 30-byte header, so two instruments compare equal exactly when
// every field the header stores matches.
std::vector<uint8_t> Header(const Instrument& instrument) {
  std::vector<uint8_t> bytes(30);
  EncodeInstrumentHeader(instrument, bytes.data());
  return bytes;
}

// A sample file: the name, the length in words, then `dataBytes` bytes.
std::vector<uint8_t> SampleFile(const std::string& name, uint16_t words, size_t dataBytes) {
  // Every data byte is 0x11, so loaded data can be told apart from an empty buffer; the 30 header
  // bytes are then zeroed.
  std::vector<uint8_t> bytes(30 + dataBytes, 0x11);
  std::fill(bytes.begin(), bytes.begin() + 30, 0);
  std::copy(name.begin(), name.end(), bytes.begin());
  // The word count is stored high byte first, which is why the tests read lengths back through
  // `SwapBytes`.
  bytes[22] = static_cast<uint8_t>(words >> 8);
  bytes[23] = static_cast<uint8_t>(words);
  // Byte 25 gets a nonzero value; every other header byte after the name stays zero.
  bytes[25] = 0x20;
  return bytes;
}

class SampleEditorKeys : public test::PatternFixture {
 protected:
  // Setting the sample directory to the temporary directory keeps each test's files apart from the
  // others and from the real disk.
  void SetUp() override {
    PatternFixture::SetUp();
    DriveTable = {"/", "~"};
    SampleDirectory = dir.Path().string();
  }
  // Instruments are numbered from 1 as on screen, so `Ins(1)` is `instruments[0]`.
  Instrument& Ins(int n) { return TheModule.instruments[static_cast<size_t>(n - 1)]; }
  // Runs the sample editor with the keys, then `check`, then Esc (unless the
  // keys end it with Tab).
  bool Edit(std::initializer_list<std::string> keys, std::function<void()> check = {}) {
    platform.Keys(keys);
    if (check) platform.Then(std::move(check));
    // A trailing Tab already leaves the editor, so an extra Esc would stay unread and `ScriptDone`
    // would fail.
    if (keys.size() == 0 || *(keys.end() - 1) != "Tab") platform.Keys({"Esc"});
    // In these tests, leaving with Esc returns true and leaving with Tab returns false.
    const bool result = SampleEditor();
    EXPECT_TRUE(platform.ScriptDone());
    return result;
  }
  test::TempDir dir;
};

// Two Downs move the cursor from instrument 1 to 3, which no cell uses. Deleting it moves
// instruments 4 to 31 down one slot and blanks slot 31. Cells naming an instrument above 3 are
// lowered by one (4 to 3, 16 to 15), and cells for 1 and 2 stay as they were.
TEST_F(SampleEditorKeys, DeletingAnUnusedInstrumentRenumbersTheCellsAbove) {
  Put(1, 1, MakeCell(428, 1, 0xC, 0x20));
  Put(2, 2, MakeCell(0, 2));
  Put(3, 3, MakeCell(381, 4, 0xA, 0x01));
  Put(64, 4, MakeCell(214, 16), 1);
  for (int n = 1; n <= 31; ++n) Ins(n).name.assign("name " + std::to_string(n));
  GiveSample(3, 100, 64);
  GiveSample(4, 200, 48);
  EXPECT_FALSE(Edit({"Down", "Down", "Del", "Tab"}));
  EXPECT_EQ(At(1, 1), MakeCell(428, 1, 0xC, 0x20));
  EXPECT_EQ(At(2, 2), MakeCell(0, 2));
  EXPECT_EQ(At(3, 3), MakeCell(381, 3, 0xA, 0x01));
  EXPECT_EQ(At(64, 4, 1), MakeCell(214, 15));
  EXPECT_EQ(Ins(3).name.str(), "name 4");
  EXPECT_EQ(SwapBytes(Ins(3).length), 200);
  EXPECT_EQ(Ins(3).volume, 48);
  EXPECT_EQ(Ins(30).name.str(), "name 31");
  // The blank slot keeps its 22-character capacity with all characters zero, rather than an empty
  // name.
  EXPECT_EQ(Ins(31).name.length, 22);
  EXPECT_EQ(Ins(31).name.chars, decltype(Ins(31).name.chars){});
  EXPECT_EQ(Ins(31).length, 0);
  EXPECT_FALSE(Ins(31).sampleData);
  EXPECT_TRUE(ModuleModified);
}

// Instrument 2 is used by the cell at row 5, so Del on it is refused and the module stays
// unmodified.
TEST_F(SampleEditorKeys, AnInstrumentInUseIsNotDeleted) {
  Put(5, 2, MakeCell(428, 2));
  Ins(2).name.assign("kept");
  Edit({"Down", "Del"});
  EXPECT_EQ(Ins(2).name.str(), "kept");
  EXPECT_EQ(At(5, 2), MakeCell(428, 2));
  EXPECT_FALSE(ModuleModified);
}

TEST_F(SampleEditorKeys, TheVolumeTakesHexValuesUpTo40) {
  struct Case {
    const char* typed;
    uint8_t volume;
  };
  // Volumes are typed in hex with a maximum of 40 (64). "41" is over the limit, "4x" is not hex
  // and "" is nothing at all, so each of them leaves the old 0x22 in place while the name and
  // finetune still behave the same.
  for (const Case& c :
       {Case{"40", 0x40}, Case{"3f", 0x3F}, Case{"41", 0x22}, Case{"4x", 0x22}, Case{"", 0x22}}) {
    Ins(1).volume = 0x22;
    Ins(1).finetune = 7;
    // C-y empties the field before the text is typed, so the result does not depend on what the
    // field held.
    Edit({"Enter", "C-y", "new name", "Enter", "C-y", c.typed, "Enter"});
    EXPECT_EQ(Ins(1).volume, c.volume) << c.typed;
    EXPECT_EQ(Ins(1).name.str(), "new name");
    // The name is padded with zeros after its 8 characters.
    EXPECT_EQ(Ins(1).name.chars[8], 0);
    EXPECT_EQ(Ins(1).finetune, 7);
  }
}

TEST_F(SampleEditorKeys, EscInTheNameChangesNothingAndInTheVolumeKeepsTheName) {
  Ins(1).name.assign("old");
  Ins(1).volume = 0x22;
  Edit({"Enter", "C-y", "other", "Esc"});
  EXPECT_EQ(Ins(1).name.str(), "old");
  EXPECT_FALSE(ModuleModified);
  // The name holds 21 characters: "twenty-one characters" fills it, ending with 's'. Each key of "
  // and more" then overwrites that last place, so the final 'e' stays there. The name was accepted
  // with Enter before Esc in the volume, so it is kept and the module is marked modified.
  Edit({"Enter", "C-y", "twenty-one characters and more", "Enter", "C-y", "10", "Esc"});
  EXPECT_EQ(Ins(1).name.str(), "twenty-one charactere");  // the last key overwrites
  EXPECT_EQ(Ins(1).volume, 0x22);
  EXPECT_TRUE(ModuleModified);
}

TEST(SampleEditorNames, TheSuggestionIsShortAndHoldsOnlyFileNameCharacters) {
  struct Case {
    const char* name;
    const char* suggested;
    const char* offered;
  };
  // A suggestion drops an "ST-nn:" or "st-nn:" prefix, but not a mixed-case "St-". It also drops
  // leading words until at most 8 characters remain, so "grand piano 2" gives "piano 2", or cuts a
  // single long word to 8. The offered name then turns space, '*', ':', '.' and '/' into '_'.
  const Case cases[] = {
      {"ST-01:piano", "piano", "piano"},
      {"grand piano 2", "piano 2", "piano_2"},
      {"stringsection", "stringse", "stringse"},
      {"st-12:bass drum", "drum", "drum"},
      {"a*b c", "a*b c", "a_b_c"},
      {"St-01:xy", "St-01:xy", "St-01_xy"},
      {"", "", ""},
      {"x.y/z", "x.y/z", "x_y_z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SuggestSampleFileName(c.name), c.suggested) << c.name;
    EXPECT_EQ(OfferedSampleFileName(c.name), c.offered) << c.name;
  }
}

// F9 and Enter save under the offered name "piano_2" with ".smp" added. Down, Right and "p" then
// pick that file in the list for instrument 2, and the second F9 loads it. The check reads the
// file while the editor is still open.
TEST_F(SampleEditorKeys, ASavedSampleLoadsBackTheSame) {
  Ins(1).name.assign("grand piano 2");
  GiveSample(1, 300, 0x30, 10, 100);
  Ins(1).finetune = 5;
  Ins(1).sampleData[7] = 0x7F;
  std::vector<uint8_t> saved;
  Edit({"F9", "Enter", "Down", "Right", "p", "F9"}, [&] {
    const auto bytes = ReadFileBytes((dir.Path() / "piano_2.smp").string());
    ASSERT_TRUE(bytes);
    saved = *bytes;
  });
  std::vector<uint8_t> expected = Header(Ins(1));
  // 300 words are 600 bytes of data after the 30-byte header.
  expected.insert(expected.end(), Ins(1).sampleData.data(), Ins(1).sampleData.data() + 600);
  EXPECT_EQ(saved, expected);
  EXPECT_EQ(Header(Ins(2)), Header(Ins(1)));
  ASSERT_TRUE(Ins(2).sampleData);
  EXPECT_TRUE(std::equal(Ins(1).sampleData.data(), Ins(1).sampleData.data() + 600,
                         Ins(2).sampleData.data()));
  EXPECT_FALSE(Editor.sampleBoxActive);
  EXPECT_EQ(std::filesystem::current_path(), dir.Path());
}

TEST_F(SampleEditorKeys, EscOrAnEmptyNameSavesNothing) {
  GiveSample(1, 10, 64);
  // The first F9 is cancelled with Esc. The second has its offered name erased with C-y and is
  // confirmed empty; neither one writes a file.
  Edit({"F9", "Esc", "F9", "C-y", "Enter"});
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// A full disk: the error is shown and the sample file already there stays.
TEST_F(SampleEditorKeys, ASampleFileThatCannotBeWrittenIsReportedAndTheOldOneKept) {
  Ins(1).name.assign("kick");
  GiveSample(1, 10, 64);
  dir.Write("kick.smp", {'o', 'l', 'd'});
  // The write step fails with `ENOSPC` as if the disk were full.
  test::FailWriteStep(WriteStep::Write, ENOSPC);
  Edit({"F9", "Enter"}, [&] {
    EXPECT_NE(platform.Text(ScreenLines).find("ERROR: Unable to save kick.smp"), std::string::npos);
  });
  // The fault hook is cleared before the file is read back, so that reading is not affected.
  SetWriteFaultHook(nullptr);
  EXPECT_EQ(ReadFileBytes((dir.Path() / "kick.smp").string()),
            (std::vector<uint8_t>{'o', 'l', 'd'}));
  // Only the old file remains, so the failed save leaves no other file in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST_F(SampleEditorKeys, LoadingKeepsOrEmptiesTheInstrumentByWhatTheFileHolds) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    bool loaded;
    const char* name;  // the instrument's name afterwards
    uint16_t words;
  };
  // Two kinds of file load: a zero-length sample, and one over 65000 words, which loads but leaves
  // the instrument empty with its name cleared. Short data and a short header fail and leave the
  // old instrument of 50 words.
  const Case cases[] = {
      {"zero length", SampleFile("silence", 0, 0), true, "silence", 0},
      {"whole sample", SampleFile("tone", 4, 8), true, "tone", 4},
      {"above 65000 words", SampleFile("huge", 65001, 10), true, "", 0},
      {"short data", SampleFile("cut", 100, 50), false, "old", 50},
      {"short header", std::vector<uint8_t>(20, 'a'), false, "old", 50},
      {"missing file", {}, false, "old", 50},
  };
  for (const Case& c : cases) {
    ResetInstrument(Ins(1));
    Ins(1).name.assign("old");
    GiveSample(1, 50, 64);
    ModuleModified = false;
    if (!c.file.empty()) dir.Write("s.smp", c.file);
    // Removing the file first means the "missing file" case cannot find the previous case's file.
    std::filesystem::remove(dir.Path() / "s.smp");
    if (!c.file.empty()) dir.Write("s.smp", c.file);
    EXPECT_EQ(LoadSampleFile(1, "s.smp"), c.loaded) << c.what;
    if (*c.name == 0) {
      EXPECT_EQ(Ins(1).name, Instrument{}.name) << c.what;
    } else {
      EXPECT_EQ(Ins(1).name.str(), c.name) << c.what;
    }
    EXPECT_EQ(SwapBytes(Ins(1).length), c.words) << c.what;
    EXPECT_EQ(static_cast<bool>(Ins(1).sampleData), c.words != 0) << c.what;
    // Only a successful load marks the module modified.
    EXPECT_EQ(ModuleModified, c.loaded) << c.what;
  }
}

TEST_F(SampleEditorKeys, RightWithAnEmptySampleListStaysInTheInstrumentBox) {
  FreeSampleList();
  EXPECT_FALSE(Edit({"Right", "Down", "Tab"}));
  EXPECT_FALSE(Editor.sampleBoxActive);
  EXPECT_EQ(Editor.instrumentCursorLine, 2);
}

TEST_F(SampleEditorKeys, NoteKeysPlayTheInstrumentAndOAndPMoveTheOctave) {
  test::GiveLoopedSample(2);
  Preview.previewOctave = 5;
  bool sounding = false;
  int octave = -1;
  // "a" on instrument 1 plays nothing; on instrument 2 it plays until Esc,
  // which then also closes the editor.
  platform.Keys({"p", "a"}).WaitMs(50).Then([&] { sounding = AnyChannelSounding(); });
  EXPECT_TRUE(Edit({"Down", "a"}, [&] {
    octave = Preview.previewOctave;
    // One flag records both failures: it becomes true if instrument 1 sounded or if instrument 2
    // is silent at this point.
    sounding = sounding || !AnyChannelSounding();
  }));
  EXPECT_FALSE(sounding) << "instrument 1 has no sample";
  EXPECT_EQ(octave, 3);  // entering set it to 2
  // Esc left no note key waiting.
  EXPECT_EQ(Preview.pendingKey, 0);

  Preview.previewOctave = 7;
  // Entering sets the octave to 2, and each "o" lowers it by one, stopping at zero: 2, 1, 0, 0.
  Edit({"o", "o", "o", "a"}, [&] {
    octave = Preview.previewOctave;
    sounding = AnyChannelSounding();
  });
  EXPECT_EQ(octave, 0);
  EXPECT_TRUE(sounding);
}

TEST_F(SampleEditorKeys, F10SwitchesThePolyphonicPreview) {
  Config.polyphonicPreview = 1;
  // Each F10 switches the setting between 1 and 0.
  Edit({"F10"});
  EXPECT_EQ(Config.polyphonicPreview, 0);
  Edit({"F10"});
  EXPECT_EQ(Config.polyphonicPreview, 1);
}

TEST_F(SampleEditorKeys, EnterOnADirectoryMakesItTheSampleDirectory) {
  std::filesystem::create_directory(dir.Path() / "sub");
  test::TempDir elsewhere;  // the current directory is not the sample directory
  {
    std::ofstream((dir.Path() / "sub" / "x.smp").string(), std::ios::binary)
        << std::string(30, '\0');
  }
  // Builds the sample list before the editor opens, so "sub" is already listed.
  SearchSamples();
  // "s" picks the entry "sub", and Enter on it makes it the sample directory. The list is rebuilt
  // with both the first listed entry and the cursor at 1.
  Edit({"Right", "s", "Enter"}, [&] {
    EXPECT_EQ(SampleDirectory, (dir.Path() / "sub").string());
    EXPECT_EQ(Editor.firstListedSample, 1);
    EXPECT_EQ(Editor.sampleCursorLine, 1);
    bool listed = false;
    for (int s = 1; s <= SampleCount(); ++s) listed |= SampleSlot(s).hostName == "x.smp";
    EXPECT_TRUE(listed);
  });
  // Changing the sample directory does not change the process's current directory.
  EXPECT_EQ(std::filesystem::current_path(), elsewhere.Path());
}

// F9 on sound files of other programs: the questions a sound raises, what
// each answer loads, and the message that says what happened.
TEST_F(SampleEditorKeys, LoadingASoundAsksHowToFitItAndSaysWhatHappened) {
  std::vector<float> tone;
  // A square wave of ±0.5 with a period of 20 frames.
  for (int i = 0; i < 1000; ++i) tone.push_back(i % 20 < 10 ? 0.5f : -0.5f);
  ASSERT_TRUE(
      test::WriteSound((dir.Path() / "fast.wav").string(),
                       {.rate = 2 * C3Rate, .frames = tone, .loop = std::make_pair(200, 600)}));
  ASSERT_TRUE(
      test::WriteSound((dir.Path() / "hat.wav").string(), {.frames = {0.5f, -0.5f, 0.25f}}));
  // Longer than a sample can hold, so loading it asks whether to cut or resample.
  ASSERT_TRUE(test::WriteSound((dir.Path() / "long.wav").string(),
                               {.frames = std::vector<float>(MaxSampleBytes + 1000, 0.25f)}));
  struct Case {
    const char* what;
    std::vector<std::string> keys;  // after F9 on the file's entry
    const char* file;
    uint16_t words;  // 0: nothing loaded
    uint16_t loopStart;
    uint16_t loopLength;
    const char* message;  // on the grid's top line afterwards
  };
  // fast.wav has 1000 frames at twice the C-3 rate, with a loop from frame 200 to 600. N keeps
  // 1000 bytes, giving 500 words with the loop at 100 for 200. Y halves the data to 250 words with
  // the loop at 50 for 100. hat.wav's 3 frames round up to 2 words. A loop length of 1 means no
  // loop.
  const Case cases[] = {
      {"at C-3 already: no question", {}, "h", 2, 0, 1, ""},
      {"Y resamples to C-3", {"y"}, "f", 250, 50, 100, ""},
      {"N takes the data as it is", {"n"}, "f", 500, 100, 200, ""},
      {"Esc loads nothing", {"Esc"}, "f", 0, 0, 0, ""},
      {"C cuts a long sound", {"c"}, "l", MaxSampleLength, 0, 1, "Sample cut to 65000 words"},
      {"R resamples it to fit",
       {"r"},
       "l",
       MaxSampleLength,
       0,
       1,
       "Sample resampled to fit 65000 words"},
  };
  for (const Case& c : cases) {
    ResetInstrument(Ins(1));
    Ins(1).name.assign("old");
    ModuleModified = false;
    SearchSamples();
    // Each case starts in the instrument box, so "Right" moves into the list every time.
    Editor.sampleBoxActive = false;
    std::string top;
    platform.Keys({"Right", c.file, "F9"});
    for (const std::string& key : c.keys) platform.Keys({key});
    // The top line is read before Esc closes the editor.
    platform.Then([&] { top = platform.Text(GridTop); });
    platform.Keys({"Esc"});
    SampleEditor();
    EXPECT_TRUE(platform.ScriptDone()) << c.what;
    EXPECT_EQ(SwapBytes(Ins(1).length), c.words) << c.what;
    // Only a load marks the module modified; Esc at the question leaves the name "old".
    EXPECT_EQ(ModuleModified, c.words != 0) << c.what;
    if (c.words == 0) {
      EXPECT_EQ(Ins(1).name.str(), "old") << c.what;
      continue;
    }
    EXPECT_EQ(Ins(1).volume, 64) << c.what;
    EXPECT_EQ(SwapBytes(Ins(1).loopStart), c.loopStart) << c.what;
    EXPECT_EQ(SwapBytes(Ins(1).loopLength), c.loopLength) << c.what;
    if (*c.message != 0) {
      EXPECT_NE(top.find(c.message), std::string::npos) << c.what << ": " << top;
    }
  }
  // The last case loaded long.wav, so the instrument takes its name from the file without the
  // extension.
  EXPECT_EQ(Ins(1).name.str(), "long");
}

TEST_F(SampleEditorKeys, ASoundThatCannotBeReadIsNamedWithItsCauseAndChangesNothing) {
  // Listed, then gone before it is loaded.
  ASSERT_TRUE(test::WriteSound((dir.Path() / "broken.wav").string(), {.frames = {0.5f, 0.5f}}));
  GiveSample(1, 10, 0x20);
  Ins(1).name.assign("kept");
  SearchSamples();
  std::filesystem::remove(dir.Path() / "broken.wav");
  // The message names the file and then, after the colon, the cause of the failure.
  Edit({"Right", "b", "F9"}, [&] {
    EXPECT_NE(platform.Text(ScreenLines).find("ERROR: Unable to load broken.wav: "),
              std::string::npos)
        << platform.Text(ScreenLines);
  });
  EXPECT_EQ(Ins(1).name.str(), "kept");
  EXPECT_EQ(SwapBytes(Ins(1).length), 10);
  EXPECT_FALSE(ModuleModified);
}

// A name ending in ".wav" saves a WAV that loads back the same, loop included;
// the load is one undo step.
TEST_F(SampleEditorKeys, ASampleSavedAsWavLoadsBackTheSameAndTheLoadUndoes) {
  Ins(1).name.assign("wave");
  GiveSample(1, 300, 0x40, 10, 100);
  Ins(1).sampleData[7] = 0x81;
  // The name typed replaces the offered one. Its ".WAV" ending, in capitals, still saves a WAV
  // file, which is then loaded into instrument 2.
  Edit({"F9", "C-y", "w.WAV", "Enter", "Down", "Right", "w", "F9"});
  std::string cause;
  const auto sound = ReadSoundFile((dir.Path() / "w.WAV").string(), cause);
  ASSERT_TRUE(sound) << cause;
  EXPECT_EQ(sound->rate, C3Rate);
  EXPECT_EQ(Header(Ins(2)), Header(Ins(1)));
  EXPECT_TRUE(std::equal(Ins(1).sampleData.data(), Ins(1).sampleData.data() + 600,
                         Ins(2).sampleData.data()));
  // One undo on instrument 2 takes back the whole load, leaving it empty with a blank name.
  Edit({"Down", "C-z"});
  EXPECT_EQ(Ins(2).length, 0);
  EXPECT_EQ(Ins(2).name, Instrument{}.name);
}

// Loaded sounds as the MOD file keeps them: written by the module writer and
// read back, every instrument is the same; length 0 is no sample.
TEST_F(SampleEditorKeys, LoadedSoundsAreSavedInTheModuleAndReadBackIdentically) {
  struct Case {
    const char* file;
    test::SoundContents contents;
  };
  std::vector<float> ramp;
  // 301 frames of a sawtooth between -0.5 and about 0.5.
  for (int i = 0; i < 301; ++i) ramp.push_back(static_cast<float>(i % 97) / 97.0f - 0.5f);
  const Case cases[] = {
      {"looped.wav", {.frames = ramp, .title = "looped", .loop = std::make_pair(20, 281)}},
      {"plain.flac", {.format = test::SoundFormat::Flac16, .frames = ramp}},
      {"empty.wav", {.frames = {}}},
  };
  int n = 1;
  for (const Case& c : cases) {
    ASSERT_TRUE(test::WriteSound((dir.Path() / c.file).string(), c.contents)) << c.file;
    std::string cause;
    const auto sound =
        ReadSampleSound((dir.Path() / c.file).string(), SampleFileKind::Sound, cause);
    ASSERT_TRUE(sound) << cause;
    ASSERT_TRUE(InstallSound(n++, *sound, {}, c.file, cause)) << cause;
  }
  // The loop of frames 20 to 281 becomes a start of 10 words. Its 261 bytes round up to 131 words,
  // as the length of 301 rounds up to 151.
  EXPECT_EQ(SwapBytes(Ins(1).length), 151);  // 301 bytes made even
  EXPECT_EQ(SwapBytes(Ins(1).loopStart), 10);
  EXPECT_EQ(SwapBytes(Ins(1).loopLength), 131);
  // With no title in the file, the name comes from the file name without its extension.
  EXPECT_EQ(Ins(2).name.str(), "plain");
  EXPECT_EQ(Ins(3).length, 0);
  EXPECT_FALSE(Ins(3).sampleData);
  FixedText<20> title;
  title.assign("round trip");
  // Writes a 31-instrument module with every loaded instrument and parses the bytes back.
  const std::vector<uint8_t> file = ModuleFileBytes(TheModule, title, 31);
  ParsedMod parsed = ParseMod(file, 31);
  ASSERT_EQ(parsed.error, ModParseError::None);
  EXPECT_FALSE(parsed.corrupted);
  for (int i = 1; i <= 3; ++i) {
    const Instrument& back = parsed.module.instruments[static_cast<size_t>(i - 1)];
    EXPECT_EQ(Header(back), Header(Ins(i))) << i;
    const uint32_t bytes = 2u * SwapBytes(Ins(i).length);
    // An empty instrument has no data to compare, only its header.
    if (bytes == 0) continue;
    ASSERT_TRUE(back.sampleData) << i;
    EXPECT_TRUE(std::equal(back.sampleData.data(), back.sampleData.data() + bytes,
                           Ins(i).sampleData.data()))
        << i;
  }
}

}  // namespace
}  // namespace vext
