// The list build of the realm cache, for the installer.
#include "realm/bauthcmn.h"

#include <new>
#include <vector>

#include "include/bounded.h"
#include "realm/cache_common.h"
#include "realm/panic.h"
#include "realm/realm_registry.h"

using platform::RegKey;
using platform::ScopedRegKey;
using realm_cache::kMembersFirstRead;

namespace bauthcmn {
namespace {

static_assert(kEntryTextSize == realm_cache::kEntryTextSize,
              "the shared reading steps use the same limits");

RealmRecord* realmList = nullptr;

RealmUser* FindUser(RealmRecord* record, const char* name) {
  for (RealmUser* u = record->users; u; u = u->next) {
    if (RealmNamesEqual(u->name, name)) return u;
  }
  return nullptr;
}

RealmGroup* FindGroup(RealmRecord* record, const char* name) {
  for (RealmGroup* g = record->groups; g; g = g->next) {
    if (RealmNamesEqual(g->name, name)) return g;
  }
  return nullptr;
}

void AddUser(RealmRecord* record, const char* name, const char* password,
             const char* description) {
  if (FindUser(record, name)) return;  // the first one read wins
  auto* user = new (std::nothrow) RealmUser;
  if (!user) return;
  CopyBounded(user->name, name, sizeof user->name);
  CopyBounded(user->password, password, sizeof user->password);
  CopyBounded(user->description, description, sizeof user->description);
  user->next = record->users;
  record->users = user;
}

RealmGroup* NewGroup(const char* name, const char* description) {
  auto* group = new (std::nothrow) RealmGroup;
  if (!group) return nullptr;
  CopyBounded(group->name, name, sizeof group->name);
  CopyBounded(group->description, description, sizeof group->description);
  group->members = nullptr;
  group->next = nullptr;
  return group;
}

void FreeMembers(RealmMember* member) {
  while (member) {
    RealmMember* next = member->next;
    delete member;
    member = next;
  }
}

void AddMemberTo(RealmGroup* group, const char* name) {
  auto* member = new (std::nothrow) RealmMember;
  if (!member) return;
  CopyBounded(member->name, name, sizeof member->name);
  member->next = group->members;
  group->members = member;
}

// Puts a complete group at the head of the list, or drops it when a group
// of that name is already there.
void AttachGroup(RealmRecord* record, RealmGroup* group) {
  if (FindGroup(record, group->name)) {
    FreeMembers(group->members);
    delete group;
    return;
  }
  group->next = record->groups;
  record->groups = group;
}

void FreeLists(RealmRecord* record) {
  while (RealmUser* user = record->users) {
    record->users = user->next;
    delete user;
  }
  while (RealmGroup* group = record->groups) {
    record->groups = group->next;
    FreeMembers(group->members);
    delete group;
  }
}

void Bind(RegKey realmsKey, RealmRecord* pRI, const char* szRealmName) {
  REALM_ASSERT(pRI != NULL && szRealmName != NULL);
  realm_cache::BindModule(realmsKey, szRealmName, ApplyListBindingRules, &pRI->module);
}

void ReadThroughModule(RealmRecord* record) {
  RealmModule& m = record->module;
  realm_cache::ReadModuleUsers(m, [&](const char* name, const char* password,
                                      const char* description) {
    AddUser(record, name, password, description);
  });
  // A group is kept whole or not at all: one with a cut description is left out.
  realm_cache::ReadModuleGroups(m, [&](const char* name, const char* description) {
    if (!description) return;
    RealmGroup* group = NewGroup(name, description);
    if (!group) return;
    realm_cache::ReadModuleMembers(m, name,
                                   [&](const char* member) { AddMemberTo(group, member); });
    AttachGroup(record, group);
  });
}

bool ReadRegistryUsers(RealmRecord* record, RegKey realmKey) {
  return realm_cache::ForEachRegistryUser(realmKey, [&](const char* name, RegKey userKey) {
    char password[kEntryTextSize];
    char description[kEntryTextSize];
    if (realm_cache::ReadPass(userKey, password).read != realm_cache::PassRead::kRead) return;
    if (!realm_registry::ReadText(userKey, "Description", description, sizeof description)) {
      description[0] = '\0';
    }
    AddUser(record, name, password, description);
  });
}

bool ReadRegistryGroups(RealmRecord* record, RegKey realmKey) {
  char description[kEntryTextSize];
  std::vector<char> members;
  return realm_cache::ForEachSubkey(realmKey, "Groups", [&](RegKey groups, const char* name) {
    RegKey groupKey;
    if (platform::RegOpenKey(groups, name, &groupKey) != platform::kOk) return;
    ScopedRegKey groupCloser(groupKey);
    if (!realm_registry::ReadWhole(groupKey, "Members", kMembersFirstRead, &members)) return;
    RealmGroup* group = NewGroup(name, "");
    if (!group) return;
    // A list cut short by a name of 65 or more characters leaves the group
    // an empty description; otherwise one that cannot be read drops it.
    bool whole = realm_cache::WalkMembers(members,
                                          [&](const char* member) { AddMemberTo(group, member); });
    if (whole) {
      if (!realm_registry::ReadText(groupKey, "Description", description, sizeof description)) {
        FreeMembers(group->members);
        delete group;
        return;
      }
      CopyBounded(group->description, description, sizeof group->description);
    }
    AttachGroup(record, group);
  });
}

bool LoadRealm(RegKey realmsKey, RealmRecord* record) {
  record->users = nullptr;
  record->groups = nullptr;
  RegKey realmKey;
  if (platform::RegOpenKey(realmsKey, record->name, &realmKey) != platform::kOk) return false;
  ScopedRegKey closer(realmKey);
  Bind(realmsKey, record, record->name);
  if (IsModuleRealmTable(record->module)) {
    ReadThroughModule(record);
    return true;
  }
  return ReadRegistryUsers(record, realmKey) && ReadRegistryGroups(record, realmKey);
}

}  // namespace

void LoadRealms(RegKey parametersKey) {
  realm_cache::LoadRealmList(parametersKey, &realmList, FreeRealms, LoadRealm,
                             [](RealmRecord* record) {
                               FreeLists(record);
                               delete record;
                             });
}

RealmRecord* FindRealm(const char* name) { return realm_cache::FindRealmIn(realmList, name); }

RealmRecord* FirstRealm() { return realmList; }

bool IsCachedGroupMember(const char* realm, const char* user, const char* group) {
  RealmRecord* record = FindRealm(realm);
  if (!record || !user || !group) return false;
  RealmGroup* g = FindGroup(record, group);
  if (!g) return false;
  for (RealmMember* m = g->members; m; m = m->next) {
    if (RealmNamesEqual(m->name, user)) return true;
  }
  return false;
}

void ExportRealmUsers(RealmRecord* record) {
  if (!record) return;
  if (record->module.PurgeCache) record->module.PurgeCache();
  if (!record->module.AddUserInfoEntry) return;
  for (RealmUser* u = record->users; u; u = u->next) {
    if (record->module.AddUserInfoEntry(u->name, u->password, u->description) != 1) return;
  }
}

void ExportRealmGroups(RealmRecord* record) {
  if (!record) return;
  RealmModule& m = record->module;
  if (m.AddGroupName) {
    for (RealmGroup* g = record->groups; g; g = g->next) {
      if (m.AddGroupName(g->name, g->description) != 1) break;
      if (!m.AddGroupMember) continue;
      for (RealmMember* member = g->members; member; member = member->next) {
        if (m.AddGroupMember(g->name, member->name) != 1) break;
      }
    }
  }
  // What was written is flushed, also when a group was refused.
  if (m.FlushCache) m.FlushCache();
}

void FreeRealms() {
  while (RealmRecord* record = realmList) {
    realmList = record->next;
    FreeLists(record);
    delete record;
  }
}

}  // namespace bauthcmn
