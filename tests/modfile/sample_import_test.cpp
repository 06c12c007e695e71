/*
 * Tests sample import by building WAV, AIFF and 8SVX files byte by byte, or through
 * test::WriteSound, then reading them back. The readers (ReadSoundFile, ReadSampleSound, ParseSvx,
 * RawSound) each yield a Sound. ConvertSound turns that Sound into a ConvertedSample: signed 8-bit
 * mono data with word-based loop fields and cut/resampled flags. Each test compares that result
 * with values worked out by hand. Other tests cover the mapping from extension to kind, rounding
 * in ToSigned8, fitting long sounds, resampling to C3, a WAV round trip through WavSampleBytes,
 * and whether the help text names each kind.
 */
#include "modfile/sample_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/blocks.h"
#include "modfile/sound_file_reader.h"
#include "support/sound_writer.h"
#include "support/temp_dir.h"

namespace vext {
namespace {

using test::SoundContents;
using test::SoundFormat;

// Appends the low 16 bits of v, low byte first; higher bits are dropped by the casts, so 0x1234
// becomes 0x34 then 0x12.
void Le16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// Little-endian 32-bit value built from two halves, low half first, so 0x00010002 is written as 02
// 00 01 00.
void Le32(std::vector<uint8_t>& out, uint32_t v) {
  Le16(out, v & 0xFFFF);
  Le16(out, v >> 16);
}
// Copies exactly four characters of a chunk ID, which is why "fmt " carries its trailing space;
// the ID must hold at least four characters.
void Id(std::vector<uint8_t>& out, const char* id) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(id[i]));
}

// A 16-bit PCM WAV of exactly these values (interleaved), with a smpl loop
// (first and last frame of the loop, as the chunk stores them) when given.
std::vector<uint8_t> Wav16(const std::vector<int16_t>& values, int channels, int rate,
                           std::optional<std::pair<uint32_t, uint32_t>> smpl = {}) {
  // The RIFF size is written as 0 here and patched at the end, once the total length is known.
  std::vector<uint8_t> out;
  Id(out, "RIFF");
  Le32(out, 0);
  Id(out, "WAVE");
  Id(out, "fmt ");
  // PCM fmt chunk of 16 bytes: format tag 1, then channels, rate, byte rate, block align and bits.
  // With two bytes per value, the byte rate for stereo at rate R is R * 4.
  Le32(out, 16);
  Le16(out, 1);
  Le16(out, static_cast<uint32_t>(channels));
  Le32(out, static_cast<uint32_t>(rate));
  Le32(out, static_cast<uint32_t>(rate * channels * 2));
  Le16(out, static_cast<uint32_t>(channels * 2));
  Le16(out, 16);
  Id(out, "data");
  // The data size counts two bytes per value; values are interleaved, so eight stereo values make
  // four frames.
  Le32(out, static_cast<uint32_t>(values.size() * 2));
  // Casting to uint16 keeps the two's complement bits, so -32768 is written as 00 80.
  for (int16_t v : values) Le16(out, static_cast<uint16_t>(v));
  if (smpl) {
    Id(out, "smpl");
    // 60 bytes are nine header words plus one six-word loop record, 15 * 4. The eighth header
    // word, 1, is the number of loop records that follow.
    Le32(out, 60);
    for (uint32_t v : {0u, 0u, 120671u, 60u, 0u, 0u, 0u, 1u, 0u}) Le32(out, v);
    // Loop record: cue id, type, then the start and end frames passed in, then fraction and play
    // count.
    for (uint32_t v : {0u, 0u, smpl->first, smpl->second, 0u, 0u}) Le32(out, v);
  }
  // The RIFF size counts every byte after the 8-byte RIFF header. It is patched into bytes 4 to 7,
  // low byte first.
  const uint32_t size = static_cast<uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i)
    out[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
  return out;
}

// Big-endian counterpart of Le16: high byte first.
void Be16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void Be32(std::vector<uint8_t>& out, uint32_t v) {
  Be16(out, v >> 16);
  Be16(out, v & 0xFFFF);
}

