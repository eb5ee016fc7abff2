// The keyed realm cache of the server library.
#include "realm/bauth.h"

#include <new>
#include <vector>

#include "include/bounded.h"
#include "realm/cache_common.h"
#include "realm/panic.h"
#include "realm/password.h"
#include "realm/realm_registry.h"
#include "realm/realm_store.h"

using platform::RegKey;
using platform::ScopedRegKey;

namespace bauth {
namespace {

static_assert(kEntryTextSize == realm_cache::kEntryTextSize &&
                  kModuleNameSize == realm_cache::kModuleNameSize &&
                  kMembersFirstRead == realm_cache::kMembersFirstRead,
              "the shared reading steps use the same limits");

std::shared_ptr<const RealmSet> processRealms;

void InitTables(RealmRecord* record) {
  Tcl_InitHashTable(&record->users, TCL_STRING_KEYS);
  Tcl_InitHashTable(&record->groups, TCL_STRING_KEYS);
  record->highestCost = 0;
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
  int cost = StoredPasswordCost(user->password);
  if (cost > record->highestCost) record->highestCost = cost;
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
  realm_cache::BindModule(realmsKey, szRealmName, ApplyKeyedBindingRules, &pRI->module);
}

void ReadThroughModule(RealmRecord* record) {
  RealmModule& m = record->module;
  realm_cache::ReadModuleUsers(m, [&](const char* name, const char* password,
                                      const char* description) {
    AddUser(record, name, password, description);
  });
  // The cache keeps no group description, so a cut one does not matter.
  realm_cache::ReadModuleGroups(m, [&](const char* name, const char*) {
    if (!AddGroup(record, name)) return;
    realm_cache::ReadModuleMembers(m, name,
                                   [&](const char* member) { AddMember(record, name, member); });
  });
}

bool ReadRegistryUsers(RealmRecord* record, RegKey realmKey) {
  return realm_cache::ForEachRegistryUser(realmKey, [&](const char* name, RegKey userKey) {
    char password[kEntryTextSize];
    if (realm_cache::ReadPass(userKey, password).read == realm_cache::PassRead::kRead) {
      AddUser(record, name, password, "");
    }
  });
}

bool ReadRegistryGroups(RealmRecord* record, RegKey realmKey) {
  std::vector<char> members;
  return realm_cache::ForEachSubkey(realmKey, "Groups", [&](RegKey groups, const char* name) {
    if (!AddGroup(record, name)) return;
    ScopedRegKey groupKey;
    if (platform::RegOpenKey(groups, name, groupKey.out()) != platform::kOk) return;
    if (!realm_registry::ReadWhole(groupKey.get(), "Members", kMembersFirstRead, &members)) {
      return;  // no members
    }
    realm_cache::WalkMembers(members, [&](const char* member) { AddMember(record, name, member); });
  });
}

bool LoadRealm(RegKey realmsKey, RealmRecord* record) {
  InitTables(record);
  RegKey realmKey;
  if (platform::RegOpenKey(realmsKey, record->name, &realmKey) != platform::kOk) return false;
  ScopedRegKey closer(realmKey);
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
  ScopedRegKey closer(realms);
  BindAt(realms, pRI, szRealmName);
}

RealmSet::~RealmSet() {
  while (RealmRecord* record = first) {
    first = record->next;
    FreeTables(record);
    delete record;
  }
}

std::shared_ptr<const RealmSet> BuildRealms(RegKey parametersKey) {
  InstallRealmPanicHandler();
  auto set = std::make_shared<RealmSet>();
  bool opened = realm_cache::LoadRealmList(parametersKey, &set->first, [] {}, LoadRealm,
                                           [](RealmRecord* record) {
                                             FreeTables(record);
                                             delete record;
                                           });
  return opened ? set : nullptr;
}

void LoadRealms(RegKey parametersKey) {
  std::shared_ptr<const RealmSet> built = BuildRealms(parametersKey);
  if (built) processRealms = std::move(built);
}

std::shared_ptr<const RealmSet> LoadedRealms() { return processRealms; }

RealmRecord* FindRealm(const char* name) {
  return realm_cache::FindRealmIn(processRealms ? processRealms->first : nullptr, name);
}

RealmRecord* FirstRealm() { return processRealms ? processRealms->first : nullptr; }

const char* GetRealmUserPassword(RealmRecord* record, const char* user) {
  if (!record) return nullptr;
  RealmUser* found = FindUser(record, user);
  return found ? found->password : nullptr;
}

bool VerifyRealmPassword(const char* realm, const char* user, const char* password) {
  return VerifyRealmPassword(processRealms.get(), realm, user, password);
}

bool VerifyRealmPassword(const RealmSet* set, const char* realm, const char* user,
                         const char* password) {
  RealmRecord* record = realm_cache::FindRealmIn(set ? set->first : nullptr, realm);
  if (!record || !user || !password) return false;
  if (record->module.VerifyUserPassword) {
    return record->module.VerifyUserPassword(user, password) != 0;
  }
  const char* stored = GetRealmUserPassword(record, user);
  if (!stored) return VerifyAgainstNoUser(password, record->highestCost);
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

void FreeRealms() { processRealms.reset(); }

}  // namespace bauth
