// realmtool's commands that read: the realms, users, groups and members
// as the server sees them, and the password check.
#include <cstdio>
#include <string>
#include <vector>

#include "aclcore/request_auth.h"
#include "include/server_config.h"
#include "platform/errors.h"
#include "platform/modules.h"
#include "realm/bauth.h"
#include "realm/realm_module.h"
#include "realm/realm_store.h"
#include "tools/cli/secret_prompt.h"
#include "tools/realmtool/realmtool.h"

namespace realmtool {
namespace {

using platform::ErrorText;
std::string Describe(const std::string& realm, const RealmInfo& info) {
  std::string text;
  if (info.source == RealmSource::kModule) {
    text = std::string("module ") + info.moduleName;
  } else {
    text = "registry";
    if (info.hasEncryptionMethod) {
      text += std::string(", passwords in the form of module ") + info.moduleName;
    } else if (info.moduleNamed && info.moduleStatus != platform::kOk) {
      text += std::string(" (module ") + info.moduleName +
              " cannot be loaded: " + ErrorText(info.moduleStatus) + ")";
    }
    if (info.managementEntries > 0 && info.managementEntries < kManagementEntryCount) {
      text += std::string(" (module ") + info.moduleName + " exports " +
              std::to_string(info.managementEntries) + " of the " +
              std::to_string(kManagementEntryCount) +
              " management entries: the editor lists its users and groups)";
    }
    Key users, groups;
    if (users.Open(RealmPath(realm, "Users")) != platform::kOk ||
        groups.Open(RealmPath(realm, "Groups")) != platform::kOk) {
      text += "; not served until it has users and groups";
    }
  }
  if (realm.size() > kCacheRealmLimit) {
    text += "; name longer than " + std::to_string(kCacheRealmLimit) +
            " characters: the server stops reading realms here";
  }
  return text;
}

void PrintName(void*, const char* name) { printf("%s\n", name); }

int ListAccounts(const std::string& realm, bool users) {
  RealmInfo info;
  if (!RequireRealm(realm, &info)) return kExitFailed;
  WarnPartialModule(realm, info, "this list comes from the module");
  if (users) {
    ListRealmUsers(realm.c_str(), PrintName, nullptr);
  } else {
    ListRealmGroups(realm.c_str(), PrintName, nullptr);
  }
  return kExitOk;
}

}  // namespace

int ListRealmsCommand(const Options&, const Arguments&) {
  if (!RealmsReadable()) return kExitFailed;
  std::vector<std::string> names;
  ListRealms(
      [](void* c, const char* n) { static_cast<std::vector<std::string>*>(c)->push_back(n); },
      &names);
  for (const std::string& realm : names) {
    printf("%s\t%s\n", realm.c_str(), Describe(realm, DescribeRealm(realm.c_str())).c_str());
  }
  return kExitOk;
}

int ListUsersCommand(const Options&, const Arguments& a) { return ListAccounts(a[0], true); }
int ListGroupsCommand(const Options&, const Arguments& a) { return ListAccounts(a[0], false); }

int ListMembersCommand(const Options&, const Arguments& a) {
  const std::string& realm = a[0];
  const std::string& group = a[1];
  RealmInfo info;
  if (!RequireRealm(realm, &info)) return kExitFailed;
  WarnPartialModule(realm, info, "this list comes from the module");
  if (platform::ModuleHandle module = OpenRealmModule(realm.c_str())) {
    platform::ScopedModule owner(module);
    RealmModule table;
    LookUpRealmModuleEntries(module, &table);
    if (!table.EnumReadGroupMember) return kExitOk;
    if (table.InitCache) table.InitCache();
    ModuleOutput output;
    char name[kEntryNameLimit + 1];
    for (int index = 0;; ++index) {
      output.Prepare();
      if (table.EnumReadGroupMember(group.c_str(), output.data(), index) != 1) break;
      if (output.Take(name, sizeof name)) printf("%s\n", name);
    }
    if (table.PurgeCache) table.PurgeCache();
    return kExitOk;
  }
  Key key;
  std::string path = RealmPath(realm, "Groups", group);
  if (path.empty() || key.Open(path) != platform::kOk) {
    Error("no group \"%s\" in realm \"%s\"", group, realm);
    return kExitFailed;
  }
  std::vector<std::string> names;
  if (!ReadMembers(key.get(), &names)) {
    Error("the member list of group \"%s\" cannot be read", group);
    return kExitFailed;
  }
  for (const std::string& n : names) printf("%s\n", n.c_str());
  return kExitOk;
}

// The password check of Basic authentication, through the server's own
// realm cache.
int VerifyCommand(const Options& options, const Arguments& a) {
  const std::string& realm = a[0];
  const std::string& user = a[1];
  RealmInfo info;
  if (!RequireRealm(realm, &info)) return kExitFailed;
  WarnPartialModule(realm, info, "this check reads the registry, as the server does");
  std::string password;
  if (!ReadPassword(options, &password, true)) return kExitFailed;
  {
    platform::ScopedRegKey parameters;
    if (Noted(platform::RegOpenKey(platform::kHkeyLocalMachine, ParametersKey, parameters.out())) !=
        platform::kOk) {
      cli::WipeSecret(&password);
      Error("the realms cannot be read: %s", ErrorText(platform::LastError()));
      return kExitFailed;
    }
    bauth::LoadRealms(parameters.get());
  }
  // The server sees no more of a password than Basic authentication
  // hands it: a longer one fails there whatever is stored.
  bool carried = server_host::BasicPasswordFits(password.size());
  bool matches = carried && bauth::VerifyRealmPassword(realm.c_str(), user.c_str(), password.c_str());
  cli::WipeSecret(&password);
  bauth::FreeRealms();
  if (!matches) {
    Error("password verification failed for user \"%s\" of realm \"%s\"", user, realm);
    if (!carried) {
      Error("the server takes at most %s characters of a password",
            std::to_string(server_host::kBasicPasswordLimit));
    }
    return kExitFailed;
  }
  printf("Password for user %s of realm %s correct.\n", user.c_str(), realm.c_str());
  return kExitOk;
}

}  // namespace realmtool
