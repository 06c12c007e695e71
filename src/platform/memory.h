// Memory blocks: heap blocks standing for the DOS memory blocks that hold the
// module's patterns and samples and the list entries. A fault hook lets tests
// make chosen allocations fail, so every out-of-memory path can be run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace vext {

// One block, owned: released when reset, overwritten or destroyed. Its bytes
// start zeroed.
class Block {
 public:
  Block() = default;
  Block(Block&&) noexcept;
  Block& operator=(Block&&) noexcept;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block();

  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  uint32_t size() const { return size_; }
  explicit operator bool() const { return bytes_ != nullptr; }
  uint8_t& operator[](uint32_t i) { return bytes_[i]; }
  const uint8_t& operator[](uint32_t i) const { return bytes_[i]; }

  void reset();

 private:
  friend bool AllocateHostBlock(Block& block, uint32_t bytes);
  std::unique_ptr<uint8_t[]> bytes_;
  uint32_t size_ = 0;
};

// Allocates `bytes` bytes into `block` (releasing what it held before only on
// success). False when the host has no memory or the fault hook refuses.
bool AllocateHostBlock(Block& block, uint32_t bytes);

// Asks whether `bytes` more could be had, for records that are not blocks
// (list entries); the fault hook answers in tests.
bool HostMemoryAvailable(uint32_t bytes);

// The fault hook sees the size of every allocation; returning true fails it.
using AllocationFaultHook = std::function<bool(uint32_t bytes)>;
void SetAllocationFaultHook(AllocationFaultHook hook);

// Blocks currently held, for tests that prove every block is released.
int LiveBlockCount();

// Clears the fault hook.
void ResetMemory();

}  // namespace vext