// A 16-bit mono AIFF at 8287 Hz with a NAME and a sustain loop between two
// markers (MARK and INST chunks), as samplers write them.
std::vector<uint8_t> Aiff16(const std::vector<int16_t>& values, const std::string& name,
                            uint32_t loopStart, uint32_t loopEnd) {
  // The FORM size is a placeholder, patched big-endian at the end.
  std::vector<uint8_t> out;
  Id(out, "FORM");
  Be32(out, 0);
  Id(out, "AIFF");
  Id(out, "COMM");
  // COMM chunk of 18 bytes: channel count, frame count, sample size, then a 10-byte rate. With one
  // channel the frame count equals values.size().
  Be32(out, 18);
  Be16(out, 1);
  Be32(out, static_cast<uint32_t>(values.size()));
  Be16(out, 16);
  for (uint8_t b : {0x40, 0x0C, 0x81, 0x7C, 0, 0, 0, 0, 0, 0}) out.push_back(b);  // 8287.0
  Id(out, "NAME");
  // The NAME size counts only the text; an odd length gets one pad byte, which the size leaves
  // out.
  Be32(out, static_cast<uint32_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  if (name.size() % 2 != 0) out.push_back(0);
  Id(out, "MARK");
  // Two markers of 8 bytes each after a 2-byte count. Marker 1 sits at loopStart and marker 2 at
  // loopEnd, both in frames.
  Be32(out, 2 + 2 * 8);
  Be16(out, 2);
  for (uint32_t id : {1u, 2u}) {
    Be16(out, id);
    Be32(out, id == 1 ? loopStart : loopEnd);
    Be16(out, 0x0100);  // a name of one character, "\0", padding none
  }
  Id(out, "INST");
  Be32(out, 20);
  // Base note, detune, low note, high note, low velocity and high velocity, one byte each.
  for (uint8_t b : {60, 0, 0, 127, 1, 127}) out.push_back(b);
  Be16(out, 0);  // gain
  for (uint32_t v : {1u, 1u, 2u, 0u, 0u, 0u})
    Be16(out, v);  // sustain loop forward 1..2, no release
  Id(out, "SSND");
  // SSND size is the 8 bytes of its offset and block-size fields plus two bytes per frame.
  Be32(out, static_cast<uint32_t>(8 + 2 * values.size()));
  Be32(out, 0);
  Be32(out, 0);
  for (int16_t v : values) Be16(out, static_cast<uint16_t>(v));
  // FORM size is everything after the first 8 bytes, stored most significant byte first.
  const uint32_t size = static_cast<uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i)
    out[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (24 - 8 * i));
  return out;
}

// Reinterprets each byte as int8 so expectations can be written as signed values; 0xFF compares as
// -1.
std::vector<int8_t> Signed(const std::vector<uint8_t>& data) {
  return {data.begin(), data.end()};
}

