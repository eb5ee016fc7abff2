// The cache of verified credentials: one verification for a repeated
// password, one for every wrong one, none kept past a flush.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hosts/quirn/credential_cache.h"

namespace {

int g_checks = 0;
bool Verify(const char* realm, const char* user, const char* password) {
  ++g_checks;
  return strcmp(realm, "Default") == 0 && strcasecmp(user, "alice") == 0 && strcmp(password, "right") == 0;
}

TEST(CredentialCache, ARepeatedPasswordIsVerifiedOnceAndAWrongOneEveryTime) {
  g_checks = 0;
  quirn::CredentialCache cache(Verify, 300, 16);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(cache.Check("Default", "alice", "right"));
  EXPECT_TRUE(cache.Check("DEFAULT", "ALICE", "right")) << "realm and user ignore case";
  EXPECT_EQ(g_checks, 1);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(cache.Check("Default", "alice", "wrong"));
  EXPECT_FALSE(cache.Check("Default", "alice", "Right"));
  EXPECT_FALSE(cache.Check("Other", "alice", "right")) << "an entry is its realm's alone";
  EXPECT_EQ(g_checks, 6);
  EXPECT_TRUE(cache.Check("Default", "alice", "right")) << "a wrong password leaves the entry";
  EXPECT_EQ(g_checks, 6);

  cache.Clear();
  EXPECT_TRUE(cache.Check("Default", "alice", "right"));
  EXPECT_EQ(g_checks, 7);
  EXPECT_EQ(cache.verifications(), 7u);
}

TEST(CredentialCache, EntriesExpireAndAFullCacheStartsAgain) {
  g_checks = 0;
  quirn::CredentialCache expired(Verify, 0, 16);
  EXPECT_TRUE(expired.Check("Default", "alice", "right"));
  EXPECT_TRUE(expired.Check("Default", "alice", "right"));
  EXPECT_EQ(g_checks, 2);

  g_checks = 0;
  quirn::CredentialCache small(Verify, 300, 1);
  EXPECT_TRUE(small.Check("Default", "alice", "right"));
  EXPECT_FALSE(small.Check("Default", "bob", "right"));  // failures are not kept
  EXPECT_TRUE(small.Check("Default", "alice", "right"));
  EXPECT_EQ(g_checks, 2);
}

// Many request threads check at once while the cache fills up (twelve
// users, room for eight), starts again and is cleared: a right password
// always passes, a wrong one never.
TEST(CredentialCache, ThreadsCheckingWhileEntriesChangeGetTheRightAnswers) {
  static std::atomic<int> checks{0};
  auto verify = [](const char*, const char* user, const char* password) {
    checks.fetch_add(1);
    return strcmp(password, user) == 0;  // each user's password is its name
  };
  quirn::CredentialCache cache(verify, 300, 8);
  std::atomic<bool> wrong{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20000; ++i) {
        std::string user = "u" + std::to_string((i * 7 + t) % 12);
        if (!cache.Check("Default", user.c_str(), user.c_str())) wrong = true;
        if (i % 5 == 0 && cache.Check("Default", user.c_str(), "nope")) wrong = true;
        if (t == 0 && i % 1000 == 0) cache.Clear();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(wrong);
  EXPECT_GT(checks.load(), 8 * 4000) << "every wrong password was verified";
}

}  // namespace
