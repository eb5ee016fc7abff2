// What the server's realm cache answers for passwords and memberships at the
// edges: the length guard, the case of module-made stored forms, and how a
// module's own answers are taken.
#include <gtest/gtest.h>

#include <string>

#include "realm/bauth.h"
#include "realm/bauthcmn.h"
#include "realm/password.h"
#include "tests/realm/realm_fixture.h"

namespace {

using realmtest::MultiSz;
using realmtest::RealmReg;

class BauthAnswersTest : public ::testing::Test {
 protected:
  testsupport::TempPrefix prefix;
  void SetUp() override {
    bauth::FreeRealms();
    bauthcmn::FreeRealms();
  }
  void TearDown() override {
    bauth::FreeRealms();
    bauthcmn::FreeRealms();
  }
  void Load() {
    platform::RegKey parameters = realmtest::OpenParameters();
    platform::ScopedRegKey closer(parameters);
    bauth::LoadRealms(parameters);
    bauthcmn::LoadRealms(parameters);
  }
};

// Hashes made by libcrypt outside this code, each for exactly its password.
// bcrypt reads up to 72 bytes, so it accepts all three; only the guard of 48
// characters refuses the longer two.
TEST_F(BauthAnswersTest, PasswordsOver48CharactersNeverVerifyEvenAgainstTheirOwnHash) {
  struct Case {
    const char* user;
    const char* password;
    const char* hash;
    bool verifies;
  } cases[] = {
      {"u48", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUV",
       "$2b$04$zt1ac2Ww8NBj89t5vhIfuOijJZA7fWN5ORMZd.Pgy.fW9mn7W..ty", true},
      {"u49", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVW",
       "$2b$04$FDs.rCKyalYMUAu2Oi6Yfuzsrl06ioeiV2bQDKwbtzgarPRdBVX1i", false},
      {"u62", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
       "$2b$04$n7Ep3v8LnQ40aUqDOfmLZ.EI1wt2HNv.5D0a2/hMTcbQN7t5J..s.", false},
  };
  std::string text;
  for (const Case& c : cases) {
    text += std::string("[REALMS\\Long\\Users\\") + c.user + "]\n\"Pass\"=\"" + c.hash + "\"\n\n";
  }
  RealmReg(prefix, text + "[REALMS\\Long\\Groups]\n");
  Load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    EXPECT_EQ(PasswordMatchesStored(c.password, c.hash), c.verifies);
    EXPECT_EQ(bauth::VerifyRealmPassword("Long", c.user, c.password), c.verifies);
  }
}

// The module's stored form of "secret" is "enc:terces"; one of "Secret" is
// "enc:terceS", which must not pass for it.
TEST_F(BauthAnswersTest, ModuleStoredFormsCompareWithRegardToCase) {
  RealmReg(prefix, R"(
[REALMS\Enc]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="vt_encrypt_only.dll"

[REALMS\Enc\Users\reguser]
"Pass"="enc:terces"

[REALMS\Enc\Groups]
)");
  Load();
  ASSERT_NE(bauth::FindRealm("Enc"), nullptr);
  ASSERT_NE(bauth::FindRealm("Enc")->module.EncryptionMethod, nullptr);
  EXPECT_TRUE(bauth::VerifyRealmPassword("Enc", "reguser", "secret"));
  for (const char* password : {"Secret", "SECRET", "secreT"}) {
    EXPECT_FALSE(bauth::VerifyRealmPassword("Enc", "reguser", password)) << password;
  }
}

// IsGroupMember is taken only together with VerifyUserPassword; alone it is
// passed over and the realm's memberships come from the registry. The
// module alone would say alice is in staff.
TEST_F(BauthAnswersTest, IsGroupMemberWithoutVerifyUserPasswordIsNotBound) {
  RealmReg(prefix, std::string(R"(
[REALMS\MemberOnly]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="vt_member_only.dll"

[REALMS\MemberOnly\Users\reguser]
"Pass"=""

[REALMS\MemberOnly\Groups\reggroup]
"Members"=)") + MultiSz({"reguser"}) + "\n");
  Load();
  bauth::RealmRecord* keyed = bauth::FindRealm("MemberOnly");
  ASSERT_NE(keyed, nullptr);
  EXPECT_EQ(keyed->module.IsGroupMember, nullptr);
  EXPECT_FALSE(bauth::IsCachedGroupMember("MemberOnly", "alice", "staff"));
  EXPECT_TRUE(bauth::IsCachedGroupMember("MemberOnly", "reguser", "reggroup"));
  bauthcmn::RealmRecord* listed = bauthcmn::FindRealm("MemberOnly");
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->module.IsGroupMember, nullptr);
}

// The module answers 2 for alice's right password: any non-zero verifies.
TEST_F(BauthAnswersTest, AnyNonZeroAnswerOfVerifyUserPasswordVerifies) {
  RealmReg(prefix, R"(
[REALMS\Two]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="vt_verify_two.dll"
)");
  Load();
  ASSERT_NE(bauth::FindRealm("Two"), nullptr);
  EXPECT_TRUE(bauth::VerifyRealmPassword("Two", "alice", "wonderland"));
  EXPECT_FALSE(bauth::VerifyRealmPassword("Two", "alice", "Wonderland"));
}

}  // namespace
