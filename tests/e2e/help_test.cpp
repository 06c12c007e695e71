// Online help in the real program: F1 on the file list, a link followed and
// back, and the list again after Esc.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/tmux_session.h"

namespace vext::test {
namespace {

namespace fs = std::filesystem;

TEST(HelpEndToEnd, F1OnTheFileListFollowALinkAndComeBack) {
  ASSERT_TRUE(TmuxAvailable());
  const fs::path binary = VEXT_BINARY;
  TmuxSession session({binary.string(), (binary.parent_path() / "vext.vbh").string()});
  ASSERT_TRUE(session.Start("./" + binary.filename().string()));
  ASSERT_TRUE(session.WaitForText("Insert")) << session.CaptureText();

  session.SendKeys({"F1"});
  ASSERT_TRUE(session.WaitForText("▌ File list ▐")) << session.CaptureText();
  ASSERT_TRUE(session.WaitForText("The list shows modules")) << session.CaptureText();
  // The first link of the topic leads to the play screen's keys.
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitForText("▌ Play screen ▐")) << session.CaptureText();
  ASSERT_TRUE(session.WaitForText("a second Esc stops at once")) << session.CaptureText();
  session.SendKeys({"BSpace"});
  ASSERT_TRUE(session.WaitForText("The list shows modules")) << session.CaptureText();
  session.SendKeys({"Escape"});
  ASSERT_TRUE(Eventually([&] {
    return session.CaptureText().find("The list shows modules") == std::string::npos;
  })) << session.CaptureText();
  EXPECT_NE(session.CaptureText().find("Insert"), std::string::npos);

  session.SendKeys({"Escape"});
  EXPECT_EQ(session.WaitForExit(), 0);
}

}  // namespace
}  // namespace vext::test
