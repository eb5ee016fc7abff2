// Trace only: which realms, users, groups and members the realm cache left
// out, found by a read-only walk of the Realms key next to the cache the
// loader just built.
#include <cstring>
#include <string>
#include <vector>

#include "config/server_config_read.h"
#include "platform/errors.h"
#include "realm/bauth.h"

namespace server_config_detail {

namespace {

using platform::RegKey;
using platform::Status;

constexpr uint32_t kEntryRoom = bauth::kEntryTextSize;  // 64 characters

std::string ErrorText(Status status) {
  char text[256];
  platform::FormatErrorText(status, text, sizeof text);
  return std::string(text) + " (error " + std::to_string(status) + ")";
}

// Notes the end of a subkey enumeration that stopped before the last one.
void NoteStop(LoadContext& c, RegKey key, const std::string& where, uint32_t index, Status st,
              uint32_t nameSize, uint32_t nameRoom, const char* word) {
  TableTrace stop = TraceFor(where);
  DescribeStop(key, false, index, st, nameSize, nameRoom, 0, 0, nullptr, &stop);
  stop.read = static_cast<int>(index);
  if (stop.end != EnumEnd::kEnd) Skip(c, where, DescribeEnd(stop, word));
}

void ExplainUsers(LoadContext& c, RegKey realm, const std::string& where,
                  bauth::RealmRecord* record) {
  RegKey users;
  if (platform::RegOpenKey(realm, "Users", &users) != platform::kOk) return;
  char name[kEntryRoom];
  uint32_t nameSize = 0;
  uint32_t index = 0;
  Status st;
  for (;; ++index) {
    nameSize = sizeof name;
    st = platform::RegEnumKey(users, index, name, &nameSize);
    if (st != platform::kOk) break;
    if (bauth::GetRealmUserPassword(record, name)) continue;
    std::string user = where + "\\Users\\" + name;
    RegKey key;
    st = platform::RegOpenKey(users, name, &key);
    if (st != platform::kOk) {
      Skip(c, user, "user left out: its key cannot be opened: " + ErrorText(st));
      continue;
    }
    char pass[kEntryRoom];
    uint32_t size = 0;
    st = QueryValue(key, "Pass", pass, sizeof pass, &size);
    platform::RegCloseKey(key);
    if (st == platform::kFileNotFound) {
      Skip(c, user, "user left out: it has no \"Pass\" value");
    } else if (st == platform::kMoreData) {
      Skip(c, user, "user left out: its \"Pass\" has " + std::to_string(size) +
                        " bytes, more than the 65 read (64 characters)");
    } else if (st == platform::kOk) {
      Skip(c, user, "user left out: its \"Pass\" is not a terminated text of 64 characters");
    } else {
      Skip(c, user, "user left out: its \"Pass\" cannot be read: " + ErrorText(st));
    }
  }
  NoteStop(c, users, where + "\\Users", index, st, nameSize, sizeof name, "user");
  platform::RegCloseKey(users);
}

// Members of `group` as the cache walks them: up to the empty name, and a
// name of 65 or more characters ends the walk.
void ExplainMembers(LoadContext& c, RegKey groupKey, const std::string& where,
                    bauth::RealmRecord* record) {
  uint32_t size = 0;
  if (platform::RegQueryValue(groupKey, "Members", nullptr, nullptr, &size) != platform::kOk) {
    return;
  }
  std::vector<char> data(size + 2, '\0');
  uint32_t got = size;
  if (platform::RegQueryValue(groupKey, "Members", nullptr, data.data(), &got) != platform::kOk) {
    return;
  }
  size_t pos = 0;
  while (pos < got) {
    size_t n = strnlen(data.data() + pos, got - pos);
    if (n == 0) return;
    std::string member(data.data() + pos, n);
    if (n >= kEntryRoom) {
      Skip(c, where + "\\Members",
           "the member name \"" + member.substr(0, 20) + "...\" has " + std::to_string(n) +
               " characters, more than 64, and ends the member list there");
      return;
    }
    if (n == got - pos) {
      Skip(c, where + "\\Members", "the last member name is not terminated and is left out");
      return;
    }
    if (!bauth::GetRealmUserPassword(record, member.c_str())) {
      Skip(c, where + "\\Members",
           "member \"" + member + "\" is not a user of the realm and is left out");
    }
    pos += n + 1;
  }
}

void ExplainGroups(LoadContext& c, RegKey realm, const std::string& where,
                   bauth::RealmRecord* record) {
  RegKey groups;
  if (platform::RegOpenKey(realm, "Groups", &groups) != platform::kOk) return;
  char name[kEntryRoom];
  uint32_t nameSize = 0;
  uint32_t index = 0;
  Status st;
  for (;; ++index) {
    nameSize = sizeof name;
    st = platform::RegEnumKey(groups, index, name, &nameSize);
    if (st != platform::kOk) break;
    RegKey key;
    if (platform::RegOpenKey(groups, name, &key) != platform::kOk) continue;
    ExplainMembers(c, key, where + "\\Groups\\" + name, record);
    platform::RegCloseKey(key);
  }
  NoteStop(c, groups, where + "\\Groups", index, st, nameSize, sizeof name, "group");
  platform::RegCloseKey(groups);
}

// Why a realm the registry has is not in the cache.
void ExplainMissingRealm(LoadContext& c, RegKey realms, const char* name) {
  std::string where = std::string("Realms\\") + name;
  RegKey realm;
  Status st = platform::RegOpenKey(realms, name, &realm);
  if (st != platform::kOk) {
    Skip(c, where, "realm left out: its key cannot be opened: " + ErrorText(st));
    return;
  }
  RegKey sub;
  if (platform::RegOpenKey(realm, "Users", &sub) != platform::kOk) {
    Skip(c, where, "realm left out: it has no \"Users\" key");
  } else {
    platform::RegCloseKey(sub);
    if (platform::RegOpenKey(realm, "Groups", &sub) != platform::kOk) {
      Skip(c, where, "realm left out, its users too: it has no \"Groups\" key");
    } else {
      platform::RegCloseKey(sub);
      Skip(c, where, "realm left out: it could not be loaded");
    }
  }
  platform::RegCloseKey(realm);
}

}  // namespace

void ExplainRealms(LoadContext& c) {
  TableTrace& t = c.trace->realms;
  t = TraceFor("Realms");
  RegKey realms;
  Status st = platform::RegOpenKey(c.key, "Realms", &realms);
  if (st != platform::kOk) {
    t.status = st;
    return;
  }
  char name[bauth::kRealmNameSize];
  uint32_t nameSize = 0;
  uint32_t index = 0;
  int cached = 0;
  for (;; ++index) {
    nameSize = sizeof name;
    st = platform::RegEnumKey(realms, index, name, &nameSize);
    if (st != platform::kOk) break;
    bauth::RealmRecord* record = bauth::FindRealm(name);
    if (!record) {
      ExplainMissingRealm(c, realms, name);
      continue;
    }
    ++cached;
    if (IsModuleRealmTable(record->module)) continue;  // its users come from the module
    RegKey realm;
    if (platform::RegOpenKey(realms, name, &realm) != platform::kOk) continue;
    std::string where = std::string("Realms\\") + name;
    ExplainUsers(c, realm, where, record);
    ExplainGroups(c, realm, where, record);
    platform::RegCloseKey(realm);
  }
  t.read = cached;
  DescribeStop(realms, false, index, st, nameSize, sizeof name, 0, 0, nullptr, &t);
  platform::RegCloseKey(realms);
  if (t.end != EnumEnd::kEnd) Skip(c, "Realms", DescribeEnd(t, "realm"));
}

}  // namespace server_config_detail
