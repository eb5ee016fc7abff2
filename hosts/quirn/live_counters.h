// The counter block "VANTORIA_COUNTER_BLOCK", kept current while the server
// runs so that the counter provider (perfmon) shows live figures. Every
// change is one atomic add on the mapped field; readers copy the block
// without a lock, as the provider does.
#pragma once
#include <cstddef>
#include <cstdint>

#include "counters/counter_block.h"
#include "platform/shm.h"
#include "platform/status.h"

namespace quirn {

class LiveCounters {
 public:
  LiveCounters() = default;
  ~LiveCounters();  // removes the block
  LiveCounters(const LiveCounters&) = delete;
  LiveCounters& operator=(const LiveCounters&) = delete;

  // Creates (or takes over) the block and zeroes it. 0 or the platform's error.
  platform::Status Open();

  // Adds `delta` (may wrap, as the fields do) to the field at `offset`
  // (QUIRN_COUNTER or QUIRN_OWN_COUNTER).
  void Add(size_t offset, uint32_t delta);
  void Subtract(size_t offset, uint32_t delta) { Add(offset, 0u - delta); }
  // Raises the field at `offset` to `value` when it is lower.
  void Raise(size_t offset, uint32_t value);

 private:
  platform::SharedMemoryHandle handle_ = nullptr;
  platform::SharedView view_;
};

#define QUIRN_COUNTER(field) offsetof(vantctrs::CounterBlock, field)
// One of the server's own counters, past the block.
#define QUIRN_OWN_COUNTER(field) (vantctrs::kServerCountersOffset + offsetof(vantctrs::ServerCounters, field))

}  // namespace quirn
