// The reading steps both realm caches share (internal to realm/): the keyed
// build (bauth) and the list build (bauthcmn) read realms alike and differ
// in how they keep what they read and in a few rules, which stay with them.
#pragma once
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/registry.h"
#include "realm/cache_rules.h"
#include "realm/members.h"
#include "realm/realm_module.h"
#include "realm/realm_registry.h"

namespace realm_cache {

constexpr int kModuleNameSize = 260;  // "UseExternalDLL", terminator included
constexpr uint32_t kMembersFirstRead = 2048;

// Binds the module that realm `realmName` below `realmsKey` names: looks
// its entries up and applies the build's decision step `rules`. *table is
// cleared first and stays so when no module is named or it does not load.
// The module is never unloaded, whatever the outcome: bound entries point
// into it.
void BindModule(platform::RegKey realmsKey, const char* realmName,
                void (*rules)(RealmModule*), RealmModule* table);

// PurgeCache, InitCache, then add(name, password, description) for each
// user the module lists. An entry it wrote past its limits is dropped whole,
// so a cut password never stands for the real one.
template <typename Add>
void ReadModuleUsers(RealmModule& m, Add add) {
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
      add(name, password, description);
    }
  }
}

// visit(name, description) for each group the module lists; the
// description is null when the module wrote it past its limits (each build
// has its rule for that), a group whose name it did so is skipped.
template <typename Visit>
void ReadModuleGroups(RealmModule& m, Visit visit) {
  char name[kEntryTextSize];
  char description[kEntryTextSize];
  ModuleOutput outName, outDescription;
  for (int index = 0;; ++index) {
    outName.Prepare();
    outDescription.Prepare();
    if (m.EnumReadGroupName(outName.data(), outDescription.data(), index) != 1) break;
    if (!outName.Take(name, sizeof name)) continue;
    bool described = outDescription.Take(description, sizeof description);
    visit(static_cast<const char*>(name), described ? description : nullptr);
  }
}

// visit(member) for each member of `group` the module lists within limits.
template <typename Visit>
void ReadModuleMembers(RealmModule& m, const char* group, Visit visit) {
  char member[kEntryTextSize];
  ModuleOutput out;
  for (int index = 0;; ++index) {
    out.Prepare();
    if (m.EnumReadGroupMember(group, out.data(), index) != 1) break;
    if (out.Take(member, sizeof member)) visit(static_cast<const char*>(member));
  }
}

// visit(listKey, name) for each subkey of `realmKey`\`sub` ("Users",
// "Groups") in order; false when `sub` cannot be opened.
template <typename Visit>
bool ForEachSubkey(platform::RegKey realmKey, const char* sub, Visit visit) {
  platform::RegKey list;
  if (platform::RegOpenKey(realmKey, sub, &list) != platform::kOk) return false;
  platform::ScopedRegKey closer(list);
  char name[kEntryTextSize];
  for (uint32_t index = 0;; ++index) {
    uint32_t size = sizeof name;
    if (platform::RegEnumKey(list, index, name, &size) != platform::kOk) break;
    visit(list, static_cast<const char*>(name));
  }
  return true;
}

// visit(name, userKey) for each user key below "Users" that opens.
template <typename Visit>
bool ForEachRegistryUser(platform::RegKey realmKey, Visit visit) {
  return ForEachSubkey(realmKey, "Users", [&](platform::RegKey users, const char* name) {
    platform::RegKey userKey;
    if (platform::RegOpenKey(users, name, &userKey) != platform::kOk) return;
    platform::ScopedRegKey closer(userKey);
    visit(name, userKey);
  });
}

// Walks a "Members" list by the caches' rule (WalkCacheMembers): visit(name)
// for each member kept. False when the walk was cut short.
template <typename Visit>
bool WalkMembers(const std::vector<char>& data, Visit visit) {
  MembersWalk walk = WalkCacheMembers(data.data(), data.size(), [&](std::string_view name) {
    visit(name.data());  // terminated, so a C string
  });
  return walk.end == MembersEnd::kWhole;
}

// Rebuilds a cache's list (newest first) from the "Realms" subkey of
// `parametersKey`: clear() once that key is open, then for each realm a
// fresh record, kept when load(realmsKey, record) succeeds, else given to
// drop(record). Nothing changes when "Realms" cannot be opened (false).
template <typename Record, typename Clear, typename Load, typename Drop>
bool LoadRealmList(platform::RegKey parametersKey, Record** list, Clear clear, Load load,
                   Drop drop) {
  platform::RegKey realms;
  if (platform::RegOpenKey(parametersKey, "Realms", &realms) != platform::kOk) return false;
  platform::ScopedRegKey closer(realms);
  clear();
  for (uint32_t index = 0;; ++index) {
    auto* record = new (std::nothrow) Record{};
    if (!record) break;
    uint32_t size = sizeof record->name;
    if (platform::RegEnumKey(realms, index, record->name, &size) != platform::kOk) {
      delete record;
      break;
    }
    if (load(realms, record)) {
      record->next = *list;
      *list = record;
    } else {
      drop(record);
    }
  }
  return true;
}

// The realm named `name` (without regard to case) in a cache's list, or null.
template <typename Record>
Record* FindRealmIn(Record* list, const char* name) {
  if (!name) return nullptr;
  for (Record* r = list; r; r = r->next) {
    if (RealmNamesEqual(r->name, name)) return r;
  }
  return nullptr;
}

}  // namespace realm_cache
