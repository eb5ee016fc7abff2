// The counter block kept current from the server's requests and connections.
#include "hosts/quirn/live_counters.h"

#include <chrono>
#include <cstring>

namespace quirn {

LiveCounters::~LiveCounters() {
  if (publisher_.joinable()) {
    {
      std::lock_guard<std::mutex> guard(runLock_);
      stopping_ = true;
    }
    wake_.notify_all();
    publisher_.join();
  }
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
  publisher_ = std::thread([this] { Run(); });
  return platform::kOk;
}

void LiveCounters::Add(size_t offset, uint32_t delta) {
  if (!view_.data || offset + sizeof(uint32_t) > kMappingLength) return;
  std::atomic<uint32_t>& count = slots_.Mine()->counts[offset / 4];
  // Only this thread writes it: no locked instruction is needed.
  count.store(count.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

void LiveCounters::Raise(size_t offset, uint32_t value) {
  if (!view_.data || offset + sizeof(uint32_t) > kMappingLength) return;
  auto* field = reinterpret_cast<uint32_t*>(static_cast<char*>(view_.data) + offset);
  uint32_t seen = __atomic_load_n(field, __ATOMIC_RELAXED);
  while (seen < value && !__atomic_compare_exchange_n(field, &seen, value, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
  }
}

void LiveCounters::PublishSlot(Slot* slot) {
  auto* block = static_cast<uint32_t*>(view_.data);
  std::lock_guard<std::mutex> guard(slot->lock);
  for (int i = 1; i < kFields; ++i) {
    uint32_t now = slot->counts[i].load(std::memory_order_relaxed);
    uint32_t change = now - slot->published[i];
    if (change == 0) continue;
    slot->published[i] = now;
    __atomic_fetch_add(&block[i], change, __ATOMIC_RELAXED);
  }
}

void LiveCounters::PublishMine() {
  if (view_.data) PublishSlot(slots_.Mine());
}

void LiveCounters::Publish() {
  if (!view_.data) return;
  slots_.ForEach([this](Slot* slot) { PublishSlot(slot); });
}

void LiveCounters::Run() {
  std::unique_lock<std::mutex> lock(runLock_);
  while (!stopping_) {
    wake_.wait_for(lock, std::chrono::milliseconds(kPublishMs));
    lock.unlock();
    Publish();
    lock.lock();
  }
}

}  // namespace quirn
