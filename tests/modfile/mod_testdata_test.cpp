// The reader and writer against real modules made by other tools, with libxmp
// as the second opinion on what each file holds.
//
// Files libxmp refuses (some damaged Soundtracker files) are only read and
// saved. Files with a sample above 65000 words must be refused by our reader.
// What libxmp reports differently, and is therefore left out of the comparison:
//  - 15-instrument files: libxmp's Soundtracker loader reads the loop start of
//    some Soundtracker variants in bytes and drops finetunes; only lengths,
//    volumes and names are compared there, loops only where both agree on the
//    unit.
//  - loops: libxmp marks a sample looped only when the loop is longer than one
//    word and cuts a loop end beyond the sample to the sample's end; loops are
//    compared only when libxmp reports one that lies inside the sample.
//  - a sample longer than the file holds keeps its stated length with us (the
//    missing part reads as zeros), libxmp may shorten it.
//  - names: we stop a name at its first zero byte and show a byte outside
//    TextChars as a space; libxmp goes on after a zero byte and shows such a
//    byte as ".". Ours must be the start of libxmp's, "." matching a space.
//  - pattern counts: libxmp counts order entries as they are, we keep their
//    low 6 bits over all 128 entries; compared when every entry is below 64.
#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/file_lists.h"
#include "core/module.h"
#include "core/screen_setup.h"
#include "modfile/mod_file_builder.h"
#include "modfile/mod_reader.h"
#include "modfile/mod_writer.h"
#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace vext {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The instrument count the module search decides on for a file.
uint16_t ListedInstrumentCount(const Bytes& file) {
  if (file.size() < 1084) return 15;
  const auto* s = file.data() + 1080;
  const bool flt4 = s[0] == 'F' && s[1] == 'L' && s[2] == 'T' && s[3] == '4';
  return flt4 || (s[0] == 'M' && s[1] == '.') ? 31 : 15;
}

// The stated length in words of the largest sample of a file.
uint16_t LargestSample(const Bytes& file, uint16_t instruments) {
  uint16_t largest = 0;
  for (size_t i = 0; i < instruments; ++i) {
    const size_t at = 20 + 30 * i + 22;
    if (at + 1 < file.size()) {
      largest = std::max<uint16_t>(largest, static_cast<uint16_t>(file[at] << 8 | file[at + 1]));
    }
  }
  return largest;
}

struct XmpContext {
  XmpContext() : context(xmp_create_context()) {}
  ~XmpContext() {
    if (loaded) xmp_release_module(context);
    xmp_free_context(context);
  }
  XmpContext(const XmpContext&) = delete;
  XmpContext& operator=(const XmpContext&) = delete;

  const xmp_module* Load(const std::string& path) {
    if (loaded) xmp_release_module(context);
    loaded = xmp_load_module(context, path.c_str()) == 0;
    if (!loaded) return nullptr;
    xmp_module_info info{};
    xmp_get_module_info(context, &info);
    return info.mod;
  }

  xmp_context context;
  bool loaded = false;
};

// A copy of everything the module holds, blocks as bytes.
struct Snapshot {
  std::string title;
  uint16_t songLength = 0, restartPosition = 0;
  std::array<uint8_t, MaxSongPositions + 1> orderList{};
  std::vector<Bytes> patterns;
  struct Sample {
    FixedText<InstrumentNameLength> name;
    uint16_t length = 0, loopStart = 0, loopLength = 0;
    uint8_t finetune = 0, volume = 0;
    Bytes data;
    bool operator==(const Sample&) const = default;
  };
  std::vector<Sample> instruments;
  bool operator==(const Snapshot&) const = default;
};

Bytes BlockBytes(const Block& block, uint32_t count) {
  if (!block) return {};
  return Bytes(block.data(), block.data() + std::min(count, block.size()));
}

// The module as it should read back after saving: the kept patterns only, and
// the order list renumbered.
Snapshot TakeSnapshot(const std::string& title, uint16_t instruments, bool asSaved) {
  const Module& m = TheModule;
  Snapshot s;
  s.title = title;
  s.songLength = m.songLength;
  s.restartPosition = m.restartPosition;
  s.orderList = m.orderList;
  std::vector<uint16_t> kept;
  if (asSaved) {
    const PatternPlan plan = PlanPatterns(m);
    s.orderList = plan.orderList;
    kept = plan.kept;
  } else {
    for (uint16_t k = 0; k < m.patternCount; ++k) kept.push_back(k);
  }
  for (uint16_t k : kept) s.patterns.push_back(BlockBytes(m.patterns[k], PatternBytes));
  for (size_t i = 0; i < instruments; ++i) {
    const Instrument& in = m.instruments[i];
    s.instruments.push_back({in.name, in.length, in.loopStart, in.loopLength, in.finetune,
                             in.volume, BlockBytes(in.sampleData, 2u * SwapBytes(in.length))});
  }
  return s;
}

