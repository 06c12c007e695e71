// Rendering a module to a WAV file through the player: the header, the length
// against the song's duration as libxmp measures it, and the sound itself.
#include "audio/render.h"

#include <fcntl.h>
#include <unistd.h>
#include <xmp.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"
#include "support/write_fault.h"

namespace vext {
namespace {

namespace fs = std::filesystem;

const fs::path Examples = fs::path(VEXT_SOURCE_DIR) / "examples";

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t Little(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
  return v;
}

struct Duration {
  int ms = 0;
  int bpm = 125;
};

// libxmp's own measure of the module file.
Duration LibxmpDuration(const fs::path& module) {
  Duration d;
  xmp_context context = xmp_create_context();
  if (xmp_load_module(context, module.c_str()) == 0) {
    xmp_frame_info info{};
    xmp_get_frame_info(context, &info);
    d.ms = info.total_time;
    xmp_module_info mi{};
    xmp_get_module_info(context, &mi);
    d.bpm = mi.mod->bpm;
    xmp_release_module(context);
  }
  xmp_free_context(context);
  return d;
}

struct RenderCase {
  std::string module;
  uint16_t rate;
  bool ends;  // the song ends by itself (else it starts over)
};

class RenderTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderTest, WritesTheSongsDurationAsSixteenBitStereo) {
  const RenderCase& c = GetParam();
  test::TestPlatform platform;
  test::TempDir dir;
  const fs::path module = Examples / c.module;
  const RenderResult result = RenderModule(module.string(), "out.wav", {c.rate, true});
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.songEnded, c.ends);
  EXPECT_EQ(result.rate, c.rate);

  const std::vector<uint8_t> wav = ReadBytes(dir.Path() / "out.wav");
  ASSERT_GE(wav.size(), WavHeaderBytes);
  const uint32_t dataBytes = static_cast<uint32_t>(wav.size() - WavHeaderBytes);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(Little(wav, 4, 4), wav.size() - 8);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Little(wav, 16, 4), 16u);
  EXPECT_EQ(Little(wav, 20, 2), 1u);  // PCM
  EXPECT_EQ(Little(wav, 22, 2), 2u);  // channels
  EXPECT_EQ(Little(wav, 24, 4), c.rate);
  EXPECT_EQ(Little(wav, 28, 4), c.rate * 4u);
  EXPECT_EQ(Little(wav, 32, 2), 4u);
  EXPECT_EQ(Little(wav, 34, 2), 16u);
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  EXPECT_EQ(Little(wav, 40, 4), dataBytes);
  EXPECT_EQ(dataBytes, result.frames * 4);

  const Duration duration = LibxmpDuration(module);
  ASSERT_GT(duration.ms, 0);
  const double tickFrames = c.rate * 2.5 / duration.bpm;
  const double expected = duration.ms / 1000.0 * c.rate;
  EXPECT_NEAR(static_cast<double>(result.frames), expected, tickFrames);

  double energy = 0;
  for (size_t i = WavHeaderBytes; i + 1 < wav.size(); i += 2) {
    const double v = static_cast<int16_t>(wav[i] | wav[i + 1] << 8);
    energy += v * v;
  }
  EXPECT_GT(std::sqrt(energy / (dataBytes / 2.0)), 100.0);
}

INSTANTIATE_TEST_SUITE_P(Render, RenderTest,
                         ::testing::Values(RenderCase{"EXAMPLE1.MOD", 15000, true},
                                           RenderCase{"EXAMPLE1.MOD", 44100, true},
                                           RenderCase{"EXAMPLE2.MOD", 22050, false}));

// Separation 0 plays both sides alike; the default keeps them apart.
TEST(Render, SeparationZeroGivesIdenticalChannels) {
  for (const int separation : {0, 70, 100}) {
    SCOPED_TRACE(separation);
    test::TestPlatform platform;
    test::TempDir dir;
    const RenderResult result =
        RenderModule((Examples / "EXAMPLE1.MOD").string(), "out.wav", {22050, true, separation});
    ASSERT_TRUE(result.ok) << result.error;
    const std::vector<uint8_t> wav = ReadBytes(dir.Path() / "out.wav");
    ASSERT_GT(wav.size(), WavHeaderBytes + 4);
    size_t differing = 0;
    double energy = 0;
    for (size_t i = WavHeaderBytes; i + 3 < wav.size(); i += 4) {
      const int16_t left = static_cast<int16_t>(wav[i] | wav[i + 1] << 8);
      const int16_t right = static_cast<int16_t>(wav[i + 2] | wav[i + 3] << 8);
      if (left != right) ++differing;
      energy += static_cast<double>(left) * left;
    }
    EXPECT_GT(energy, 0);
    if (separation == 0) {
      EXPECT_EQ(differing, 0u);
    } else {
      EXPECT_GT(differing, result.frames / 4);
    }
  }
}

TEST(Render, HeaderOfAnEmptySong) {
  const std::string h = WavHeader(8000, 0);
  ASSERT_EQ(h.size(), WavHeaderBytes);
  EXPECT_EQ(h.substr(0, 4), "RIFF");
  EXPECT_EQ(static_cast<uint8_t>(h[4]), 36);
  EXPECT_EQ(h.substr(36, 4), "data");
  EXPECT_EQ(h.substr(40, 4), std::string(4, '\0'));
}

TEST(Render, UnwritableWavFailsAndNamesIt) {
  test::TestPlatform platform;
  test::TempDir dir;
  const RenderResult result =
      RenderModule((Examples / "EXAMPLE1.MOD").string(), "no/such/dir/out.wav", {15000, true});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error.rfind("no/such/dir/out.wav: ", 0), 0u) << result.error;
}

