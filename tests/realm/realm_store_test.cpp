// The realm store's direct operations, against registry fixtures and the
// stand-in modules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/modules.h"
#include "realm/realm_module.h"
#include "realm/realm_store.h"
#include "tests/realm/realm_fixture.h"

namespace {

using realmtest::MultiSz;
using realmtest::RealmReg;
using Names = std::vector<std::string>;

void Collect(void* context, const char* name) {
  static_cast<Names*>(context)->push_back(name);
}

Names Realms() {
  Names names;
  ListRealms(Collect, &names);
  return names;
}
Names Users(const char* realm) {
  Names names;
  ListRealmUsers(realm, Collect, &names);
  return names;
}
Names Groups(const char* realm) {
  Names names;
  ListRealmGroups(realm, Collect, &names);
  return names;
}

// The call log of a stand-in module; loading it anew shows whether the
// store left it loaded (a fresh copy has an empty log).
std::string ModuleLog(const char* module) {
  platform::ScopedModule handle;
  if (handle.Load(module) != platform::kOk) return "<not loaded>";
  platform::ModuleProc proc = nullptr;
  if (platform::GetModuleProc(handle.get(), "VtCallLog", &proc) != platform::kOk) return "<no log>";
  return reinterpret_cast<const char* (*)()>(proc)();
}

class RealmStoreTest : public ::testing::Test {
 protected:
  testsupport::TempPrefix prefix;
};

TEST_F(RealmStoreTest, RegistryRealmListsUsersAndGroupsInOrder) {
  RealmReg(prefix, R"(
[REALMS\Default]
"UseExternalDLL"=""

[REALMS\Staff\Users\bob]
"Pass"=""

[REALMS\Staff\Users\Alice]
"Pass"=""

[REALMS\Staff\Groups\Admins]

[REALMS\Staff\Groups\crew]
)");
  EXPECT_EQ(Realms(), (Names{"Default", "Staff"}));
  EXPECT_EQ(Users("staff"), (Names{"Alice", "bob"}));
  EXPECT_EQ(Groups("STAFF"), (Names{"Admins", "crew"}));
  EXPECT_EQ(Users("Default"), Names{});  // no Users key
  EXPECT_EQ(Users("Nowhere"), Names{});
}

TEST_F(RealmStoreTest, NameLimitsOfTheEditor) {
  std::string user64(64, 'u'), user65(65, 'v'), user100(100, 'w');
  std::string realm127(127, 'r'), realm128(128, 's');
  RealmReg(prefix, "[REALMS\\" + realm127 + "]\n[REALMS\\" + realm128 + "]\n[REALMS\\Z]\n" +
                       "[REALMS\\Staff\\Users\\" + user64 + "]\n[REALMS\\Staff\\Users\\" + user65 +
                       "]\n[REALMS\\Staff\\Users\\" + user100 + "]\n[REALMS\\Staff\\Users\\zed]\n");
  // A name longer than the buffer is skipped; the names after it still come.
  EXPECT_EQ(Realms(), (Names{realm127, "Staff", "Z"}));
  EXPECT_EQ(Users("Staff"), (Names{user64, "zed"}));
  // The existence test reads names of up to 127 characters.
  EXPECT_TRUE(RealmAccountExists("Staff", RealmAccountKind::kUser, user100.c_str()));
  EXPECT_TRUE(RealmAccountExists("staff", RealmAccountKind::kUser, "ZED"));
  EXPECT_FALSE(RealmAccountExists("Staff", RealmAccountKind::kGroup, "zed"));
}

TEST_F(RealmStoreTest, ModuleIsUsedOnlyWhenEnabledWithTheNumberOne) {
  RealmReg(prefix, R"(
[REALMS\Missing]
"UseExternalDLL"="vt_full.dll"

[REALMS\Missing\Users\reguser]
"Pass"=""

[REALMS\Two]
"EnableExternalDLL"=dword:00000002
"UseExternalDLL"="vt_full.dll"

[REALMS\Two\Users\reguser]
"Pass"=""

[REALMS\Text]
"EnableExternalDLL"="1"
"UseExternalDLL"="vt_full.dll"

[REALMS\One]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="vt_full.dll"

[REALMS\One\Users\reguser]
"Pass"=""

[REALMS\Gone]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="nosuch.dll"

[REALMS\Gone\Users\reguser]
"Pass"=""
)");
  for (const char* realm : {"Missing", "Two", "Text", "Gone", "Nowhere"}) {
    platform::ModuleHandle module = OpenRealmModule(realm);
    EXPECT_EQ(module, nullptr) << realm;
    platform::FreeModule(module);
  }
  EXPECT_EQ(Users("Missing"), Names{"reguser"});
  EXPECT_EQ(Users("Two"), Names{"reguser"});
  EXPECT_EQ(Users("Gone"), Names{"reguser"});
  // Through the module: its three users, the registry's ignored.
  EXPECT_EQ(Users("One"), (Names{"alice", "bob", "ALICE"}));
  EXPECT_EQ(Groups("One"), (Names{"staff", "admins"}));
  platform::ModuleHandle module = OpenRealmModule("One");
  EXPECT_NE(module, nullptr);
  platform::FreeModule(module);
}

TEST_F(RealmStoreTest, ModuleIsBracketedByItsCacheEntriesAndUnloadedAfterwards) {
  RealmReg(prefix, R"(
[REALMS\Mod]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="vt_full"
)");
  platform::ScopedModule watch;  // keeps one copy loaded to read its log
  ASSERT_EQ(watch.Load("vt_full.dll"), platform::kOk);
  platform::ModuleProc log = nullptr;
  platform::ModuleProc reset = nullptr;
  ASSERT_EQ(platform::GetModuleProc(watch.get(), "VtCallLog", &log), platform::kOk);
  ASSERT_EQ(platform::GetModuleProc(watch.get(), "VtResetLog", &reset), platform::kOk);
  auto Log = [&] { return std::string(reinterpret_cast<const char* (*)()>(log)()); };
  auto Reset = [&] { reinterpret_cast<void (*)()>(reset)(); };

  Reset();
  Users("Mod");
  EXPECT_EQ(Log(),
            "InitCache;EnumReadUserInfoEntry(0);EnumReadUserInfoEntry(1);"
            "EnumReadUserInfoEntry(2);EnumReadUserInfoEntry(3);PurgeCache;");
  Reset();
  EXPECT_TRUE(IsRealmGroupMember("Mod", "STAFF", "Bob"));
  EXPECT_EQ(Log(),
            "InitCache;EnumReadGroupMember(STAFF,0);EnumReadGroupMember(STAFF,1);PurgeCache;");
  Reset();
  EXPECT_FALSE(IsRealmGroupMember("Mod", "staff", "carl"));
  EXPECT_FALSE(IsRealmGroupMember("Mod", "nogroup", "alice"));
  EXPECT_TRUE(IsRealmGroupMember("Mod", "admins", "ALICE"));

  // Without the watcher's handle, each operation leaves nothing loaded.
  watch.Reset();
  Users("Mod");
  EXPECT_EQ(ModuleLog("vt_full.dll"), "");
}

TEST_F(RealmStoreTest, ModuleWithoutTheEnumerationEntryDeliversNothing) {
  RealmReg(prefix, R"(
[REALMS\Verify]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="vt_verify_only.dll"

[REALMS\Verify\Users\reguser]
"Pass"=""

[REALMS\Verify\Groups\reggroup]
"Members"=)" + MultiSz({"reguser"}) + "\n");
  EXPECT_EQ(Users("Verify"), Names{});
  EXPECT_EQ(Groups("Verify"), Names{});
  EXPECT_FALSE(IsRealmGroupMember("Verify", "reggroup", "reguser"));
  // The existence test asks only the registry, for module realms too.
  EXPECT_TRUE(RealmAccountExists("Verify", RealmAccountKind::kUser, "reguser"));
  EXPECT_TRUE(RealmAccountExists("Verify", RealmAccountKind::kGroup, "REGGROUP"));
}

TEST_F(RealmStoreTest, AccountDeliveredByTheModuleButNotInTheRegistryDoesNotExist) {
  RealmReg(prefix, R"(
[REALMS\Mod]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="vt_full.dll"
)");
  EXPECT_EQ(Users("Mod").front(), "alice");
  EXPECT_FALSE(RealmAccountExists("Mod", RealmAccountKind::kUser, "alice"));
}

TEST_F(RealmStoreTest, MembersComparedWithoutRegardToCase) {
  RealmReg(prefix, "[REALMS\\Staff\\Groups\\Crew]\n\"Members\"=" +
                       MultiSz({"ann", "b", "carl"}) + "\n");
  for (const char* user : {"ann", "ANN", "b", "B", "Carl"}) {
    EXPECT_TRUE(IsRealmGroupMember("Staff", "crew", user)) << user;
  }
  for (const char* user : {"an", "bb", "carlos", ""}) {
    EXPECT_FALSE(IsRealmGroupMember("Staff", "Crew", user)) << user;
  }
}

// Values the editor cannot read whole answer "not a member", even when the
// user is listed in the part that could be read.
TEST_F(RealmStoreTest, UnreadableMembersFailClosed) {
  std::vector<std::string> many = {"ann"};
  while (MultiSz(many).size() < 7 + 3 * 300) {  // a value of about 300 bytes
    many.push_back("member" + std::to_string(many.size()));
  }
  std::string name128(128, 'n'), name127(127, 'm');
  RealmReg(prefix,
           "[REALMS\\Staff\\Groups\\NoMembers]\n"
           "[REALMS\\Staff\\Groups\\Long]\n\"Members\"=" +
               MultiSz(many) +
               "\n"
               "[REALMS\\Staff\\Groups\\BigName]\n\"Members\"=" +
               MultiSz({"ann", name128}) +
               "\n"
               "[REALMS\\Staff\\Groups\\NameAtLimit]\n\"Members\"=" +
               MultiSz({"ann", name127}) +
               "\n"
               "[REALMS\\Staff\\Groups\\Unterminated]\n\"Members\"=hex(7):61,6e,6e,00,62,6f,62\n"
               "[REALMS\\Staff\\Groups\\NoEnd]\n\"Members\"=hex(7):61,6e,6e,00\n");
  struct Case {
    const char* group;
    const char* user;
    bool member;
  } cases[] = {
      {"NoMembers", "ann", false},   {"Missing", "ann", false},     {"Long", "ann", false},
      {"BigName", "ann", false},     {"NameAtLimit", "ann", true},  {"Unterminated", "ann", false},
      {"NoEnd", "ann", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsRealmGroupMember("Staff", c.group, c.user), c.member) << c.group;
  }
}

// The lists the server reads once per flush answer every question as the
// registry does at the time they were read: the 256-byte rule, names as
// they stand, realms without Users, and module realms asked through their
// module.
TEST_F(RealmStoreTest, MemberListsReadOnceAnswerAsTheRegistryDoes) {
  std::vector<std::string> many = {"ann"};
  while (MultiSz(many).size() < 7 + 3 * 300) many.push_back("member" + std::to_string(many.size()));
  RealmReg(prefix,
           "[REALMS\\Staff\\Groups\\Crew]\n\"Members\"=" + MultiSz({"ann", "b", "Ghost"}) +
               "\n[REALMS\\Staff\\Groups\\Long]\n\"Members\"=" + MultiSz(many) +
               "\n[REALMS\\Staff\\Groups\\BigName]\n\"Members\"=" + MultiSz({"ann", std::string(128, 'n')}) +
               "\n[REALMS\\Staff\\Groups\\Unterminated]\n\"Members\"=hex(7):61,6e,6e,00,62,6f,62\n"
               "[REALMS\\Staff\\Groups\\NoMembers]\n"
               "[REALMS\\Staff\\Users\\ann]\n\"Pass\"=\"\"\n"
               "[REALMS\\Bare\\Groups\\Crew]\n\"Members\"=" + MultiSz({"zed"}) +
               "\n[REALMS\\Mod]\n\"EnableExternalDLL\"=dword:00000001\n\"UseExternalDLL\"=\"vt_full\"\n");
  struct Case {
    const char* realm;
    const char* group;
    const char* user;
    bool member;
  } cases[] = {
      {"Staff", "crew", "ANN", true},      {"staff", "CREW", "b", true},     {"Staff", "Crew", "ghost", true},
      {"Staff", "Crew", "carl", false},    {"Staff", "Crew", "", false},     {"Staff", "Long", "ann", false},
      {"Staff", "BigName", "ann", false},  {"Staff", "Unterminated", "ann", false},
      {"Staff", "NoMembers", "ann", false}, {"Staff", "Missing", "ann", false}, {"Bare", "crew", "zed", true},
      {"Nowhere", "crew", "ann", false},   {"Mod", "STAFF", "Bob", true},    {"Mod", "staff", "carl", false},
      {"Mod", "admins", "ALICE", true},
  };
  std::unique_ptr<RealmMemberLists> lists = RealmMemberLists::Read();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.realm) + "\\" + c.group + " " + c.user);
    EXPECT_EQ(IsRealmGroupMember(c.realm, c.group, c.user), c.member);
    EXPECT_EQ(lists->IsMember(c.realm, c.group, c.user), c.member);
  }
  // Read once: a change counts from the next reading on.
  RealmReg(prefix, "[REALMS\\Staff\\Groups\\Crew]\n\"Members\"=" + MultiSz({"carl"}) + "\n");
  EXPECT_TRUE(lists->IsMember("Staff", "Crew", "ann"));
  EXPECT_FALSE(RealmMemberLists::Read()->IsMember("Staff", "Crew", "ann"));
  EXPECT_TRUE(RealmMemberLists::Read()->IsMember("Staff", "Crew", "carl"));
  // No Realms key (a registry away): nothing read, so the lists before stand.
  ASSERT_EQ(platform::RegDeleteTree(platform::kHkeyLocalMachine, kRealmsKeyPath), platform::kOk);
  EXPECT_EQ(RealmMemberLists::Read(), nullptr);
}

