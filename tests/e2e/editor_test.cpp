// Editing a module in the real program: open it from the list, change a
// pattern number in the order list, leave, and find the change on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/module.h"
#include "support/tmux_session.h"

namespace vext::test {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EditorEndToEnd, ChangeAPatternNumberAndFindItSaved) {
  ASSERT_TRUE(TmuxAvailable());
  const fs::path example = fs::path(VEXT_SOURCE_DIR) / "examples" / "EXAMPLE1.MOD";
  ASSERT_TRUE(fs::exists(example));
  TmuxSession session({VEXT_BINARY, example.string()});
  const fs::path dir = session.Directory();
  const std::vector<uint8_t> original = Read(dir / "EXAMPLE1.MOD");
  ASSERT_GT(original.size(), 1084u);
  const size_t order = 20 + 31 * 30 + 2;  // the order table
  ASSERT_NE(original[order + 1], 0);

  ASSERT_TRUE(session.Start("./" + fs::path(VEXT_BINARY).filename().string()));
  ASSERT_TRUE(session.WaitForText("EXAMPLE1.MOD")) << session.CaptureText();
  // ".", "..", EXAMPLE1.MOD, "/", "~"
  session.SendKeys({"Down", "Down", "Enter"});
  // The loader asks for the title and the instrument count: keep both.
  session.SendKeys({"Enter", "Enter", "Tab"});
  ASSERT_TRUE(session.WaitForText("FILE: EXAMPLE1.MOD")) << session.CaptureText();
  session.SendKeys({"Right", "Enter"});
  session.SendText("00");
  session.SendKeys({"Enter", "Escape"});
  ASSERT_TRUE(session.WaitForText("Output Devices")) << session.CaptureText();
  session.SendKeys({"Escape"});
  EXPECT_EQ(session.WaitForExit(), 0);

  const std::vector<uint8_t> saved = Read(dir / "EXAMPLE1.MOD");
  ASSERT_GT(saved.size(), order + 2);
  EXPECT_EQ(saved[order + 1], 0);
  EXPECT_EQ(Read(dir / "EXAMPLE1.BAK"), original);
}

fs::path Example() {
  return fs::path(VEXT_SOURCE_DIR) / "examples" / "EXAMPLE1.MOD";
}

// Starts the program, opens EXAMPLE1.MOD from the list, keeps the title and
// the instrument count at the loader's prompts and goes on to the song
// position editor.
void OpenInSongEditor(TmuxSession& session) {
  ASSERT_TRUE(session.Start("./" + fs::path(VEXT_BINARY).filename().string()));
  ASSERT_TRUE(session.WaitForText("EXAMPLE1.MOD")) << session.CaptureText();
  session.SendKeys({"Down", "Down", "Enter"});
  session.SendKeys({"Enter", "Enter", "Tab"});
  ASSERT_TRUE(session.WaitForText("Clone Pattern")) << session.CaptureText();
}

// Esc closes the module and Esc on the file list ends the program.
void CloseAndEnd(TmuxSession& session) {
  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitForText("Output Devices")) << session.CaptureText();
  session.SendKeys({"Escape"});
  EXPECT_EQ(session.WaitForExit(), 0);
}

TEST(EditorEndToEnd, UndoneChangesAreNotSavedAndRedoneOnesAre) {
  ASSERT_TRUE(TmuxAvailable());
  ASSERT_TRUE(fs::exists(Example()));
  TmuxSession session({VEXT_BINARY, Example().string()});
  const fs::path dir = session.Directory();
  const std::vector<uint8_t> original = Read(dir / "EXAMPLE1.MOD");
  const size_t order = 20 + 31 * 30 + 2;
  const size_t firstCell = 1084;  // pattern 0, row 1, track 1
  ASSERT_GT(original.size(), firstCell + 32);
  ASSERT_EQ(original[order + 0], 0);

  ASSERT_NO_FATAL_FAILURE(OpenInSongEditor(session));
  // Position 2 plays pattern 00; then, in the pattern of position 1, the
  // instrument of rows 1 and 2 of track 1 becomes 05 and 07.
  session.SendKeys({"Right", "Enter"});
  session.SendText("00");
  session.SendKeys({"Enter", "Left", "Tab"});
  ASSERT_TRUE(session.WaitForText("Auto Entry")) << session.CaptureText();
  session.SendText("5");
  session.SendKeys({"Down"});
  session.SendText("7");
  // Both instruments undone, the first one redone, and the order change,
  // undone from the pattern editor, is shown in the song position editor and
  // redone there.
  session.SendKeys({"C-z", "C-z"});
  ASSERT_TRUE(session.WaitForText("Undo: instrument")) << session.CaptureText();
  session.SendKeys({"C-r"});
  ASSERT_TRUE(session.WaitForText("Redo: instrument")) << session.CaptureText();
  session.SendKeys({"C-z", "C-z"});
  ASSERT_TRUE(session.WaitForText("Undo: pattern number")) << session.CaptureText();
  ASSERT_TRUE(session.WaitForText("Clone Pattern")) << session.CaptureText();
  session.SendKeys({"C-r"});
  ASSERT_TRUE(session.WaitForText("Redo: pattern number")) << session.CaptureText();
  session.SendKeys({"C-r"});
  ASSERT_TRUE(session.WaitForText("Redo: instrument")) << session.CaptureText();
  ASSERT_NO_FATAL_FAILURE(CloseAndEnd(session));

  std::vector<uint8_t> expected = original;
  expected[order + 1] = 0;
  expected[firstCell] = static_cast<uint8_t>(original[firstCell] & 0x0F);
  expected[firstCell + 2] = static_cast<uint8_t>(0x50 | (original[firstCell + 2] & 0x0F));
  // The writer ends every module with its trailer, which the example lacks.
  expected.insert(expected.end(), FileTrailer.begin(), FileTrailer.end());
  const std::vector<uint8_t> saved = Read(dir / "EXAMPLE1.MOD");
  ASSERT_EQ(saved.size(), expected.size());
  for (size_t i = 0; i < saved.size(); ++i) {
    EXPECT_EQ(saved[i], expected[i]) << "byte " << i;
  }
  EXPECT_EQ(Read(dir / "EXAMPLE1.BAK"), original);
}

TEST(EditorEndToEnd, EveryChangeUndoneWritesNothing) {
  ASSERT_TRUE(TmuxAvailable());
  TmuxSession session({VEXT_BINARY, Example().string()});
  const fs::path dir = session.Directory();
  const std::vector<uint8_t> original = Read(dir / "EXAMPLE1.MOD");
  ASSERT_NO_FATAL_FAILURE(OpenInSongEditor(session));
  session.SendKeys({"F9", "PgDn", "Tab", "Delete", "Down", "Delete"});
  session.SendKeys({"C-z", "C-z", "C-z", "C-z"});
  ASSERT_TRUE(session.WaitForText("Undo: clone pattern")) << session.CaptureText();
  session.SendKeys({"C-z"});
  ASSERT_TRUE(session.WaitForText("Nothing to undo")) << session.CaptureText();
  ASSERT_NO_FATAL_FAILURE(CloseAndEnd(session));
  EXPECT_EQ(Read(dir / "EXAMPLE1.MOD"), original);
  EXPECT_FALSE(fs::exists(dir / "EXAMPLE1.BAK"));
}

}  // namespace
}  // namespace vext::test