// A render that fails on the way (a full disk) leaves the old WAV as it was and
// no half file or temporary file beside it.
TEST(Render, AFailedRenderLeavesTheOldFileAndNothingElse) {
  for (const WriteStep step : {WriteStep::Write, WriteStep::Flush, WriteStep::Replace}) {
    SCOPED_TRACE(static_cast<int>(step));
    test::TestPlatform platform;
    test::TempDir dir;
    dir.Write("out.wav", {'o', 'l', 'd'});
    test::FailWriteStep(step, ENOSPC);
    const RenderResult result =
        RenderModule((Examples / "EXAMPLE1.MOD").string(), "out.wav", {15000, true});
    SetWriteFaultHook(nullptr);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error.rfind("out.wav: cannot be written", 0), 0u) << result.error;
    EXPECT_EQ(ReadFileBytes("out.wav"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(test::FilesIn(dir.Path()), std::vector<std::string>{"out.wav"});
  }
}

// A song that ends on a pattern break in its last position ends with the
// break's row: nothing of the tick that finds the song over is written.
// (Other players give 3.1810 s for this module.)
TEST(Render, ASongEndingOnABreakInItsLastPositionEndsThere) {
  const fs::path module = fs::path(VEXT_TESTDATA_DIR) / "mods" / "DelayBreak.mod";
  if (!fs::exists(module)) GTEST_SKIP() << "no test data";
  test::TestPlatform platform;
  test::TempDir dir;
  const RenderResult result = RenderModule(module.string(), "out.wav", {44100, true});
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_TRUE(result.songEnded);
  EXPECT_NEAR(static_cast<double>(result.frames) / result.rate, 3.1810, 0.001);
  EXPECT_EQ(fs::file_size(dir.Path() / "out.wav"), WavHeaderBytes + result.frames * 4);
}

// The WAV files hold, byte for byte, what the renderer wrote before it wrote
// the mixer's buffers straight into the file and took the song's duration
// from the player: FNV-1a checksums of those files. The sound is libxmp's, so
// they hold for the libxmp they were made with.
TEST(Render, WritesTheSameBytesAsBefore) {
  if (std::string(xmp_version) != "4.5.0") GTEST_SKIP() << "checksums of libxmp 4.5.0";
  struct Case {
    fs::path module;
    uint16_t rate;
    uint64_t checksum;
  } cases[] = {
      {Examples / "EXAMPLE1.MOD", 22050, 0xe7b5a53419cdf1bbull},  // ends by itself
      {Examples / "EXAMPLE2.MOD", 22050, 0xb2d311bce8b8ac18ull},  // cut where it starts over
      {Examples / "OLDSKOOL.MOD", 44100, 0xe6920f27699c3498ull},
      {fs::path(VEXT_TESTDATA_DIR) / "mods" / "DelayBreak.mod", 44100, 0x81d991ff5f8053bfull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module.string());
    if (!fs::exists(c.module)) {
      std::cout << "skipped " << c.module << ": no test data\n";
      continue;
    }
    test::TestPlatform platform;
    test::TempDir dir;
    ASSERT_TRUE(RenderModule(c.module.string(), "out.wav", {c.rate, true}).ok);
    uint64_t checksum = 0xcbf29ce484222325ull;
    for (const uint8_t byte : ReadBytes(dir.Path() / "out.wav")) {
      checksum = (checksum ^ byte) * 0x100000001b3ull;
    }
    EXPECT_EQ(checksum, c.checksum);
  }
}

// To a pipe, which cannot seek: the same bytes as the file, header included.
TEST(Render, ToAPipeWritesTheSameWavAsToAFile) {
  test::TestPlatform platform;
  test::TempDir dir;
  const std::string module = (Examples / "EXAMPLE1.MOD").string();
  ASSERT_TRUE(RenderModule(module, "file.wav", {8000, true}).ok);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::vector<uint8_t> piped;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0)
      piped.insert(piped.end(), buffer, buffer + n);
  });
  const RenderResult result = RenderModuleTo(module, ends[1], {8000, true});
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(piped, ReadBytes(dir.Path() / "file.wav"));
  EXPECT_EQ(piped.size(), WavHeaderBytes + result.frames * 4);
  EXPECT_EQ(test::FilesIn(dir.Path()), std::vector<std::string>{"file.wav"});
}

// A failed render sends nothing: a closed pipe gets no half WAV, a module
// that will not do no bytes at all.
TEST(Render, ToADescriptorThatFailsOrAModuleThatWillNotDoSendsNothingAndSaysWhy) {
  test::TestPlatform platform;
  test::TempDir dir;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  dir.Write("text.mod", std::vector<uint8_t>(4000, 'x'));
  const RenderResult refused = RenderModuleTo("text.mod", ends[1], {8000, true});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error.rfind("text.mod: not a module", 0), 0u) << refused.error;
  ::close(ends[1]);
  char byte = 0;
  EXPECT_EQ(::read(ends[0], &byte, 1), 0);
  ::close(ends[0]);

  const int bad = ::open("/dev/null", O_RDONLY);
  const RenderResult unwritable =
      RenderModuleTo((Examples / "EXAMPLE1.MOD").string(), bad, {8000, true});
  ::close(bad);
  EXPECT_FALSE(unwritable.ok);
  EXPECT_EQ(unwritable.error.rfind("standard output: cannot be written", 0), 0u)
      << unwritable.error;
}

}  // namespace
}  // namespace vext
