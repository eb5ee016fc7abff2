// The server's realm cache (keyed build).
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <strings.h>
#include <tcl.h>

#include <string>
#include <vector>

#include "platform/modules.h"
#include "realm/bauth.h"
#include "realm/panic.h"
#include "realm/password.h"
#include "tests/realm/realm_fixture.h"

namespace {

using realmtest::MultiSz;
using realmtest::RealmReg;

// "wonderland" at cost 4.
constexpr const char* kWonderland = "$2b$04$OAb66iBZg9c30LNdfTB4f.hNI6E6/pOt69GDqx2Rs2WGvWShfOGKK";

std::vector<std::string> CachedRealms() {
  std::vector<std::string> names;
  for (bauth::RealmRecord* r = bauth::FirstRealm(); r; r = r->next) names.push_back(r->name);
  return names;
}

int UserCount(bauth::RealmRecord* record) { return record ? record->users.numEntries : -1; }
int GroupCount(bauth::RealmRecord* record) { return record ? record->groups.numEntries : -1; }

class BauthTest : public ::testing::Test {
 protected:
  testsupport::TempPrefix prefix;
  void SetUp() override { bauth::FreeRealms(); }
  void TearDown() override { bauth::FreeRealms(); }
  void Load() {
    platform::RegKey parameters = realmtest::OpenParameters();
    platform::ScopedRegKey closer(parameters);
    bauth::LoadRealms(parameters);
  }
};

TEST_F(BauthTest, RegistryRealmIsCachedWithUsersGroupsAndMembers) {
  RealmReg(prefix, std::string(R"(
[REALMS\Staff\Users\Alice]
"Pass"=")") + kWonderland + R"("

[REALMS\Staff\Users\bob]
"Pass"=""

[REALMS\Staff\Groups\Crew]
"Members"=)" + MultiSz({"ALICE", "bob", "ghost"}) + R"(

[REALMS\Staff\Groups\Empty]
)");
  Load();
  bauth::RealmRecord* staff = bauth::FindRealm("STAFF");
  ASSERT_NE(staff, nullptr);
  EXPECT_EQ(UserCount(staff), 2);
  EXPECT_EQ(GroupCount(staff), 2);
  EXPECT_STREQ(bauth::GetRealmUserPassword(staff, "alice"), kWonderland);
  EXPECT_EQ(bauth::GetRealmUserPassword(staff, "carl"), nullptr);

  EXPECT_TRUE(bauth::VerifyRealmPassword("staff", "ALICE", "wonderland"));
  EXPECT_FALSE(bauth::VerifyRealmPassword("staff", "alice", "Wonderland"));
  EXPECT_FALSE(bauth::VerifyRealmPassword("other", "alice", "wonderland"));
  EXPECT_FALSE(bauth::VerifyRealmPassword("staff", "carl", ""));

  EXPECT_TRUE(bauth::IsCachedGroupMember("Staff", "alice", "crew"));
  EXPECT_TRUE(bauth::IsCachedGroupMember("Staff", "BOB", "CREW"));
  // Listed, but no user of that name: not a member in this cache.
  EXPECT_FALSE(bauth::IsCachedGroupMember("Staff", "ghost", "Crew"));
  EXPECT_FALSE(bauth::IsCachedGroupMember("Staff", "alice", "Empty"));
  EXPECT_FALSE(bauth::IsCachedGroupMember("Staff", "alice", "nogroup"));
}

TEST_F(BauthTest, PasswordRulesOfTheBuiltInForm) {
  char stored48[kStoredPasswordSize];
  std::string pw48(48, 'k');
  ASSERT_TRUE(EncodePassword(pw48.c_str(), 4, stored48, sizeof stored48));
  RealmReg(prefix, std::string(R"(
[REALMS\R\Users\empty]
"Pass"=""

[REALMS\R\Users\long]
"Pass"=")") + stored48 + R"("

[REALMS\R\Users\legacy]
"Pass"="d29uZGVybGFuZA=="

[REALMS\R\Groups]
)");
  Load();
  EXPECT_TRUE(bauth::VerifyRealmPassword("R", "empty", ""));
  EXPECT_FALSE(bauth::VerifyRealmPassword("R", "empty", "x"));
  EXPECT_TRUE(bauth::VerifyRealmPassword("R", "long", pw48.c_str()));
  EXPECT_FALSE(bauth::VerifyRealmPassword("R", "long", (pw48 + "k").c_str()));
  // A stored form that is no salted hash matches nothing.
  EXPECT_FALSE(bauth::VerifyRealmPassword("R", "legacy", "wonderland"));
  EXPECT_FALSE(bauth::VerifyRealmPassword("R", "legacy", "d29uZGVybGFuZA=="));
}

TEST_F(BauthTest, AnUnknownUserCostsOneVerificationAtTheRealmsHighestCost) {
  char cost4[kStoredPasswordSize];
  char cost5[kStoredPasswordSize];
  ASSERT_TRUE(EncodePassword("wonderland", 4, cost4, sizeof cost4));
  ASSERT_TRUE(EncodePassword("builder", 5, cost5, sizeof cost5));
  RealmReg(prefix, std::string("[REALMS\\R\\Users\\alice]\n\"Pass\"=\"") + cost4 +
                       "\"\n[REALMS\\R\\Users\\bob]\n\"Pass\"=\"" + cost5 +
                       "\"\n[REALMS\\R\\Groups]\n");
  Load();
  ASSERT_NE(bauth::FindRealm("R"), nullptr);
  EXPECT_EQ(bauth::FindRealm("R")->highestCost, 5);
  struct Case {
    const char* user;
    const char* password;
    bool accepted;
  } cases[] = {
      {"alice", "wonderland", true},
      {"alice", "wrong", false},
      {"bob", "wrong", false},
      {"carl", "wrong", false},
      {"carl", "", false},
      {"CARL", "wonderland", false},
  };
  for (const Case& c : cases) {
    unsigned long before = PasswordVerificationCount();
    EXPECT_EQ(bauth::VerifyRealmPassword("R", c.user, c.password), c.accepted) << c.user;
    EXPECT_EQ(PasswordVerificationCount() - before, 1u) << c.user << " " << c.password;
    // A user the realm lacks is refused at bob's cost, the realm's highest.
    if (strcasecmp(c.user, "carl") == 0) {
      EXPECT_EQ(LastVerificationCost(), 5) << c.user;
    }
  }
}

TEST_F(BauthTest, RealmNeedsBothUsersAndGroups) {
  RealmReg(prefix, R"(
[REALMS\Default]
"UseExternalDLL"=""

[REALMS\NoGroups\Users\ann]
"Pass"=""

[REALMS\NoUsers\Groups\g]

[REALMS\Both\Users]

[REALMS\Both\Groups]
)");
  Load();
  EXPECT_EQ(CachedRealms(), std::vector<std::string>{"Both"});
  EXPECT_FALSE(bauth::VerifyRealmPassword("NoGroups", "ann", ""));
}

TEST_F(BauthTest, RegistryReadingLimits) {
  std::string user64(64, 'u'), user65(65, 'v');
  std::string pass64(64, 'p'), pass65(65, 'q');
  std::vector<std::string> many;
  for (int i = 0; many.size() < 400; ++i) many.push_back("user" + std::to_string(i));
  std::string bigMembers = MultiSz(many);  // about 3000 bytes
  ASSERT_GT(bigMembers.size(), 3 * 2048u);
  std::string users;
  for (const std::string& u : {std::string("user0"), std::string("user399")}) {
    users += "[REALMS\\R\\Users\\" + u + "]\n\"Pass\"=\"\"\n";
  }
  RealmReg(prefix, users + "[REALMS\\R\\Users\\a" + user64.substr(1) + "]\n\"Pass\"=\"\"\n" +
                       "[REALMS\\R\\Users\\pass64]\n\"Pass\"=\"" + pass64 + "\"\n" +
                       "[REALMS\\R\\Users\\pass65]\n\"Pass\"=\"" + pass65 + "\"\n" +
                       "[REALMS\\R\\Users\\nopass]\n" +
                       "[REALMS\\R\\Users\\" + user65 + "]\n\"Pass\"=\"\"\n" +
                       "[REALMS\\R\\Users\\zz]\n\"Pass\"=\"\"\n" +
                       "[REALMS\\R\\Groups\\Big]\n\"Members\"=" + bigMembers + "\n" +
                       "[REALMS\\R\\Groups\\Cut]\n\"Members\"=" +
                       MultiSz({"user0", std::string(65, 'm'), "user399"}) + "\n");
  Load();
  bauth::RealmRecord* r = bauth::FindRealm("R");
  ASSERT_NE(r, nullptr);
  EXPECT_NE(bauth::GetRealmUserPassword(r, ("a" + user64.substr(1)).c_str()), nullptr);
  EXPECT_STREQ(bauth::GetRealmUserPassword(r, "pass64"), pass64.c_str());
  EXPECT_EQ(bauth::GetRealmUserPassword(r, "pass65"), nullptr);  // skipped
  EXPECT_EQ(bauth::GetRealmUserPassword(r, "nopass"), nullptr);  // skipped
  // A 65-character name ends the enumeration of users.
  EXPECT_EQ(bauth::GetRealmUserPassword(r, "zz"), nullptr);
  EXPECT_NE(bauth::GetRealmUserPassword(r, "user0"), nullptr);
  // "Members" beyond the first 2048 bytes is read on the second query.
  EXPECT_TRUE(bauth::IsCachedGroupMember("R", "user399", "Big"));
  // A member name of 65 characters ends that list.
  EXPECT_TRUE(bauth::IsCachedGroupMember("R", "user0", "Cut"));
  EXPECT_FALSE(bauth::IsCachedGroupMember("R", "user399", "Cut"));
}

TEST_F(BauthTest, RealmNameOver32CharactersEndsTheEnumeration) {
  std::string name33(33, 'M');
  std::string name32 = "B" + std::string(31, 'b');
  RealmReg(prefix, "[REALMS\\A\\Users]\n[REALMS\\A\\Groups]\n"
                   "[REALMS\\" + name32 + "\\Users]\n[REALMS\\" + name32 + "\\Groups]\n"
                   "[REALMS\\" + name33 + "\\Users]\n[REALMS\\" + name33 + "\\Groups]\n"
                   "[REALMS\\Z\\Users]\n[REALMS\\Z\\Groups]\n");
  Load();
  EXPECT_EQ(CachedRealms(), (std::vector<std::string>{name32, "A"}));  // newest first
}

TEST_F(BauthTest, FailedReloadKeepsThePreviousCache) {
  RealmReg(prefix, "[REALMS\\A\\Users]\n[REALMS\\A\\Groups]\n");
  Load();
  ASSERT_NE(bauth::FindRealm("A"), nullptr);
  platform::ScopedRegKey other;
  ASSERT_EQ(
      platform::RegCreateKey(platform::kHkeyLocalMachine, "SOFTWARE\\Elsewhere", other.out()),
      platform::kOk);
  bauth::LoadRealms(other.get());  // no Realms below it
  other.Reset();
  EXPECT_NE(bauth::FindRealm("A"), nullptr);
  bauth::FreeRealms();
  EXPECT_EQ(bauth::FindRealm("A"), nullptr);
  EXPECT_EQ(bauth::FirstRealm(), nullptr);
}

// Each stand-in module against the binding rules. The realms also have
// registry users and groups, which count only for registry realms.
TEST_F(BauthTest, BindingRules) {
  std::string text;
  for (const char* realm : {"Verify", "VerifyMember", "Full", "FullVerify", "Enc", "Two"}) {
    std::string module = std::string(realm) == "Verify"         ? "vt_verify_only.dll"
                         : std::string(realm) == "VerifyMember" ? "vt_verify_member.dll"
                         : std::string(realm) == "Full"         ? "vt_full.dll"
                         : std::string(realm) == "FullVerify"   ? "vt_full_verify.dll"
                         : std::string(realm) == "Enc"          ? "vt_encrypt_only.dll"
                                                                : "vt_two.dll";
    std::string key = std::string("[REALMS\\") + realm;
    text += key + "]\n\"EnableExternalDLL\"=dword:00000001\n\"UseExternalDLL\"=\"" + module +
            "\"\n" + key + "\\Users\\reguser]\n\"Pass\"=\"enc:terces\"\n" + key +
            "\\Groups\\reggroup]\n\"Members\"=" + MultiSz({"reguser"}) + "\n";
  }
  RealmReg(prefix, text);
  Load();

  struct Case {
    const char* realm;
    int users;
    int groups;
    bool hasVerify;
    bool stubMember;
    bool moduleRealm;
  } cases[] = {
      {"Verify", 0, 0, true, true, true},
      {"VerifyMember", 0, 0, true, false, true},
      {"Full", 2, 2, false, false, true},  // alice, bob; the second ALICE dropped
      {"FullVerify", 0, 0, true, true, true},
      {"Enc", 1, 1, false, false, false},
      {"Two", 1, 1, false, false, false},
  };
  for (const Case& c : cases) {
    bauth::RealmRecord* r = bauth::FindRealm(c.realm);
    ASSERT_NE(r, nullptr) << c.realm;
    EXPECT_EQ(UserCount(r), c.users) << c.realm;
    EXPECT_EQ(GroupCount(r), c.groups) << c.realm;
    EXPECT_EQ(r->module.VerifyUserPassword != nullptr, c.hasVerify) << c.realm;
    EXPECT_EQ(IsStubIsGroupMember(r->module.IsGroupMember), c.stubMember) << c.realm;
    EXPECT_EQ(IsModuleRealmTable(r->module), c.moduleRealm) << c.realm;
  }
  bauth::RealmRecord* two = bauth::FindRealm("Two");
  EXPECT_EQ(two->module.EnumReadUserInfoEntry, nullptr);
  EXPECT_EQ(two->module.EnumReadGroupName, nullptr);

  // Only VerifyUserPassword: passwords go to the module, memberships to the stub.
  EXPECT_TRUE(bauth::VerifyRealmPassword("Verify", "Alice", "wonderland"));
  EXPECT_FALSE(bauth::VerifyRealmPassword("Verify", "reguser", "secret"));
  EXPECT_FALSE(bauth::IsCachedGroupMember("Verify", "reguser", "reggroup"));
  EXPECT_FALSE(bauth::IsCachedGroupMember("Verify", "alice", "staff"));
  // The module's own IsGroupMember answers when it has one.
  EXPECT_TRUE(bauth::IsCachedGroupMember("VerifyMember", "alice", "staff"));
  EXPECT_FALSE(bauth::IsCachedGroupMember("VerifyMember", "bob", "staff"));
  // All nine besides VerifyUserPassword: still nothing cached.
  EXPECT_TRUE(bauth::VerifyRealmPassword("FullVerify", "alice", "wonderland"));
  EXPECT_FALSE(bauth::IsCachedGroupMember("FullVerify", "alice", "staff"));
  // All nine: read through the module; the first of two same names wins.
  EXPECT_TRUE(bauth::VerifyRealmPassword("Full", "ALICE", "wonderland"));
  EXPECT_FALSE(bauth::VerifyRealmPassword("Full", "alice", "duplicate"));
  EXPECT_TRUE(bauth::VerifyRealmPassword("Full", "bob", ""));
  EXPECT_TRUE(bauth::IsCachedGroupMember("Full", "bob", "staff"));
  EXPECT_TRUE(bauth::IsCachedGroupMember("Full", "alice", "Admins"));
  EXPECT_FALSE(bauth::IsCachedGroupMember("Full", "ghost", "staff"));
  EXPECT_FALSE(bauth::IsCachedGroupMember("Full", "reguser", "reggroup"));
  // EncryptionMethod only: registry users, the module's stored form.
  EXPECT_TRUE(bauth::VerifyRealmPassword("Enc", "reguser", "secret"));
  EXPECT_FALSE(bauth::VerifyRealmPassword("Enc", "reguser", "enc:terces"));
  EXPECT_TRUE(bauth::IsCachedGroupMember("Enc", "reguser", "reggroup"));
  // Two of the nine: a registry realm with the built-in form.
  EXPECT_TRUE(bauth::IsCachedGroupMember("Two", "reguser", "reggroup"));
  EXPECT_FALSE(bauth::VerifyRealmPassword("Two", "reguser", "secret"));
}

TEST_F(BauthTest, ModuleRealmReadOrderAndModulesStayLoaded) {
  RealmReg(prefix, R"(
[REALMS\Full]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="vt_full.dll"
)");
  std::string path;
  ASSERT_EQ(platform::FindModuleFile("vt_full.dll", &path), platform::kOk);
  Load();
  bauth::FreeRealms();
  void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(still, nullptr) << "the cache unloaded its module";
  auto log = reinterpret_cast<const char* (*)()>(dlsym(still, "VtCallLog"));
  ASSERT_NE(log, nullptr);
  std::string calls = log();
  dlclose(still);
  size_t start = calls.rfind("PurgeCache;InitCache;EnumReadUserInfoEntry(0);");
  ASSERT_NE(start, std::string::npos) << calls;
  calls = calls.substr(start);
  EXPECT_NE(
      calls.find("EnumReadUserInfoEntry(3);EnumReadGroupName(0);EnumReadGroupMember(staff,0);"),
      std::string::npos)
      << calls;
  EXPECT_EQ(calls.find("FlushCache"), std::string::npos);
}

TEST_F(BauthTest, MisbehavingModuleCannotOverrunTheCache) {
  RealmReg(prefix, R"(
[REALMS\Bad]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="vt_overflow.dll"
)");
  Load();
  bauth::RealmRecord* bad = bauth::FindRealm("Bad");
  ASSERT_NE(bad, nullptr);
  // The long name and carol with her long password are dropped, dave stays.
  EXPECT_EQ(UserCount(bad), 1);
  EXPECT_EQ(bauth::GetRealmUserPassword(bad, "carol"), nullptr);
  EXPECT_STREQ(bauth::GetRealmUserPassword(bad, "dave"), "");
  EXPECT_EQ(GroupCount(bad), 1);
  EXPECT_TRUE(bauth::IsCachedGroupMember("Bad", "dave", "crew"));
  // Its EncryptionMethod writes 100 characters: no stored form, no match.
  EXPECT_FALSE(bauth::VerifyRealmPassword("Bad", "dave", ""));
}

TEST(BauthDeathTest, BindingAssertsItsArguments) {
  bauth::RealmRecord record{};
  EXPECT_DEATH(bauth::BindRealmModule(nullptr, "Default"),
               "Assertion failed: pRI != NULL && szRealmName != NULL");
  EXPECT_DEATH(bauth::BindRealmModule(&record, nullptr),
               "Assertion failed: pRI != NULL && szRealmName != NULL");
}

TEST(BauthDeathTest, TclPanicIsShownUnderPanicAndEndsTheProcess) {
  EXPECT_DEATH(
      {
        InstallRealmPanicHandler();
        Tcl_Panic("hash table %s", "broken");
      },
      "Panic: hash table broken");
  EXPECT_DEATH(
      {
        SetRealmFatalMessageHook([](const char* title, const char* text) {
          fprintf(stderr, "box [%s] %s\n", title, text);
        });
        InstallRealmPanicHandler();
        Tcl_Panic("out of memory");
      },
      "box \\[Panic\\] out of memory");
}

}  // namespace
