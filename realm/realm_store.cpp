// The realm store's direct operations, in the registry or through a module.
#include "realm/realm_store.h"

#include <cstring>

#include "include/bounded.h"
#include "include/nocase.h"
#include "platform/paths.h"
#include "realm/members.h"
#include "realm/password.h"
#include "realm/realm_module.h"
#include "realm/realm_registry.h"

using platform::RegKey;
using platform::ScopedRegKey;

namespace realm_registry {

bool ReadText(RegKey key, const char* name, char* out, uint32_t size) {
  if (size == 0) return false;
  out[0] = '\0';
  uint32_t length = size;
  if (platform::RegQueryValue(key, name, nullptr, out, &length) != platform::kOk) {
    out[0] = '\0';
    return false;
  }
  if (length == 0) return true;
  if (length > size) {
    out[0] = '\0';
    return false;
  }
  if (memchr(out, '\0', length)) return true;
  if (length < size) {
    out[length] = '\0';
    return true;
  }
  out[0] = '\0';  // the text fills the buffer with no room for its end
  return false;
}

bool ReadModuleSetting(RegKey realmKey, char* out, uint32_t size) {
  out[0] = '\0';
  uint32_t type = 0;
  uint32_t enable = 0;
  uint32_t length = sizeof enable;
  if (platform::RegQueryValue(realmKey, "EnableExternalDLL", &type, &enable, &length) !=
          platform::kOk ||
      type != platform::kRegDword || length != sizeof enable || enable != 1) {
    return false;
  }
  return ReadText(realmKey, "UseExternalDLL", out, size) && out[0] != '\0';
}

bool ReadWhole(RegKey key, const char* name, uint32_t firstSize, std::vector<char>* out) {
  out->assign(firstSize, '\0');
  uint32_t length = firstSize;
  platform::Status status = platform::RegQueryValue(key, name, nullptr, out->data(), &length);
  if (status == platform::kMoreData) {
    out->assign(length, '\0');
    status = platform::RegQueryValue(key, name, nullptr, out->data(), &length);
  }
  if (status != platform::kOk || length > out->size()) {
    out->clear();
    return false;
  }
  out->resize(length);
  return true;
}

bool OpenRealmKey(const char* realm, const char* sub, const char* name, RegKey* out) {
  char path[platform::kMaxPath];
  if (!BuildRealmKeyPath(realm, sub, name, path, sizeof path)) return false;
  return platform::RegOpenKey(platform::kHkeyLocalMachine, path, out) == platform::kOk;
}

}  // namespace realm_registry

namespace {

bool IsKeyName(const char* part) { return part && *part && !strchr(part, '\\'); }

// Loads the module a realm key names (setting read into `nameSize` bytes).
platform::ModuleHandle LoadNamedModule(RegKey realmKey, uint32_t nameSize,
                                       platform::Status* status) {
  char name[kModulePathLimit + 1];
  if (nameSize > sizeof name) nameSize = sizeof name;
  if (!realm_registry::ReadModuleSetting(realmKey, name, nameSize)) return nullptr;
  platform::ModuleHandle module = nullptr;
  platform::Status result = platform::LoadModule(name, &module);
  if (status) *status = result;
  return result == platform::kOk ? module : nullptr;
}

template <typename Proc>
Proc Entry(platform::ModuleHandle module, const char* name) {
  platform::ModuleProc proc = nullptr;
  if (platform::GetModuleProc(module, name, &proc) != platform::kOk) return nullptr;
  return reinterpret_cast<Proc>(proc);
}

// Enumerates subkey names of `key` into a buffer of limit+1 bytes, skipping
// names that do not fit, until the registry reports no more items (or fails
// otherwise). `visit` returns false to stop.
template <typename Visit>
void EnumerateNames(RegKey key, uint32_t limit, Visit visit) {
  char name[kAccountNameLimit + 1];
  if (limit > kAccountNameLimit) limit = kAccountNameLimit;
  for (uint32_t index = 0;; ++index) {
    uint32_t size = limit + 1;
    platform::Status status = platform::RegEnumKey(key, index, name, &size);
    if (status == platform::kMoreData) continue;
    if (status != platform::kOk) return;
    name[limit] = '\0';
    if (!visit(name)) return;
  }
}

void ListThroughModule(platform::ModuleHandle module, bool users, RealmNameSink sink,
                       void* context) {
  auto init = Entry<CacheProc>(module, "InitCache");
  auto purge = Entry<CacheProc>(module, "PurgeCache");
  if (init) init();
  char name[kListNameLimit + 1];
  if (users) {
    if (auto enumerate = Entry<EnumReadUserInfoEntryProc>(module, "EnumReadUserInfoEntry")) {
      ModuleOutput user, password, description;
      for (int index = 0;; ++index) {
        user.Prepare();
        password.Prepare();
        description.Prepare();
        if (enumerate(user.data(), password.data(), description.data(), index) != 1) break;
        if (user.Take(name, sizeof name)) sink(context, name);
      }
    }
  } else {
    if (auto enumerate = Entry<EnumReadGroupNameProc>(module, "EnumReadGroupName")) {
      ModuleOutput group, description;
      for (int index = 0;; ++index) {
        group.Prepare();
        description.Prepare();
        if (enumerate(group.data(), description.data(), index) != 1) break;
        if (group.Take(name, sizeof name)) sink(context, name);
      }
    }
  }
  if (purge) purge();
}

void ListAccounts(const char* realm, bool users, RealmNameSink sink, void* context) {
  if (!sink) return;
  if (platform::ModuleHandle module = OpenRealmModule(realm)) {
    ListThroughModule(module, users, sink, context);
    platform::FreeModule(module);
    return;
  }
  RegKey key;
  if (!realm_registry::OpenRealmKey(realm, users ? "Users" : "Groups", nullptr, &key)) return;
  ScopedRegKey closer(key);
  EnumerateNames(key, kListNameLimit, [&](const char* name) {
    sink(context, name);
    return true;
  });
}

// The "Members" list in `data` (`length` bytes) when it is well formed:
// names of at most 127 characters, each terminated, up to an empty name or
// the end of the value.
bool MembersListHas(const char* data, uint32_t length, const char* user) {
  bool found = false;
  bool wellFormed = realm_members::Walk(data, length, [&](std::string_view name, bool terminated) {
    if (!terminated || name.size() > kAccountNameLimit) return false;
    found = found || RealmNamesEqual(name.data(), user);
    return true;
  });
  return wellFormed && found;
}

}  // namespace

