// The built-in stored form of passwords.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "realm/password.h"

namespace {

TEST(PasswordTest, StoredFormIsASaltedBcryptHashThatVerifies) {
  char first[kStoredPasswordSize];
  char second[kStoredPasswordSize];
  ASSERT_TRUE(EncodePassword("wonderland", kDefaultPasswordCost, first, sizeof first));
  ASSERT_TRUE(EncodePassword("wonderland", kDefaultPasswordCost, second, sizeof second));
  EXPECT_EQ(std::string(first).substr(0, 7), "$2b$08$");
  EXPECT_EQ(strlen(first), 60u);
  EXPECT_STRNE(first, second);  // a fresh salt each time
  EXPECT_TRUE(PasswordMatchesStored("wonderland", first));
  EXPECT_TRUE(PasswordMatchesStored("wonderland", second));
  EXPECT_FALSE(PasswordMatchesStored("Wonderland", first));
  EXPECT_FALSE(PasswordMatchesStored("wonderlan", first));
  EXPECT_FALSE(PasswordMatchesStored("", first));
}

TEST(PasswordTest, LengthAndEmptyRules) {
  char stored[kStoredPasswordSize];
  std::string longest(48, 'p');
  ASSERT_TRUE(EncodePassword(longest.c_str(), 4, stored, sizeof stored));
  EXPECT_TRUE(PasswordMatchesStored(longest.c_str(), stored));
  // bcrypt alone would accept this one (it reads up to 72 bytes).
  EXPECT_FALSE(PasswordMatchesStored((longest + "p").c_str(), stored));
  EXPECT_FALSE(EncodePassword((longest + "p").c_str(), 4, stored, sizeof stored));
  EXPECT_STREQ(stored, "");

  ASSERT_TRUE(EncodePassword("", 4, stored, sizeof stored));
  EXPECT_STREQ(stored, "");
  EXPECT_TRUE(PasswordMatchesStored("", ""));
  EXPECT_FALSE(PasswordMatchesStored("x", ""));
}

TEST(PasswordTest, CostIsPartOfTheStoredForm) {
  char stored[kStoredPasswordSize];
  ASSERT_TRUE(EncodePassword("pw", 5, stored, sizeof stored));
  EXPECT_EQ(std::string(stored).substr(0, 7), "$2b$05$");
  EXPECT_TRUE(PasswordMatchesStored("pw", stored));
  EXPECT_FALSE(EncodePassword("pw", 3, stored, sizeof stored));
  EXPECT_FALSE(EncodePassword("pw", 32, stored, sizeof stored));
  char small[20];
  EXPECT_FALSE(EncodePassword("pw", 4, small, sizeof small));
}

TEST(PasswordTest, OnlyBcryptFormsAreRecognised) {
  // "$2y$" is what other administration tools write for the same hash.
  const char* b = "$2b$04$OAb66iBZg9c30LNdfTB4f.hNI6E6/pOt69GDqx2Rs2WGvWShfOGKK";
  std::string y = b;
  y[2] = 'y';
  EXPECT_TRUE(PasswordMatchesStored("wonderland", b));
  EXPECT_TRUE(PasswordMatchesStored("wonderland", y.c_str()));
  // A traditional DES hash of "wonderland" (it would also match
  // "wonderla"), an MD5 hash, plain text and a cut hash never match.
  for (const char* stored : {"abxWpDhkkk6ZM", "$1$salt$QX1uR1mG6Ug0Gv3kJYXY10", "wonderland",
                             "$2b$04$OAb66iBZg9c30LNdfTB4f.", "*0"}) {
    EXPECT_FALSE(PasswordMatchesStored("wonderland", stored)) << stored;
  }
}

TEST(PasswordTest, StoredFormsCompareExactly) {
  EXPECT_TRUE(StoredFormsEqual("", ""));
  EXPECT_TRUE(StoredFormsEqual("enc:abc", "enc:abc"));
  EXPECT_FALSE(StoredFormsEqual("enc:abc", "ENC:abc"));
  EXPECT_FALSE(StoredFormsEqual("enc:abc", "enc:ab"));
  EXPECT_FALSE(StoredFormsEqual("enc:ab", "enc:abc"));
}

}  // namespace
