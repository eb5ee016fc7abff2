#include "realm/bauthcmn.h"

#include <cstring>
#include <new>
#include <vector>

#include "include/bounded.h"
#include "platform/modules.h"
#include "realm/panic.h"
#include "realm/realm_registry.h"

using platform::RegKey;
using realm_registry::KeyCloser;

namespace bauthcmn {
namespace {

constexpr uint32_t kMembersFirstRead = 2048;
constexpr uint32_t kModuleNameSize = 260;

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
  pRI->module = RealmModule{};
  RegKey key;
  if (platform::RegOpenKey(realmsKey, szRealmName, &key) != platform::kOk) return;
  char moduleName[kModuleNameSize];
  bool named = false;
  {
    KeyCloser closer(key);
    named = realm_registry::ReadModuleSetting(key, moduleName, sizeof moduleName);
  }
  if (!named) return;
  platform::ModuleHandle module = nullptr;
  if (platform::LoadModule(moduleName, &module) != platform::kOk) return;
  LookUpRealmModuleEntries(module, &pRI->module);
  ApplyListBindingRules(&pRI->module);
  // Never unloaded: the bound entries point into it.
}

void ReadThroughModule(RealmRecord* record) {
  RealmModule& m = record->module;
  if (m.PurgeCache) m.PurgeCache();
  if (m.InitCache) m.InitCache();
  char name[kEntryTextSize];
  char password[kEntryTextSize];
  char description[kEntryTextSize];
  ModuleOutput outName, outPassword, outDescription;
  for (int index = 0;; ++index) {
    outName.Prepare();
    outPassword.Prepare();
    outDescription.Prepare();
    if (m.EnumReadUserInfoEntry(outName.data(), outPassword.data(), outDescription.data(),
                                index) != 1) {
      break;
    }
    if (outName.Take(name, sizeof name) && outPassword.Take(password, sizeof password) &&
        outDescription.Take(description, sizeof description)) {
      AddUser(record, name, password, description);
    }
  }
  char member[kEntryTextSize];
  for (int index = 0;; ++index) {
    outName.Prepare();
    outDescription.Prepare();
    if (m.EnumReadGroupName(outName.data(), outDescription.data(), index) != 1) break;
    if (!outName.Take(name, sizeof name) || !outDescription.Take(description, sizeof description)) {
      continue;
    }
    RealmGroup* group = NewGroup(name, description);
    if (!group) continue;
    for (int memberIndex = 0;; ++memberIndex) {
      outPassword.Prepare();
      if (m.EnumReadGroupMember(name, outPassword.data(), memberIndex) != 1) break;
      if (outPassword.Take(member, sizeof member)) AddMemberTo(group, member);
    }
    AttachGroup(record, group);
  }
}

bool ReadRegistryUsers(RealmRecord* record, RegKey realmKey) {
  RegKey users;
  if (platform::RegOpenKey(realmKey, "Users", &users) != platform::kOk) return false;
  KeyCloser closer(users);
  char name[kEntryTextSize];
  char password[kEntryTextSize];
  char description[kEntryTextSize];
  for (uint32_t index = 0;; ++index) {
    uint32_t size = sizeof name;
    if (platform::RegEnumKey(users, index, name, &size) != platform::kOk) break;
    RegKey userKey;
    if (platform::RegOpenKey(users, name, &userKey) != platform::kOk) continue;
    bool read = realm_registry::ReadText(userKey, "Pass", password, sizeof password);
    if (read && !realm_registry::ReadText(userKey, "Description", description,
                                          sizeof description)) {
      description[0] = '\0';
    }
    platform::RegCloseKey(userKey);
    if (read) AddUser(record, name, password, description);
  }
  return true;
}

bool ReadRegistryGroups(RealmRecord* record, RegKey realmKey) {
  RegKey groups;
  if (platform::RegOpenKey(realmKey, "Groups", &groups) != platform::kOk) return false;
  KeyCloser closer(groups);
  char name[kEntryTextSize];
  char description[kEntryTextSize];
  std::vector<char> members;
  for (uint32_t index = 0;; ++index) {
    uint32_t size = sizeof name;
    if (platform::RegEnumKey(groups, index, name, &size) != platform::kOk) break;
    RegKey groupKey;
    if (platform::RegOpenKey(groups, name, &groupKey) != platform::kOk) continue;
    KeyCloser groupCloser(groupKey);
    if (!realm_registry::ReadWhole(groupKey, "Members", kMembersFirstRead, &members)) continue;
    RealmGroup* group = NewGroup(name, "");
    if (!group) continue;
    // Names up to the empty one; a name of 65 or more characters ends the
    // list, and the group then keeps an empty description.
    bool cut = false;
    size_t pos = 0;
    while (pos < members.size()) {
      size_t n = strnlen(members.data() + pos, members.size() - pos);
      if (n == 0) break;
      if (n >= static_cast<size_t>(kEntryTextSize) || n == members.size() - pos) {
        cut = true;
        break;
      }
      AddMemberTo(group, members.data() + pos);
      pos += n + 1;
    }
    if (!cut) {
      if (!realm_registry::ReadText(groupKey, "Description", description, sizeof description)) {
        FreeMembers(group->members);
        delete group;
        continue;
      }
      CopyBounded(group->description, description, sizeof group->description);
    }
    AttachGroup(record, group);
  }
  return true;
}

bool LoadRealm(RegKey realmsKey, RealmRecord* record) {
  record->users = nullptr;
  record->groups = nullptr;
  RegKey realmKey;
  if (platform::RegOpenKey(realmsKey, record->name, &realmKey) != platform::kOk) return false;
  KeyCloser closer(realmKey);
  Bind(realmsKey, record, record->name);
  if (IsModuleRealmTable(record->module)) {
    ReadThroughModule(record);
    return true;
  }
  return ReadRegistryUsers(record, realmKey) && ReadRegistryGroups(record, realmKey);
}

}  // namespace

void LoadRealms(RegKey parametersKey) {
  RegKey realms;
  if (platform::RegOpenKey(parametersKey, "Realms", &realms) != platform::kOk) return;
  KeyCloser closer(realms);
  FreeRealms();
  for (uint32_t index = 0;; ++index) {
    auto* record = new (std::nothrow) RealmRecord;
    if (!record) break;
    record->next = nullptr;
    record->module = RealmModule{};
    record->users = nullptr;
    record->groups = nullptr;
    uint32_t size = sizeof record->name;
    if (platform::RegEnumKey(realms, index, record->name, &size) != platform::kOk) {
      delete record;
      break;
    }
    if (LoadRealm(realms, record)) {
      record->next = realmList;
      realmList = record;
    } else {
      FreeLists(record);
      delete record;
    }
  }
}

RealmRecord* FindRealm(const char* name) {
  if (!name) return nullptr;
  for (RealmRecord* r = realmList; r; r = r->next) {
    if (RealmNamesEqual(r->name, name)) return r;
  }
  return nullptr;
}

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
