// Trace only: which realms, users, groups and members the realm cache left
// out, found by a read-only walk of the Realms key next to the cache the
// loader just built.
#include <cstring>
#include <string>
#include <vector>

#include "config/server_config_explain.h"
#include "config/server_config_read.h"
#include "platform/errors.h"
#include "realm/bauth.h"
#include "realm/cache_rules.h"

namespace server_config_detail {

namespace {

using platform::RegKey;
using platform::Status;

constexpr uint32_t kEntryRoom = realm_cache::kEntryTextSize;  // 64 characters

// Explains one user or group: `name` among `entries`, at `where`.
using ExplainEntry = void (*)(LoadContext& c, RegKey entries, const char* name,
                              const std::string& where, bauth::RealmRecord* record);

// Walks the subkeys of `sub` of a realm's key as the cache reads them
// (names of at most 64 characters), handing each to `explain`; notes where
// the walk stopped before the last.
void ExplainEntries(LoadContext& c, RegKey realm, const std::string& where, const char* sub,
                    const char* entryWord, ExplainEntry explain, bauth::RealmRecord* record) {
  platform::ScopedRegKey entries;
  if (platform::RegOpenKey(realm, sub, entries.out()) != platform::kOk) return;
  std::string at = where + "\\" + sub;
  char name[kEntryRoom];
  uint32_t nameSize = 0;
  uint32_t index = 0;
  Status st;
  for (;; ++index) {
    nameSize = sizeof name;
    st = platform::RegEnumKey(entries.get(), index, name, &nameSize);
    if (st != platform::kOk) break;
    explain(c, entries.get(), name, at + "\\" + name, record);
  }
  TableTrace stop = TraceFor(at);
  DescribeStop(entries.get(), false, index, st, nameSize, sizeof name, 0, 0, nullptr, &stop);
  stop.read = static_cast<int>(index);
  NoteEarlyEnd(c, stop, at, entryWord);
}

// Why a user the registry has is not in the cache, by the cache's rule for
// its "Pass".
void ExplainUser(LoadContext& c, RegKey users, const char* name, const std::string& user,
                 bauth::RealmRecord* record) {
  if (bauth::GetRealmUserPassword(record, name)) return;
  char pass[kEntryRoom];
  realm_cache::PassResult read;
  {
    platform::ScopedRegKey key;
    Status st = platform::RegOpenKey(users, name, key.out());
    if (st != platform::kOk) {
      Skip(c, user, "user left out: its key cannot be opened: " + ExplainErrorText(st));
      return;
    }
    read = realm_cache::ReadPass(key.get(), pass);
  }
  switch (read.read) {
    case realm_cache::PassRead::kMissing:
      Skip(c, user, "user left out: it has no \"Pass\" value");
      break;
    case realm_cache::PassRead::kTooLong:
      Skip(c, user,
           "user left out: its \"Pass\" has " + std::to_string(read.size) +
               " bytes, more than the " + std::to_string(kEntryRoom) + " read (" +
               std::to_string(kEntryRoom - 1) + " characters)");
      break;
    case realm_cache::PassRead::kRead:
    case realm_cache::PassRead::kNotText:
      Skip(c, user,
           "user left out: its \"Pass\" is not a terminated text of " +
               std::to_string(kEntryRoom - 1) + " characters");
      break;
    case realm_cache::PassRead::kFailed:
      Skip(c, user, "user left out: its \"Pass\" cannot be read: " + ExplainErrorText(read.status));
      break;
  }
}

// Members of `group` as the cache walks them (WalkCacheMembers).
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
  realm_cache::MembersWalk walk =
      realm_cache::WalkCacheMembers(data.data(), got, [&](std::string_view name) {
        std::string member(name);
        if (!bauth::GetRealmUserPassword(record, member.c_str())) {
          Skip(c, where + "\\Members",
               "member \"" + member + "\" is not a user of the realm and is left out");
        }
      });
  if (walk.end == realm_cache::MembersEnd::kLongName) {
    Skip(c, where + "\\Members",
         "the member name \"" + std::string(walk.name.substr(0, 20)) + "...\" has " +
             std::to_string(walk.name.size()) + " characters, more than " +
             std::to_string(kEntryRoom - 1) + ", and ends the member list there");
  } else if (walk.end == realm_cache::MembersEnd::kUnterminated) {
    Skip(c, where + "\\Members", "the last member name is not terminated and is left out");
  }
}

// The members of a group that the cache leaves out.
void ExplainGroup(LoadContext& c, RegKey groups, const char* name, const std::string& group,
                  bauth::RealmRecord* record) {
  platform::ScopedRegKey key;
  if (platform::RegOpenKey(groups, name, key.out()) != platform::kOk) return;
  ExplainMembers(c, key.get(), group, record);
}

// Why a realm the registry has is not in the cache.
void ExplainMissingRealm(LoadContext& c, RegKey realms, const char* name) {
  std::string where = std::string("Realms\\") + name;
  platform::ScopedRegKey realm;
  Status st = platform::RegOpenKey(realms, name, realm.out());
  if (st != platform::kOk) {
    Skip(c, where, "realm left out: its key cannot be opened: " + ExplainErrorText(st));
    return;
  }
  platform::ScopedRegKey sub;
  if (platform::RegOpenKey(realm.get(), "Users", sub.out()) != platform::kOk) {
    Skip(c, where, "realm left out: it has no \"Users\" key");
  } else if (platform::RegOpenKey(realm.get(), "Groups", sub.out()) != platform::kOk) {
    Skip(c, where, "realm left out, its users too: it has no \"Groups\" key");
  } else {
    Skip(c, where, "realm left out: it could not be loaded");
  }
}

}  // namespace

void ExplainRealms(LoadContext& c) {
  TableTrace& t = c.trace->realms;
  platform::ScopedRegKey realms;
  if (!OpenExplainedTable(c, "Realms", &t, realms.out())) return;
  char name[bauth::kRealmNameSize];
  uint32_t nameSize = 0;
  uint32_t index = 0;
  int cached = 0;
  Status st;
  for (;; ++index) {
    nameSize = sizeof name;
    st = platform::RegEnumKey(realms.get(), index, name, &nameSize);
    if (st != platform::kOk) break;
    bauth::RealmRecord* record = bauth::FindRealm(name);
    if (!record) {
      ExplainMissingRealm(c, realms.get(), name);
      continue;
    }
    ++cached;
    if (IsModuleRealmTable(record->module)) continue;  // its users come from the module
    platform::ScopedRegKey realm;
    if (platform::RegOpenKey(realms.get(), name, realm.out()) != platform::kOk) continue;
    std::string where = std::string("Realms\\") + name;
    ExplainEntries(c, realm.get(), where, "Users", "user", ExplainUser, record);
    ExplainEntries(c, realm.get(), where, "Groups", "group", ExplainGroup, record);
  }
  t.read = cached;
  DescribeStop(realms.get(), false, index, st, nameSize, sizeof name, 0, 0, nullptr, &t);
  NoteEarlyEnd(c, t, "Realms", "realm");
}

}  // namespace server_config_detail
