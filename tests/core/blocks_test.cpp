/*
 * Checks how AllocBlock turns a byte size into 16-byte paragraphs and how it refuses requests
 * above 65535 paragraphs before the host allocator is consulted. It also checks that a block stays
 * untouched when the fault hook makes the host refuse, and that FreeBlock lowers the live block
 * count. TearDown resets memory and blocks, so a fault hook or count never carries into the next
 * test.
 */
#include "core/blocks.h"

#include <gtest/gtest.h>

namespace vext {
namespace {

class BlocksTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ResetMemory();
    ResetBlocks();
  }
};

TEST_F(BlocksTest, AsksForOneParagraphMoreThanTheSizeNeeds) {
  struct Case {
    uint32_t size;
    uint32_t paragraphs;
  };
  // The request is size/16 plus one: 1024 gives 64+1 = 65, 15 gives 0+1 = 1, and 130000 gives
  // 8125+1 = 8126.
  const Case cases[] = {{1024, 65}, {0, 1}, {15, 1}, {16, 2}, {130000, 8126}};
  for (const Case& c : cases) {
    Block block;
    ASSERT_TRUE(AllocBlock(block, c.size)) << c.size;
    EXPECT_EQ(LastParagraphRequest(), c.paragraphs) << c.size;
    EXPECT_EQ(block.size(), c.paragraphs * 16);
  }
}

TEST_F(BlocksTest, MoreThan65535ParagraphsFailsWithoutAskingTheHost) {
  Block block;
  ASSERT_TRUE(AllocBlock(block, 65534u * 16));  // 65535 paragraphs: the largest block
  EXPECT_EQ(LastParagraphRequest(), 65535u);
  int hostRequests = 0;
  SetAllocationFaultHook([&](uint32_t) {
    ++hostRequests;
    return false;
  });
  Block other;
  // 65535·16 bytes would need 65535+1 = 65536 paragraphs, one over the limit.
  EXPECT_FALSE(AllocBlock(other, 65535u * 16));
  EXPECT_EQ(hostRequests, 0);
  // The refused request is never recorded, so the last request stays that of the first block.
  EXPECT_EQ(LastParagraphRequest(), 65535u);
  EXPECT_FALSE(other);
}

TEST_F(BlocksTest, FailedAllocationLeavesTheReferenceUnchanged) {
  Block block;
  ASSERT_TRUE(AllocBlock(block, 100));
  block[0] = 0x5A;
  const uint8_t* before = block.data();
  // A hook returning true makes the host refuse, while the request is still made and recorded.
  SetAllocationFaultHook([](uint32_t) { return true; });
  EXPECT_FALSE(AllocBlock(block, 1024));
  EXPECT_EQ(LastParagraphRequest(), 65u);  // the host was asked
  EXPECT_EQ(block.data(), before);
  EXPECT_EQ(block[0], 0x5A);
}

TEST_F(BlocksTest, FreeBlockReleasesTheBlock) {
  const int live = LiveBlockCount();
  Block block;
  ASSERT_TRUE(AllocBlock(block, 1024));
  EXPECT_EQ(LiveBlockCount(), live + 1);
  // FreeBlock is given the same size the block was allocated with.
  FreeBlock(block, 1024);
  EXPECT_EQ(LiveBlockCount(), live);
}

}  // namespace
}  // namespace vext
