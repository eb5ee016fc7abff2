// The counter block "VANTORIA_COUNTER_BLOCK", kept current while the server
// runs so that the counter provider (perfmon) shows live figures.
//
// Request threads write nothing shared: each thread counts in figures of its
// own, on cache lines of its own, and the changes reach the block at the
// end of each connection and every kPublishMs from a thread of the
// counters' own, so that no figure the provider copies is more than that
// old. Readers copy the block without a lock, as the provider does.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "counters/counter_block.h"
#include "hosts/quirn/thread_slots.h"
#include "platform/shm.h"
#include "platform/status.h"

namespace quirn {

class LiveCounters {
 public:
  static constexpr int kPublishMs = 100;

  LiveCounters() = default;
  ~LiveCounters();  // a last publication, then the block is removed
  LiveCounters(const LiveCounters&) = delete;
  LiveCounters& operator=(const LiveCounters&) = delete;

  // Creates (or takes over) the block, zeroes it and starts publishing. 0 or
  // the platform's error.
  platform::Status Open();

  // Adds `delta` (may wrap, as the fields do) to this thread's figure of the
  // field at `offset` (QUIRN_COUNTER or QUIRN_OWN_COUNTER).
  void Add(size_t offset, uint32_t delta);
  void Subtract(size_t offset, uint32_t delta) { Add(offset, 0u - delta); }
  // Raises the field at `offset` of the block itself to `value` when it is
  // lower (a maximum cannot wait to be summed).
  void Raise(size_t offset, uint32_t value);

  // This thread's changes into the block now.
  void PublishMine();
  // Every thread's.
  void Publish();

 private:
  // The provider's block, then the server's own counters.
  static constexpr uint32_t kMappingLength = vantctrs::kServerCountersOffset + vantctrs::kServerCountersLength;
  static constexpr int kFields = kMappingLength / 4;
  struct alignas(64) Slot {
    std::atomic<uint32_t> counts[kFields] = {};  // written by its thread only
    std::mutex lock;                              // over `published`
    uint32_t published[kFields] = {};             // what the block has of counts
  };
  void PublishSlot(Slot* slot);
  void Run();

  platform::SharedMemoryHandle handle_ = nullptr;
  platform::SharedView view_;
  ThreadSlots<Slot> slots_;
  std::mutex runLock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread publisher_;
};

#define QUIRN_COUNTER(field) offsetof(vantctrs::CounterBlock, field)
// One of the server's own counters, past the block.
#define QUIRN_OWN_COUNTER(field) (vantctrs::kServerCountersOffset + offsetof(vantctrs::ServerCounters, field))

}  // namespace quirn
