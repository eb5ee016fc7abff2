// realmtool's registry access and the checks its commands share.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/paths.h"
#include "realm/members.h"
#include "realm/realm_module.h"
#include "tools/realmtool/realmtool.h"

namespace realmtool {

using platform::ErrorText;
using platform::RegKey;

void Error(const char* format, const std::string& a, const std::string& b, const std::string& c) {
  fprintf(stderr, "realmtool: ");
  fprintf(stderr, format, a.c_str(), b.c_str(), c.c_str());
  fputc('\n', stderr);
}

// --- names ------------------------------------------------------------------

// A realm name the server's readers can carry: 1..limit characters, no
// backslash (a key separator), no comma or colon, no control characters, no
// surrounding blanks, and not "*" or "+". Inner blanks are fine: a realm is
// named in its own field, and in quotes in the Basic challenge.
bool CheckRealmName(const std::string& name, size_t limit) {
  if (name.empty() || name.size() > limit) {
    Error("Realm names have 1 to %s characters", std::to_string(limit));
    return false;
  }
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '\\' || c == ',' || c == ':') {
      Error(
          "Realm name \"%s\" holds a character that is not allowed (\\ , : or a control character)",
          name);
      return false;
    }
  }
  if (name.front() == ' ' || name.back() == ' ' || name == "*" || name == "+") {
    Error("Realm name \"%s\" is not allowed", name);
    return false;
  }
  return true;
}

// A user or group name an ACL line and Basic authentication can carry:
// 1..limit characters, no blank (an ACL line's fields are cut at one), no
// backslash (a key separator), no comma, ";" or ":" (ACL and Basic
// authentication separators), no "!", no control characters, and not the
// ACL wildcards "*" and "+".
bool CheckAccountName(const char* what, const std::string& name, size_t limit) {
  if (name.empty() || name.size() > limit) {
    Error("%s names have 1 to %s characters", what, std::to_string(limit));
    return false;
  }
  for (unsigned char c : name) {
    if (c <= 0x20 || c == 0x7f || strchr("\\,:;!", c)) {
      Error(
          "%s name \"%s\" holds a character that is not allowed (a blank, \\ , : ; ! or a "
          "control character)",
          what, name);
      return false;
    }
  }
  if (name == "*" || name == "+") {
    Error("%s name \"%s\" is not allowed", what, name);
    return false;
  }
  return true;
}

std::string RealmPath(const std::string& realm, const char* sub, const std::string& name) {
  char path[platform::kMaxPath];
  if (!BuildRealmKeyPath(realm.c_str(), sub, name.empty() ? nullptr : name.c_str(), path,
                         sizeof path)) {
    return "";
  }
  return path;
}

// --- registry helpers -----------------------------------------------------

// The registry calls give their status without setting the last error; a
// failure is kept there so that the message names it.
platform::Status Noted(platform::Status status) {
  if (status != platform::kOk) platform::SetLastError(status);
  return status;
}

platform::Status Key::Open(const std::string& path) {
  if (path.empty()) return Noted(platform::kInvalidParameter);
  return Noted(platform::RegOpenKey(platform::kHkeyLocalMachine, path.c_str(), key_.out()));
}

platform::Status Key::Create(const std::string& path, bool* created) {
  if (path.empty()) return Noted(platform::kInvalidParameter);
  return Noted(
      platform::RegCreateKey(platform::kHkeyLocalMachine, path.c_str(), key_.out(), created));
}

std::vector<std::string> SubkeyNames(const std::string& path) {
  std::vector<std::string> names;
  Key key;
  if (key.Open(path) != platform::kOk) return names;
  for (uint32_t index = 0;; ++index) {
    char name[1024];
    uint32_t size = sizeof name;
    platform::Status status = platform::RegEnumKey(key.get(), index, name, &size);
    if (status == platform::kMoreData) continue;
    if (status != platform::kOk) break;
    names.push_back(name);
  }
  return names;
}