// Our name is the start of libxmp's, where libxmp shows a byte outside
// printable ASCII as "." and we as a space.
bool SameName(const std::string& ours, const std::string& theirs) {
  if (theirs.size() < ours.size()) return false;
  for (size_t i = 0; i < ours.size(); ++i) {
    if (ours[i] != theirs[i] && !(ours[i] == ' ' && theirs[i] == '.')) return false;
  }
  return true;
}

void CompareWithXmp(const xmp_module& mod, uint16_t instruments) {
  const Module& m = TheModule;
  EXPECT_EQ(m.songLength, mod.len);
  for (int p = 0; p < mod.len && p < 128; ++p) {
    EXPECT_EQ(m.orderList[static_cast<size_t>(p) + 1], mod.xxo[p]) << "position " << p + 1;
  }
  EXPECT_EQ(mod.ins, instruments);
  for (int i = 0; i < std::min<int>(mod.ins, instruments); ++i) {
    SCOPED_TRACE("instrument " + std::to_string(i + 1));
    const Instrument& in = m.instruments[static_cast<size_t>(i)];
    const xmp_instrument& xi = mod.xxi[i];
    EXPECT_TRUE(SameName(in.name.str(), xi.name)) << in.name.str() << " / " << xi.name;
    const int length = 2 * SwapBytes(in.length);
    const int volume = std::min<int>(in.volume, 64);
    if (xi.nsm == 0) {
      EXPECT_EQ(length, 0);
      continue;
    }
    const xmp_subinstrument& sub = xi.sub[0];
    const xmp_sample& xs = mod.xxs[sub.sid];
    EXPECT_LE(xs.len, length);
    EXPECT_EQ(sub.vol, volume);
    if (instruments == 31) {
      EXPECT_EQ(xs.len, length);
      EXPECT_EQ(sub.fin, static_cast<int8_t>(in.finetune << 4));
    }
    if ((xs.flg & XMP_SAMPLE_LOOP) && xs.lpe < xs.len) {
      const int start = 2 * SwapBytes(in.loopStart);
      if (instruments == 31 || xs.lps == start) {
        EXPECT_EQ(xs.lps, start);
        EXPECT_EQ(xs.lpe, start + 2 * SwapBytes(in.loopLength));
      }
    }
  }
}

TEST(ModTestdata, ModulesReadAsLibxmpReadsThemAndSurviveASave) {
  const fs::path mods = fs::path(VEXT_TESTDATA_DIR) / "mods";
  if (!fs::is_directory(mods))
    GTEST_SKIP() << "no test modules in the test data directory " << VEXT_TESTDATA_DIR;
  test::TestPlatform platform;
  test::TempDir dir;
  ComputeGeometry(25, true);
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(mods)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  XmpContext xmp;
  int compared = 0;
  for (const fs::path& path : files) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    const Bytes original = ReadFileBytes(path.string()).value();
    const uint16_t instruments = ListedInstrumentCount(original);

    // Read in place, from the test data directory.
    ResetModule();
    MemberDirectory = mods.string();
    test::UseEntry(name, instruments);
    TheModule.playOnly = true;
    const bool loaded = LoadModule(true);
    MemberDirectory.clear();
    if (LargestSample(original, instruments) > MaxSampleLength) {
      EXPECT_FALSE(loaded) << "a sample above 65000 words is refused";
      continue;
    }
    ASSERT_TRUE(loaded);
    if (const xmp_module* mod = xmp.Load(path.string())) {
      ++compared;
      CompareWithXmp(*mod, instruments);
      bool entriesBelow64 = true;
      for (size_t p = 20 + 30 * instruments + 2, i = 0; i < 128; ++i) {
        if (p + i < original.size() && original[p + i] >= 64) entriesBelow64 = false;
      }
      if (entriesBelow64) {
        EXPECT_EQ(TheModule.patternCount, mod->pat);
      }
    }

    // Load, save and load again, in a copy.
    ResetModule();
    dir.Write("T.MOD", original);
    test::UseEntry("T.MOD", instruments);
    TheModule.playOnly = true;
    ASSERT_TRUE(LoadModule(false));
    const Snapshot expected = TakeSnapshot(ModuleSlot(1).title.str(), instruments, true);
    ASSERT_TRUE(SaveModule(false));
    EXPECT_EQ(LiveBlockCount(), 0);
    const int bells = platform.Bells();
    ASSERT_TRUE(LoadModule(false));
    EXPECT_EQ(platform.Bells(), bells) << "the saved file ends where it should";
    EXPECT_TRUE(TakeSnapshot(ModuleSlot(1).title.str(), instruments, false) == expected);
    if (xmp.loaded) {
      EXPECT_NE(xmp.Load((dir.Path() / "T.MOD").string()), nullptr)
          << "libxmp reads the saved file";
    }
  }
  ResetModule();
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace vext
