// The ACL cache's lock is held to find and to release a file, not while a
// request evaluates it: a file acquired stays whole until its release, even
// when it is flushed or evicted meanwhile, and threads that miss the same
// path at once leave one cached copy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "aclcore/acl_cache.h"
#include "aclcore/acl_cache_testing.h"
#include "aclcore/evaluate.h"
#include "tests/access/access_fixture.h"

namespace {

using accesstest::AccessTest;
using accesstest::Request;

constexpr char kAllow[] = "Allow-user: *, *, *, *\n";
constexpr char kDeny[] = "Reject-user: *, *, *, *\n";

class AclCacheSharingTest : public AccessTest {
 protected:
  void SetUp() override { ASSERT_EQ(StartAclCache(), 0u); }
  void TearDown() override {
    SetAclCacheWait(kAclCacheWaitMs);
    StopAclCache();
  }
  static std::string PathOf(int i) { return "C:\\www\\$QUIRN$.ACL\\s" + std::to_string(i) + ".htm"; }
  static int Evaluate(const AclFile* file) {
    AccessRequest request = Request("Default", "", "10.0.0.1", "GET", false);
    return EvaluateAclFile(file, &request);
  }
  int Cached(const std::string& path) {
    AclFile* file = AcquireCachedAcl(path.c_str());
    if (!file) return 404;
    int result = Evaluate(file);
    ReleaseCachedAcl();
    return result;
  }
};

TEST_F(AclCacheSharingTest, AHeldFileOutlivesAFlushByAnotherThread) {
  Write(PathOf(0), kAllow);
  AclFile* held = AcquireCachedAcl(PathOf(0).c_str());
  ASSERT_NE(held, nullptr);
  // The lock is free while this thread holds the file: another thread
  // flushes without waiting.
  SetAclCacheWait(0);
  EXPECT_EQ(std::async(std::launch::async, [] { return FlushAclCache(); }).get(), 0u);
  SetAclCacheWait(kAclCacheWaitMs);
  EXPECT_EQ(AclCacheCount(), 0);
  Write(PathOf(0), kDeny);
  EXPECT_EQ(Evaluate(held), 200) << "the held file is the one read before the flush";
  EXPECT_EQ(std::async(std::launch::async, [this] { return Cached(PathOf(0)); }).get(), 403);
  ReleaseCachedAcl();
  EXPECT_EQ(Cached(PathOf(0)), 403);
  EXPECT_EQ(AclCacheCount(), 1);
}

TEST_F(AclCacheSharingTest, AHeldFileOutlivesItsEviction) {
  for (int i = 0; i <= kAclCacheLimit; ++i) Write(PathOf(i), kAllow);
  AclFile* held = AcquireCachedAcl(PathOf(0).c_str());
  ASSERT_NE(held, nullptr);
  // A hundred others make s0 the least recently used, then push it out.
  for (int i = 1; i <= kAclCacheLimit; ++i) ASSERT_EQ(Cached(PathOf(i)), 200) << i;
  EXPECT_EQ(AclCacheCount(), kAclCacheLimit);
  Write(PathOf(0), kDeny);
  EXPECT_EQ(Evaluate(held), 200);
  ReleaseCachedAcl();
  EXPECT_EQ(Cached(PathOf(0)), 403) << "s0 was evicted and is read anew";
  EXPECT_EQ(AclCacheCount(), kAclCacheLimit);
}

// Two requests on two threads hold one cached file when it leaves the list:
// the first release must not free it, the second must.
TEST_F(AclCacheSharingTest, AFileOffTheListIsFreedByItsLastHolderOnly) {
  for (int i = 0; i <= kAclCacheLimit; ++i) Write(PathOf(i), kAllow);
  for (bool evict : {false, true}) {
    SCOPED_TRACE(evict ? "eviction" : "flush");
    ASSERT_EQ(FlushAclCache(), 0u);
    AclFile* mine = AcquireCachedAcl(PathOf(0).c_str());
    ASSERT_NE(mine, nullptr);
    std::promise<AclFile*> got;
    std::promise<void> release;
    std::promise<int> lateResult;
    std::thread other([&] {
      AclFile* file = AcquireCachedAcl(PathOf(0).c_str());
      got.set_value(file);
      release.get_future().wait();
      lateResult.set_value(file ? Evaluate(file) : 404);
      if (file) ReleaseCachedAcl();
    });
    // No ASSERT while the other thread runs: it must be joined.
    EXPECT_EQ(got.get_future().get(), mine) << "both hold the one cached copy";
    if (evict) {
      // A hundred others make s0 the least recently used, then push it out.
      for (int i = 1; i <= kAclCacheLimit; ++i) EXPECT_EQ(Cached(PathOf(i)), 200) << i;
    } else {
      EXPECT_EQ(FlushAclCache(), 0u);
    }
    EXPECT_EQ(RetiredAclCount(), 1);
    ReleaseCachedAcl();
    EXPECT_EQ(RetiredAclCount(), 1) << "the other thread still holds it";
    Write(PathOf(0), kDeny);
    release.set_value();
    EXPECT_EQ(lateResult.get_future().get(), 200) << "still the file as it was read";
    other.join();
    EXPECT_EQ(RetiredAclCount(), 0);
    EXPECT_EQ(Cached(PathOf(0)), 403) << "read anew";
    Write(PathOf(0), kAllow);
  }
}

TEST_F(AclCacheSharingTest, ThreadsMissingOnePathAtOnceLeaveOneCopy) {
  constexpr int kThreads = 8;
  Write(PathOf(0), kAllow);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(FlushAclCache(), 0u);
    std::atomic<int> ready{0};
    std::vector<std::future<AclFile*>> files;
    std::vector<std::promise<void>> done(kThreads);
    std::vector<std::thread> threads;
    std::vector<std::promise<AclFile*>> got(kThreads);
    for (int t = 0; t < kThreads; ++t) files.push_back(got[t].get_future());
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ++ready;
        while (ready.load() < kThreads) std::this_thread::yield();
        got[t].set_value(AcquireCachedAcl(PathOf(0).c_str()));
        done[t].get_future().wait();  // holds the file until the count is taken
        ReleaseCachedAcl();
      });
    }
    for (auto& f : files) {
      AclFile* file = f.get();
      EXPECT_TRUE(file != nullptr && Evaluate(file) == 200);
    }
    EXPECT_EQ(AclCacheCount(), 1);
    for (auto& d : done) d.set_value();
    for (auto& t : threads) t.join();
  }
}

