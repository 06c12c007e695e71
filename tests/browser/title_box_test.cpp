/*
 * Drives the title box's sound-device chooser through a scripted test platform. Keys are queued
 * before ChooseDeviceOnList runs, and checks attached with Then run between those keys. The
 * screen's cells and attributes are read back afterwards. The chooser works on the shared
 * DeviceList and DeviceIndex, which BuildDeviceList fills from the host's output names.
 * ChooseConfiguredDevice and FindOfferedDevice search that list by letter or by name. Each test
 * sets those globals itself, because the fixture only installs a four-entry list and draws the
 * screen once.
 */
#include "browser/title_box.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "audio/player.h"
#include "core/config.h"
#include "core/screen_setup.h"
#include "support/test_platform.h"

namespace vext {
namespace {

class TitleBox : public ::testing::Test {
 protected:
  TitleBox() {
    // Four entries in letter order; the last, 'p', stands for no sound, and a blank host name
    // marks an entry that is not a host output.
    DeviceList = {{'a', "System default       ", ""},
                  {'b', "D/A converter on LPT1", "D/A converter on LPT1"},
                  {'c', "D/A converter on LPT2", "D/A converter on LPT2"},
                  {'p', "No sound             ", ""}};
    DeviceIndex = 0;
    // Drawn here so every test starts with the list and its highlight already on the screen.
    DrawListScreen();
  }
  // The device field is 21 cells wide from column 7, so columns 7 to 27 hold the shown name.
  std::string Shown() { return platform.Cells(7, DeviceLine, 21); }
  test::TestPlatform platform;
};

TEST_F(TitleBox, UpAndDownWalkTheOfferedDevicesButNeverNoSound) {
  // From index 0, four Downs would reach 'p', but the walk stops on 'c', the last real device;
  // this check runs before Up and Enter are taken.
  platform.Keys({"Down", "Down", "Down", "Down"}).Then([&] {
    EXPECT_EQ(Shown(), "D/A converter on LPT2");
    // Column 27 is the field's last cell, so the highlight covers the whole 21-cell name.
    EXPECT_EQ(platform.Attr(7, DeviceLine), HighlightColour);
    EXPECT_EQ(platform.Attr(27, DeviceLine), HighlightColour);
  });
  platform.Keys({"Up", "Enter"});
  EXPECT_EQ(ChooseDeviceOnList(), 'b');
  EXPECT_EQ(DeviceIndex, 1);
  // Once a device is chosen, the field goes back to the list colour.
  EXPECT_EQ(platform.Attr(7, DeviceLine), ListColour);
}

TEST_F(TitleBox, EscPutsBackTheDeviceShownBefore) {
  DeviceIndex = 1;
  // Esc undoes the Down that moved to 'c', so the letter and index held on entry come back.
  platform.Keys({"Down", "Esc"});
  EXPECT_EQ(ChooseDeviceOnList(), 'b');
  EXPECT_EQ(DeviceIndex, 1);
  EXPECT_EQ(Shown(), "D/A converter on LPT1");
}

TEST_F(TitleBox, TabAndShiftTabKeepTheChoice) {
  // Both keys leave the chooser as Enter does, keeping the device that Down moved to.
  for (const std::string key : {"Tab", "S-Tab"}) {
    DeviceIndex = 0;
    platform.Keys({"Down", key});
    EXPECT_EQ(ChooseDeviceOnList(), 'b');
  }
}

TEST(DeviceList, TheSystemDefaultThenTheHostsOutputsByTheirNames) {
  std::vector<std::string> names = {"Built-in Audio Analog Stereo", "USB Headset", "",
                                    "USB Headset"};
  // These are twenty more names than the letters can hold, which shows the list stopping at 'o'.
  for (int i = 0; i < 20; ++i) names.push_back("Output " + std::to_string(i));
  const std::vector<OutputDeviceEntry> list = BuildDeviceList(names);
  // a, b and c, then "Output 0" .. "Output 11" as d .. o (14 outputs in all),
  // then "No sound"; an empty name and one listed before are left out.
  ASSERT_EQ(list.size(), 16u);
  EXPECT_EQ(list[0].letter, 'a');
  EXPECT_EQ(list[0].name, "System default       ");
  EXPECT_EQ(list[0].hostName, "");
  EXPECT_EQ(list[1].letter, 'b');
  EXPECT_EQ(list[1].name, "Built-in Audio Analog");  // 21 characters of the name
  EXPECT_EQ(list[1].hostName, "Built-in Audio Analog Stereo");
  EXPECT_EQ(list[2].letter, 'c');
  // Short names are padded with spaces to the field's 21 characters.
  EXPECT_EQ(list[2].name, "USB Headset          ");
  EXPECT_EQ(list[14].letter, 'o');
  // "Output 11" takes 'o'; Outputs 12 to 19 get no letter because 'p' is kept for no sound.
  EXPECT_EQ(list[14].hostName, "Output 11");
  EXPECT_EQ(list[15].letter, 'p');
  EXPECT_EQ(list[15].name, "No sound             ");
}

TEST(DeviceList, ADeviceIsFoundByLetterByNameInAnyCaseOrAsDefault) {
  test::TestPlatform platform;
  DeviceList = BuildDeviceList({"Built-in Audio", "USB Headset"});
  // Letters and host names are matched, names in any case, with "default" as another name for 'a'.
  // 'p', part of a name, and a letter beyond the list all give -1, so no sound is never an offered
  // device.
  const std::pair<std::string, int> cases[] = {
      {"a", 0},           {"default", 0}, {"System Default", 0},
      {"b", 1},           {"c", 2},       {"usb headset", 2},
      {"USB Headset", 2}, {"p", -1},      {"No sound", -1},
      {"USB", -1},        {"d", -1}};
  for (const auto& [wanted, index] : cases) EXPECT_EQ(FindOfferedDevice(wanted), index) << wanted;
}

TEST_F(TitleBox, TheLineUnderTheListShowsTheWholeNameWhileTheDeviceIsChosen) {
  DeviceList = BuildDeviceList({"Built-in Audio Analog Stereo"});
  DeviceIndex = 0;
  // The 44 cells at column 36 under the list describe the highlighted device.
  const auto listLine = [&] { return platform.Cells(36, ListBottom + 1, 44); };
  std::string first;
  std::string second;
  // The first check sees the default's line before any key; the second sees the full host name
  // after Down.
  platform.Then([&] { first = listLine(); }).Keys({"Down"}).Then([&] { second = listLine(); });
  platform.Keys({"Enter"});
  EXPECT_EQ(ChooseDeviceOnList(), 'b');
  EXPECT_NE(first.find("System default output"), std::string::npos);
  EXPECT_NE(second.find("Built-in Audio Analog Stereo"), std::string::npos);
  EXPECT_EQ(Shown(), "Built-in Audio Analog");
  // After Enter, the line under the list is blank again.
  EXPECT_EQ(listLine(), std::string(44, ' '));
}

TEST_F(TitleBox, TheConfiguredNameFindsItsDeviceUnderAnyLetterOrFallsBackToTheDefault) {
  DeviceList = BuildDeviceList({"Built-in Audio", "USB Headset"});
  struct Case {
    std::string name;
    char letter;
    int index;
    bool gone;
  } cases[] = {
      {"USB Headset", 'b', 2, false},  // listed as b last time, c now
      {"Built-in Audio", 'o', 1, false},
      {"HDMI Output", 'c', 0, true},  // gone: the default, with a note
      {"", 'c', 2, false},            // no name: the letter chooses
  };
  // An offered stored name wins over the stored letter, and the returned letter is 'a' plus the
  // chosen index.
  for (const Case& c : cases) {
    DeviceIndex = 1;
    Config.deviceName = c.name;
    Config.deviceLetter = static_cast<uint8_t>(c.letter);
    EXPECT_EQ(ChooseConfiguredDevice(), static_cast<char>('a' + c.index)) << c.name;
    EXPECT_EQ(DeviceIndex, c.index) << c.name;
    // The note is read in every round, so each expectation covers only its own case: empty unless
    // the named device is gone.
    const std::string note = TakeDeviceNote();
    if (c.gone) {
      EXPECT_EQ(note, "Output device \"HDMI Output\" is gone: the system default plays");
    } else {
      EXPECT_EQ(note, "") << c.name;
    }
  }
}

TEST_F(TitleBox, TheConfiguredLetterIsChosenWhenItIsOffered) {
  // 'p' (no sound) and 'h' (not on the fixture's list) fall back to the default at index 0, as 'a'
  // does itself.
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
