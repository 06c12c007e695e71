#include "audio/latest_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace vext {
namespace {

struct Pair {
  int64_t first = 0;
  int64_t second = 0;
};

TEST(LatestValue, GivesTheDefaultThenTheLastValuePublished) {
  LatestValue<Pair> value;
  EXPECT_EQ(value.Latest().first, 0);
  value.Publish({1, 10});
  value.Publish({2, 20});
  EXPECT_EQ(value.Latest().second, 20);
  EXPECT_EQ(value.Latest().second, 20);  // read again: still there
  value.Publish({3, 30});
  EXPECT_EQ(value.Latest().second, 30);
  value.Reset();
  EXPECT_EQ(value.Latest().second, 0);
}

// One thread publishes pairs whose halves belong together as fast as it can;
// the reader must never see halves of two different pairs, nor go back.
TEST(LatestValue, AReaderNeverSeesHalvesOfTwoValues) {
  constexpr int64_t Count = 200'000;
  LatestValue<Pair> value;
  std::thread writer([&value] {
    for (int64_t i = 1; i <= Count; ++i) value.Publish({i, -3 * i});
  });
  int64_t last = 0;
  int torn = 0;
  int backwards = 0;
  while (last < Count) {
    const Pair seen = value.Latest();
    if (seen.second != -3 * seen.first) ++torn;
    if (seen.first < last) ++backwards;
    last = seen.first;
  }
  writer.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(backwards, 0);
}

}  // namespace
}  // namespace vext
