// Hands the latest value of a type from one writing thread to one reading
// thread, always whole: the reader never sees part of one value with part of
// another. Three slots take turns: the writer fills one, the reader reads
// one and the third holds the value last handed over; which slot that is, and
// whether the reader has taken it, is a single atomic byte. Neither side ever
// waits.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace vext {

template <typename T>
class LatestValue {
 public:
  // Back to T{} for the reader. Neither thread may be using the object.
  void Reset() {
    slots_ = {};
    writing_ = 0;
    handedOver_.store(1, std::memory_order_relaxed);
    reading_ = 2;
  }

  // Writer thread only.
  void Publish(const T& value) {
    slots_[writing_] = value;
    const uint8_t mine = static_cast<uint8_t>(writing_ | Fresh);
    writing_ = handedOver_.exchange(mine, std::memory_order_acq_rel) & SlotMask;
  }

  // Reader thread only: the value last published, or T{} before the first.
  T Latest() {
    if ((handedOver_.load(std::memory_order_relaxed) & Fresh) != 0) {
      reading_ = handedOver_.exchange(reading_, std::memory_order_acq_rel) & SlotMask;
    }
    return slots_[reading_];
  }

 private:
  static constexpr uint8_t SlotMask = 3;
  static constexpr uint8_t Fresh = 4;  // the slot handed over is not read yet
  static_assert(std::atomic<uint8_t>::is_always_lock_free);

  std::array<T, 3> slots_{};
  uint8_t writing_ = 0;                 // the writer's own slot
  std::atomic<uint8_t> handedOver_{1};  // the third slot, and Fresh
  uint8_t reading_ = 2;                 // the reader's own slot
};

}  // namespace vext
