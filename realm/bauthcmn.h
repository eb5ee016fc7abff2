// The realm cache of the installer's configuration reader (list build): the
// same realms as the server's cache, kept in singly linked lists (newest
// first) searched without regard to case. It verifies no passwords, and can
// write its users and groups back into a realm's module.
//
// Differences from the keyed build (realm/bauth.h): a module that exports
// all nine management entries keeps them even beside VerifyUserPassword;
// registry realms also read descriptions, and leave out a group whose
// "Members" or "Description" cannot be read; members are kept as listed,
// whether or not they are users of the realm.
#pragma once
#include "platform/registry.h"
#include "realm/realm_module.h"

namespace bauthcmn {

constexpr int kRealmNameSize = 33;
constexpr int kEntryTextSize = 65;

struct RealmMember {
  RealmMember* next;
  char name[kEntryTextSize];
};

struct RealmUser {
  RealmUser* next;
  char name[kEntryTextSize];
  char password[kEntryTextSize];
  char description[kEntryTextSize];
};

struct RealmGroup {
  RealmGroup* next;
  char name[kEntryTextSize];
  char description[kEntryTextSize];
  RealmMember* members;
};

struct RealmRecord {
  RealmRecord* next;
  char name[kRealmNameSize];
  RealmModule module;
  RealmUser* users;
  RealmGroup* groups;
};

// As bauth::LoadRealms, with the list build's rules.
void LoadRealms(platform::RegKey parametersKey);
RealmRecord* FindRealm(const char* name);
RealmRecord* FirstRealm();
// Compares realm, group and member names in the lists; never asks the module.
bool IsCachedGroupMember(const char* realm, const char* user, const char* group);
// PurgeCache, then AddUserInfoEntry for each cached user in list order,
// stopping at the first that does not return 1.
void ExportRealmUsers(RealmRecord* record);
// AddGroupName for each group in list order (a failure stops the export),
// AddGroupMember for its members (a failure stops that group's members),
// then FlushCache.
void ExportRealmGroups(RealmRecord* record);
void FreeRealms();

}  // namespace bauthcmn
