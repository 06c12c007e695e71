// Editing a pattern in the real program: notes and an effect typed into the
// grid, a block copied and transposed, and the bytes found in the saved file.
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

std::vector<uint8_t> Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 31-instrument module of one empty pattern at one song position.
void WriteEmptyModule(const fs::path& path) {
  std::vector<uint8_t> bytes(PatternStart + 1024, 0);
  const std::string title = "Grid";
  std::copy(title.begin(), title.end(), bytes.begin());
  bytes[20 + 31 * 30] = 1;        // song length
  bytes[20 + 31 * 30 + 1] = 127;  // no restart position
  const std::string signature = "M.K.";
  std::copy(signature.begin(), signature.end(), bytes.begin() + PatternStart - 4);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::array<uint8_t, 4> CellOf(const std::vector<uint8_t>& file, int row, int track) {
  const size_t at = PatternStart + static_cast<size_t>(row) * 16 + static_cast<size_t>(track) * 4;
  return {file[at], file[at + 1], file[at + 2], file[at + 3]};
}

TEST(PatternEndToEnd, TypeCopyAndTransposeThenFindTheBytesSaved) {
  ASSERT_TRUE(TmuxAvailable());
  TmuxSession session({VEXT_BINARY});
  const fs::path dir = session.Directory();
  WriteEmptyModule(dir / "TUNE.MOD");

  ASSERT_TRUE(session.Start("./" + fs::path(VEXT_BINARY).filename().string()));
  ASSERT_TRUE(session.WaitForText("TUNE.MOD")) << session.CaptureText();
  // ".", "..", TUNE.MOD
  session.SendKeys({"Down", "Down", "Enter"});
  session.SendKeys({"Enter", "Enter", "Tab"});  // keep the title and the instrument count
  ASSERT_TRUE(session.WaitForText("FILE: TUNE.MOD")) << session.CaptureText();
  session.SendKeys({"Tab"});
  ASSERT_TRUE(session.WaitForText("F7 Transpose")) << session.CaptureText();

  // Row 1, track 1: instrument 1, C of octave 1, VL= 30.
  session.SendText("1");
  session.SendKeys({"Right"});
  session.SendText("C");
  session.SendKeys({"Right"});
  session.SendText(std::string(13, '+') + "30");
  // Row 2: E in the octave of the note above.
  session.SendKeys({"Down", "Left"});
  session.SendText("E");
  ASSERT_TRUE(session.WaitForText("NOTE: E    OCT: 01")) << session.CaptureText();

  // The two rows as a block, copied to row 5 of track 2.
  session.SendKeys({"Up", "F10", "Down", "F10", "Down", "Down", "Down", "Down", "Right", "Right",
                    "Right", "F9"});
  ASSERT_TRUE(session.WaitForText("Underlying data will be lost")) << session.CaptureText();
  session.SendText("y");
  // The block itself an octave up.
  session.SendKeys({"F7"});
  ASSERT_TRUE(session.WaitForText("Transposing")) << session.CaptureText();
  session.SendText(std::string(12, '+'));
  ASSERT_TRUE(session.WaitForText("change): +12")) << session.CaptureText();
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitForText("C 2")) << session.CaptureText();

  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitForText("Output Devices")) << session.CaptureText();
  session.SendKeys({"Escape"});
  EXPECT_EQ(session.WaitForExit(), 0);

  const std::vector<uint8_t> saved = Read(dir / "TUNE.MOD");
  ASSERT_GE(saved.size(), PatternStart + 1024);
  using Cell = std::array<uint8_t, 4>;
  EXPECT_EQ(CellOf(saved, 0, 0), (Cell{0x01, 0xAC, 0x1C, 0x30}));  // C-2, 428
  EXPECT_EQ(CellOf(saved, 1, 0), (Cell{0x01, 0x54, 0x10, 0x00}));  // E-2, 340
  EXPECT_EQ(CellOf(saved, 4, 1), (Cell{0x03, 0x58, 0x1C, 0x30}));  // C-1, 856
  EXPECT_EQ(CellOf(saved, 5, 1), (Cell{0x02, 0xA7, 0x10, 0x00}));  // E-1, 679
  EXPECT_EQ(CellOf(saved, 4, 0), (Cell{0, 0, 0, 0}));
  EXPECT_EQ(CellOf(saved, 2, 0), (Cell{0, 0, 0, 0}));
}

}  // namespace
}  // namespace vext::test
