// realmtool's commands that change a registry realm: realms, users,
// groups and members, each change one registry transaction.
#include <string>
#include <vector>

#include "platform/errors.h"
#include "realm/password.h"
#include "realm/realm_module.h"
#include "realm/realm_store.h"
#include "tools/realmtool/realmtool.h"

namespace realmtool {
namespace {

using platform::ErrorText;

bool Failed(const char* what, const std::string& name) {
  platform::Status status = platform::LastError();
  Error("%s \"%s\" could not be changed: %s", what, name,
        status != platform::kOk ? ErrorText(status) : std::string("the registry refused it"));
  return false;
}

// Users and groups: each is a subkey of its realm's key of that kind.
struct EntryKind {
  const char* title;  // "User": opens a message
  const char* word;   // "user": within one
  const char* key;    // the realm's subkey that holds them
  const char* other;  // the realm's subkey of the other kind
};
constexpr EntryKind kUser{"User", "user", "Users", "Groups"};
constexpr EntryKind kGroup{"Group", "group", "Groups", "Users"};

// The stored spelling of user or group `name` of `realm`, or "" after a
// message.
std::string FindEntry(const std::string& realm, const EntryKind& kind, const std::string& name) {
  std::string stored = FindSubkey(RealmPath(realm, kind.key), name);
  if (stored.empty()) Error("no %s \"%s\" in realm \"%s\"", kind.word, name, realm);
  return stored;
}

// FindEntry in a realm this tool may change.
std::string FindChangeableEntry(const std::string& realm, const EntryKind& kind,
                                const std::string& name) {
  RealmInfo info;
  if (!RequireRegistryRealm(realm, &info)) return "";
  return FindEntry(realm, kind, name);
}

// Whether user or group `name` may be added to `realm`, or a message.
bool CanAddEntry(const std::string& realm, const EntryKind& kind, const std::string& name) {
  RealmInfo info;
  if (!RequireRegistryRealm(realm, &info) || !CheckAccountName(kind.title, name, kEntryNameLimit)) {
    return false;
  }
  if (!FindSubkey(RealmPath(realm, kind.key), name).empty()) {
    Error("%s \"%s\" already exists in realm \"%s\"", kind.word, name, realm);
    return false;
  }
  return true;
}

// Within a transaction: creates the key of a new user or group (refusing
// one that is there already) and the realm's key of the other kind, without
// which the server leaves the whole realm out.
bool CreateEntry(const std::string& realm, const EntryKind& kind, const std::string& name,
                 Key* key) {
  Key other;
  bool created = false;
  if (key->Create(RealmPath(realm, kind.key, name), &created) != platform::kOk || !created) {
    return false;
  }
  return other.Create(RealmPath(realm, kind.other)) == platform::kOk;
}

int ChangeMember(const std::string& realm, const std::string& group, const std::string& user,
                 bool add) {
  std::string groupName = FindChangeableEntry(realm, kGroup, group);
  if (groupName.empty()) return kExitFailed;
  // Only a user of the realm joins; any name listed may leave.
  std::string userName = add ? FindEntry(realm, kUser, user) : "";
  if (add && userName.empty()) return kExitFailed;
  Key key;
  std::vector<std::string> members;
  if (key.Open(RealmPath(realm, "Groups", groupName)) != platform::kOk ||
      !ReadMembers(key.get(), &members)) {
    Error("the member list of group \"%s\" cannot be read", group);
    return kExitFailed;
  }
  std::vector<std::string> changed;
  bool listed = false;
  for (const std::string& m : members) {
    if (RealmNamesEqual(m.c_str(), user.c_str())) {
      listed = true;
      if (!add) continue;
    }
    changed.push_back(m);
  }
  if (add && listed) {
    Error("user \"%s\" is already a member of group \"%s\"", user, group);
    return kExitFailed;
  }
  if (!add && !listed) {
    Error("user \"%s\" is not a member of group \"%s\"", user, group);
    return kExitFailed;
  }
  if (add) changed.push_back(userName);
  if (WriteMembers(key.get(), changed) != platform::kOk) {
    return Failed("Group", group), kExitFailed;
  }
  if (add) WarnIfMembersTooLong(groupName, changed);
  return kExitOk;
}

}  // namespace

int AddRealmCommand(const Options&, const Arguments& a) {
  const std::string& realm = a[0];
  if (!CheckRealmName(realm, kCacheRealmLimit)) return kExitFailed;
  if (DescribeRealm(realm.c_str()).source != RealmSource::kNone) {
    Error("realm \"%s\" already exists", realm);
    return kExitFailed;
  }
  bool ok = InTransaction([&] {
    Key users, groups;
    return users.Create(RealmPath(realm, "Users")) == platform::kOk &&
           groups.Create(RealmPath(realm, "Groups")) == platform::kOk;
  });
  if (!ok) {
    Error("realm \"%s\" could not be created: %s", realm, ErrorText(platform::LastError()));
    return kExitFailed;
  }
  return kExitOk;
}

int AddUserCommand(const Options& options, const Arguments& a) {
  const std::string& realm = a[0];
  const std::string& user = a[1];
  if (!CanAddEntry(realm, kUser, user)) return kExitFailed;
  char stored[kStoredPasswordSize];
  if (!NewStoredPassword(options, realm, user, stored, sizeof stored)) return kExitFailed;
  bool ok = InTransaction([&] {
    Key key;
    if (!CreateEntry(realm, kUser, user, &key)) return false;
    if (Noted(platform::RegSetString(key.get(), "Pass", stored)) != platform::kOk) return false;
    return !options.hasDescription ||
           Noted(platform::RegSetString(key.get(), "Description", options.description.c_str())) ==
               platform::kOk;
  });
  return ok ? kExitOk : (Failed("User", user), kExitFailed);
}

int PasswdCommand(const Options& options, const Arguments& a) {
  const std::string& realm = a[0];
  const std::string& user = a[1];
  std::string stored_name = FindChangeableEntry(realm, kUser, user);
  if (stored_name.empty()) return kExitFailed;
  char stored[kStoredPasswordSize];
  if (!NewStoredPassword(options, realm, stored_name, stored, sizeof stored)) return kExitFailed;
  Key key;
  if (key.Open(RealmPath(realm, "Users", stored_name)) != platform::kOk ||
      Noted(platform::RegSetString(key.get(), "Pass", stored)) != platform::kOk) {
    return Failed("User", user), kExitFailed;
  }
  return kExitOk;
}

int RemoveUserCommand(const Options&, const Arguments& a) {
  const std::string& realm = a[0];
  const std::string& user = a[1];
  std::string stored_name = FindChangeableEntry(realm, kUser, user);
  if (stored_name.empty()) return kExitFailed;
  std::vector<std::string> groups = SubkeyNames(RealmPath(realm, "Groups"));
  bool ok = InTransaction([&] {
    for (const std::string& group : groups) {
      Key key;
      if (key.Open(RealmPath(realm, "Groups", group)) != platform::kOk) continue;
      std::vector<std::string> members, kept;
      if (!ReadMembers(key.get(), &members)) continue;
      for (const std::string& m : members) {
        if (!RealmNamesEqual(m.c_str(), user.c_str())) kept.push_back(m);
      }
      if (kept.size() != members.size() && WriteMembers(key.get(), kept) != platform::kOk) {
        return false;
      }
    }
    Key users;
    return users.Open(RealmPath(realm, "Users")) == platform::kOk &&
           Noted(platform::RegDeleteTree(users.get(), stored_name.c_str())) == platform::kOk;
  });
  return ok ? kExitOk : (Failed("User", user), kExitFailed);
}

int AddGroupCommand(const Options& options, const Arguments& a) {
  const std::string& realm = a[0];
  const std::string& group = a[1];
  if (!CanAddEntry(realm, kGroup, group)) return kExitFailed;
  bool ok = InTransaction([&] {
    Key key;
    if (!CreateEntry(realm, kGroup, group, &key)) return false;
    // The installer's reader leaves out a group without both values.
    return WriteMembers(key.get(), {}) == platform::kOk &&
           Noted(platform::RegSetString(key.get(), "Description", options.description.c_str())) ==
               platform::kOk;
  });
  return ok ? kExitOk : (Failed("Group", group), kExitFailed);
}

int RemoveGroupCommand(const Options&, const Arguments& a) {
  const std::string& realm = a[0];
  const std::string& group = a[1];
  std::string stored_name = FindChangeableEntry(realm, kGroup, group);
  if (stored_name.empty()) return kExitFailed;
  Key groups;
  if (groups.Open(RealmPath(realm, "Groups")) != platform::kOk ||
      Noted(platform::RegDeleteTree(groups.get(), stored_name.c_str())) != platform::kOk) {
    return Failed("Group", group), kExitFailed;
  }
  return kExitOk;
}

int AddMemberCommand(const Options&, const Arguments& a) {
  return ChangeMember(a[0], a[1], a[2], true);
}

int RemoveMemberCommand(const Options&, const Arguments& a) {
  return ChangeMember(a[0], a[1], a[2], false);
}

}  // namespace realmtool
