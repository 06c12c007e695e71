// The sample editor and auto entry in the real program: a sample file is
// loaded into an instrument, notes are played in with auto entry, and both are
// found in the saved module.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "support/tmux_session.h"

namespace vext::test {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

std::vector<uint8_t> Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An empty 31-instrument module: one position playing an empty pattern.
std::vector<uint8_t> EmptyModule() {
  std::vector<uint8_t> bytes(1084 + 1024, 0);
  const std::string title = "Sample test";
  std::copy(title.begin(), title.end(), bytes.begin());
  bytes[950] = 1;
  bytes[951] = 127;
  std::copy_n("M.K.", 4, bytes.begin() + 1080);
  return bytes;
}

// A sample file: the 30-byte instrument header, then the data.
std::vector<uint8_t> SampleFile(uint16_t words) {
  std::vector<uint8_t> bytes(30, 0);
  const std::string name = "test tone";
  std::copy(name.begin(), name.end(), bytes.begin());
  bytes[22] = static_cast<uint8_t>(words >> 8);
  bytes[23] = static_cast<uint8_t>(words);
  bytes[25] = 64;
  bytes[28] = static_cast<uint8_t>(words >> 8);  // looped over its whole length
  bytes[29] = static_cast<uint8_t>(words);
  for (int i = 0; i < words * 2; ++i) bytes.push_back((i / 8) % 2 ? 0x50 : 0xB0);
  return bytes;
}

TEST(SampleEndToEnd, LoadASampleEnterNotesWithAutoEntryAndFindThemSaved) {
  ASSERT_TRUE(TmuxAvailable());
  TmuxSession session({VEXT_BINARY});
  const fs::path dir = session.Directory();
  Write(dir / "TUNE.MOD", EmptyModule());
  Write(dir / "TONE.SMP", SampleFile(200));

  ASSERT_TRUE(
      session.Start("./" + fs::path(VEXT_BINARY).filename().string(), {"SDL_AUDIODRIVER=dummy"}));
  ASSERT_TRUE(session.WaitForText("Sample test")) << session.CaptureText();
  // ".", "..", TUNE.MOD, "/", "~"; then the loader's two prompts.
  session.SendKeys({"Down", "Down", "Enter", "Enter", "Enter"});
  ASSERT_TRUE(session.WaitForText("TONE.SMP")) << session.CaptureText();
  // The sample box lists ".", "..", TONE.SMP: load it into instrument 1.
  session.SendKeys({"Right", "Down", "Down", "F9"});
  ASSERT_TRUE(session.WaitForText("test tone")) << session.CaptureText();
  // To the song position editor, into the pattern, auto entry, three notes.
  session.SendKeys({"Tab", "Tab", "F5"});
  session.SendText("a");
  session.SendText("s");
  session.SendText("d");
  session.SendKeys({"Escape", "Escape"});
  ASSERT_TRUE(session.WaitForText("Output Devices")) << session.CaptureText();
  session.SendKeys({"Escape"});
  ASSERT_EQ(session.WaitForExit(10000), 0);

  const std::vector<uint8_t> saved = Read(dir / "TUNE.MOD");
  ASSERT_GE(saved.size(), 1084u + 1024u + 400u);
  // Instrument 1 holds the sample: its name, length and data.
  EXPECT_EQ(std::string(saved.begin() + 20, saved.begin() + 29), "test tone");
  EXPECT_EQ(saved[20 + 22] << 8 | saved[20 + 23], 200);
  const std::vector<uint8_t> sample = SampleFile(200);
  EXPECT_TRUE(std::equal(sample.begin() + 30, sample.end(), saved.begin() + 1084 + 1024));
  // The three notes C, D and E of octave 2 with instrument 1 are in the pattern.
  std::multiset<int> periods;
  for (size_t cell = 0; cell < 256; ++cell) {
    const uint8_t* c = saved.data() + 1084 + cell * 4;
    const int period = (c[0] & 0x0F) << 8 | c[1];
    const int instrument = (c[0] & 0xF0) | (c[2] >> 4);
    if (period != 0) {
      EXPECT_EQ(instrument, 1);
      periods.insert(period);
    }
  }
  EXPECT_EQ(periods, (std::multiset<int>{428, 381, 340}));
}

// A 16-bit stereo WAV at 8287 Hz whose two channels carry the same wave:
// value k * 1024 for k = i % 50 - 25, 8-bit k * 4 once mixed down.
std::vector<uint8_t> StereoWav(int frames) {
  std::vector<uint8_t> out;
  auto id = [&](const char* text) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(text[i]));
  };
  auto le = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  id("RIFF");
  le(36 + static_cast<uint32_t>(frames) * 4, 4);
  id("WAVE");
  id("fmt ");
  le(16, 4);
  le(1, 2);
  le(2, 2);
  le(8287, 4);
  le(8287 * 4, 4);
  le(4, 2);
  le(16, 2);
  id("data");
  le(static_cast<uint32_t>(frames) * 4, 4);
  for (int i = 0; i < frames; ++i) {
    const auto value = static_cast<uint16_t>(static_cast<int16_t>((i % 50 - 25) * 1024));
    le(value, 2);
    le(value, 2);
  }
  return out;
}