// Extension matching ignores letter case. "old.SMP.bak" still maps to Smp, while a bare "wav" with
// no dot maps to nothing.
TEST(SampleImport, FileKindsGoByExtensionInAnyCase) {
  const std::pair<const char*, SampleFileKind> cases[] = {
      {"kick.wav", SampleFileKind::Sound},  {"KICK.WAV", SampleFileKind::Sound},
      {"pad.Aiff", SampleFileKind::Sound},  {"pad.aif", SampleFileKind::Sound},
      {"bass.flac", SampleFileKind::Sound}, {"vox.OGG", SampleFileKind::Sound},
      {"amiga.8svx", SampleFileKind::Svx},  {"AMIGA.IFF", SampleFileKind::Svx},
      {"dump.raw", SampleFileKind::Raw},    {"piano.smp", SampleFileKind::Smp},
      {"old.SMP.bak", SampleFileKind::Smp}, {"song.mod", SampleFileKind::None},
      {"wav", SampleFileKind::None},        {"notes.txt", SampleFileKind::None},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(SampleFileKindOf(name), kind) << name;
}

// Values are scaled by 128, rounded and clamped. 0.5 gives 64; 0.5/128 gives 0.5, which rounds to
// 1; 1.0 gives 128, clamped to 127; NaN gives 0.
TEST(SampleImport, ValuesAreRoundedAndLimitedNeverWrapped) {
  const std::pair<float, int> cases[] = {
      {0.0f, 0},       {1.0f, 127},       {-1.0f, -128}, {32767.0f / 32768, 127},
      {1.5f, 127},     {-3.0f, -128},     {0.5f, 64},    {0.25f / 128, 0},
      {0.5f / 128, 1}, {-0.5f / 128, -1}, {100.0f, 127}, {std::nanf(""), 0},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(ToSigned8(value), expected) << value;
  }
}

// Files made here, read by the real libsndfile, turned into instrument data.
TEST(SampleImport, SoundFilesBecomeEightBitMonoWithTheirLoops) {
  test::TempDir dir;
  struct Case {
    const char* what;
    std::vector<uint8_t> wav;
    std::vector<int8_t> data;
    uint16_t loopStart;
    uint16_t loopLength;
  };
  // Worked cases: 128/32768 * 128 = 0.5, which rounds to 1. Stereo frames are averaged, so (32767,
  // -32768) gives 0. Three frames are padded to four. The inclusive smpl loop 4..11 covers 8
  // frames, giving words 2 and 4. An end of 999 is clipped to the 12 frames, giving (12-4)/2 = 4
  // words. A start of 40 lies past the end, so there is no loop (0, 1).
  const Case cases[] = {
      {"16-bit extremes",
       Wav16({32767, -32768, 0, 128, -129, 256, 16384, -16384}, 1, C3Rate),
       {127, -128, 0, 1, -1, 1, 64, -64},
       0,
       1},
      {"stereo mixed down",
       Wav16({32767, -32768, 16384, 16384, 32767, 32767, -32768, -32768}, 2, C3Rate),
       {0, 64, 127, -128},
       0,
       1},
      {"odd length padded with silence", Wav16({256, 512, 768}, 1, C3Rate), {1, 2, 3, 0}, 0, 1},
      {"smpl loop in words", Wav16(std::vector<int16_t>(20, 0), 1, C3Rate, std::make_pair(4u, 11u)),
       std::vector<int8_t>(20, 0), 2, 4},
      {"loop past the end kept inside",
       Wav16(std::vector<int16_t>(12, 0), 1, C3Rate, std::make_pair(4u, 999u)),
       std::vector<int8_t>(12, 0), 2, 4},
      {"loop starting past the end is none",
       Wav16(std::vector<int16_t>(12, 0), 1, C3Rate, std::make_pair(40u, 60u)),
       std::vector<int8_t>(12, 0), 0, 1},
  };
  for (const Case& c : cases) {
    // Every case overwrites the same file, so each read sees only its own bytes.
    dir.Write("s.wav", c.wav);
    std::string cause;
    const std::optional<Sound> sound = ReadSoundFile((dir.Path() / "s.wav").string(), cause);
    ASSERT_TRUE(sound) << c.what << ": " << cause;
    EXPECT_EQ(sound->rate, C3Rate) << c.what;
    // Empty options: no resampling and no fitting, so the frames map one to one onto bytes.
    const std::optional<ConvertedSample> converted = ConvertSound(*sound, {});
    ASSERT_TRUE(converted) << c.what;
    EXPECT_EQ(Signed(converted->data), c.data) << c.what;
    EXPECT_EQ(converted->loopStart, c.loopStart) << c.what;
    EXPECT_EQ(converted->loopLength, c.loopLength) << c.what;
    EXPECT_FALSE(converted->cut) << c.what;
  }
}

TEST(SampleImport, OtherFormatsReadWithTitlesLoopsAndFloatBeyondFullLevel) {
  test::TempDir dir;
  struct Case {
    const char* file;
    SoundContents contents;
    std::vector<int8_t> data;  // empty: only the length is checked (lossy formats)
    std::string title;
    uint16_t loopStart;
    uint16_t loopLength;
  };
  const std::vector<float> ramp = {0.0f, 0.25f, 0.5f, -0.5f, 0.75f, -1.0f, 0.125f, 0.0f};
  // Float WAV values beyond full level clamp (1.5 to 127, -3.0 to -128), and 0.25 gives 32. The
  // ramp's -1.0 gives -128 and 0.125 gives 16 in each format.
  const Case cases[] = {
      {"f.wav",
       {.format = SoundFormat::WavFloat, .frames = {1.5f, -3.0f, 0.25f, -0.25f}},
       {127, -128, 32, -32},
       "f",
       0,
       1},
      {"u8.wav", {.format = SoundFormat::Wav8, .frames = {0.5f, -0.5f}}, {64, -64}, "u8", 0, 1},
      {"d24.wav",
       {.format = SoundFormat::Wav24, .frames = ramp, .title = "ramp 24"},
       {0, 32, 64, -64, 96, -128, 16, 0},
       "ramp 24",
       0,
       1},
      {"bass.flac",
       {.format = SoundFormat::Flac16, .frames = ramp, .title = "flac bass"},
       {0, 32, 64, -64, 96, -128, 16, 0},
       "flac bass",
       0,
       1},
  };
  for (const Case& c : cases) {
    const std::string path = (dir.Path() / c.file).string();
    ASSERT_TRUE(test::WriteSound(path, c.contents)) << c.file;
    // The title comes from the file's own metadata when the writer gave one. Otherwise it is the
    // file name without extension ("f", "u8").
    EXPECT_EQ(SoundTitle(path, SampleFileKind::Sound), c.title) << c.file;
    std::string cause;
    const std::optional<Sound> sound = ReadSampleSound(path, SampleFileKind::Sound, cause);
    ASSERT_TRUE(sound) << c.file << ": " << cause;
    const std::optional<ConvertedSample> converted = ConvertSound(*sound, {});
    ASSERT_TRUE(converted);
    EXPECT_EQ(Signed(converted->data), c.data) << c.file;
    EXPECT_EQ(converted->loopStart, c.loopStart) << c.file;
    EXPECT_EQ(converted->loopLength, c.loopLength) << c.file;
  }
  // AIFF: the sustain loop between its two markers, the NAME chunk.
  dir.Write("pad.aiff", Aiff16({0, 8192, 16384, -16384, 24576, -32768, 4096, 0}, "aiff pad", 2, 8));
  {
    const std::string path = (dir.Path() / "pad.aiff").string();
    EXPECT_EQ(SoundTitle(path, SampleFileKind::Sound), "aiff pad");
    std::string cause;
    const std::optional<Sound> sound = ReadSampleSound(path, SampleFileKind::Sound, cause);
    ASSERT_TRUE(sound) << cause;
    const std::optional<ConvertedSample> converted = ConvertSound(*sound, {});
    ASSERT_TRUE(converted);
    EXPECT_EQ(Signed(converted->data), (std::vector<int8_t>{0, 32, 64, -64, 96, -128, 16, 0}));
    EXPECT_EQ(converted->loopStart, 1);
    EXPECT_EQ(converted->loopLength, 3);
  }
  // OGG Vorbis is lossy: a second of a tone comes back as long and as loud.
  SoundContents ogg{.format = SoundFormat::Ogg, .rate = 22050};
  // One second at amplitude 0.5, so peaks should land near ±64 after conversion.
  for (int i = 0; i < 22050; ++i) ogg.frames.push_back(0.5f * std::sin(i * 0.05f));
  const std::string path = (dir.Path() / "tone.ogg").string();
  ASSERT_TRUE(test::WriteSound(path, ogg));
  std::string cause;
  const std::optional<Sound> sound = ReadSampleSound(path, SampleFileKind::Sound, cause);
  ASSERT_TRUE(sound) << cause;
  EXPECT_EQ(sound->rate, 22050);
  EXPECT_EQ(sound->frames.size(), 22050u);
  const std::optional<ConvertedSample> converted = ConvertSound(*sound, {});
  ASSERT_TRUE(converted);
  // Compares as int8 because the bytes are unsigned; compared unsigned, negative values would rank
  // above positive ones.
  const auto [low, high] = std::minmax_element(
      converted->data.begin(), converted->data.end(),
      [](uint8_t a, uint8_t b) { return static_cast<int8_t>(a) < static_cast<int8_t>(b); });
  EXPECT_NEAR(static_cast<int8_t>(*high), 64, 3);
  EXPECT_NEAR(static_cast<int8_t>(*low), -64, 3);
}

// A truncated RIFF header and a missing file must both fail with a cause. SoundTitle returns no
// value for the truncated file.
TEST(SampleImport, AFileThatIsNoSoundNamesTheCause) {
  test::TempDir dir;
  dir.Write("bad.wav", {'R', 'I', 'F', 'F', 1, 2, 3});
  std::string cause;
  EXPECT_FALSE(ReadSampleSound((dir.Path() / "bad.wav").string(), SampleFileKind::Sound, cause));
  EXPECT_FALSE(cause.empty());
  EXPECT_FALSE(SoundTitle((dir.Path() / "bad.wav").string(), SampleFileKind::Sound));
  cause.clear();
  EXPECT_FALSE(ReadSampleSound((dir.Path() / "none.wav").string(), SampleFileKind::Sound, cause));
  EXPECT_FALSE(cause.empty());
}

// An 8SVX file: VHDR with the two loop fields, then NAME and BODY.
std::vector<uint8_t> Svx(uint32_t oneShot, uint32_t repeat, const std::vector<int8_t>& body,
                         uint8_t compression = 0, const std::string& name = "",
                         uint8_t octaves = 1) {
  // Same byte order as Be32, written as a local loop over shifts 24, 16, 8, 0.
  auto be32 = [](std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
  };
  std::vector<uint8_t> out;
  Id(out, "FORM");
  be32(out, 0);
  Id(out, "8SVX");
  Id(out, "VHDR");
  // VHDR of 20 bytes: one-shot length, repeat length, samples per cycle, two rate bytes, octave
  // count, compression byte and a 4-byte volume.
  be32(out, 20);
  be32(out, oneShot);
  be32(out, repeat);
  be32(out, 32);
  out.push_back(0x20);  // 8363 Hz
  out.push_back(0xAB);
  out.push_back(octaves);
  out.push_back(compression);
  be32(out, 0x8000);  // half volume
  // NAME is written only for a non-empty name, padded to an even length like the AIFF one.
  if (!name.empty()) {
    Id(out, "NAME");
    be32(out, static_cast<uint32_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    if (name.size() % 2 != 0) out.push_back(0);
  }
  Id(out, "BODY");
  be32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  // FORM size patched big-endian over bytes 4 to 7.
  const uint32_t size = static_cast<uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i)
    out[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (24 - 8 * i));
  return out;
}

TEST(SampleImport, Iff8svxLoopFieldsBecomeTheLoop) {
  const std::vector<int8_t> body = {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6};
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    bool read;
    uint16_t loopStart;
    uint16_t loopLength;
    size_t bytes;
  };
  // Loop fields are bytes; the results are words. 4+8 gives start 2, length 4. A repeat of 100 is
  // clipped to the remaining 8 bytes. Odd fields 3 and 6 span bytes 3..9, widened to 2..10, giving
  // start 1 and length 4. With two octaves, only the first 2+4 = 6 bytes are kept. Compression 1
  // and a non-8SVX FORM are refused.
  const Case cases[] = {
      {"one shot only", Svx(12, 0, body), true, 0, 1, 12},
      {"one shot then repeat", Svx(4, 8, body), true, 2, 4, 12},
      {"repeat past the body's end", Svx(4, 100, body), true, 2, 4, 12},
      {"odd loop fields widened to words", Svx(3, 6, body), true, 1, 4, 12},
      {"octaves: only the first one", Svx(2, 4, body, 0, "", 2), true, 1, 2, 6},
      {"compressed", Svx(12, 0, body, 1), false, 0, 0, 0},
      {"no 8SVX", {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'A', 'I', 'F', 'F'}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::string cause;
    const std::optional<Sound> sound = ParseSvx(c.file, cause);
    ASSERT_EQ(sound.has_value(), c.read) << c.what;
    if (!sound) {
      EXPECT_FALSE(cause.empty()) << c.what;
      continue;
    }
    EXPECT_EQ(sound->rate, 8363) << c.what;
    // The 0x8000 volume field shows up as 32.
    EXPECT_EQ(sound->volume, 32) << c.what;
    const std::optional<ConvertedSample> converted = ConvertSound(*sound, {});
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->data.size(), c.bytes) << c.what;
    // Byte 3 is -2 in every readable case, showing that the data starts at the body's first byte.
    EXPECT_EQ(static_cast<int8_t>(converted->data[3]), -2) << c.what;
    EXPECT_EQ(converted->loopStart, c.loopStart) << c.what;
    EXPECT_EQ(converted->loopLength, c.loopLength) << c.what;
  }
  EXPECT_EQ(SvxName(Svx(12, 0, body, 0, "amiga snare")), "amiga snare");
}

