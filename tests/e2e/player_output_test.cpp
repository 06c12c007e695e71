// The player on this machine's sound output, through the real SDL drivers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "support/run_program.h"

namespace vext {
namespace {

namespace fs = std::filesystem;

class PlayerOutput : public ::testing::Test {
 protected:
  // mkdtemp replaces the trailing XXXXXX in the string's own buffer, so dir_ receives the unique
  // directory it created.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vext-audio-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Returns the number that follows "ENDED " in the probe's output, for example 1312 for "ENDED
// 1312", or -1 when that marker is absent, which fails every lower bound below.
long long EndedAfter(const std::string& output) {
  const auto at = output.find("ENDED ");
  return at == std::string::npos ? -1 : std::atoll(output.c_str() + at + 6);
}

TEST_F(PlayerOutput, TheDiskDriverReceivesTheModulesSound) {
  const fs::path raw = dir_ / "out.raw";
  const auto result = test::RunProgram(
      {VEXT_PLAYER_PROBE_BINARY}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw.string()});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("OUTPUT device"), std::string::npos) << result.output;
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // About 1.28 s of 16-bit stereo at 22050 Hz, and not silence.
  EXPECT_GT(bytes.size(), 22050u * 4);
  size_t loud = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // The samples are little-endian; masking the low byte keeps a negative char from
    // sign-extending over the high byte.
    const int16_t sample = static_cast<int16_t>((bytes[i + 1] << 8) | (bytes[i] & 0xFF));
    if (sample > 1000 || sample < -1000) ++loud;
  }
  // loud counts samples, and each sample is two bytes, so this needs more than a quarter of all
  // samples to exceed ±1000.
  EXPECT_GT(loud, bytes.size() / 8);
}

TEST_F(PlayerOutput, WithoutASoundDeviceTheSongPlaysSilentlyAndEndsOnTime) {
  const auto result =
      test::RunProgram({VEXT_PLAYER_PROBE_BINARY}, {"SDL_AUDIODRIVER=no-such-driver"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("OUTPUT clock"), std::string::npos) << result.output;
  // 64 ticks of 20 ms; the probe looks every 5 ms on a shared machine.
  const long long ms = EndedAfter(result.output);
  EXPECT_GE(ms, 1280);
  EXPECT_LT(ms, 3000);
}

TEST_F(PlayerOutput, SDLsDummyDriverPlaysInRealTime) {
  const auto result = test::RunProgram({VEXT_PLAYER_PROBE_BINARY}, {"SDL_AUDIODRIVER=dummy"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const long long ms = EndedAfter(result.output);
  EXPECT_GE(ms, 1200);
  EXPECT_LT(ms, 3000);
}

}  // namespace
}  // namespace vext