// A hit without the lock that pauses after finding its node: a flush from
// another thread in that pause must send it to the lock, which reads the
// file afresh; the node it found is never returned, and nothing stays held.
std::mutex g_pauseMutex;
std::condition_variable g_pauseChanged;
bool g_paused = false;
bool g_resume = false;

void PauseOnce() {
  std::unique_lock lock(g_pauseMutex);
  if (g_paused) return;
  g_paused = true;
  g_pauseChanged.notify_all();
  g_pauseChanged.wait(lock, [] { return g_resume; });
}

TEST_F(AclCacheSharingTest, AHitThatAFlushOvertakesIsNotGivenTheFlushedFile) {
  Write(PathOf(0), kAllow);
  ASSERT_EQ(Cached(PathOf(0)), 200);
  g_paused = g_resume = false;
  SetAclHitPause(PauseOnce);
  std::future<int> hit = std::async(std::launch::async, [this] { return Cached(PathOf(0)); });
  {
    std::unique_lock lock(g_pauseMutex);
    ASSERT_TRUE(g_pauseChanged.wait_for(lock, std::chrono::seconds(5), [] { return g_paused; }));
  }
  Write(PathOf(0), kDeny);
  EXPECT_EQ(FlushAclCache(), 0u);
  {
    std::lock_guard lock(g_pauseMutex);
    g_resume = true;
  }
  g_pauseChanged.notify_all();
  int result = hit.get();
  SetAclHitPause(nullptr);
  EXPECT_EQ(result, 403) << "the file read after the flush, not the flushed one";
  EXPECT_EQ(FlushAclCache(), 0u);
  EXPECT_EQ(RetiredAclCount(), 0);
}

}  // namespace