TEST(SampleImport, RawFilesAreSignedBytesAtC3) {
  const std::vector<uint8_t> bytes = {0x7F, 0x80, 0x00, 0xFF, 0x10};
  // Raw bytes are taken as they are, signed and at C3Rate; the odd count of five is padded with
  // one zero byte to six.
  const Sound sound = RawSound(bytes);
  EXPECT_EQ(sound.rate, C3Rate);
  const std::optional<ConvertedSample> converted = ConvertSound(sound, {});
  ASSERT_TRUE(converted);
  EXPECT_EQ(converted->data, (std::vector<uint8_t>{0x7F, 0x80, 0x00, 0xFF, 0x10, 0x00}));
}

// Twice the maximum, with the loop in the second half. Cutting keeps the first MaxSampleBytes
// bytes and drops the loop. Fitting halves the sound, so the loop lands near the middle and the
// end, and 0.25 still converts to 32.
TEST(SampleImport, LongSoundsAreCutOrResampledToFitAndLoopsFollow) {
  Sound sound;
  sound.rate = C3Rate;
  sound.frames.assign(2 * MaxSampleBytes, 0.25f);
  sound.loop = SoundLoop{MaxSampleBytes, 2 * MaxSampleBytes};
  const std::optional<ConvertedSample> cut = ConvertSound(sound, {.resampleToFit = false});
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->cut);
  EXPECT_EQ(cut->data.size(), MaxSampleBytes);
  EXPECT_EQ(cut->loopLength, 1);  // the loop was in the part cut off
  const std::optional<ConvertedSample> fitted = ConvertSound(sound, {.resampleToFit = true});
  ASSERT_TRUE(fitted);
  EXPECT_TRUE(fitted->resampledToFit);
  EXPECT_FALSE(fitted->cut);
  EXPECT_LE(fitted->data.size(), MaxSampleBytes);
  EXPECT_GE(fitted->data.size(), MaxSampleBytes - 4);
  EXPECT_NEAR(fitted->loopStart, MaxSampleLength / 2, 2);
  EXPECT_NEAR(fitted->loopStart + fitted->loopLength, MaxSampleLength, 2);
  EXPECT_EQ(static_cast<int8_t>(fitted->data[MaxSampleBytes / 2]), 32);
}