TEST_F(RealmStoreTest, OversizedModuleSettingMeansNoModule) {
  std::string path = "C:\\" + std::string(520, 'd') + "\\vt_full.dll";
  RealmReg(prefix, "[REALMS\\Long]\n\"EnableExternalDLL\"=dword:00000001\n\"UseExternalDLL\"=\"" +
                       path + "\"\n[REALMS\\Long\\Users\\reguser]\n\"Pass\"=\"\"\n");
  EXPECT_EQ(OpenRealmModule("Long"), nullptr);
  EXPECT_EQ(Users("Long"), Names{"reguser"});
}

TEST_F(RealmStoreTest, MisbehavingModuleCannotOverrunTheStore) {
  RealmReg(prefix, R"(
[REALMS\Bad]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="vt_overflow.dll"
)");
  // The 100-character name is dropped; the others come through.
  EXPECT_EQ(Users("Bad"), (Names{"carol", "dave"}));
  EXPECT_EQ(Groups("Bad"), Names{"crew"});
  EXPECT_TRUE(IsRealmGroupMember("Bad", "crew", "dave"));
  EXPECT_FALSE(IsRealmGroupMember("Bad", "crew", std::string(100, 'L').c_str()));
  EXPECT_FALSE(IsRealmGroupMember("Bad", "crew", std::string(64, 'L').c_str()));
}

