// The cache of verified credentials: one verification for a repeated
// password, one for every wrong one, none kept past a flush.
#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