// At twice C3Rate, FramesAt with C3 resampling halves the count (4000 to 2000); without it the
// count is unchanged.
TEST(SampleImport, ResamplingToC3KeepsTheRecordedPitch) {
  Sound sound;
  sound.rate = 2 * C3Rate;
  for (int i = 0; i < 4000; ++i) sound.frames.push_back(0.5f * std::sin(i * 0.1f));
  EXPECT_EQ(FramesAt(sound, true), 2000u);
  EXPECT_EQ(FramesAt(sound, false), 4000u);
  const std::optional<ConvertedSample> taken = ConvertSound(sound, {.toC3 = false});
  const std::optional<ConvertedSample> resampled = ConvertSound(sound, {.toC3 = true});
  ASSERT_TRUE(taken && resampled);
  EXPECT_EQ(taken->data.size(), 4000u);
  EXPECT_NEAR(static_cast<double>(resampled->data.size()), 2000.0, 2.0);
  // Half the frames for the same wave: every second value of the original.
  for (size_t i = 100; i < 1900; i += 97) {
    EXPECT_NEAR(static_cast<int8_t>(resampled->data[i]), static_cast<int8_t>(taken->data[2 * i]), 3)
        << i;
  }
}

// Instrument fields are stored byte-swapped and in words, so length 100 means 200 bytes; byte
// values i * 37 wrap modulo 256.
TEST(SampleImport, AWavSavedLoadsBackTheSameAndIsWrittenTheSameAgain) {
  test::TempDir dir;
  Instrument instrument;
  instrument.name.assign("round trip");
  ASSERT_TRUE(AllocBlock(instrument.sampleData, 200));
  for (uint32_t i = 0; i < 200; ++i) instrument.sampleData[i] = static_cast<uint8_t>(i * 37);
  instrument.length = SwapBytes(100);
  instrument.loopStart = SwapBytes(10);
  instrument.loopLength = SwapBytes(40);
  // Reading back must restore the bytes, the loop and the name. Writing again from what was read
  // must then reproduce the first file byte for byte.
  const std::vector<uint8_t> wav = WavSampleBytes(instrument);
  dir.Write("r.wav", wav);
  std::string cause;
  const std::optional<Sound> sound = ReadSoundFile((dir.Path() / "r.wav").string(), cause);
  ASSERT_TRUE(sound) << cause;
  EXPECT_EQ(sound->rate, C3Rate);
  EXPECT_EQ(sound->title, "round trip");
  const std::optional<ConvertedSample> back = ConvertSound(*sound, {});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data,
            std::vector<uint8_t>(instrument.sampleData.data(), instrument.sampleData.data() + 200));
  EXPECT_EQ(back->loopStart, 10);
  EXPECT_EQ(back->loopLength, 40);
  Instrument again;
  again.name.assign(sound->title);
  ASSERT_TRUE(AllocBlock(again.sampleData, 200));
  std::copy(back->data.begin(), back->data.end(), again.sampleData.data());
  again.length = SwapBytes(100);
  again.loopStart = SwapBytes(back->loopStart);
  again.loopLength = SwapBytes(back->loopLength);
  EXPECT_EQ(WavSampleBytes(again), wav);
}