bool BuildRealmKeyPath(const char* realm, const char* sub, const char* name, char* out,
                       uint32_t size) {
  if (!out || size == 0) return false;
  out[0] = '\0';
  if (!IsKeyName(realm) || strlen(realm) > kRealmNameLimit) return false;
  if (sub && !IsKeyName(sub)) return false;
  if (name && (!sub || !IsKeyName(name))) return false;
  if (!CopyBounded(out, kRealmsKeyPath, size)) return false;
  const char* parts[] = {realm, sub, name};
  for (const char* part : parts) {
    if (!part) break;
    if (!AppendPathComponent(out, part, size - 1)) {
      out[0] = '\0';
      return false;
    }
  }
  return true;
}

void ListRealms(RealmNameSink sink, void* context) {
  if (!sink) return;
  RegKey key;
  if (platform::RegOpenKey(platform::kHkeyLocalMachine, kRealmsKeyPath, &key) != platform::kOk) {
    return;
  }
  ScopedRegKey closer(key);
  EnumerateNames(key, kRealmNameLimit, [&](const char* name) {
    sink(context, name);
    return true;
  });
}

platform::ModuleHandle OpenRealmModule(const char* realm) {
  RegKey key;
  if (!realm_registry::OpenRealmKey(realm, nullptr, nullptr, &key)) return nullptr;
  ScopedRegKey closer(key);
  return LoadNamedModule(key, kModulePathLimit + 1, nullptr);
}

void ListRealmUsers(const char* realm, RealmNameSink sink, void* context) {
  ListAccounts(realm, true, sink, context);
}

void ListRealmGroups(const char* realm, RealmNameSink sink, void* context) {
  ListAccounts(realm, false, sink, context);
}

bool RealmAccountExists(const char* realm, RealmAccountKind kind, const char* name) {
  if (!name || !*name || strlen(name) > kAccountNameLimit) return false;
  RegKey key;
  if (!realm_registry::OpenRealmKey(realm, kind == RealmAccountKind::kUser ? "Users" : "Groups",
                                    nullptr, &key)) {
    return false;
  }
  ScopedRegKey closer(key);
  bool found = false;
  EnumerateNames(key, kAccountNameLimit, [&](const char* entry) {
    found = RealmNamesEqual(entry, name);
    return !found;
  });
  return found;
}

bool IsRealmGroupMember(const char* realm, const char* group, const char* user) {
  if (!group || !*group || !user || !*user) return false;
  if (platform::ModuleHandle module = OpenRealmModule(realm)) {
    bool member = false;
    auto init = Entry<CacheProc>(module, "InitCache");
    auto purge = Entry<CacheProc>(module, "PurgeCache");
    if (init) init();
    if (auto enumerate = Entry<EnumReadGroupMemberProc>(module, "EnumReadGroupMember")) {
      ModuleOutput output;
      char name[kListNameLimit + 1];
      for (int index = 0; !member; ++index) {
        output.Prepare();
        if (enumerate(group, output.data(), index) != 1) break;
        member = output.Take(name, sizeof name) && RealmNamesEqual(name, user);
      }
    }
    if (purge) purge();
    platform::FreeModule(module);
    return member;
  }
  RegKey key;
  if (!realm_registry::OpenRealmKey(realm, "Groups", group, &key)) return false;
  ScopedRegKey closer(key);
  char members[kMembersValueLimit];
  uint32_t length = sizeof members;
  if (platform::RegQueryValue(key, "Members", nullptr, members, &length) != platform::kOk ||
      length > sizeof members) {
    return false;  // unreadable or longer than the editor reads: not a member
  }
  return MembersListHas(members, length, user);
}

