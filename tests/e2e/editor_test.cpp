// Editing a module in the real program: open it from the list, change a
// pattern number in the order list, leave, and find the change on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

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

}  // namespace
}  // namespace vext::test
