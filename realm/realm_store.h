// The realm store's direct operations: realms, users, groups and members as
// the registry or a realm's external authentication module keeps them,
// asked without caching. Each call opens and closes what it needs; a module
// is loaded for the one call and unloaded before it returns.
//
// Registry layout below HKEY_LOCAL_MACHINE:
//   <ParametersKey>\Realms\<realm>            EnableExternalDLL (DWORD), UseExternalDLL
//   <ParametersKey>\Realms\<realm>\Users\<user>    Pass, Description
//   <ParametersKey>\Realms\<realm>\Groups\<group>  Members (REG_MULTI_SZ), Description
// Every name compares without regard to case. Registry failures are silent:
// an empty list, a "no", or a registry realm.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/modules.h"
#include "platform/registry.h"

// The realm root below HKEY_LOCAL_MACHINE.
constexpr const char* kRealmsKeyPath =
    "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\Realms";

// Name limits of the direct operations (characters, without terminator).
constexpr uint32_t kRealmNameLimit = 127;
constexpr uint32_t kListNameLimit = 64;      // listing users and groups
constexpr uint32_t kAccountNameLimit = 127;  // existence test
constexpr uint32_t kModulePathLimit = 511;   // UseExternalDLL
constexpr uint32_t kMembersValueLimit = 256; // bytes of "Members" read by IsRealmGroupMember

// Receives one name; `context` is the caller's.
using RealmNameSink = void (*)(void* context, const char* name);

enum class RealmAccountKind { kUser, kGroup };

// Each subkey name of the Realms key (at most 127 characters; a longer one
// is skipped) in enumeration order.
void ListRealms(RealmNameSink sink, void* context);

// The realm's module when the realm key opens, "EnableExternalDLL" is the
// DWORD 1, "UseExternalDLL" reads (at most 511 characters) and the library
// loads; null otherwise. The caller frees it (platform::FreeModule).
platform::ModuleHandle OpenRealmModule(const char* realm);

// The realm's users (groups): through the module's EnumReadUserInfoEntry
// (EnumReadGroupName), bracketed by InitCache and PurgeCache, when the realm
// has a module; else the subkeys of Users (Groups), names of at most 64
// characters (longer ones are skipped). A module without the enumeration
// entry, or a missing key, delivers nothing. A name a module writes longer
// than 64 characters is skipped.
void ListRealmUsers(const char* realm, RealmNameSink sink, void* context);
void ListRealmGroups(const char* realm, RealmNameSink sink, void* context);

// Whether Users (Groups) of the realm's registry key has a subkey `name`
// (compared without regard to case, names up to 127 characters). Only the
// registry counts, for module realms too.
bool RealmAccountExists(const char* realm, RealmAccountKind kind, const char* name);

// Whether `user` is a member of `group`: through the module's
// EnumReadGroupMember when the realm has a module (a module without it: not
// a member); else by the group's "Members" value, read up to 256 bytes.
// Fails closed: a group key or "Members" value that cannot be read, a value
// longer than 256 bytes, a name in it longer than 127 characters or a list
// not terminated within the value all answer "not a member".
bool IsRealmGroupMember(const char* realm, const char* group, const char* user);

// IsRealmGroupMember's answers, read once for every realm: a server asks this
// at each group entry in place of the registry, and reads it anew at each
// flush. The rules are IsRealmGroupMember's: each registry realm's groups
// with their "Members" values up to 256 bytes, names compared as they stand;
// a realm whose module loads is still asked through IsRealmGroupMember,
// module and all.
class RealmMemberLists {
 public:
  // Every realm below the Realms key; null when that key cannot be opened
  // (a registry away: the lists read before stand).
  static std::unique_ptr<RealmMemberLists> Read();
  bool IsMember(const char* realm, const char* group, const char* user) const;

 private:
  struct Realm {
    bool module = false;
    // Upper-cased group name -> its "Members" value; a group whose value
    // cannot be read, or is longer than 256 bytes, is not kept.
    std::unordered_map<std::string, std::string> groups;
  };
  std::unordered_map<std::string, Realm> realms_;  // by upper-cased name
};

// Builds "<Realms>\<realm>[\<sub>[\<name>]]" into `out` (260 bytes). False
// when a part is empty or holds a backslash, or the path does not fit, so
// that no other key is ever opened in its place.
bool BuildRealmKeyPath(const char* realm, const char* sub, const char* name, char* out,
                       uint32_t size);

// What serves a realm, by the rules the server's realm cache binds with.
enum class RealmSource {
  kNone,      // no such realm key
  kRegistry,  // users and groups in the registry
  kModule,    // users and groups (or passwords) through its module
};
struct RealmInfo {
  RealmSource source = RealmSource::kNone;
  bool moduleNamed = false;        // "EnableExternalDLL" is 1 and "UseExternalDLL" reads
  char moduleName[kModulePathLimit + 1] = {};
  platform::Status moduleStatus = 0;  // result of loading it, when named
  bool hasEncryptionMethod = false;   // the module decides the stored form
  int managementEntries = 0;          // of the nine the loaded module exports
};
// Classifies `realm` (loading and unloading its module to look at it).
RealmInfo DescribeRealm(const char* realm);

// The stored form of `password` for `user` in `realm`: by the module's
// EncryptionMethod when the realm's module exports one, else the built-in
// salted hash at `cost`. False when no stored form can be made (a password
// the built-in form refuses, a module that writes more than 64 characters).
bool MakeRealmStoredPassword(const char* realm, const char* user, const char* password, int cost,
                             char* out, uint32_t size);