namespace {

std::string UpperName(const char* name) {
  std::string upper = name;
  for (char& c : upper) c = FoldCase(c);
  return upper;
}

// visit(name) for each subkey of `key` that a path may name.
template <typename Visit>
void ForEachKeyName(RegKey key, Visit visit) {
  char name[platform::kMaxPath];
  for (uint32_t index = 0;; ++index) {
    uint32_t size = sizeof name;
    platform::Status status = platform::RegEnumKey(key, index, name, &size);
    if (status == platform::kMoreData) continue;  // too long for any path
    if (status != platform::kOk) break;
    visit(static_cast<const char*>(name));
  }
}

}  // namespace

std::unique_ptr<RealmMemberLists> RealmMemberLists::Read() {
  RegKey realms;
  if (platform::RegOpenKey(platform::kHkeyLocalMachine, kRealmsKeyPath, &realms) != platform::kOk) {
    return nullptr;
  }
  auto lists = std::make_unique<RealmMemberLists>();
  ScopedRegKey closer(realms);
  ForEachKeyName(realms, [&](const char* realmName) {
    char path[platform::kMaxPath];
    if (!BuildRealmKeyPath(realmName, nullptr, nullptr, path, sizeof path)) return;
    Realm& realm = lists->realms_[UpperName(realmName)];
    if (platform::ModuleHandle module = OpenRealmModule(realmName)) {
      platform::FreeModule(module);
      realm.module = true;
      return;
    }
    RegKey groups;
    if (!realm_registry::OpenRealmKey(realmName, "Groups", nullptr, &groups)) return;
    ScopedRegKey groupsCloser(groups);
    ForEachKeyName(groups, [&](const char* groupName) {
      // Only a group IsRealmGroupMember can name: its path fits.
      if (!BuildRealmKeyPath(realmName, "Groups", groupName, path, sizeof path)) return;
      RegKey group;
      if (platform::RegOpenKey(groups, groupName, &group) != platform::kOk) return;
      ScopedRegKey groupCloser(group);
      char members[kMembersValueLimit];
      uint32_t length = sizeof members;
      if (platform::RegQueryValue(group, "Members", nullptr, members, &length) != platform::kOk ||
          length > sizeof members) {
        return;
      }
      realm.groups[UpperName(groupName)].assign(members, length);
    });
  });
  return lists;
}

bool RealmMemberLists::IsMember(const char* realm, const char* group, const char* user) const {
  if (!realm || !group || !*group || !user || !*user) return false;
  auto found = realms_.find(UpperName(realm));
  if (found == realms_.end()) return false;
  if (found->second.module) return IsRealmGroupMember(realm, group, user);
  auto members = found->second.groups.find(UpperName(group));
  if (members == found->second.groups.end()) return false;
  return MembersListHas(members->second.data(), static_cast<uint32_t>(members->second.size()), user);
}

RealmInfo DescribeRealm(const char* realm) {
  RealmInfo info;
  RegKey key;
  if (!realm_registry::OpenRealmKey(realm, nullptr, nullptr, &key)) return info;
  ScopedRegKey closer(key);
  info.source = RealmSource::kRegistry;
  // The server's cache reads the module name into 260 bytes.
  info.moduleNamed = realm_registry::ReadModuleSetting(key, info.moduleName, platform::kMaxPath);
  if (!info.moduleNamed) return info;
  platform::ModuleHandle module = nullptr;
  info.moduleStatus = platform::LoadModule(info.moduleName, &module);
  if (info.moduleStatus != platform::kOk) return info;
  RealmModule table;
  LookUpRealmModuleEntries(module, &table);
  info.managementEntries = CountManagementEntries(table);
  ApplyKeyedBindingRules(&table);
  if (IsModuleRealmTable(table)) info.source = RealmSource::kModule;
  info.hasEncryptionMethod = table.EncryptionMethod != nullptr;
  platform::FreeModule(module);
  return info;
}

bool MakeRealmStoredPassword(const char* realm, const char* user, const char* password, int cost,
                             char* out, uint32_t size) {
  if (!out || size == 0) return false;
  out[0] = '\0';
  if (!user || !password) return false;
  RegKey key;
  if (!realm_registry::OpenRealmKey(realm, nullptr, nullptr, &key)) return false;
  platform::ModuleHandle module = nullptr;
  {
    ScopedRegKey closer(key);
    module = LoadNamedModule(key, platform::kMaxPath, nullptr);
  }
  if (module) {
    RealmModule table;
    LookUpRealmModuleEntries(module, &table);
    if (table.EncryptionMethod) {
      ModuleOutput stored;
      table.EncryptionMethod(user, password, stored.data());
      bool ok = stored.Take(out, size < kStoredPasswordSize ? size : kStoredPasswordSize);
      platform::FreeModule(module);
      return ok;
    }
    platform::FreeModule(module);
  }
  return EncodePassword(password, cost, out, size);
}
