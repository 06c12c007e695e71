/*
 * Tests of the note preview, its module image and the keyboard picture, run on a scripted test
 * platform: each test queues waits, keys and checks with `WaitMs`, `Keys` and `Then`, and the
 * queued steps run while `NotePreview` or `ShowKeyPreview` waits for the sound to end or a key to
 * come. Instruments get square waves from `GiveSample`. After a call, `Preview.pendingKey` shows
 * which key, if any, ended the preview and was kept, and `ScriptDone` shows that every queued step
 * ran.
 */
#include "editor/note_preview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/player.h"
#include "audio/player_image.h"
#include "core/config.h"
#include "core/editor_state.h"
#include "core/screen_setup.h"
#include "editor/instrument_samples.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "support/test_platform.h"
#include "support/tone.h"

namespace vext {
namespace {

using test::GiveLoopedSample;
using test::GiveSample;
using test::SoundingTracks;

// Halving the period from 856 to 428 doubles the pitch, so C2 is C1 an octave up.
constexpr uint16_t C1 = 856;
constexpr uint16_t C2 = 428;

// Tests whose cases each need a fresh script make their own `run` platform inside the loop.
class PreviewKeyboard : public ::testing::Test {
 protected:
  test::TestPlatform platform;
};

TEST_F(PreviewKeyboard, TheImageHoldsTheNoteOnItsTrackAndLoopsOnASilentPosition) {
  TheModule.instruments[30].volume = 0x33;
  // The 0xEE fill shows any byte the builder skips, so the zero checks prove the builder wrote
  // those zeros.
  std::vector<uint8_t> image(PreviewImageBytes, 0xEE);
  BuildPreviewImage(image, 0x1F, 2, 0x1AC);
  EXPECT_EQ(image[ImageSongLengthOffset], 2);
  EXPECT_EQ(image[ImageRestartOffset], 0);
  // Order list 0, 1: position 0 plays pattern 0 with the note, position 1 plays pattern 1.
  EXPECT_EQ(image[ImageOrderOffset], 0);
  EXPECT_EQ(image[ImageOrderOffset + 1], 1);
  EXPECT_EQ(image[ImageOrderOffset + 2], 0);
  EXPECT_EQ(std::string(image.begin() + 1080, image.begin() + 1084), "M.K.");
  // Instrument records are 30 bytes, with the volume at byte 25, so instrument 31's volume lies 30
  // records in.
  EXPECT_EQ(image[ImageInstrumentOffset + 30 * 30 + 25], 0x33);
  for (int t = 0; t < 4; ++t) {
    const uint8_t* cell = image.data() + ImageHeaderBytes + 4 * t;
    const std::vector<uint8_t> expected =
        t == 2 ? std::vector<uint8_t>{0x11, 0xAC, 0xF0, 0} : std::vector<uint8_t>{0x10, 0, 0xF0, 0};
    EXPECT_EQ(std::vector<uint8_t>(cell, cell + 4), expected) << "track " << t;
  }
  EXPECT_EQ(image[ImageHeaderBytes + 16], 0);  // row 1 is empty
  // Effect 0x0B with parameter 1 jumps back to position 1, so the player stays on the silent
  // pattern 1 after the note.
  EXPECT_EQ(image[3130], 0x0B);
  EXPECT_EQ(image[3131], 0x01);
  EXPECT_EQ(image[3129], 0);
}

TEST_F(PreviewKeyboard, NoteKeysGoToTheNextTrackOnlyWithPolyphony) {
  // Each note lasts about 240 ms and the keys come every 150 ms: a look 30 ms
  // after a key hears the new note and the one before it.
  struct Case {
    bool polyphonic;
    std::vector<int> sounding;
  };
  // Each new key takes the next track, wrapping from 3 to 0, so 0b1001 hears track 3's note and
  // the new one on track 0.
  const Case cases[] = {{true, {0b0001, 0b0011, 0b0110, 0b1100, 0b1001}},
                        {false, {0b0001, 0b0001, 0b0001, 0b0001, 0b0001}}};
  for (const Case& c : cases) {
    test::TestPlatform run;
    Config.polyphonicPreview = c.polyphonic ? 1 : 0;
    GiveSample(1, 500, 64);
    Preview.previewOctave = 1;
    std::vector<int> sounding;
    auto look = [&] { sounding.push_back(SoundingTracks()); };
    // The first look hears only the opening note. Each wait adds up to 150 ms between keys.
    run.WaitMs(30).Then(look).WaitMs(120);
    for (const char* key : {"s", "d", "f", "g"}) run.Keys({key}).WaitMs(30).Then(look).WaitMs(120);
    run.Keys({"x"});
    // The 'x' key ends the preview and is kept as the pending key.
    NotePreview(1, C1, true);
    EXPECT_EQ(sounding, c.sounding) << "polyphonic " << c.polyphonic;
    EXPECT_EQ(Preview.pendingKey, 'x');
    EXPECT_TRUE(run.ScriptDone());
    // The preview stops every channel before it returns.
    EXPECT_FALSE(AnyChannelSounding());
  }
}

TEST_F(PreviewKeyboard, AnUnloopedSampleEndsThePreviewAndALoopedOneWaitsForAKey) {
  GiveSample(1, 500, 64);  // 1000 bytes: about an eighth of a second at C-2
  NotePreview(1, C2, true);
  EXPECT_EQ(Preview.pendingKey, 0);
  // With no loop, the preview returns by itself once the sample ends, with no key kept.
  EXPECT_LT(platform.Now(), 500'000);

  GiveLoopedSample(2);
  bool sounding = false;
  // The looped sample still sounds at 3000 ms with no key, and only the scripted Esc ends it.
  platform.WaitMs(3000).Then([&] { sounding = AnyChannelSounding(); }).Keys({"Esc"});
  NotePreview(2, C2, true);
  EXPECT_TRUE(sounding);
  EXPECT_EQ(Preview.pendingKey, KeyEsc);
  EXPECT_TRUE(platform.ScriptDone());
}

TEST_F(PreviewKeyboard, AnInstrumentThatNeverSoundsEndsThePreviewSoon) {
  GiveSample(1, 2000, 0, 1, 1999);  // looped, but at volume 0
  NotePreview(1, C2, true);
  // Nothing ever sounds at volume 0, so the preview returns by itself within 300'000 on the
  // platform clock.
  EXPECT_LE(platform.Now(), 300'000);
  EXPECT_EQ(Preview.pendingKey, 0);
}

TEST_F(PreviewKeyboard, OAndPChangeTheOctaveWithinZeroToNine) {
  struct Case {
    int from;
    const char* key;
    int to;
  };
  // Octaves stay between 0 and 9, and upper-case 'O' lowers the octave as 'o' does.
  for (const Case& c : {Case{0, "o", 0}, Case{9, "p", 9}, Case{2, "O", 1}, Case{2, "p", 3}}) {
    test::TestPlatform run;
    GiveLoopedSample(1);
    Preview.previewOctave = c.from;
    run.WaitMs(50).Keys({c.key}).WaitMs(50).Keys({"Enter"});
    NotePreview(1, C2, true);
    EXPECT_EQ(Preview.previewOctave, c.to) << c.from << " " << c.key;
    EXPECT_EQ(Preview.pendingKey, KeyEnter);
  }
}

TEST_F(PreviewKeyboard, TheTopKeyOfOctaveNineHasNoNote) {
  struct Case {
    int octave;
    int sounding;
  };
  // At octave 4, 'k' adds a second track. At octave 9 that key plays nothing, so only the opening
  // note on track 0 sounds.
  for (const Case& c : {Case{4, 0b0011}, Case{9, 0b0001}}) {
    test::TestPlatform run;
    GiveLoopedSample(1);
    Preview.previewOctave = c.octave;
    int sounding = 0;
    run.WaitMs(50).Keys({"k"}).WaitMs(50).Then([&] { sounding = SoundingTracks(); }).Keys({"x"});
    NotePreview(1, C2, true);
    EXPECT_EQ(sounding, c.sounding) << "octave " << c.octave;
    EXPECT_EQ(Preview.pendingKey, 'x');
  }
}

TEST_F(PreviewKeyboard, WithoutKeyboardModeAWaitingKeyEndsThePreviewUnread) {
  GiveLoopedSample(1);
  platform.WaitMs(200).Keys({"s"});
  // With keyboard mode off, a key ends the preview but stays unread in the buffer for the caller.
  NotePreview(1, C2, false);
  EXPECT_EQ(Preview.pendingKey, 0);
  ASSERT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 's');
}

// The preview and auto entry's key sound a looped square wave of 32 bytes a
// cycle at the pitch of the octave's C: 7093789.2 / (2 x period) / 32 Hz, met
// as the engine meets it (the tempered note within 1%, the period's own
// pitch within the table's rounding too).
TEST_F(PreviewKeyboard, EveryOctaveSoundsAtItsOwnPitchInThePreviewAndInAutoEntry) {
  constexpr int Rate = 44100;
  for (const bool autoEntry : {false, true}) {
    for (const int octave : {0, 2, 4, 5, 8}) {
      test::TestPlatform run;
      MixingRate(Rate);
      // The loop runs from word 1 to the end, so the square wave keeps sounding until the Esc.
      GiveSample(1, 2048, 64, 1, 2047);
      std::vector<int16_t> sound;
      SetRenderSink(
          [&](std::span<const int16_t> s) { sound.insert(sound.end(), s.begin(), s.end()); });
      run.WaitMs(500).Keys({"Esc"});
      if (autoEntry) {
        // The first shown octave is one below the tested octave, kept at 0 or above.
        Editor.keyboardFirstOctave = std::max(0, octave - 1);
        ShowKeyPreview(1, octave, 'A');
      } else {
        NotePreview(1, PeriodTable[static_cast<size_t>(12 * octave)], false);
      }
      const uint16_t period = PeriodTable[static_cast<size_t>(12 * octave)];
      const double heard = test::ToneFrequency(sound, Rate, 50, 450);
      // The equal-tempered period for the note: note 1 gives 13696, and note 13 gives 13696 / 2 =
      // 6848.
      const double tempered = 13696.0 / std::pow(2.0, (PeriodToNote(period) - 1) / 12.0);
      EXPECT_NEAR(heard, test::PeriodPitch(tempered), test::PeriodPitch(tempered) * 0.01)
          << (autoEntry ? "auto entry" : "preview") << ", octave " << octave;
      // The wider 3% allows for rounding in the period table.
      EXPECT_NEAR(heard, test::PeriodPitch(period), test::PeriodPitch(period) * 0.03)
          << (autoEntry ? "auto entry" : "preview") << ", octave " << octave;
    }
  }
}

TEST_F(PreviewKeyboard, WithoutMemoryForTheImageNothingSounds) {
  GiveLoopedSample(1);
  const int blocks = LiveBlockCount();
  // Any allocation larger than PreviewImageBytes - 16 fails, so the image buffer can't be
  // allocated.
  SetAllocationFaultHook([](uint32_t bytes) { return bytes > PreviewImageBytes - 16; });
  bool sounded = false;
  platform.Then([&] { sounded = AnyChannelSounding(); });
  NotePreview(1, C2, true);
  EXPECT_FALSE(sounded);
  // An unchanged block count shows the failed preview leaves no block allocated.
  EXPECT_EQ(LiveBlockCount(), blocks);
}

TEST_F(PreviewKeyboard, ShowKeyPreviewLightsTheKeyUntilTheNextKey) {
  ComputeGeometry(25, true);  // four list box lines: the picture is on lines 10-12
  SetScreenLines(25);
  Editor.keyboardFirstOctave = 1;
  Editor.cursorLine = 2;
  Editor.cursorTrack = 2;
  Editor.cursorColumn = 1;
  GiveLoopedSample(1);
  struct Case {
    int octave;
    char key;
    int column;
    int lines;
    uint8_t colour;
  };
  // The black key 'W' is lit on 2 lines, and the white keys on 3 lines.
  for (const Case& c : {Case{2, 'W', 26, 2, Config.colours[ColourSlot::LitBlackKey]},
                        Case{1, 'A', 3, 3, Config.colours[ColourSlot::LitWhiteKey]},
                        Case{3, 'J', 63, 3, Config.colours[ColourSlot::LitWhiteKey]}}) {
    std::vector<uint8_t> lit;
    uint8_t field = 0;
    std::string bottom;
    platform.WaitMs(100).Then([&] {
      for (int l = 10; l < 10 + c.lines; ++l) lit.push_back(CellAttribute(c.column + 1, l));
      field = CellAttribute(19 + GridOffset + 2, 4 + 9 + 2);
      bottom = platform.Cells(c.column, 12, 3);
    });
    platform.Keys({"x"});
    ShowKeyPreview(1, c.octave, c.key);
    EXPECT_EQ(lit, std::vector<uint8_t>(static_cast<size_t>(c.lines), c.colour)) << c.key;
    EXPECT_EQ(field, HighlightColour);
    if (c.lines == 3) {
      EXPECT_EQ(bottom, "██▌");
    }
    // Once 'x' comes, the key returns to the keyboard colour. The key stays unread for `ReadKey`.
    EXPECT_EQ(CellAttribute(c.column + 1, 10), Config.colours[ColourSlot::Keyboard]);
    EXPECT_EQ(ReadKey(), 'x');
  }
}

}  // namespace
}  // namespace vext