// A WAV made here is loaded into instrument 1, its loop set in the sample
// view, and the saved module holds the sound and the loop.
TEST(SampleEndToEnd, LoadAWavSetItsLoopInTheSampleViewAndFindItSaved) {
  ASSERT_TRUE(TmuxAvailable());
  TmuxSession session({VEXT_BINARY});
  const fs::path dir = session.Directory();
  Write(dir / "TUNE.MOD", EmptyModule());
  Write(dir / "DRUM.WAV", StereoWav(400));

  ASSERT_TRUE(
      session.Start("./" + fs::path(VEXT_BINARY).filename().string(), {"SDL_AUDIODRIVER=dummy"}));
  ASSERT_TRUE(session.WaitForText("Sample test")) << session.CaptureText();
  session.SendKeys({"Down", "Down", "Enter", "Enter", "Enter"});
  ASSERT_TRUE(session.WaitForText("DRUM.WAV")) << session.CaptureText();
  // The sample box lists ".", "..", DRUM.WAV: load it into instrument 1 (it is
  // at 8287 Hz and short: no question).
  session.SendKeys({"Right", "Down", "Down", "F9"});
  ASSERT_TRUE(session.WaitForText("DRUM ")) << session.CaptureText();
  // The view shows 200 words at 3 words a column: 10 columns on, the loop
  // starts (word 30); 20 more, it ends (word 90 is its last).
  session.SendKeys({"F3"});
  ASSERT_TRUE(session.WaitForText("LENGTH: 00C8")) << session.CaptureText();
  for (int i = 0; i < 10; ++i) session.SendKeys({"Right"});
  session.SendText("[");
  ASSERT_TRUE(session.WaitForText("LOOP START: 001E  LOOP LENGTH: 00AA")) << session.CaptureText();
  for (int i = 0; i < 20; ++i) session.SendKeys({"Right"});
  session.SendText("]");
  ASSERT_TRUE(session.WaitForText("LOOP START: 001E  LOOP LENGTH: 003D")) << session.CaptureText();
  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitForText("FILE: TUNE.MOD")) << session.CaptureText();
  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitForText("Output Devices")) << session.CaptureText();
  session.SendKeys({"Escape"});
  ASSERT_EQ(session.WaitForExit(10000), 0);

  const std::vector<uint8_t> saved = Read(dir / "TUNE.MOD");
  ASSERT_GE(saved.size(), 1084u + 1024u + 400u);
  const uint8_t* header = saved.data() + 20;
  EXPECT_EQ(std::string(header, header + 5), std::string("DRUM\0", 5));
  EXPECT_EQ(header[22] << 8 | header[23], 200);  // length in words
  EXPECT_EQ(header[24], 0);                      // finetune
  EXPECT_EQ(header[25], 64);                     // volume
  EXPECT_EQ(header[26] << 8 | header[27], 30);   // loop start
  EXPECT_EQ(header[28] << 8 | header[29], 61);   // loop length
  for (int i = 0; i < 400; ++i) {
    EXPECT_EQ(static_cast<int8_t>(saved[1084 + 1024 + static_cast<size_t>(i)]), (i % 50 - 25) * 4)
        << i;
  }
}

}  // namespace
}  // namespace vext::test
