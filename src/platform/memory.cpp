/*
 * Backs Block with a zeroed heap array and counts the blocks that hold memory, so tests can check
 * that all are released. AllocateHostBlock and HostMemoryAvailable first ask the optional fault
 * hook. ResetMemory clears the hook but keeps the count.
 */
#include "platform/memory.h"

#include <new>

namespace vext {
namespace {

AllocationFaultHook faultHook;
int liveBlocks = 0;

}  // namespace

Block::Block(Block&& other) noexcept : bytes_(std::move(other.bytes_)), size_(other.size_) {
  other.size_ = 0;
}

Block& Block::operator=(Block&& other) noexcept {
  if (this != &other) {
    reset();
    bytes_ = std::move(other.bytes_);
    size_ = other.size_;
    other.size_ = 0;
  }
  return *this;
}

Block::~Block() {
  reset();
}

void Block::reset() {
  if (bytes_) --liveBlocks;
  bytes_.reset();
  size_ = 0;
}

bool AllocateHostBlock(Block& block, uint32_t bytes) {
  if (faultHook && faultHook(bytes)) return false;
  std::unique_ptr<uint8_t[]> fresh;
  try {
    // A zero-byte request still gets one byte, so the block tests true while size() reports 0.
    fresh = std::make_unique<uint8_t[]>(bytes == 0 ? 1 : bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  block.reset();
  block.bytes_ = std::move(fresh);
  block.size_ = bytes;
  ++liveBlocks;
  return true;
}

bool HostMemoryAvailable(uint32_t bytes) {
  return !(faultHook && faultHook(bytes));
}

void SetAllocationFaultHook(AllocationFaultHook hook) {
  faultHook = std::move(hook);
}

int LiveBlockCount() {
  return liveBlocks;
}

void ResetMemory() {
  faultHook = nullptr;
}

}  // namespace vext
