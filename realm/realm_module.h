// The external authentication module interface: the fifteen entry points a
// realm's module may export, bound by name, and the store's stub that takes
// the place of an entry the store disables.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/modules.h"

// Entry point types, C calling convention. Every output buffer the store
// passes holds at least 65 bytes (EncryptionMethod's 68); an enumeration
// returns 1 when it wrote the entry of that index.
extern "C" {
typedef int (*EnumReadUserInfoEntryProc)(char* user, char* password, char* description,
                                         int index);
typedef int (*AddUserInfoEntryProc)(const char* user, const char* password,
                                    const char* description);
typedef int (*DeleteEntryProc)();  // the three Delete entries: bound, never called
typedef int (*EnumReadGroupNameProc)(char* group, char* description, int index);
typedef int (*AddGroupNameProc)(const char* group, const char* description);
typedef int (*EnumReadGroupMemberProc)(const char* group, char* member, int index);
typedef int (*AddGroupMemberProc)(const char* group, const char* member);
typedef int (*EncryptionMethodProc)(const char* user, const char* password, char* stored);
typedef int (*VerifyUserPasswordProc)(const char* user, const char* password);
typedef int (*IsGroupMemberProc)(const char* group, const char* user);
typedef int (*CacheProc)();
}

// The entry points, in binding order; a null member is absent.
struct RealmModule {
  EnumReadUserInfoEntryProc EnumReadUserInfoEntry = nullptr;
  AddUserInfoEntryProc AddUserInfoEntry = nullptr;
  DeleteEntryProc DeleteUserInfoEntry = nullptr;
  EnumReadGroupNameProc EnumReadGroupName = nullptr;
  AddGroupNameProc AddGroupName = nullptr;
  DeleteEntryProc DeleteGroupName = nullptr;
  EnumReadGroupMemberProc EnumReadGroupMember = nullptr;
  AddGroupMemberProc AddGroupMember = nullptr;
  DeleteEntryProc DeleteGroupMember = nullptr;
  EncryptionMethodProc EncryptionMethod = nullptr;
  VerifyUserPasswordProc VerifyUserPassword = nullptr;
  IsGroupMemberProc IsGroupMember = nullptr;
  CacheProc InitCache = nullptr;
  CacheProc PurgeCache = nullptr;
  CacheProc FlushCache = nullptr;
};

constexpr int kRealmModuleEntryCount = 15;
// The names in binding order (index 0 is EnumReadUserInfoEntry).
extern const char* const kRealmModuleEntryNames[kRealmModuleEntryCount];

// Looks up the fifteen entries of `module` by name, in order. IsGroupMember
// is looked up only when VerifyUserPassword was found. Entries not found
// stay null.
void LookUpRealmModuleEntries(platform::ModuleHandle module, RealmModule* table);

// The management entries: users, groups and members, read, added and deleted.
constexpr int kManagementEntryCount = 9;

// How many of the nine management entries are present.
int CountManagementEntries(const RealmModule& table);
// Puts the store's stub in place of all nine management entries.
void StubManagementEntries(RealmModule* table);
void ClearManagementEntries(RealmModule* table);
// True when the realm's users and groups come through its module (the nine
// management entries are bound, real or stub).
bool IsModuleRealmTable(const RealmModule& table);
bool IsStubIsGroupMember(IsGroupMemberProc proc);
bool IsStubEnumReadUserInfoEntry(EnumReadUserInfoEntryProc proc);

// The store's stubs: every one answers 0.
extern "C" {
int RealmStubEnumReadUserInfoEntry(char*, char*, char*, int);
int RealmStubAddUserInfoEntry(const char*, const char*, const char*);
int RealmStubDeleteEntry();
int RealmStubEnumReadGroupName(char*, char*, int);
int RealmStubAddGroupName(const char*, const char*);
int RealmStubEnumReadGroupMember(const char*, char*, int);
int RealmStubAddGroupMember(const char*, const char*);
int RealmStubIsGroupMember(const char*, const char*);
}

// Scratch output for one string a module writes. A module that writes more
// than it may (64 characters) lands in the scratch area, not in the store's
// records; the guard behind it tells whether it wrote past even that.
class ModuleOutput {
 public:
  static constexpr size_t kScratch = 4096;
  static constexpr size_t kGuard = 256;
  ModuleOutput() { Prepare(); }
  // Ready for the next call: empty string, guard bytes set.
  void Prepare();
  char* data() { return bytes_; }
  // Copies the string into `out` (of `size` bytes) when it is terminated
  // within the scratch area, fits in size-1 characters and the guard is
  // intact; otherwise `out` becomes empty and false is returned.
  bool Take(char* out, size_t size);

 private:
  char bytes_[kScratch + kGuard];
};

// Case-insensitive comparison of names (ASCII), as every name in the realm
// store compares.
bool RealmNamesEqual(const char* a, const char* b);
// Upper-cases `name` into `out` (of `size` bytes); false when it does not fit.
bool RealmUpperName(const char* name, char* out, size_t size);

// The decision step of binding, after LookUpRealmModuleEntries.
// Server cache (keyed build): VerifyUserPassword present -> the nine become
// the stub (and a missing IsGroupMember too); else all nine -> kept; else
// some of them -> the nine and IsGroupMember cleared; none -> nothing to do.
void ApplyKeyedBindingRules(RealmModule* table);
// Installer's list build: all nine -> kept, even beside VerifyUserPassword;
// else VerifyUserPassword -> the nine become the stub; else some -> cleared
// with IsGroupMember.
void ApplyListBindingRules(RealmModule* table);
