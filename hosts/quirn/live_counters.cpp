// The counter block kept current from the server's requests and connections.
#include "hosts/quirn/live_counters.h"

#include <cstring>

namespace quirn {

namespace {

// The provider's block, then the server's own counters.
constexpr uint32_t kMappingLength = vantctrs::kServerCountersOffset + vantctrs::kServerCountersLength;

}  // namespace

LiveCounters::~LiveCounters() {
  if (!handle_) return;
  platform::UnmapSharedView(&view_);
  platform::CloseSharedMemory(handle_);
  platform::DeleteSharedMemory(vantctrs::kCounterBlockName);
}

platform::Status LiveCounters::Open() {
  platform::Status s = platform::CreateSharedMemory(vantctrs::kCounterBlockName, kMappingLength, &handle_);
  if (s != platform::kOk) return s;
  s = platform::MapSharedView(handle_, true, &view_);
  if (s != platform::kOk) {
    platform::CloseSharedMemory(handle_);
    handle_ = nullptr;
    return s;
  }
  memset(view_.data, 0, kMappingLength);
  auto* block = static_cast<vantctrs::CounterBlock*>(view_.data);
  __atomic_store_n(&block->ByteLength, vantctrs::kCounterBlockLength, __ATOMIC_RELEASE);
  auto* own = reinterpret_cast<vantctrs::ServerCounters*>(static_cast<char*>(view_.data) + vantctrs::kServerCountersOffset);
  __atomic_store_n(&own->ByteLength, vantctrs::kServerCountersLength, __ATOMIC_RELEASE);
  return platform::kOk;
}

void LiveCounters::Add(size_t offset, uint32_t delta) {
  if (!view_.data || offset + sizeof(uint32_t) > kMappingLength) return;
  auto* field = reinterpret_cast<uint32_t*>(static_cast<char*>(view_.data) + offset);
  __atomic_fetch_add(field, delta, __ATOMIC_RELAXED);
}

void LiveCounters::Raise(size_t offset, uint32_t value) {
  if (!view_.data || offset + sizeof(uint32_t) > kMappingLength) return;
  auto* field = reinterpret_cast<uint32_t*>(static_cast<char*>(view_.data) + offset);
  uint32_t seen = __atomic_load_n(field, __ATOMIC_RELAXED);
  while (seen < value && !__atomic_compare_exchange_n(field, &seen, value, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
  }
}

}  // namespace quirn
