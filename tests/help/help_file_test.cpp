/*
 * Tests the help system end to end. Blocks are run-length decoded after being unscrambled over
 * every 4-byte window, up to a limit of 2000 decoded bytes. Lines are split at 0xFF bytes and
 * topic numbers are read from "~~N~~" headers. The index is refused when broken or missing. The
 * help file of the build is checked against the program's topics and against its own sources.
 * Blocks from the compiler are round-tripped, and each limit it enforces is shown to be reported.
 */
#include "help/help_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "help/help_compiler.h"
#include "help/help_topics.h"
#include "help/help_viewer.h"
#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace vext {
namespace {

namespace fs = std::filesystem;

// Scrambles plain block data the way the help compiler does.
std::vector<uint8_t> Scrambled(std::vector<uint8_t> data) {
  // Windows are scrambled at every start from 0 to size - 4 in turn, so they overlap; data under
  // four bytes comes back unchanged.
  for (size_t k = 0; k + 4 <= data.size(); ++k) ScrambleWindow(&data[k]);
  return data;
}

std::vector<uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(HelpFile, DecodesRunsAndPlainBytes) {
  struct Case {
    std::vector<uint8_t> plain;
    std::vector<uint8_t> decoded;
  };
  // From the cases: a small byte is a count that repeats the byte after it, so {5, 61} gives five
  // 61s, a count of 0 gives nothing, and a count of 1 lets a small byte through as a literal.
  const Case cases[] = {
      {{5, 61}, {61, 61, 61, 61, 61}},
      {{0, 61}, {}},
      {{65, 0, 61, 66, 67}, {65, 66, 67}},
      {{1, 3, 65, 66}, {3, 65, 66}},
      // Under four bytes nothing is unscrambled, only expanded.
      {{65, 3, 66}, {65, 66, 66, 66}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data = c.plain.size() >= 4 ? Scrambled(c.plain) : c.plain;
    EXPECT_EQ(DecodeHelpBlock(data), HelpDecodeResult::Ok);
    EXPECT_EQ(data, c.decoded);
  }
}

TEST(HelpFile, AcceptsTwoThousandDecodedBytesAndRefusesMore) {
  std::vector<uint8_t> plain;
  // Each {9, 'x'} pair expands to nine bytes: 222 × 9 = 1998, and "yz" brings the total to exactly
  // 2000.
  for (int i = 0; i < 222; ++i) plain.insert(plain.end(), {9, 'x'});  // 1998 bytes
  plain.insert(plain.end(), {'y', 'z'});
  std::vector<uint8_t> data = Scrambled(plain);
  ASSERT_EQ(DecodeHelpBlock(data), HelpDecodeResult::Ok);
  EXPECT_EQ(data.size(), 2000u);
  EXPECT_EQ(data.back(), 'z');

  // One more literal gives 2001 bytes, and the refused block must be left as it was.
  plain.push_back('!');
  data = Scrambled(plain);
  const std::vector<uint8_t> kept = data;
  EXPECT_EQ(DecodeHelpBlock(data), HelpDecodeResult::TooLong);
  EXPECT_EQ(data, kept);
  // A run that crosses the limit is refused as well.
  plain.pop_back();
  plain.pop_back();
  // Dropping '!' and 'z' and adding a run of three q gives 1998 + 1 + 3 = 2002, so the limit is
  // crossed in the middle of a run.
  plain.insert(plain.end(), {3, 'q'});
  data = Scrambled(plain);
  EXPECT_EQ(DecodeHelpBlock(data), HelpDecodeResult::TooLong);
}

TEST(HelpFile, RunMarkerAsLastByteIsAnError) {
  // The final 4 is a count with no byte after it to repeat.
  std::vector<uint8_t> data = Scrambled({65, 66, 67, 4});
  EXPECT_EQ(DecodeHelpBlock(data), HelpDecodeResult::RunMarkerAtEnd);
  // A single byte is under four, so it is checked unscrambled.
  std::vector<uint8_t> shortData = {7};
  EXPECT_EQ(DecodeHelpBlock(shortData), HelpDecodeResult::RunMarkerAtEnd);
}

TEST(HelpFile, ReadsLinesSeparatedByFF) {
  struct Case {
    std::vector<uint8_t> text;
    std::vector<std::string> lines;
  };
  // From the cases: a doubled 0xFF is one break and a third gives an empty line, a leading 0xFF
  // gives no line, and the last line needs no 0xFF.
  const Case cases[] = {
      {{'A', 'B', 0xFF, 0xFF, 'C', 'D', 0xFF}, {"AB", "CD"}},
      {{'A', 'B', 0xFF, 0xFF, 0xFF, 'C', 'D', 0xFF}, {"AB", "", "CD"}},
      {{'A', 'B', 0xFF, 'C', 'D'}, {"AB", "CD"}},
      {{0xFF, 'A'}, {"A"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    size_t position = 0;
    while (position < c.text.size()) lines.push_back(NextHelpLine(c.text, position));
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(HelpFile, TopicHeaderNumber) {
  // Digits after the leading "~~" are read, no digits give 0, and a missing closing "~~" still
  // yields the number.
  const std::pair<const char*, uint16_t> cases[] = {
      {"~~12~~ Pattern editor", 12},
      {"~~0~~Contents", 0},
      {"~~100~~ x", 100},
      {"~~ab~~ x", 0},
      {"~~", 0},
      {"~~7", 7},
  };
  for (const auto& [line, number] : cases) EXPECT_EQ(TopicHeaderNumber(line), number) << line;
}

TEST(HelpFile, UnreadableIndexesMakeHelpUnavailable) {
  test::TestPlatform platform;
  test::TempDir dir;
  // LoadHelpIndex looks for HelpFileName in this directory.
  SetProgramDirectory(dir.Path().string());
  const std::vector<std::vector<uint8_t>> files = {
      {},
      {1},
      {0, 0, 5, 0},          // five entries in a file of four bytes
      {0, 0, 0, 0, 102, 0},  // more entries than topics
  };
  for (const auto& file : files) {
    dir.Write(std::string(HelpFileName), file);
    LoadHelpIndex();
    EXPECT_TRUE(HelpUnavailable) << file.size();
  }
  fs::remove(dir.Path() / std::string(HelpFileName));
  // A missing file also makes help unavailable.
  LoadHelpIndex();
  EXPECT_TRUE(HelpUnavailable);

  // A valid index after the failures clears HelpUnavailable again, so the flag is set anew on each
  // load.
  dir.Write(std::string(HelpFileName), {7, 0, 1, 0});
  LoadHelpIndex();
  EXPECT_FALSE(HelpUnavailable);
  EXPECT_EQ(HelpIndex[0], 7);
  EXPECT_EQ(HelpIndex[1], 0);
}

// The compiled help file of the build, read as the program reads it.
class HelpFileOfTheBuild : public ::testing::Test {
 protected:
  HelpFileOfTheBuild() {
    // The help file of the build is read from the directory of the built binary.
    SetProgramDirectory(fs::path(VEXT_BINARY).parent_path().string());
    LoadHelpIndex();
  }
  test::TestPlatform platform;
};

TEST_F(HelpFileOfTheBuild, EveryTopicTheProgramShowsLoads) {
  ASSERT_FALSE(HelpUnavailable);
  for (const uint16_t topic : help_topic::ProgramTopics) {
    EXPECT_TRUE(LoadTopic(topic)) << topic;
    EXPECT_EQ(HelpViewer.topic, topic);
    EXPECT_FALSE(HelpViewer.title.empty()) << topic;
  }
  for (uint8_t effect = 0; effect < 16; ++effect) {
    // The arguments take in 0, 0xFF and the neighbours 0x1F and 0x20 for each of the 16 effects.
    for (const uint8_t argument : {0, 1, 0x1F, 0x20, 0x35, 0xFF}) {
      EXPECT_TRUE(LoadTopic(help_topic::EffectField(effect, argument)))
          << int{effect} << " " << int{argument};
    }
  }
}

TEST_F(HelpFileOfTheBuild, EveryTopicOfTheSourcesComesBackAsWritten) {
  ASSERT_FALSE(HelpUnavailable);
  int topics = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(VEXT_SOURCE_DIR) / "help")) {
    std::ifstream in(entry.path());
    std::string line;
    std::vector<std::pair<std::string, std::vector<std::string>>> parsed;
    while (std::getline(in, line)) {
      // A line starting with "~~" opens a topic; lines before the first header belong to none and
      // are skipped.
      if (line.rfind("~~", 0) == 0) {
        parsed.push_back({line, {}});
      } else if (!parsed.empty()) {
        parsed.back().second.push_back(line);
      }
    }
    for (auto& [header, lines] : parsed) {
      while (!lines.empty() && lines.back().empty()) lines.pop_back();
      const uint16_t topic = TopicHeaderNumber(header);
      ASSERT_TRUE(LoadTopic(topic)) << header;
      // The title starts three bytes past the second "~~": for "~~12~~ Pattern editor", find gives
      // 4, so the title is taken from byte 7, "Pattern editor".
      EXPECT_EQ(HelpViewer.title, header.substr(header.find("~~", 2) + 3)) << header;
      EXPECT_EQ(HelpViewer.lines, lines) << header;
      ++topics;
    }
  }
  // Checking the count makes sure the sources were actually found and read, and not silently
  // skipped.
  EXPECT_GT(topics, 60);
}

TEST(HelpCompiler, RoundTripsABlockThroughTheReader) {
  const std::string text = "~~3~~ Title\xFF  spaced    out\xFF\xFF\xFFlast\xFF~~";
  std::vector<uint8_t> data = EncodeHelpBlock(Bytes(text));
  // The runs of spaces and 0xFF bytes must shrink the encoded block below the text's size.
  EXPECT_LT(data.size(), text.size());
  ASSERT_EQ(DecodeHelpBlock(data), HelpDecodeResult::Ok);
  EXPECT_EQ(data, Bytes(text));
}

TEST(HelpCompiler, ReportsEveryBrokenLimit) {
  const std::string seventeen = [] {
    std::string lines;
    for (int i = 0; i < 17; ++i) lines += "line\n";
    return lines;
  }();
  const std::string links = [] {
    std::string text;
    // 26 links to topic 0, each with the text "a", with a line break after every eighth so no line
    // grows too wide.
    for (int i = 0; i < 26; ++i) text += "~0~a" + std::string(i % 8 == 7 ? "\n" : " ");
    return text;
  }();
  const std::string big = [] {
    std::string text;
    // Only a topic that breaks other limits too can be this long.
    for (int i = 0; i < 25; ++i) text += std::string(99, 'a' + static_cast<char>(i)) + "\n";
    return text;
  }();
  struct Case {
    std::string source;
    std::string error;
  };
  const Case cases[] = {
      {"~~0~~ A\n" + seventeen, "17 lines, at most 16"},
      {"~~0~~ A\n" + std::string(101, 'x') + "\n", "longer than 100"},
      {"~~0~~ A\n" + std::string(59, 'x') + "\n", "59 columns shown"},
      {"~~0~~ A\n" + links, "26 links, at most 25"},
      {"~~0~~ A\nsee ~9~there\n", "link to topic 9, which does not exist"},
      {"~~0~~ A\nsee ~12345~there\n", "a link needs"},
      {"~~0~~ A\nsee ~1~\n~~1~~ B\n", "a link without text"},
      {"~~101~~ A\n", "N from 0 to 100"},
      {"~~0~~ A\n~~0~~ B\n", "topic 0 is already defined"},
      {"~~0~~\n", "has no title"},
      {"stray\n~~0~~ A\n", "text outside a topic"},
      {"~~0~~ A\ntab\there\n", "printable ASCII"},
      {"~~0~~ A\n~~2~~ B\n", "topic 7 is shown by the program"},
      {"~~0~~ A\n" + big, "bytes of text, at most 2000"},
  };
  // Topics 0 and 7 are required, which is what the "~~2~~" case breaks.
  const uint16_t required[] = {0, 7};
  for (const Case& c : cases) {
    const HelpCompileResult result = CompileHelp({{"t.txt", c.source}}, required);
    // Any error must leave the compiled file empty.
    EXPECT_TRUE(result.file.empty()) << c.error;
    std::string all;
    for (const std::string& e : result.errors) all += e + "\n";
    EXPECT_NE(all.find(c.error), std::string::npos) << c.error << "\ngot:\n" << all;
  }
}

TEST(HelpCompiler, RefusesBlocksBeyondTheFirst64KiB) {
  std::vector<HelpSource> sources;
  std::string text;
  // 101 topics, each of 16 lines of 56 letters, stay within every per-topic limit, but together
  // they make about 93,000 bytes, more than the 65,536 of 64 KiB.
  for (int t = 0; t < 101; ++t) {
    text += "~~" + std::to_string(t) + "~~ Topic\n";
    for (int i = 0; i < 16; ++i) {
      // Neighbours always differ, so nothing shrinks into runs.
      for (int w = 0; w < 56; ++w) text += static_cast<char>('a' + (i * 31 + w * 7 + t * 13) % 26);
      text += "\n";
    }
  }
  // No topics are required, so the size error is the one expected.
  const HelpCompileResult result = CompileHelp({{"big.txt", text}}, {});
  std::string all;
  for (const std::string& e : result.errors) all += e + "\n";
  EXPECT_NE(all.find("past the 64 KiB"), std::string::npos) << all;
}

}  // namespace
}  // namespace vext
