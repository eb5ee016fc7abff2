// The installer's realm cache (list build) and its export into modules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/modules.h"
#include "realm/bauthcmn.h"
#include "tests/realm/realm_fixture.h"

namespace {

using realmtest::MultiSz;
using realmtest::RealmReg;
using Names = std::vector<std::string>;

Names UserNames(bauthcmn::RealmRecord* r) {
  Names names;
  for (bauthcmn::RealmUser* u = r->users; u; u = u->next) names.push_back(u->name);
  return names;
}
Names GroupNames(bauthcmn::RealmRecord* r) {
  Names names;
  for (bauthcmn::RealmGroup* g = r->groups; g; g = g->next) names.push_back(g->name);
  return names;
}
bauthcmn::RealmGroup* Group(bauthcmn::RealmRecord* r, const char* name) {
  for (bauthcmn::RealmGroup* g = r->groups; g; g = g->next) {
    if (std::string(g->name) == name) return g;
  }
  return nullptr;
}
Names MemberNames(bauthcmn::RealmGroup* g) {
  Names names;
  for (bauthcmn::RealmMember* m = g->members; m; m = m->next) names.push_back(m->name);
  return names;
}

class BauthcmnTest : public ::testing::Test {
 protected:
  testsupport::TempPrefix prefix;
  void SetUp() override { bauthcmn::FreeRealms(); }
  void TearDown() override { bauthcmn::FreeRealms(); }
  void Load() {
    platform::RegKey parameters = realmtest::OpenParameters();
    platform::ScopedRegKey closer(parameters);
    bauthcmn::LoadRealms(parameters);
  }
};

TEST_F(BauthcmnTest, RegistryRealmReadsDescriptionsAndKeepsMembersAsListed) {
  RealmReg(prefix, R"(
[REALMS\Staff\Users\alice]
"Pass"="x"
"Description"="Alice A."

[REALMS\Staff\Users\bob]
"Pass"=""

[REALMS\Staff\Groups\Crew]
"Members"=)" + MultiSz({"alice", "ghost"}) + R"(
"Description"="The crew"

[REALMS\Staff\Groups\NoDescription]
"Members"=)" + MultiSz({"alice"}) + R"(

[REALMS\Staff\Groups\NoMembers]
"Description"="nobody"

[REALMS\Staff\Groups\Cut]
"Members"=)" + MultiSz({"alice", std::string(65, 'm'), "bob"}) + R"(
"Description"="never read"
)");
  Load();
  bauthcmn::RealmRecord* r = bauthcmn::FindRealm("staff");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(UserNames(r), (Names{"bob", "alice"}));  // newest first
  EXPECT_STREQ(r->users->next->description, "Alice A.");
  EXPECT_STREQ(r->users->description, "");
  // Groups whose Members or Description cannot be read are left out.
  EXPECT_EQ(GroupNames(r), (Names{"Cut", "Crew"}));
  EXPECT_STREQ(Group(r, "Crew")->description, "The crew");
  EXPECT_EQ(MemberNames(Group(r, "Crew")), (Names{"ghost", "alice"}));
  // A 65-character member ends the list; the description stays empty.
  EXPECT_EQ(MemberNames(Group(r, "Cut")), Names{"alice"});
  EXPECT_STREQ(Group(r, "Cut")->description, "");

  EXPECT_TRUE(bauthcmn::IsCachedGroupMember("STAFF", "GHOST", "crew"));
  EXPECT_TRUE(bauthcmn::IsCachedGroupMember("Staff", "alice", "Cut"));
  EXPECT_FALSE(bauthcmn::IsCachedGroupMember("Staff", "bob", "Cut"));
  EXPECT_FALSE(bauthcmn::IsCachedGroupMember("Staff", "alice", "NoDescription"));
}

TEST_F(BauthcmnTest, BindingRulesOfTheListBuild) {
  RealmReg(prefix, R"(
[REALMS\FullVerify]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="vt_full_verify.dll"

[REALMS\Verify]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="vt_verify_member.dll"

[REALMS\Verify\Users\reguser]
"Pass"=""

[REALMS\Verify\Groups]

[REALMS\Two]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="vt_two.dll"

[REALMS\Two\Users\reguser]
"Pass"=""

[REALMS\Two\Groups]
)");
  Load();
  // All nine beside VerifyUserPassword: read through the module.
  bauthcmn::RealmRecord* full = bauthcmn::FindRealm("FullVerify");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(UserNames(full), (Names{"bob", "alice"}));
  EXPECT_EQ(GroupNames(full), (Names{"admins", "staff"}));
  EXPECT_EQ(MemberNames(Group(full, "staff")), (Names{"ghost", "bob", "alice"}));
  EXPECT_TRUE(bauthcmn::IsCachedGroupMember("FullVerify", "ghost", "staff"));
  // VerifyUserPassword without the nine: stubs, nothing read, and the list
  // test never asks the module's IsGroupMember.
  bauthcmn::RealmRecord* verify = bauthcmn::FindRealm("Verify");
  ASSERT_NE(verify, nullptr);
  EXPECT_EQ(UserNames(verify), Names{});
  EXPECT_TRUE(IsStubEnumReadUserInfoEntry(verify->module.EnumReadUserInfoEntry));
  EXPECT_FALSE(bauthcmn::IsCachedGroupMember("Verify", "alice", "staff"));
  // Two of the nine: a registry realm.
  bauthcmn::RealmRecord* two = bauthcmn::FindRealm("Two");
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(UserNames(two), Names{"reguser"});
  EXPECT_EQ(two->module.EnumReadUserInfoEntry, nullptr);
}

class ExportTest : public BauthcmnTest {
 protected:
  platform::ScopedModule module;
  bauthcmn::RealmRecord record{};
  std::string Log() {
    platform::ModuleProc proc = nullptr;
    platform::GetModuleProc(module.get(), "VtCallLog", &proc);
    return reinterpret_cast<const char* (*)()>(proc)();
  }
  void SetUp() override {
    ASSERT_EQ(module.Load("vt_full.dll"), platform::kOk);
    platform::ModuleProc reset = nullptr;
    ASSERT_EQ(platform::GetModuleProc(module.get(), "VtResetLog", &reset), platform::kOk);
    reinterpret_cast<void (*)()>(reset)();
    LookUpRealmModuleEntries(module.get(), &record.module);
    ApplyListBindingRules(&record.module);
  }
};

TEST_F(ExportTest, UsersGoInListOrderUntilOneIsRefused) {
  bauthcmn::RealmUser carl{nullptr, "carl", "p3", "d3"};
  bauthcmn::RealmUser stop{&carl, "stop", "p2", "d2"};
  bauthcmn::RealmUser ann{&stop, "ann", "p1", "d1"};
  record.users = &ann;
  bauthcmn::ExportRealmUsers(&record);
  EXPECT_EQ(Log(), "PurgeCache;AddUserInfoEntry(ann,p1,d1);AddUserInfoEntry(stop,p2,d2);");
}

TEST_F(ExportTest, GroupsStopAtARefusedGroupAndMembersAtARefusedMember) {
  bauthcmn::RealmMember m3{nullptr, "late"};
  bauthcmn::RealmMember m2{&m3, "stop"};
  bauthcmn::RealmMember m1{&m2, "ann"};
  bauthcmn::RealmGroup last{nullptr, "never", "", nullptr};
  bauthcmn::RealmGroup stop{&last, "stop", "", nullptr};
  bauthcmn::RealmGroup crew{&stop, "crew", "The crew", &m1};
  record.groups = &crew;
  bauthcmn::ExportRealmGroups(&record);
  EXPECT_EQ(Log(),
            "AddGroupName(crew,The crew);AddGroupMember(crew,ann);AddGroupMember(crew,stop);"
            "AddGroupName(stop,);FlushCache;");
}

}  // namespace