// The help's "Sample files" topic says what the program reads and writes:
// every kind the list shows, the header of a ".smp" file.
TEST(SampleImport, TheHelpNamesEveryKindOfSampleFileTheListShows) {
  // The whole help file is read into one string.
  std::ifstream in(std::string(VEXT_SOURCE_DIR) + "/help/10_files.txt", std::ios::binary);
  const std::string help{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const size_t start = help.find("~~11~~");
  ASSERT_NE(start, std::string::npos);
  // The topic runs from "~~11~~" to the next "~~" after that six-character marker. If no later
  // marker exists, npos makes substr run to the end of the text.
  const std::string topic = help.substr(start, help.find("~~", start + 6) - start);
  for (const char* extension :
       {".smp", ".wav", ".aiff", ".aif", ".flac", ".ogg", ".8svx", ".iff", ".raw"}) {
    EXPECT_NE(topic.find(extension), std::string::npos) << extension;
    // Every extension named in the help must also be recognized by SampleFileKindOf.
    EXPECT_NE(SampleFileKindOf(std::string("x") + extension), SampleFileKind::None) << extension;
  }
  EXPECT_NE(topic.find("header"), std::string::npos);
  EXPECT_EQ(topic.find("without a header"), std::string::npos);
}

}  // namespace
}  // namespace vext
