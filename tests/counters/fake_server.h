// The running server as far as the counters go: it owns the counter block
// in shared memory and changes its fields.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "counters/counter_block.h"
#include "platform/shm.h"

namespace countertest {

class FakeServer {
 public:
  FakeServer() = default;
  ~FakeServer() { Stop(); }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // Creates the block with ByteLength 76 and every field a distinct value
  // (0x01000000 plus its offset), so a misplaced copy shows.
  void Start(uint32_t size = vantctrs::kCounterBlockLength) {
    ASSERT_EQ(platform::CreateSharedMemory(vantctrs::kCounterBlockName, size, &mapping_), 0u);
    ASSERT_EQ(platform::MapSharedView(mapping_, true, &view_), 0u);
    if (size >= 4) Set(0, vantctrs::kCounterBlockLength);
    for (uint32_t offset = 4; offset + 4 <= size && offset < vantctrs::kCounterBlockLength;
         offset += 4) {
      Set(offset, 0x01000000u + offset);
    }
  }

  void Set(uint32_t offset, uint32_t value) {
    memcpy(static_cast<uint8_t*>(view_.data) + offset, &value, sizeof value);
  }

  const uint8_t* bytes() const { return static_cast<const uint8_t*>(view_.data); }

  void Stop() {
    if (!mapping_) return;
    platform::UnmapSharedView(&view_);
    platform::CloseSharedMemory(mapping_);
    platform::DeleteSharedMemory(vantctrs::kCounterBlockName);
    mapping_ = nullptr;
  }

 private:
  platform::SharedMemoryHandle mapping_ = nullptr;
  platform::SharedView view_;
};

}  // namespace countertest
