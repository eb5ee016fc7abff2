#include "realm/bauth.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "include/bounded.h"
#include "platform/modules.h"
#include "realm/panic.h"
#include "realm/password.h"
#include "realm/realm_registry.h"
#include "realm/realm_store.h"

using platform::RegKey;
using realm_registry::KeyCloser;

namespace bauth {
namespace {

RealmRecord* realmList = nullptr;

void InitTables(RealmRecord* record) {
  Tcl_InitHashTable(&record->users, TCL_STRING_KEYS);
  Tcl_InitHashTable(&record->groups, TCL_STRING_KEYS);
}

void FreeTables(RealmRecord* record) {
  Tcl_HashSearch search;
  for (Tcl_HashEntry* e = Tcl_FirstHashEntry(&record->groups, &search); e;
       e = Tcl_NextHashEntry(&search)) {
    auto* group = static_cast<RealmGroup*>(Tcl_GetHashValue(e));
    Tcl_DeleteHashTable(&group->members);
    delete group;
  }
  Tcl_DeleteHashTable(&record->groups);
  for (Tcl_HashEntry* e = Tcl_FirstHashEntry(&record->users, &search); e;
       e = Tcl_NextHashEntry(&search)) {
    delete static_cast<RealmUser*>(Tcl_GetHashValue(e));
  }
  Tcl_DeleteHashTable(&record->users);
}

void AddUser(RealmRecord* record, const char* name, const char* password,
             const char* description) {
  char key[kEntryTextSize];
  if (!RealmUpperName(name, key, sizeof key)) return;
  int isNew = 0;
  Tcl_HashEntry* entry = Tcl_CreateHashEntry(&record->users, key, &isNew);
  if (!isNew) return;  // the first one read wins
  auto* user = new (std::nothrow) RealmUser;
  if (!user) {
    Tcl_DeleteHashEntry(entry);
    return;
  }
  CopyBounded(user->name, name, sizeof user->name);
  CopyBounded(user->password, password, sizeof user->password);
  CopyBounded(user->description, description, sizeof user->description);
  Tcl_SetHashValue(entry, user);
}

RealmGroup* AddGroup(RealmRecord* record, const char* name) {
  char key[kEntryTextSize];
  if (!RealmUpperName(name, key, sizeof key)) return nullptr;
  int isNew = 0;
  Tcl_HashEntry* entry = Tcl_CreateHashEntry(&record->groups, key, &isNew);
  if (!isNew) return static_cast<RealmGroup*>(Tcl_GetHashValue(entry));
  auto* group = new (std::nothrow) RealmGroup;
  if (!group) {
    Tcl_DeleteHashEntry(entry);
    return nullptr;
  }
  CopyBounded(group->name, name, sizeof group->name);
  group->description[0] = '\0';
  Tcl_InitHashTable(&group->members, TCL_STRING_KEYS);
  Tcl_SetHashValue(entry, group);
  return group;
}

void AddMember(RealmRecord* record, const char* groupName, const char* memberName) {
  char userKey[kEntryTextSize];
  char groupKey[kEntryTextSize];
  if (!RealmUpperName(memberName, userKey, sizeof userKey) ||
      !RealmUpperName(groupName, groupKey, sizeof groupKey)) {
    return;
  }
  Tcl_HashEntry* user = Tcl_FindHashEntry(&record->users, userKey);
  Tcl_HashEntry* group = Tcl_FindHashEntry(&record->groups, groupKey);
  if (!user || !group) return;  // members must be users of the realm
  auto* g = static_cast<RealmGroup*>(Tcl_GetHashValue(group));
  int isNew = 0;
  Tcl_HashEntry* member = Tcl_CreateHashEntry(&g->members, userKey, &isNew);
  Tcl_SetHashValue(member, Tcl_GetHashValue(user));
}

void BindAt(RegKey realmsKey, RealmRecord* pRI, const char* szRealmName) {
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
  ApplyKeyedBindingRules(&pRI->module);
  // The module stays loaded for the life of the process, whatever the
  // outcome: its handle is deliberately never freed.
}

void ReadThroughModule(RealmRecord* record) {
  RealmModule& m = record->module;
  if (m.PurgeCache) m.PurgeCache();
  if (m.InitCache) m.InitCache();
  char name[kEntryTextSize];
  char password[kEntryTextSize];
  char description[kEntryTextSize];
  {
    ModuleOutput outName, outPassword, outDescription;
    for (int index = 0;; ++index) {
      outName.Prepare();
      outPassword.Prepare();
      outDescription.Prepare();
      if (m.EnumReadUserInfoEntry(outName.data(), outPassword.data(), outDescription.data(),
                                  index) != 1) {
        break;
      }
      // An entry the module wrote past its limits is dropped whole, so a
      // cut password never stands for the real one.
      if (outName.Take(name, sizeof name) && outPassword.Take(password, sizeof password) &&
          outDescription.Take(description, sizeof description)) {
        AddUser(record, name, password, description);
      }
    }
  }
  ModuleOutput outGroup, outDescription, outMember;
  char member[kEntryTextSize];
  for (int index = 0;; ++index) {
    outGroup.Prepare();
    outDescription.Prepare();
    if (m.EnumReadGroupName(outGroup.data(), outDescription.data(), index) != 1) break;
    if (!outGroup.Take(name, sizeof name)) continue;  // the cache keeps no group description
    if (!AddGroup(record, name)) continue;
    for (int memberIndex = 0;; ++memberIndex) {
      outMember.Prepare();
      if (m.EnumReadGroupMember(name, outMember.data(), memberIndex) != 1) break;
      if (outMember.Take(member, sizeof member)) AddMember(record, name, member);
    }
  }
}

bool ReadRegistryUsers(RealmRecord* record, RegKey realmKey) {
  RegKey users;
  if (platform::RegOpenKey(realmKey, "Users", &users) != platform::kOk) return false;
  KeyCloser closer(users);
  char name[kEntryTextSize];
  char password[kEntryTextSize];
  for (uint32_t index = 0;; ++index) {
    uint32_t size = sizeof name;
    if (platform::RegEnumKey(users, index, name, &size) != platform::kOk) break;
    RegKey userKey;
    if (platform::RegOpenKey(users, name, &userKey) != platform::kOk) continue;
    bool read = realm_registry::ReadText(userKey, "Pass", password, sizeof password);
    platform::RegCloseKey(userKey);
    if (read) AddUser(record, name, password, "");
  }
  return true;
}

// Walks a "Members" list: names up to the empty one, within the value; a
// name of 65 or more characters ends the walk.
template <typename Visit>
void WalkMembers(const std::vector<char>& data, Visit visit) {
  size_t pos = 0;
  while (pos < data.size()) {
    size_t n = strnlen(data.data() + pos, data.size() - pos);
    if (n == 0 || n >= static_cast<size_t>(kEntryTextSize)) return;
    if (n == data.size() - pos) return;  // runs off the end of the value
    visit(data.data() + pos);
    pos += n + 1;
  }
}

bool ReadRegistryGroups(RealmRecord* record, RegKey realmKey) {
  RegKey groups;
  if (platform::RegOpenKey(realmKey, "Groups", &groups) != platform::kOk) return false;
  KeyCloser closer(groups);
  char name[kEntryTextSize];
  std::vector<char> members;
  for (uint32_t index = 0;; ++index) {
    uint32_t size = sizeof name;
    if (platform::RegEnumKey(groups, index, name, &size) != platform::kOk) break;
    if (!AddGroup(record, name)) continue;
    RegKey groupKey;
    if (platform::RegOpenKey(groups, name, &groupKey) != platform::kOk) continue;
    bool read = realm_registry::ReadWhole(groupKey, "Members", kMembersFirstRead, &members);
    platform::RegCloseKey(groupKey);
    if (!read) continue;  // no members
    WalkMembers(members, [&](const char* member) { AddMember(record, name, member); });
  }
  return true;
}

bool LoadRealm(RegKey realmsKey, RealmRecord* record) {
  InitTables(record);
  RegKey realmKey;
  if (platform::RegOpenKey(realmsKey, record->name, &realmKey) != platform::kOk) return false;
  KeyCloser closer(realmKey);
  BindAt(realmsKey, record, record->name);
  if (IsModuleRealmTable(record->module)) {
    ReadThroughModule(record);
    return true;
  }
  // One read snapshot for the realm's thousands of small reads: a fraction of
  // the cost of lone reads, and no half of a concurrent change. Module calls
  // stay outside it (outside code may write the registry).
  struct Reading {
    RealmRecord* record;
    RegKey key;
    bool ran;
  } reading{record, realmKey, false};
  bool loaded = platform::RegReadSnapshot(
      [](void* context) {
        auto* r = static_cast<Reading*>(context);
        r->ran = true;
        return ReadRegistryUsers(r->record, r->key) && ReadRegistryGroups(r->record, r->key);
      },
      &reading);
  if (reading.ran) return loaded;
  return ReadRegistryUsers(record, realmKey) && ReadRegistryGroups(record, realmKey);
}

RealmUser* FindUser(RealmRecord* record, const char* name) {
  char key[kEntryTextSize];
  if (!name || !RealmUpperName(name, key, sizeof key)) return nullptr;
  Tcl_HashEntry* entry = Tcl_FindHashEntry(&record->users, key);
  return entry ? static_cast<RealmUser*>(Tcl_GetHashValue(entry)) : nullptr;
}

}  // namespace

void BindRealmModule(RealmRecord* pRI, const char* szRealmName) {
  REALM_ASSERT(pRI != NULL && szRealmName != NULL);
  RegKey realms;
  if (platform::RegOpenKey(platform::kHkeyLocalMachine, kRealmsKeyPath, &realms) != platform::kOk) {
    pRI->module = RealmModule{};
    return;
  }
  KeyCloser closer(realms);
  BindAt(realms, pRI, szRealmName);
}

void LoadRealms(RegKey parametersKey) {
  InstallRealmPanicHandler();
  RegKey realms;
  if (platform::RegOpenKey(parametersKey, "Realms", &realms) != platform::kOk) return;
  KeyCloser closer(realms);
  FreeRealms();
  for (uint32_t index = 0;; ++index) {
    auto* record = new (std::nothrow) RealmRecord;
    if (!record) break;
    record->next = nullptr;
    record->module = RealmModule{};
    uint32_t size = sizeof record->name;
    if (platform::RegEnumKey(realms, index, record->name, &size) != platform::kOk) {
      delete record;
      break;
    }
    if (LoadRealm(realms, record)) {
      record->next = realmList;
      realmList = record;
    } else {
      FreeTables(record);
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

const char* GetRealmUserPassword(RealmRecord* record, const char* user) {
  if (!record) return nullptr;
  RealmUser* found = FindUser(record, user);
  return found ? found->password : nullptr;
}

bool VerifyRealmPassword(const char* realm, const char* user, const char* password) {
  RealmRecord* record = FindRealm(realm);
  if (!record || !user || !password) return false;
  if (record->module.VerifyUserPassword) {
    return record->module.VerifyUserPassword(user, password) != 0;
  }
  const char* stored = GetRealmUserPassword(record, user);
  if (!stored) return false;
  if (record->module.EncryptionMethod) {
    ModuleOutput output;
    record->module.EncryptionMethod(user, password, output.data());
    char computed[kEntryTextSize];
    return output.Take(computed, sizeof computed) && StoredFormsEqual(computed, stored);
  }
  return PasswordMatchesStored(password, stored);
}

bool IsCachedGroupMember(const char* realm, const char* user, const char* group) {
  RealmRecord* record = FindRealm(realm);
  if (!record || !user || !group) return false;
  if (record->module.IsGroupMember) return record->module.IsGroupMember(group, user) != 0;
  char groupKey[kEntryTextSize];
  char userKey[kEntryTextSize];
  if (!RealmUpperName(group, groupKey, sizeof groupKey) ||
      !RealmUpperName(user, userKey, sizeof userKey)) {
    return false;
  }
  Tcl_HashEntry* entry = Tcl_FindHashEntry(&record->groups, groupKey);
  if (!entry) return false;
  auto* g = static_cast<RealmGroup*>(Tcl_GetHashValue(entry));
  return Tcl_FindHashEntry(&g->members, userKey) != nullptr;
}

void FreeRealms() {
  while (RealmRecord* record = realmList) {
    realmList = record->next;
    FreeTables(record);
    delete record;
  }
}

}  // namespace bauth
