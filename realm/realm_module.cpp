// External authentication modules: loading and binding their entry points.
#include "realm/realm_module.h"

#include <cstring>

#include "include/nocase.h"

const char* const kRealmModuleEntryNames[kRealmModuleEntryCount] = {
    "EnumReadUserInfoEntry", "AddUserInfoEntry",   "DeleteUserInfoEntry",
    "EnumReadGroupName",     "AddGroupName",       "DeleteGroupName",
    "EnumReadGroupMember",   "AddGroupMember",     "DeleteGroupMember",
    "EncryptionMethod",      "VerifyUserPassword", "IsGroupMember",
    "InitCache",             "PurgeCache",         "FlushCache",
};

extern "C" {
int RealmStubEnumReadUserInfoEntry(char*, char*, char*, int) { return 0; }
int RealmStubAddUserInfoEntry(const char*, const char*, const char*) { return 0; }
int RealmStubDeleteEntry() { return 0; }
int RealmStubEnumReadGroupName(char*, char*, int) { return 0; }
int RealmStubAddGroupName(const char*, const char*) { return 0; }
int RealmStubEnumReadGroupMember(const char*, char*, int) { return 0; }
int RealmStubAddGroupMember(const char*, const char*) { return 0; }
int RealmStubIsGroupMember(const char*, const char*) { return 0; }
}

namespace {

template <typename Proc>
void LookUp(platform::ModuleHandle module, int order, Proc* slot) {
  platform::ModuleProc proc = nullptr;
  if (platform::GetModuleProc(module, kRealmModuleEntryNames[order], &proc) == platform::kOk) {
    *slot = reinterpret_cast<Proc>(proc);
  } else {
    *slot = nullptr;
  }
}

}  // namespace

void LookUpRealmModuleEntries(platform::ModuleHandle module, RealmModule* table) {
  *table = RealmModule{};
  LookUp(module, 0, &table->EnumReadUserInfoEntry);
  LookUp(module, 1, &table->AddUserInfoEntry);
  LookUp(module, 2, &table->DeleteUserInfoEntry);
  LookUp(module, 3, &table->EnumReadGroupName);
  LookUp(module, 4, &table->AddGroupName);
  LookUp(module, 5, &table->DeleteGroupName);
  LookUp(module, 6, &table->EnumReadGroupMember);
  LookUp(module, 7, &table->AddGroupMember);
  LookUp(module, 8, &table->DeleteGroupMember);
  LookUp(module, 9, &table->EncryptionMethod);
  LookUp(module, 10, &table->VerifyUserPassword);
  if (table->VerifyUserPassword) LookUp(module, 11, &table->IsGroupMember);
  LookUp(module, 12, &table->InitCache);
  LookUp(module, 13, &table->PurgeCache);
  LookUp(module, 14, &table->FlushCache);
}

int CountManagementEntries(const RealmModule& t) {
  return (t.EnumReadUserInfoEntry != nullptr) + (t.AddUserInfoEntry != nullptr) +
         (t.DeleteUserInfoEntry != nullptr) + (t.EnumReadGroupName != nullptr) +
         (t.AddGroupName != nullptr) + (t.DeleteGroupName != nullptr) +
         (t.EnumReadGroupMember != nullptr) + (t.AddGroupMember != nullptr) +
         (t.DeleteGroupMember != nullptr);
}

void StubManagementEntries(RealmModule* t) {
  t->EnumReadUserInfoEntry = RealmStubEnumReadUserInfoEntry;
  t->AddUserInfoEntry = RealmStubAddUserInfoEntry;
  t->DeleteUserInfoEntry = RealmStubDeleteEntry;
  t->EnumReadGroupName = RealmStubEnumReadGroupName;
  t->AddGroupName = RealmStubAddGroupName;
  t->DeleteGroupName = RealmStubDeleteEntry;
  t->EnumReadGroupMember = RealmStubEnumReadGroupMember;
  t->AddGroupMember = RealmStubAddGroupMember;
  t->DeleteGroupMember = RealmStubDeleteEntry;
}

void ClearManagementEntries(RealmModule* t) {
  t->EnumReadUserInfoEntry = nullptr;
  t->AddUserInfoEntry = nullptr;
  t->DeleteUserInfoEntry = nullptr;
  t->EnumReadGroupName = nullptr;
  t->AddGroupName = nullptr;
  t->DeleteGroupName = nullptr;
  t->EnumReadGroupMember = nullptr;
  t->AddGroupMember = nullptr;
  t->DeleteGroupMember = nullptr;
}

bool IsModuleRealmTable(const RealmModule& table) {
  return CountManagementEntries(table) == kManagementEntryCount;
}

bool IsStubIsGroupMember(IsGroupMemberProc proc) { return proc == RealmStubIsGroupMember; }
bool IsStubEnumReadUserInfoEntry(EnumReadUserInfoEntryProc proc) {
  return proc == RealmStubEnumReadUserInfoEntry;
}

namespace {
constexpr unsigned char kGuardByte = 0xA5;
}

void ModuleOutput::Prepare() {
  bytes_[0] = '\0';
  bytes_[kScratch - 1] = '\0';
  memset(bytes_ + kScratch, kGuardByte, kGuard);
}

bool ModuleOutput::Take(char* out, size_t size) {
  if (size == 0) return false;
  out[0] = '\0';
  for (size_t i = 0; i < kGuard; ++i) {
    if (static_cast<unsigned char>(bytes_[kScratch + i]) != kGuardByte) return false;
  }
  size_t length = strnlen(bytes_, kScratch);
  if (length == kScratch || length >= size) return false;
  memcpy(out, bytes_, length);
  out[length] = '\0';
  return true;
}

bool RealmNamesEqual(const char* a, const char* b) { return EqualNoCase(a, b); }

bool RealmUpperName(const char* name, char* out, size_t size) {
  if (size == 0) return false;
  size_t i = 0;
  for (; name[i]; ++i) {
    if (i + 1 >= size) {
      out[0] = '\0';
      return false;
    }
    char c = name[i];
    out[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  out[i] = '\0';
  return true;
}

void ApplyKeyedBindingRules(RealmModule* t) {
  if (t->VerifyUserPassword) {
    if (!t->IsGroupMember) t->IsGroupMember = RealmStubIsGroupMember;
    StubManagementEntries(t);
    return;
  }
  int count = CountManagementEntries(*t);
  if (count != 0 && count != 9) {
    ClearManagementEntries(t);
    t->IsGroupMember = nullptr;
  }
}

void ApplyListBindingRules(RealmModule* t) {
  if (t->VerifyUserPassword && !t->IsGroupMember) t->IsGroupMember = RealmStubIsGroupMember;
  int count = CountManagementEntries(*t);
  if (count == 9) return;
  if (t->VerifyUserPassword) {
    StubManagementEntries(t);
    return;
  }
  if (count != 0) {
    ClearManagementEntries(t);
    t->IsGroupMember = nullptr;
  }
}
