// realmtool's parts (internal): the registry access and checks every
// command shares, and the commands, one handler each.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "realm/bauth.h"
#include "realm/password.h"
#include "realm/realm_store.h"

namespace realmtool {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// The limits of what the server's cache reads: a longer realm name stops
// its realm list, a longer user or group name or description is left out.
constexpr size_t kCacheRealmLimit = bauth::kRealmNameSize - 1;
constexpr size_t kEntryNameLimit = bauth::kEntryTextSize - 1;
constexpr size_t kDescriptionLimit = bauth::kEntryTextSize - 1;

struct Options {
  bool passwordStdin = false;
  bool noPassword = false;
  bool flush = false;  // send the server the Flush after a change
  bool hasDescription = false;
  int cost = kDefaultPasswordCost;
  std::string description;
  std::vector<std::string> args;  // the command and its arguments
};

// A command's arguments, after its name.
using Arguments = std::vector<std::string>;

// "realmtool: " and the message, `format` taking up to three %s.
void Error(const char* format, const std::string& a = "", const std::string& b = "",
           const std::string& c = "");

// --- names and keys (realm_access.cpp) -------------------------------------

bool CheckRealmName(const std::string& name, size_t limit);
bool CheckAccountName(const char* what, const std::string& name, size_t limit);
// The key path of a realm, one of its subkeys, or an entry there; "" when
// the names cannot make one.
std::string RealmPath(const std::string& realm, const char* sub = nullptr,
                      const std::string& name = "");

// Keeps a failed status as the last error, so that the message names it.
platform::Status Noted(platform::Status status);

// A key below HKEY_LOCAL_MACHINE by its path, its failure noted.
class Key {
 public:
  // An empty path would be the root itself: never that.
  platform::Status Open(const std::string& path);
  platform::Status Create(const std::string& path, bool* created = nullptr);
  platform::RegKey get() const { return key_.get(); }

 private:
  platform::ScopedRegKey key_;
};

std::vector<std::string> SubkeyNames(const std::string& path);
// The stored spelling of `name` among the subkeys of `path`, or "".
std::string FindSubkey(const std::string& path, const std::string& name);
// A "Members" value as its names, up to the empty one.
bool ReadMembers(platform::RegKey key, std::vector<std::string>* names);
platform::Status WriteMembers(platform::RegKey key, const std::vector<std::string>& names);
void WarnIfMembersTooLong(const std::string& group, const std::vector<std::string>& names);

// Runs `body` as one registry transaction.
template <typename Body>
bool InTransaction(Body body) {
  struct Context {
    Body* body;
  } context{&body};
  return platform::RegTransaction(
      [](void* c) -> bool { return (*static_cast<Context*>(c)->body)(); }, &context);
}

// False after a message when the realms cannot be read at all.
bool RealmsReadable();
// The realm as the server sees it, or a message and false.
bool RequireRealm(const std::string& realm, RealmInfo* info);
// A realm whose users and groups this tool may change.
bool RequireRegistryRealm(const std::string& realm, RealmInfo* info);
// Warns when the realm's module exports only some management entries.
void WarnPartialModule(const std::string& realm, const RealmInfo& info, const char* shown);

// --- the commands (list_commands.cpp, change_commands.cpp) ------------------

int ListRealmsCommand(const Options&, const Arguments&);
int ListUsersCommand(const Options&, const Arguments& a);         // REALM
int ListGroupsCommand(const Options&, const Arguments& a);        // REALM
int ListMembersCommand(const Options&, const Arguments& a);       // REALM GROUP
int VerifyCommand(const Options& options, const Arguments& a);    // REALM USER
int AddRealmCommand(const Options&, const Arguments& a);          // REALM
int AddUserCommand(const Options& options, const Arguments& a);   // REALM USER
int PasswdCommand(const Options& options, const Arguments& a);    // REALM USER
int RemoveUserCommand(const Options&, const Arguments& a);        // REALM USER
int AddGroupCommand(const Options& options, const Arguments& a);  // REALM GROUP
int RemoveGroupCommand(const Options&, const Arguments& a);       // REALM GROUP
int AddMemberCommand(const Options&, const Arguments& a);         // REALM GROUP USER
int RemoveMemberCommand(const Options&, const Arguments& a);      // REALM GROUP USER

// --- passwords (passwords.cpp) ---------------------------------------------

// The password for a command: a new one (asked twice at the terminal, not
// empty), or with `existing` one to check (asked once, may be empty).
bool ReadPassword(const Options& options, std::string* password, bool existing = false);
// The stored form of a new password for `user` (the empty one with
// --no-password), or false after a message.
bool NewStoredPassword(const Options& options, const std::string& realm, const std::string& user,
                       char* stored, size_t size);

}  // namespace realmtool
