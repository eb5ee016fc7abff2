// Which slots of the host-name cache an address takes: one entry however
// many threads miss it at once, and the first of equally old entries goes
// when the cache is full.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

#include "aclcore/hostname_cache.h"
#include "platform/resolver.h"
#include "tests/support/test_prefix.h"

namespace {

int64_t now = 2000000;
int64_t TestClock() { return now; }

class HostNameSlotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    now = 2000000;
    SetHostNameClock(TestClock);
    // h0 .. h299 at 10.2.0.0 .. 10.2.1.43.
    for (int i = 0; i < 300; ++i) {
      table.Add("h" + std::to_string(i),
                {"10.2." + std::to_string(i / 256) + "." + std::to_string(i % 256)});
    }
    table.Add("race.example.com", {"10.0.0.7"});
    table.Install();
    ASSERT_EQ(StartHostNameCache(), 1);
  }
  void TearDown() override {
    table.SetAddressLookupHook(nullptr);
    StopHostNameCache();
    table.Uninstall();
    SetHostNameClock(nullptr);
  }
  static std::string Lookup(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t address[4] = {a, b, c, d};
    char name[256] = "";
    char* aliases[4];
    int found = LookupHostName(address, 4, 2, name, sizeof name, aliases, 4);
    FreeHostAliases(aliases);
    return found ? name : "-";
  }
  // Looks h<i> up and says whether the resolver was asked for it.
  bool Resolved(int i) {
    int before = table.addressLookups();
    EXPECT_EQ(Lookup(10, 2, static_cast<uint8_t>(i / 256), static_cast<uint8_t>(i % 256)),
              "h" + std::to_string(i));
    return table.addressLookups() != before;
  }
  testsupport::TempPrefix prefix;
  platform::ResolverTable table;
};

TEST_F(HostNameSlotsTest, TwoThreadsMissingOneAddressLeaveOneEntry) {
  ASSERT_TRUE(Resolved(0));  // the oldest entry
  now += 1;
  // While the first lookup of 10.0.0.7 waits on the resolver, a second
  // thread misses the same address and resolves it too.
  std::atomic<bool> second{false};
  std::string secondAnswer;
  table.SetAddressLookupHook([&] {
    if (second.exchange(true)) return;
    auto other = std::async(std::launch::async, [] { return Lookup(10, 0, 0, 7); });
    secondAnswer = other.get();
  });
  EXPECT_EQ(Lookup(10, 0, 0, 7), "race.example.com");
  table.SetAddressLookupHook(nullptr);
  ASSERT_EQ(secondAnswer, "race.example.com");
  ASSERT_EQ(table.addressLookups(), 3);
  now += 1;
  // h0, 10.0.0.7 once, and 254 more fill the 256 slots exactly; a second
  // entry for 10.0.0.7 would have pushed h0 out.
  for (int i = 1; i <= 254; ++i) ASSERT_TRUE(Resolved(i)) << i;
  EXPECT_FALSE(Resolved(0));
  EXPECT_EQ(Lookup(10, 0, 0, 7), "race.example.com");
  EXPECT_EQ(table.addressLookups(), 3 + 254);
}

TEST_F(HostNameSlotsTest, OfEquallyOldEntriesTheFirstSlotGoes) {
  // 256 entries with one time stamp, in slots 0 to 255 in that order.
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(Resolved(i)) << i;
  ASSERT_TRUE(Resolved(256));   // replaces one of them
  EXPECT_FALSE(Resolved(255));  // the last slot is kept
  EXPECT_FALSE(Resolved(1));
  EXPECT_TRUE(Resolved(0));     // the first slot went
}

}  // namespace
