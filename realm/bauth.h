// The realm cache of the server library (keyed build): every realm with its
// users, stored passwords, groups and members, read once from the registry
// or through the realms' modules, then asked by password and membership
// checks. Users, groups and members are kept in Tcl string-keyed hash
// tables keyed by the upper-cased name, so every lookup ignores case.
//
// No lock: LoadRealms and FreeRealms must not run while another thread
// looks realms up in the process-wide cache. A server builds each new cache
// aside instead (BuildRealms), while its requests read the one they started
// with. Modules bound by the cache stay loaded for the life of the process.
#pragma once
#include <tcl.h>

#include <memory>

#include "platform/registry.h"
#include "realm/realm_module.h"

namespace bauth {

constexpr int kRealmNameSize = 33;   // 32 characters
constexpr int kEntryTextSize = 65;   // names, passwords, descriptions: 64 characters
constexpr int kModuleNameSize = 260; // "UseExternalDLL", terminator included
constexpr unsigned kMembersFirstRead = 2048;

struct RealmUser {
  char name[kEntryTextSize];
  char password[kEntryTextSize];
  char description[kEntryTextSize];
};

struct RealmGroup {
  char name[kEntryTextSize];
  char description[kEntryTextSize];
  Tcl_HashTable members;  // upper-cased member name -> RealmUser*
};

struct RealmRecord {
  RealmRecord* next;
  char name[kRealmNameSize];
  RealmModule module;
  Tcl_HashTable users;   // upper-cased name -> RealmUser*
  Tcl_HashTable groups;  // upper-cased name -> RealmGroup*
  int highestCost;       // of the users' bcrypt stored forms; 0 without any
};

// A whole realm cache: the records of every realm, newest first, freed with
// it. LoadRealms keeps the process's own; a server keeps one with each
// configuration it serves.
struct RealmSet {
  RealmRecord* first = nullptr;
  RealmSet() = default;
  ~RealmSet();
  RealmSet(const RealmSet&) = delete;
  RealmSet& operator=(const RealmSet&) = delete;
};

// A new cache of the realms below the "Realms" subkey of `parametersKey`,
// built aside from the one in use; null when that key cannot be opened.
std::shared_ptr<const RealmSet> BuildRealms(platform::RegKey parametersKey);

// Rebuilds the process-wide cache (BuildRealms, then put in place). When the
// "Realms" key cannot be opened nothing changes, the previous cache included.
void LoadRealms(platform::RegKey parametersKey);

// The process-wide cache, shared: whoever holds it keeps it whole through
// later loads. Null before the first and after FreeRealms.
std::shared_ptr<const RealmSet> LoadedRealms();

// The realm named `name` (without regard to case), or null.
RealmRecord* FindRealm(const char* name);

// The first realm of the list (newest first), to walk with ->next.
RealmRecord* FirstRealm();

// The user's stored password, or null when the user is not in the record.
const char* GetRealmUserPassword(RealmRecord* record, const char* user);

// The password check of Basic authentication. A user the realm does not
// have costs one verification at the realm's highest stored cost, as a
// wrong password of a user it has does (realms verified by a module leave
// that to the module).
bool VerifyRealmPassword(const char* realm, const char* user, const char* password);
// The same check against the realms of `set` (null: none).
bool VerifyRealmPassword(const RealmSet* set, const char* realm, const char* user,
                         const char* password);

// Whether `user` is a member of `group` in `realm`.
bool IsCachedGroupMember(const char* realm, const char* user, const char* group);

// Lets go of the process-wide cache: its records, tables, users and groups
// are freed once nobody shares it. Modules stay loaded.
void FreeRealms();

// The binding step for one realm record whose name is set (asserts that
// both are given). Exposed for tests.
void BindRealmModule(RealmRecord* pRI, const char* szRealmName);

}  // namespace bauth
