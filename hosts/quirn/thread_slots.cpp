// The owners of per-thread slots, told apart by a process-wide number.
#include "hosts/quirn/thread_slots.h"

namespace quirn {

uint64_t NewSlotOwnerId() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace quirn
