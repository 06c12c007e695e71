// The file list of the real program in a real terminal: walking the list,
// entering a directory and coming back, creating a module, leaving.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "support/tmux_session.h"

namespace vext::test {
namespace {

namespace fs = std::filesystem;

// Builds a 1084-byte file of zeros with the title copied to its start and "M.K." at offset 1080,
// enough for the list to show the title as the module's; the title must fit before that offset.
void WriteModule(const fs::path& path, const std::string& title) {
  std::vector<char> bytes(1084, 0);
  std::copy(title.begin(), title.end(), bytes.begin());
  std::copy_n("M.K.", 4, bytes.begin() + 1080);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
}

TEST(BrowserEndToEnd, WalkEnterAndLeaveADirectoryCreateAModuleAndLeave) {
  ASSERT_TRUE(TmuxAvailable());
  TmuxSession session({VEXT_BINARY});
  const fs::path dir = session.Directory();
  WriteModule(dir / "SONG.MOD", "Tmux song");
  WriteModule(dir / "TWO.MOD", "Second");
  fs::create_directories(dir / "SUB");
  WriteModule(dir / "SUB" / "INNER.MOD", "Inner tune");

  // The program is started by its bare file name from the session's directory, so the list opens
  // on the files written above.
  ASSERT_TRUE(session.Start("./" + fs::path(VEXT_BINARY).filename().string()));
  ASSERT_TRUE(session.WaitForText("Tmux song")) << session.CaptureText();
  // ".", "..", SUB, SONG.MOD, TWO.MOD, "/", "~"
  session.SendKeys({"Down", "Down", "Enter"});
  // Two Downs from "." reach SUB; the inner title appearing while the outer one is gone shows the
  // list now holds only SUB's contents.
  ASSERT_TRUE(session.WaitForText("Inner tune")) << session.CaptureText();
  EXPECT_EQ(session.CaptureText().find("Tmux song"), std::string::npos);
  // Inside SUB, one Down from "." reaches "..", which returns to the parent list.
  session.SendKeys({"Down", "Enter"});
  ASSERT_TRUE(session.WaitForText("Tmux song")) << session.CaptureText();

  // IC is the Insert key; the three prompts that follow take the file name, the title and then the
  // number 31, in that order.
  session.SendKeys({"IC"});
  session.SendText("new");
  session.SendKeys({"Enter"});
  session.SendText("Fresh title");
  session.SendKeys({"Enter"});
  session.SendText("31");
  session.SendKeys({"Enter"});
  // The run of spaces matches the list's column layout, so this checks both the NEW.MOD name and
  // the title shown in its column.
  ASSERT_TRUE(session.WaitForText("NEW.MOD      │ Fresh title")) << session.CaptureText();
  EXPECT_EQ(fs::file_size(dir / "NEW.MOD"), 2108u);

  // Escape on the list leaves the program, which must end with exit code 0.
  session.SendKeys({"Escape"});
  EXPECT_EQ(session.WaitForExit(), 0);
}

}  // namespace
}  // namespace vext::test
