// The host-name cache: what it keeps, for how long, what it replaces, and
// that the resolver runs without its lock.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "aclcore/hostname_cache.h"
#include "platform/resolver.h"
#include "tests/support/test_prefix.h"

namespace {

int64_t now = 1000000;
int64_t TestClock() { return now; }

class HostNameCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    now = 1000000;
    SetHostNameClock(TestClock);
    table.Add("www.example.com", {"10.0.0.7"}, {"web.example.com", "w3.example.com"});
    table.Install();
    ASSERT_EQ(StartHostNameCache(), 1);
  }
  void TearDown() override {
    StopHostNameCache();
    table.Uninstall();
    SetHostNameClock(nullptr);
  }
  // The name found for a.b.c.d, or "-" for none.
  std::string Lookup(uint8_t a, uint8_t b, uint8_t c, uint8_t d, int capacity = 64) {
    const uint8_t address[4] = {a, b, c, d};
    char name[256] = "junk";
    char* aliases[64];
    int found = LookupHostName(address, 4, 2, name, sizeof name, aliases, capacity);
    std::string answer = found ? name : "-";
    lastAliases.clear();
    for (char** alias = aliases; capacity > 0 && *alias; ++alias) lastAliases.push_back(*alias);
    FreeHostAliases(aliases);
    return answer;
  }
  testsupport::TempPrefix prefix;
  platform::ResolverTable table;
  std::vector<std::string> lastAliases;
};

TEST_F(HostNameCacheTest, KeepsAnAnswerFor300Seconds) {
  EXPECT_EQ(Lookup(10, 0, 0, 7), "www.example.com");
  EXPECT_EQ(lastAliases, (std::vector<std::string>{"web.example.com", "w3.example.com"}));
  now += 300;
  EXPECT_EQ(Lookup(10, 0, 0, 7), "www.example.com");
  EXPECT_EQ(lastAliases.size(), 2u);
  EXPECT_EQ(table.addressLookups(), 1);
  now += 1;  // 301 seconds after it was made
  EXPECT_EQ(Lookup(10, 0, 0, 7), "www.example.com");
  EXPECT_EQ(table.addressLookups(), 2);
  EXPECT_EQ(Lookup(10, 0, 0, 7), "www.example.com");
  EXPECT_EQ(table.addressLookups(), 2);
}

TEST_F(HostNameCacheTest, FailedLookupsAreNotKept) {
  EXPECT_EQ(Lookup(10, 0, 0, 99), "-");
  EXPECT_EQ(Lookup(10, 0, 0, 99), "-");
  EXPECT_EQ(table.addressLookups(), 2);
}

TEST_F(HostNameCacheTest, OnlyIPv4AddressesOfLengthFour) {
  const uint8_t address[16] = {10, 0, 0, 7};
  char name[256] = "junk";
  char* aliases[4] = {};
  EXPECT_EQ(LookupHostName(address, 16, 2, name, sizeof name, aliases, 4), 0);
  EXPECT_EQ(LookupHostName(address, 4, 23, name, sizeof name, aliases, 4), 0);
  EXPECT_EQ(LookupHostName(address, 3, 2, name, sizeof name, aliases, 4), 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(aliases[0], nullptr);
  EXPECT_EQ(table.addressLookups(), 0);
}

TEST_F(HostNameCacheTest, AliasesStopAtCapacityLessOne) {
  EXPECT_EQ(Lookup(10, 0, 0, 7, 2), "www.example.com");
  EXPECT_EQ(lastAliases, std::vector<std::string>{"web.example.com"});
  EXPECT_EQ(Lookup(10, 0, 0, 7, 1), "www.example.com");
  EXPECT_TRUE(lastAliases.empty());
}

TEST_F(HostNameCacheTest, NameIsCutToTheBuffer) {
  const uint8_t address[4] = {10, 0, 0, 7};
  char name[8];
  char* aliases[1];
  ASSERT_EQ(LookupHostName(address, 4, 2, name, sizeof name, aliases, 1), 1);
  EXPECT_STREQ(name, "www.exa");
}

TEST_F(HostNameCacheTest, AFullCacheReplacesItsOldestEntry) {
  for (int i = 0; i < kHostNameCacheSlots + 1; ++i) {
    table.Add("h" + std::to_string(i), {"10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256)});
  }
  // 256 entries, each a second younger than the one before.
  for (int i = 0; i < kHostNameCacheSlots; ++i) {
    ASSERT_EQ(Lookup(10, 1, 0, static_cast<uint8_t>(i)), "h" + std::to_string(i));
    now += 1;
  }
  ASSERT_EQ(table.addressLookups(), 256);
  EXPECT_EQ(Lookup(10, 1, 1, 0), "h256");  // the 257th address
  EXPECT_EQ(table.addressLookups(), 257);
  EXPECT_EQ(Lookup(10, 1, 0, 1), "h1");  // still cached
  EXPECT_EQ(table.addressLookups(), 257);
  EXPECT_EQ(Lookup(10, 1, 0, 0), "h0");  // the oldest went
  EXPECT_EQ(table.addressLookups(), 258);
}

TEST_F(HostNameCacheTest, NotStartedFindsNothing) {
  StopHostNameCache();
  EXPECT_EQ(Lookup(10, 0, 0, 7), "-");
  EXPECT_EQ(table.addressLookups(), 0);
  ASSERT_EQ(StartHostNameCache(), 1);
}

TEST_F(HostNameCacheTest, ResolverRunsWithoutTheLock) {
  table.Add("fast.example.com", {"10.0.0.8"});
  ASSERT_EQ(Lookup(10, 0, 0, 8), "fast.example.com");
  // While one thread waits on the resolver, another's hit goes through.
  bool hitWhileResolving = false;
  table.SetAddressLookupHook([&] {
    auto hit = std::async(std::launch::async, [&] { return Lookup(10, 0, 0, 8); });
    hitWhileResolving = hit.wait_for(std::chrono::seconds(20)) == std::future_status::ready &&
                        hit.get() == "fast.example.com";
  });
  EXPECT_EQ(Lookup(10, 0, 0, 7), "www.example.com");
  table.SetAddressLookupHook(nullptr);
  EXPECT_TRUE(hitWhileResolving);
}

}  // namespace
