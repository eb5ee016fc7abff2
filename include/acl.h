// The ACL entry model shared by evaluation and the editor.
//
// Sizes are buffer sizes: a text holds one character less, always
// terminated. Every copy into these records is bounded.
#pragma once
#include <cstddef>

// Evaluation form.
constexpr size_t kAclMethodSize = 20;  // 19 characters
constexpr size_t kAclNameSize = 65;    // 64
constexpr size_t kAclHostSize = 64;    // 63
constexpr size_t kAclRealmSize = 33;   // 32
constexpr size_t kAclPathSize = 260;   // 259
constexpr size_t kAclRedirectSize = 1024;  // 1023

// One entry line of an ACL file, as evaluation uses it. Longer field values
// are cut to the buffer sizes.
struct AclEntry {
  AclEntry* next;  // next entry of the same file
  int allow;       // 1 for Allow-user / Allow-group, 0 for the Reject headers
  int group;       // 1 for the group headers
  char method[kAclMethodSize];
  char name[kAclNameSize];
  char host[kAclHostSize];
  char realm[kAclRealmSize];
};

// A parsed ACL file, made only by ReadAclFile. It owns its entries
// (FreeAclFile releases both), kept in a few blocks (`storage`) rather than
// one allocation each; the list must not be relinked.
struct AclFile {
  AclFile* next;                     // null: the cache keeps its own nodes
  char path[kAclPathSize];           // the cache key
  char redirect[kAclRedirectSize];   // the last "Redirect-to" value, or empty
  AclEntry* entries;                 // in file order
  void* storage;                     // entry blocks of ReadAclFile
};

// Editor form: one slot of the editor's entry table. A slot is free when its
// host text is empty.
constexpr size_t kAclEditHeaderSize = 21;  // 20 characters, spelled as in the file
constexpr size_t kAclEditMethodSize = 21;  // 20
constexpr size_t kAclEditUserSize = 65;    // 64
constexpr size_t kAclEditHostSize = 257;   // 256
constexpr size_t kAclEditRealmSize = 33;   // 32

struct AclEditEntry {
  char header[kAclEditHeaderSize];
  char method[kAclEditMethodSize];
  char user[kAclEditUserSize];
  char host[kAclEditHostSize];
  char realm[kAclEditRealmSize];
};

// The editor's entry table. It grows by kAclTableGrowth slots when full; the
// grown table replaces the old one in this record.
constexpr int kAclTableInitialSlots = 16;
constexpr int kAclTableGrowth = 4;
struct AclEntryTable {
  AclEditEntry* slots;
  int count;  // number of slots, used or free
};

// A display line: the text form of an entry in lists and files.
constexpr size_t kAclLineSize = 1024;

// Header keywords, compared without regard to case.
constexpr char kAclAllowUser[] = "Allow-user";
constexpr char kAclRejectUser[] = "Reject-user";
constexpr char kAclAllowGroup[] = "Allow-group";
constexpr char kAclRejectGroup[] = "Reject-group";
constexpr char kAclRedirectTo[] = "Redirect-to";
constexpr char kAclSecurityFile[] = "Security-File";
constexpr char kAclDefaultRealm[] = "Default";