TEST_F(RealmStoreTest, PathsNeverOpenAnotherKey) {
  char path[260];
  EXPECT_TRUE(BuildRealmKeyPath("Staff", "Users", "bob", path, sizeof path));
  EXPECT_STREQ(path,
               "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\Realms\\Staff"
               "\\Users\\bob");
  EXPECT_FALSE(BuildRealmKeyPath("Staff\\Users", nullptr, nullptr, path, sizeof path));
  EXPECT_FALSE(BuildRealmKeyPath("Staff", "Users", "a\\b", path, sizeof path));
  EXPECT_FALSE(BuildRealmKeyPath("", nullptr, nullptr, path, sizeof path));
  EXPECT_FALSE(BuildRealmKeyPath("Staff", "Users", std::string(200, 'x').c_str(), path,
                                 sizeof path));
  EXPECT_STREQ(path, "");

  RealmReg(prefix, "[REALMS\\Staff\\Users\\bob]\n[REALMS\\Staff\\Groups\\g\\Users\\x]\n");
  EXPECT_FALSE(RealmAccountExists("Staff\\Groups\\g", RealmAccountKind::kUser, "x"));
}

TEST_F(RealmStoreTest, DescribeRealmFollowsTheServersBindingRules) {
  RealmReg(prefix, R"(
[REALMS\Reg]

[REALMS\Verify]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="vt_verify_only.dll"

[REALMS\Full]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="vt_full.dll"

[REALMS\Two]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="vt_two.dll"

[REALMS\Enc]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="vt_encrypt_only.dll"

[REALMS\Gone]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="nosuch.dll"
)");
  struct Case {
    const char* realm;
    RealmSource source;
    bool encryption;
    platform::Status status;
  } cases[] = {
      {"Reg", RealmSource::kRegistry, false, 0},
      {"Verify", RealmSource::kModule, false, 0},
      {"Full", RealmSource::kModule, false, 0},
      {"Two", RealmSource::kRegistry, false, 0},
      {"Enc", RealmSource::kRegistry, true, 0},
      {"Gone", RealmSource::kRegistry, false, platform::kModNotFound},
      {"Nowhere", RealmSource::kNone, false, 0},
  };
  for (const Case& c : cases) {
    RealmInfo info = DescribeRealm(c.realm);
    EXPECT_EQ(info.source, c.source) << c.realm;
    EXPECT_EQ(info.hasEncryptionMethod, c.encryption) << c.realm;
    EXPECT_EQ(info.moduleStatus, c.status) << c.realm;
  }
}

