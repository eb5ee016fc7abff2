// The server's counters: figures each thread keeps reach the block at the
// end of a connection, and everyone's through the counters' own thread,
// each change once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "hosts/quirn/live_counters.h"
#include "tests/support/test_prefix.h"

namespace {

using quirn::LiveCounters;

class LiveCountersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(counters_.Open(), platform::kOk);
    ASSERT_EQ(platform::OpenSharedMemory(vantctrs::kCounterBlockName, false, &handle_), platform::kOk);
    ASSERT_EQ(platform::MapSharedView(handle_, false, &view_), platform::kOk);
  }
  void TearDown() override {
    platform::UnmapSharedView(&view_);
    platform::CloseSharedMemory(handle_);
  }
  uint32_t Field(size_t offset) const {
    return __atomic_load_n(reinterpret_cast<const uint32_t*>(static_cast<const char*>(view_.data) + offset),
                           __ATOMIC_RELAXED);
  }
  // The field once the counters' thread has had time to publish (waits up
  // to five seconds for `want`).
  uint32_t Settled(size_t offset, uint32_t want) const {
    for (int i = 0; i < 500 && Field(offset) != want; ++i) usleep(10000);
    return Field(offset);
  }

  testsupport::TempPrefix prefix_;
  LiveCounters counters_;
  platform::SharedMemoryHandle handle_ = nullptr;
  platform::SharedView view_;
};

TEST_F(LiveCountersTest, EachThreadsFiguresReachTheBlockOnce) {
  counters_.Add(QUIRN_COUNTER(requests), 5);
  counters_.PublishMine();
  EXPECT_EQ(Field(QUIRN_COUNTER(requests)), 5u) << "at once, as at the end of a connection";

  // Threads that never publish themselves: the counters' thread does.
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 1000; ++i) counters_.Add(QUIRN_COUNTER(requests), 1);
      counters_.Add(QUIRN_COUNTER(bytesSent), 0xFFFFFFFFu);  // wraps, as the fields do
      // A gauge raised on one thread and lowered on another still sums up.
      if (t % 2) counters_.Add(QUIRN_COUNTER(currentRequests), 1);
      else counters_.Subtract(QUIRN_COUNTER(currentRequests), 1);
      if (t == 0) counters_.PublishMine();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(Settled(QUIRN_COUNTER(requests), 8005), 8005u);
  counters_.Publish();
  counters_.PublishMine();
  EXPECT_EQ(Field(QUIRN_COUNTER(requests)), 8005u) << "nothing published twice";
  EXPECT_EQ(Field(QUIRN_COUNTER(bytesSent)), 0u - 8u);
  EXPECT_EQ(Field(QUIRN_COUNTER(currentRequests)), 0u);

  counters_.Raise(QUIRN_COUNTER(maximumConnections), 7);
  counters_.Raise(QUIRN_COUNTER(maximumConnections), 3);
  EXPECT_EQ(Field(QUIRN_COUNTER(maximumConnections)), 7u);
  EXPECT_EQ(Field(0), vantctrs::kCounterBlockLength);
}

}  // namespace
