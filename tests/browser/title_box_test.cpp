#include "browser/title_box.h"

#include <gtest/gtest.h>

#include "audio/player.h"
#include "core/config.h"
#include "core/screen_setup.h"
#include "support/test_platform.h"

namespace vext {
namespace {

class TitleBox : public ::testing::Test {
 protected:
  TitleBox() {
    DeviceList = {{'a', "PC Speaker           "},
                  {'b', "D/A converter on LPT1"},
                  {'c', "D/A converter on LPT2"},
                  {'p', "No sound             "}};
    DeviceIndex = 0;
    DrawListScreen();
  }
  std::string Shown() { return platform.Cells(7, DeviceLine, 21); }
  test::TestPlatform platform;
};

TEST_F(TitleBox, UpAndDownWalkTheOfferedDevicesButNeverNoSound) {
  platform.Keys({"Down", "Down", "Down", "Down"}).Then([&] {
    EXPECT_EQ(Shown(), "D/A converter on LPT2");
    EXPECT_EQ(platform.Attr(7, DeviceLine), HighlightColour);
    EXPECT_EQ(platform.Attr(27, DeviceLine), HighlightColour);
  });
  platform.Keys({"Up", "Enter"});
  EXPECT_EQ(ChooseDeviceOnList(), 'b');
  EXPECT_EQ(DeviceIndex, 1);
  EXPECT_EQ(platform.Attr(7, DeviceLine), ListColour);
}

TEST_F(TitleBox, EscPutsBackTheDeviceShownBefore) {
  DeviceIndex = 1;
  platform.Keys({"Down", "Esc"});
  EXPECT_EQ(ChooseDeviceOnList(), 'b');
  EXPECT_EQ(DeviceIndex, 1);
  EXPECT_EQ(Shown(), "D/A converter on LPT1");
}

TEST_F(TitleBox, TabAndShiftTabKeepTheChoice) {
  for (const std::string key : {"Tab", "S-Tab"}) {
    DeviceIndex = 0;
    platform.Keys({"Down", key});
    EXPECT_EQ(ChooseDeviceOnList(), 'b');
  }
}

TEST_F(TitleBox, TheConfiguredLetterIsChosenWhenItIsOffered) {
  const std::pair<char, int> cases[] = {{'c', 2}, {'p', 0}, {'h', 0}, {'a', 0}};
  for (const auto& [letter, index] : cases) {
    DeviceIndex = 0;
    Config.deviceLetter = static_cast<uint8_t>(letter);
    ChooseConfiguredDevice();
    EXPECT_EQ(DeviceIndex, index) << letter;
  }
}

}  // namespace
}  // namespace vext
