// Sixteen request threads evaluating through the ACL cache and the
// host-name cache at once, with more files than the cache holds (so files
// are evicted all the time) and a thread that flushes now and then. Every
// answer must be the one the file gives; the cache must settle at its limit.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "aclcore/acl_cache.h"
#include "aclcore/acl_cache_testing.h"
#include "aclcore/evaluate.h"
#include "aclcore/hostname_cache.h"
#include "platform/resolver.h"
#include "tests/access/access_fixture.h"

namespace {

using accesstest::AccessTest;
using accesstest::Request;

constexpr int kThreads = 16;
constexpr int kFiles = 150;
constexpr int kIterations = 1500;

class StressTest : public AccessTest {
 protected:
  void SetUp() override {
    for (int i = 0; i < 4; ++i) {
      table.Add("client" + std::to_string(i) + ".example.com", {"10.0.0." + std::to_string(i)});
    }
    table.Install();
    ASSERT_EQ(StartHostNameCache(), 1);
    ASSERT_EQ(StartAclCache(), 0u);
    // File i refuses the clients whose last part is i % 4: by address for
    // even i, by name for odd i (which takes the host-name lock inside the
    // ACL cache lock). Every third file redirects what it allows.
    for (int i = 0; i < kFiles; ++i) {
      std::string acl;
      if (i % 3 == 0) acl += "Redirect-to: http://mirror/f" + std::to_string(i) + "\n";
      if (i % 2 == 0) {
        acl += "Reject-user: *, *, 10.0.0." + std::to_string(i % 4) + ", *\n";
      } else {
        acl += "Reject-user: *, *, client" + std::to_string(i % 4) + ".example.com, *\n";
      }
      acl += "Allow-user: *, *, *, *\n";
      Write("C:\\www\\$QUIRN$.ACL\\f" + std::to_string(i) + ".htm", acl);
    }
  }
  void TearDown() override {
    StopAclCache();
    StopHostNameCache();
    table.Uninstall();
  }
  platform::ResolverTable table;
};

TEST_F(StressTest, ManyThreadsThroughTheCaches) {
  std::atomic<int> wrong{0};
  std::atomic<int> evaluated{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      uint32_t seed = 2654435761u * static_cast<uint32_t>(t + 1);
      for (int n = 0; n < kIterations; ++n) {
        seed = seed * 1664525u + 1013904223u;
        int i = static_cast<int>((seed >> 8) % kFiles);
        int client = static_cast<int>((seed >> 4) % 4);
        std::string address = "10.0.0." + std::to_string(client);
        std::string object = "C:\\www\\f" + std::to_string(i) + ".htm";
        AccessRequest request = Request("Default", "", address.c_str(), "GET", false);
        char redirect[kRedirectUrlSize];
        AccessResult result = EvaluateObjectAcl(object.c_str(), &request, redirect, sizeof redirect);
        FreeAccessRequest(&request);
        AccessResult expected = client == i % 4   ? kAccessForbidden
                                : i % 3 == 0      ? kAccessRedirect
                                                  : kAccessAllowed;
        bool right = result == expected &&
                     (expected != kAccessRedirect || "http://mirror/f" + std::to_string(i) == redirect);
        if (!right) wrong++;
        evaluated++;
      }
    });
  }
  std::thread flusher([&] {
    int flushes = 0;
    while (!done.load()) {
      if (evaluated.load() > flushes * 2000) {
        EXPECT_EQ(FlushAclCache(), 0u);
        ++flushes;
      }
      std::this_thread::yield();
    }
  });
  for (std::thread& thread : threads) thread.join();
  done = true;
  flusher.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(evaluated.load(), kThreads * kIterations);
  // The flusher may have emptied the cache after the last request (the
  // threads no longer wait for each other, so it can lag behind them): one
  // more request, then the cache holds at least its file.
  AccessRequest request = Request("Default", "", "10.0.0.1", "GET", false);
  char redirect[kRedirectUrlSize];
  EXPECT_EQ(EvaluateObjectAcl("C:\\www\\f4.htm", &request, redirect, sizeof redirect),
            kAccessAllowed);
  FreeAccessRequest(&request);
  int count = AclCacheCount();
  EXPECT_GE(count, 1);
  EXPECT_LE(count, kAclCacheLimit);
  // Every request has given its file back: after a flush none is left held.
  EXPECT_EQ(FlushAclCache(), 0u);
  EXPECT_EQ(RetiredAclCount(), 0);
  // Four clients, each resolved at least once; several threads may meet a
  // client first at the same time, but hits never ask again.
  EXPECT_GE(table.addressLookups(), 4);
  EXPECT_LE(table.addressLookups(), 4 * kThreads);
}

}  // namespace