TEST_F(RealmStoreTest, StoredPasswordTakesTheRealmsForm) {
  RealmReg(prefix, R"(
[REALMS\Reg]

[REALMS\Enc]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="vt_encrypt_only.dll"

[REALMS\Bad]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="vt_overflow.dll"
)");
  char stored[65];
  ASSERT_TRUE(MakeRealmStoredPassword("Enc", "ann", "secret", 4, stored, sizeof stored));
  EXPECT_STREQ(stored, "enc:terces");
  ASSERT_TRUE(MakeRealmStoredPassword("Reg", "ann", "secret", 4, stored, sizeof stored));
  EXPECT_EQ(std::string(stored).substr(0, 7), "$2b$04$");
  EXPECT_FALSE(MakeRealmStoredPassword("Bad", "ann", "secret", 4, stored, sizeof stored));
  EXPECT_STREQ(stored, "");
  EXPECT_FALSE(MakeRealmStoredPassword("Nowhere", "ann", "secret", 4, stored, sizeof stored));
}

// What a module leaves in the scratch buffer, and what the store takes.
TEST(ModuleOutputTest, TakesOnlyTerminatedTextsThatFit) {
  ModuleOutput output;
  char out[65];
  struct Case {
    size_t written;  // characters written, then a terminator unless past the scratch
    bool taken;
  } cases[] = {{0, true},  {64, true}, {65, false}, {100, false},
               {ModuleOutput::kScratch - 1, false}, {ModuleOutput::kScratch + 8, false}};
  for (const Case& c : cases) {
    output.Prepare();
    memset(output.data(), 'x', c.written);
    if (c.written < ModuleOutput::kScratch + ModuleOutput::kGuard) output.data()[c.written] = 0;
    EXPECT_EQ(output.Take(out, sizeof out), c.taken) << c.written;
    EXPECT_EQ(strlen(out), c.taken ? c.written : 0u) << c.written;
  }
  // Terminated in time but the guard behind the scratch area was written.
  output.Prepare();
  strcpy(output.data(), "ann");
  output.data()[ModuleOutput::kScratch + 3] = 'z';
  EXPECT_FALSE(output.Take(out, sizeof out));
}

}  // namespace
