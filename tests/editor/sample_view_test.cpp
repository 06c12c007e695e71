/*
 * Tests the sample view in two ways: the pure drawing helpers `WaveformRows` and `FinetuneText`,
 * and `RunSampleView` driven by scripted keys on a pattern fixture. The key tests cover the screen
 * layout at each zoom, editing actions that each form one undo step, limits on loop and volume,
 * the preview's position mark, and how range deletes and crops move the loop. The last test opens
 * the view from the sample editor. `View` queues keys, an optional check and Esc; `Bytes` captures
 * the header plus the sample data, so undo and redo results can be compared byte for byte.
 */
#include "editor/sample_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/module.h"
#include "core/undo_history.h"
#include "editor/instrument_samples.h"
#include "editor/note_preview.h"
#include "editor/pattern_fixture.h"
#include "editor/sample_editor.h"
#include "editor/undo_keys.h"

namespace vext {
namespace {

using test::GiveSample;

// Rows of WaveformRows with the three block characters as letters: U the
// upper half, L the lower half, F the full block.
std::vector<std::string> Readable(std::vector<std::string> rows) {
  for (std::string& row : rows) {
    for (char& c : row) {
      const auto b = static_cast<uint8_t>(c);
      // 0xDF, 0xDC and 0xDB are the code page 437 upper half, lower half and full block.
      c = b == 0xDF ? 'U' : b == 0xDC ? 'L' : b == 0xDB ? 'F' : c;
    }
  }
  return rows;
}

TEST(SampleViewDrawing, EachColumnShowsItsLowestToHighestValueAtEveryZoom) {
  // At zoom 1 each column is one word, the two bytes it holds. Column 0 (127, 127) is the upper
  // half of the top row. Column 3 (64, -64) spans from the top row's lower half through row 2. At
  // zoom 2 and 4 the 16 bytes fill only 4 and 2 columns. With first set to 6, drawing starts at
  // word 6 (bytes 12 and 13, both -32), and columns past the data are blank.
  const std::vector<int8_t> words = {127, 127,  -128, -128, 0,   0,   64, -64,
                                     127, -128, 32,   32,   -32, -32, 0,  0};
  const std::vector<uint8_t> data(words.begin(), words.end());
  struct Case {
    uint32_t first;
    uint32_t zoom;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {0, 1, {"U  LF   ", "  LFFU L", "   FF U ", " L  F   "}},
      {0, 2, {"FLF     ", "FFFL    ", "FFFU    ", "F F     "}},
      {0, 4, {"FF      ", "FF      ", "FF      ", "FF      "}},
      {6, 1, {"        ", " L      ", "U       ", "        "}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Readable(WaveformRows(data, c.first, c.zoom, 8, 4)), c.rows)
        << "first " << c.first << " zoom " << c.zoom;
  }
}

TEST(SampleViewDrawing, FinetuneIsShownSigned) {
  EXPECT_EQ(FinetuneText(0), "+0");
  EXPECT_EQ(FinetuneText(7), "+7");
  // Values 8 to 15 are shown as the value minus 16.
  EXPECT_EQ(FinetuneText(8), "-8");
  EXPECT_EQ(FinetuneText(15), "-1");
}

class SampleViewKeys : public test::PatternFixture {
 protected:
  Instrument& Ins(int n) { return TheModule.instruments[static_cast<size_t>(n - 1)]; }
  // Runs the view with the keys, then `check`, then Esc.
  bool View(std::initializer_list<std::string> keys, std::function<void()> check = {}) {
    platform.Keys(keys);
    if (check) platform.Then(std::move(check));
    platform.Keys({"Esc"});
    const bool leave = RunSampleView();
    EXPECT_TRUE(platform.ScriptDone());
    return leave;
  }
  std::vector<uint8_t> Bytes(int n) {
    const Instrument& i = Ins(n);
    std::vector<uint8_t> bytes(30);
    EncodeInstrumentHeader(i, bytes.data());
    if (i.sampleData) {
      bytes.insert(bytes.end(), i.sampleData.data(), i.sampleData.data() + 2 * SwapBytes(i.length));
    }
    return bytes;
  }
};

// The screen at the whole sound's zoom and zoomed in: numbers, loop marks and
// ruler follow the zoom.
TEST_F(SampleViewKeys, TheViewShowsNumbersLoopAndRulerAtEachZoom) {
  Ins(1).name.assign("square");
  GiveSample(1, 400, 0x30, 100, 100);
  // 400 words are hex 0190, and finetune 0x0E shows as -2.
  Ins(1).finetune = 0x0E;
  View({}, [&] {
    EXPECT_EQ(platform.Text(1),
              " SAMPLE 01: square                  LENGTH: 0190  VOLUME: 30  FINETUNE: -2");
    EXPECT_EQ(platform.Text(2),
              " LOOP START: 0064  LOOP LENGTH: 0064  CURSOR: 0000  ZOOM: 0005  MARK:");
    // 400 words over 80 columns give 5 words a column. The loop starting at word 100 puts '[' in
    // column 21, its 100 words span 20 columns with 18 dashes between, and ']' falls in column 40.
    EXPECT_EQ(platform.Cells(21, 23, 1), "[");
    EXPECT_EQ(platform.Cells(22, 23, 18),
              std::string(18 * 3, ' ').replace(0, 54, "──────────────────"));
    EXPECT_EQ(platform.Cells(40, 23, 1), "]");
    // A ruler tick every 10 columns: 10 columns of 5 words are hex 0032.
    EXPECT_EQ(platform.Cells(1, 24, 16), "│0000     │0032 ");
    EXPECT_EQ(platform.Text(25),
              " F1 Help  +- Zoom  [] Loop  Enter Edit  F10 Mark  F5 Crop  F6 Mute  F7 Norm");
  });
  // Each `View` starts again at the whole-sound zoom, and two "+" keys reach 1 word a column.
  // Ticks are then 10 words apart, and the loop at word 100 lies past the 80 columns shown.
  View({"+", "+"}, [&] {
    EXPECT_NE(platform.Text(2).find("ZOOM: 0001"), std::string::npos);
    EXPECT_EQ(platform.Cells(1, 24, 16), "│0000     │000A ");
    EXPECT_EQ(platform.Cells(1, 23, 80), std::string(80, ' '));  // the loop is further on
  });
  // The square wave of GiveSample: 16 bytes low (-96), 16 high (96); at one
  // word per column every column is one of them, an upper half block at its
  // level of the 40 that 20 lines give.
  View({"+", "+"}, [&] {
    EXPECT_EQ(platform.Cells(1, 5, 16), "        ▀▀▀▀▀▀▀▀");
    EXPECT_EQ(platform.Cells(1, 20, 16), "▀▀▀▀▀▀▀▀        ");
    for (int line = 3; line <= 22; ++line) {
      if (line != 5 && line != 20) {
        EXPECT_EQ(platform.Cells(1, line, 16), std::string(16, ' ')) << line;
      }
    }
  });
}

// Every change of the view, and what one Ctrl+Z gives back.
TEST_F(SampleViewKeys, EachChangeIsOneUndoStep) {
  struct Case {
    const char* what;
    std::initializer_list<std::string> keys;
    std::function<void(const Instrument&)> check;
  };
  // At 5 words a column, two Rights put the cursor at word 10. "[" there keeps the loop's end at
  // 400, so its length becomes 390.
  const Case cases[] = {
      {"[ keeps the end of the sound",
       {"Right", "Right", "["},
       [](const Instrument& i) {
         EXPECT_EQ(SwapBytes(i.loopStart), 10);
         EXPECT_EQ(SwapBytes(i.loopLength), 390);
       }},
      {"] from the start",
       {"C-Right", "C-Right", "C-Right", "]"},
       [](const Instrument& i) {
         EXPECT_EQ(SwapBytes(i.loopStart), 0);
         EXPECT_EQ(SwapBytes(i.loopLength), 4);
       }},
      {"Enter types finetune, volume and loop",
       {"Enter", "C-y", "-3", "Enter", "C-y", "3F", "Enter", "C-y", "10", "Enter", "C-y", "20",
        "Enter"},
       [](const Instrument& i) {
         // Finetune -3 is stored as 16 - 3 = 0x0D; the loop numbers are typed in hex.
         EXPECT_EQ(i.finetune, 0x0D);
         EXPECT_EQ(i.volume, 0x3F);
         EXPECT_EQ(SwapBytes(i.loopStart), 0x10);
         EXPECT_EQ(SwapBytes(i.loopLength), 0x20);
       }},
      {"F10 range deleted",
       {"Right", "Right", "F10", "Right", "Right", "F10", "Del"},
       [](const Instrument& i) {
         // The range marked from word 10 to 20 includes both ends, 11 words, so 400 - 11 = 389
         // remain.
         EXPECT_EQ(SwapBytes(i.length), 389);
         EXPECT_EQ(SwapBytes(i.loopStart), 0);
         EXPECT_EQ(SwapBytes(i.loopLength), 1);
       }},
      {"F5 crops to the range",
       {"Right", "Right", "F10", "Right", "Right", "F10", "F5"},
       [](const Instrument& i) {
         EXPECT_EQ(SwapBytes(i.length), 11);
         // Byte 20 lies in the square wave's second group of 16 bytes, which are 96 (0x60).
         EXPECT_EQ(i.sampleData[0], 0x60);  // byte 20 of the square wave
       }},
      {"F6 silences the range",
       {"Right", "F10", "Right", "F10", "F6"},
       [](const Instrument& i) {
         // The range runs from word 5 to 10, bytes 10 to 21. Byte 9 is still -96 (0xA0) and byte
         // 22 is 96.
         EXPECT_EQ(SwapBytes(i.length), 400);
         EXPECT_EQ(i.sampleData[9], 0xA0);
         for (uint32_t b = 10; b < 22; ++b) EXPECT_EQ(i.sampleData[b], 0) << b;
         EXPECT_EQ(i.sampleData[22], 0x60);
       }},
      {"F7 normalises the whole sound",
       {"F7"},
       [](const Instrument& i) {
         // Normalising scales the square wave's ±96 to -127 (0x81) and 127.
         EXPECT_EQ(i.sampleData[0], 0x81);
         EXPECT_EQ(i.sampleData[16], 0x7F);
       }},
  };
  for (const Case& c : cases) {
    ResetInstrument(Ins(1));
    GiveSample(1, 400, 0x20);
    // A loop length of 1 is the "no loop" value these tests start from.
    Ins(1).loopLength = SwapBytes(1);
    ResetUndoHistory();
    ModuleModified = false;
    const std::vector<uint8_t> before = Bytes(1);
    View(c.keys);
    c.check(Ins(1));
    EXPECT_TRUE(ModuleModified) << c.what;
    const std::vector<uint8_t> after = Bytes(1);
    // Whatever the keys change, the history holds a single step. One Ctrl+Z restores the bytes
    // saved before, and one Ctrl+R brings back those after.
    EXPECT_EQ(UndoSteps(), 1u) << c.what;
    View({"C-z"});
    EXPECT_EQ(Bytes(1), before) << c.what;
    View({"C-r"});
    EXPECT_EQ(Bytes(1), after) << c.what;
  }
}

TEST_F(SampleViewKeys, LoopsAndNumbersStayInsideTheSample) {
  // The cases share this instrument without resetting it; each one expects the refused change to
  // leave its values as they were.
  GiveSample(1, 400, 0x20, 0, 1);
  struct Case {
    const char* what;
    std::initializer_list<std::string> keys;
    uint16_t loopStart;
    uint16_t loopLength;
    uint8_t volume;
  };
  const Case cases[] = {
      {"loop past the end refused",
       {"Enter", "Enter", "Enter", "C-y", "100", "Enter", "C-y", "100", "Enter"},
       0,
       1,
       0x20},
      {"volume above 40 refused", {"Enter", "Enter", "C-y", "41", "Enter", "Esc"}, 0, 1, 0x20},
      {"loop length 1 is no loop",
       {"Enter", "Enter", "Enter", "C-y", "10", "Enter", "C-y", "1", "Enter"},
       0,
       1,
       0x20},
      {"[ on the last word is no loop", {"End", "["}, 0, 1, 0x20},
  };
  for (const Case& c : cases) {
    View(c.keys);
    EXPECT_EQ(SwapBytes(Ins(1).loopStart), c.loopStart) << c.what;
    EXPECT_EQ(SwapBytes(Ins(1).loopLength), c.loopLength) << c.what;
    EXPECT_EQ(Ins(1).volume, c.volume) << c.what;
  }
}

// A note key plays the sound; a mark under the waveform moves with the place
// heard, and goes when the preview ends.
TEST_F(SampleViewKeys, TheNotePreviewShowsThePlaceHeard) {
  // 2000 words over 80 columns are 25 words a column.
  test::GiveLoopedSample(1);  // 2000 words: 25 words a column
  Preview.previewOctave = 2;  // "a" plays C-2, 8287 bytes a second
  auto markColumn = [&] {
    for (int c = 1; c <= 80; ++c) {
      if (platform.Cells(c, 23, 1) == "▲") return c;
    }
    return 0;
  };
  int early = 0;
  int later = 0;
  platform.Keys({"a"}).WaitMs(100).Then([&] { early = markColumn(); });
  platform.WaitMs(200).Then([&] { later = markColumn(); });
  platform.Keys({"Home"}).Then([&] { EXPECT_EQ(markColumn(), 0); });
  View({});
  // After 100 ms about 829 bytes, or 414 words, have played, which is column 16 or 17. The limits
  // allow for timing.
  EXPECT_GE(early, 10);
  EXPECT_LE(early, 24);
  // 200 ms more at 8287 bytes a second moves the mark about 33 columns; at least 15 is required.
  EXPECT_GE(later, early + 15);
  EXPECT_FALSE(Preview.whileSounding);
}

// Deleting or cropping to a range keeps the loop on the same sound: moved
// with it, shortened where the range took part of it, none when it all went.
TEST_F(SampleViewKeys, RangesTakeTheLoopAlong) {
  struct Case {
    const char* what;
    uint16_t loopStart;
    uint16_t loopLength;
    // Words 10 to 20 inclusive are 11 words.
    std::initializer_list<std::string> keys;  // words 10..20 marked first
    uint16_t newStart;
    uint16_t newLength;
  };
  // A loop before the range moves down 11 (30 to 19). A loop from 5 to 14 loses words 10 to 14 and
  // keeps 5. A loop from 15 to 24 keeps words 21 to 24, 4 words that now start at 10. A loop lying
  // wholly inside the deleted range, or outside a crop, becomes no loop (0, 1).
  const Case cases[] = {
      {"delete after the loop", 2, 4, {"Del"}, 2, 4},
      {"delete before the loop", 30, 10, {"Del"}, 19, 10},
      {"delete the loop's end", 5, 10, {"Del"}, 5, 5},
      {"delete the loop's start", 15, 10, {"Del"}, 10, 4},
      {"delete the whole loop", 12, 5, {"Del"}, 0, 1},
      {"crop inside the loop", 5, 100, {"F5"}, 0, 11},
      {"crop beside the loop", 30, 10, {"F5"}, 0, 1},
  };
  for (const Case& c : cases) {
    ResetInstrument(Ins(1));
    GiveSample(1, 400, 0x20, c.loopStart, c.loopLength);
    // These keys are queued before `View` adds the second F10 and the case's key.
    platform.Keys({"+", "+", "+"});  // one word a column
    for (int i = 0; i < 10; ++i) platform.Keys({"Right"});
    platform.Keys({"F10"});
    for (int i = 0; i < 10; ++i) platform.Keys({"Right"});
    View({"F10", *c.keys.begin()});
    EXPECT_EQ(SwapBytes(Ins(1).loopStart), c.newStart) << c.what;
    EXPECT_EQ(SwapBytes(Ins(1).loopLength), c.newLength) << c.what;
  }
}

// F3 in the instrument box opens the view; Esc there comes back to the box.
TEST_F(SampleViewKeys, F3InTheInstrumentBoxOpensTheViewAndEscReturns) {
  GiveSample(2, 100, 0x20);
  Ins(2).name.assign("second");
  // F3 opens the view on the instrument under the cursor, here instrument 2.
  platform.Keys({"Down", "F3"}).Then([&] {
    EXPECT_EQ(platform.Text(1).substr(0, 18), " SAMPLE 02: second");
  });
  // Esc in the view returns to the editor screen; the next Esc leaves the editor, which then
  // returns true.
  platform.Keys({"Esc"}).Then(
      [&] { EXPECT_NE(platform.Text(1).find("FILE: SONG.MOD"), std::string::npos); });
  platform.Keys({"Esc"});
  EXPECT_TRUE(SampleEditor());
  EXPECT_TRUE(platform.ScriptDone());
}

}  // namespace
}  // namespace vext
