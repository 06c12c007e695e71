// The editing moves of other trackers in the real program at 80 x 24: effects
// typed in hex, a row inserted and one deleted, a block cut and pasted into
// another pattern, a save while editing, and a module left without saving;
// the saved file compared with the module it should hold.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/tmux_session.h"

namespace vext::test {
namespace {

namespace fs = std::filesystem;

constexpr size_t PatternStart = 20 + 31 * 30 + 1 + 1 + 128 + 4;
constexpr size_t TrailerBytes = 9;

std::vector<uint8_t> Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 31-instrument module of two empty patterns, played at positions 1 and 2.
std::vector<uint8_t> TwoEmptyPatterns() {
  std::vector<uint8_t> bytes(PatternStart + 2 * 1024, 0);
  const std::string title = "Moves";
  std::copy(title.begin(), title.end(), bytes.begin());
  bytes[20 + 31 * 30] = 2;          // song length
  bytes[20 + 31 * 30 + 1] = 127;    // no restart position
  bytes[20 + 31 * 30 + 2 + 1] = 1;  // position 2 plays pattern 1
  const std::string signature = "M.K.";
  std::copy(signature.begin(), signature.end(), bytes.begin() + PatternStart - 4);
  return bytes;
}

void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void PutCell(std::vector<uint8_t>& file, int pattern, int row, int track,
             std::array<uint8_t, 4> cell) {
  const size_t at = PatternStart + static_cast<size_t>(pattern) * 1024 +
                    static_cast<size_t>(row - 1) * 16 + static_cast<size_t>(track - 1) * 4;
  std::copy(cell.begin(), cell.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
}

TEST(EditingMovesEndToEnd, HexRowsCutPasteSaveAndLeaveWithoutSaving) {
  ASSERT_TRUE(TmuxAvailable());
  TmuxSession session({VEXT_BINARY});
  const fs::path dir = session.Directory();
  const std::vector<uint8_t> original = TwoEmptyPatterns();
  Write(dir / "TUNE.MOD", original);

  ASSERT_TRUE(session.Start("./" + fs::path(VEXT_BINARY).filename().string(), {}, 80, 24));
  ASSERT_TRUE(session.WaitForText("TUNE.MOD")) << session.CaptureText();
  session.SendKeys({"Down", "Down", "Enter"});
  session.SendKeys({"Enter", "Enter", "Tab"});
  ASSERT_TRUE(session.WaitForText("FILE: TUNE.MOD")) << session.CaptureText();
  session.SendKeys({"Tab"});
  ASSERT_TRUE(session.WaitForText("F7 Transpose")) << session.CaptureText();

  // Effects in hex from now on.
  session.SendKeys({"M-h"});
  ASSERT_TRUE(session.WaitForText("Effects in hex")) << session.CaptureText();
  // Track 1: row 1 instrument 1, C of octave 1 and C20; row 2 F06; row 3 E93.
  session.SendText("1");
  session.SendKeys({"Right"});
  session.SendText("C");
  session.SendKeys({"Right"});
  session.SendText("C20");
  session.SendKeys({"Down"});
  session.SendText("F06");
  session.SendKeys({"Down"});
  session.SendText("E93");
  ASSERT_TRUE(session.WaitForText("FUNC: E93")) << session.CaptureText();
  ASSERT_TRUE(session.WaitForText("01 │ C 1 │ C20")) << session.CaptureText();

  // A row inserted at the top of track 1, then row 3 (F06 now) deleted in
  // all tracks: the note is on row 2, E93 on row 3.
  session.SendKeys({"Home", "IC"});
  session.SendKeys({"Down", "Down", "M-DC"});
  ASSERT_TRUE(session.WaitForText("FUNC: E93")) << session.CaptureText();

  // Rows 2..3 of track 1 cut, pasted at row 1 of track 2 in pattern 1.
  session.SendKeys({"Up", "F10", "Down", "F10", "M-z"});
  ASSERT_TRUE(session.WaitForText("Cut 2 rows of 1 track")) << session.CaptureText();
  session.SendKeys({"BTab", "Right", "Tab"});
  ASSERT_TRUE(session.WaitForText("F7 Transpose")) << session.CaptureText();
  session.SendKeys({"C-Right", "M-p"});
  ASSERT_TRUE(session.WaitForText("01 │ C 1 │ C20")) << session.CaptureText();
  ASSERT_TRUE(session.WaitForText("TUNE.MOD    *")) << session.CaptureText();

  // Saved while the editor stays open.
  session.SendKeys({"F2"});
  ASSERT_TRUE(session.WaitForText("Saved TUNE.MOD")) << session.CaptureText();
  // The mark goes in the same screen update as the message comes.
  EXPECT_EQ(session.CaptureText().find("TUNE.MOD    *"), std::string::npos)
      << session.CaptureText();

  std::vector<uint8_t> want = original;
  PutCell(want, 1, 1, 2, {0x03, 0x58, 0x1C, 0x20});  // instrument 1, C-1 (856), C20
  PutCell(want, 1, 2, 2, {0x00, 0x00, 0x0E, 0x93});
  const std::vector<uint8_t> saved = Read(dir / "TUNE.MOD");
  ASSERT_EQ(saved.size(), want.size() + TrailerBytes);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), saved.begin()));
  EXPECT_EQ(Read(dir / "TUNE.BAK"), original);

  // One more change, then the module left without saving it.
  session.SendText("2");
  ASSERT_TRUE(session.WaitForText("TUNE.MOD    *")) << session.CaptureText();
  session.SendKeys({"C-q"});
  ASSERT_TRUE(session.WaitForText("Leave without saving the changes")) << session.CaptureText();
  session.SendText("y");
  ASSERT_TRUE(session.WaitForText("Output Devices")) << session.CaptureText();
  session.SendKeys({"Escape"});
  EXPECT_EQ(session.WaitForExit(), 0);

  EXPECT_EQ(Read(dir / "TUNE.MOD"), saved);
  EXPECT_EQ(Read(dir / "TUNE.BAK"), original);
  // The way of effect entry is kept in the settings.
  const std::vector<uint8_t> settings = Read(dir / "VEXT.CFG");
  ASSERT_EQ(settings.size(), 1058u);
  EXPECT_EQ(settings[254], 1);
}

}  // namespace
}  // namespace vext::test