std::string FindSubkey(const std::string& path, const std::string& name) {
  for (const std::string& entry : SubkeyNames(path)) {
    if (RealmNamesEqual(entry.c_str(), name.c_str())) return entry;
  }
  return "";
}

// A "Members" value as its names, up to the empty one.
bool ReadMembers(RegKey key, std::vector<std::string>* names) {
  names->clear();
  uint32_t size = 0;
  platform::Status status = platform::RegQueryValue(key, "Members", nullptr, nullptr, &size);
  if (status == platform::kFileNotFound) return true;
  if (status != platform::kOk) return false;
  std::vector<char> data(size + 1, '\0');
  if (platform::RegQueryValue(key, "Members", nullptr, data.data(), &size) != platform::kOk) {
    return false;
  }
  realm_members::Walk(data.data(), size, [&](std::string_view name, bool) {
    names->emplace_back(name);
    return true;
  });
  return true;
}

platform::Status WriteMembers(RegKey key, const std::vector<std::string>& names) {
  std::string bytes = realm_members::Encode(names);
  return Noted(platform::RegSetValue(key, "Members", platform::kRegMultiSz, bytes.data(),
                                     static_cast<uint32_t>(bytes.size())));
}

void WarnIfMembersTooLong(const std::string& group, const std::vector<std::string>& names) {
  size_t size = realm_members::Encode(names).size();
  if (size > kMembersValueLimit) {
    fprintf(stderr,
            "realmtool: warning: the member list of group \"%s\" is now %zu bytes; access "
            "checks read at most %u bytes of it and find no member in a longer list\n",
            group.c_str(), size, kMembersValueLimit);
  }
}

// --- realms -----------------------------------------------------------------

// The store's readers see a registry they cannot read as one without
// realms; the tool tells the two apart, or a broken registry.db would read
// as an empty one. False after a message.
bool RealmsReadable() {
  Key realms;
  platform::Status status = realms.Open(kRealmsKeyPath);
  if (status == platform::kOk || status == platform::kFileNotFound) return true;
  Error("the realms cannot be read: %s", ErrorText(status));
  return false;
}

// The realm as the server sees it, or a message and false.
bool RequireRealm(const std::string& realm, RealmInfo* info) {
  if (RealmPath(realm).empty()) {
    Error("\"%s\" is not a realm name", realm);
    return false;
  }
  if (!RealmsReadable()) return false;
  *info = DescribeRealm(realm.c_str());
  if (info->source == RealmSource::kNone) {
    Error("no realm \"%s\" (add it with: realmtool add-realm %s)", realm, realm);
    return false;
  }
  return true;
}

// A module that exports some of the nine management entries but not all is
// not used for users and groups by the server, which reads the registry;
// the direct operations (the editor's lists, this tool's) read the module.
void WarnPartialModule(const std::string& realm, const RealmInfo& info, const char* shown) {
  if (info.managementEntries == 0 || info.managementEntries == kManagementEntryCount) return;
  fprintf(stderr,
          "realmtool: warning: module \"%s\" of realm \"%s\" exports %d of the %d management "
          "entries: the server reads the realm's users and groups from the registry, the "
          "editor's lists from the module; %s\n",
          info.moduleName, realm.c_str(), info.managementEntries, kManagementEntryCount, shown);
}

// A realm whose users and groups this tool may change.
bool RequireRegistryRealm(const std::string& realm, RealmInfo* info) {
  if (!RequireRealm(realm, info)) return false;
  if (info->source == RealmSource::kModule) {
    Error("realm \"%s\" is served by its module \"%s\"; change its users and groups there", realm,
          info->moduleName);
    return false;
  }
  if (info->moduleNamed && info->moduleStatus != platform::kOk) {
    fprintf(stderr,
            "realmtool: warning: module \"%s\" of realm \"%s\" cannot be loaded (%s); the realm "
            "is changed as a registry realm\n",
            info->moduleName, realm.c_str(), ErrorText(info->moduleStatus).c_str());
  }
  WarnPartialModule(realm, *info, "this change is made in the registry");
  return true;
}

}  // namespace realmtool
