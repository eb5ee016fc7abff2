// The registry: keys HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT and
// HKEY_CURRENT_USER of the installation, kept in <prefix>/registry.db, or,
// where <prefix>/registry.conf names one, in a PostgreSQL database that
// several installations (the nodes of a farm) share. The calls and every
// rule below are the same for both.
//
// Rules every caller may rely on:
//  - key and value names compare without regard to case and keep the case
//    they were created with;
//  - subkeys enumerate in sorted order of their upper-cased names, values in
//    the order they were created;
//  - value data is kept byte for byte as written, terminators included;
//  - every writing call is one transaction; several processes may read and
//    write at once.
// Sizes are in bytes; name buffers count their terminator.
#pragma once
#include <cstdint>
#include <string>

#include "platform/status.h"

namespace platform {

// A key handle: one of the three roots, or a key opened by RegOpenKey or
// RegCreateKey, owned by the caller until RegCloseKey. Handles may be used
// from any thread.
using RegKey = uint32_t;
constexpr RegKey kHkeyClassesRoot = 0x80000000u;
constexpr RegKey kHkeyCurrentUser = 0x80000001u;
constexpr RegKey kHkeyLocalMachine = 0x80000002u;

constexpr uint32_t kRegNone = 0;
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;
constexpr uint32_t kRegMultiSz = 7;

// Opens `subkey` (a backslash-separated path; empty or null opens `parent`
// itself anew) below `parent`. 2 when a component does not exist.
Status RegOpenKey(RegKey parent, const char* subkey, RegKey* out);

// Opens `subkey`, creating it and every missing key on its path. `created`
// (may be null) tells whether the last component was new. 87 for a path
// with a CR or LF in it (such a name could not be exported).
Status RegCreateKey(RegKey parent, const char* subkey, RegKey* out, bool* created = nullptr);

// Closes an opened key; closing a root is a no-op. 6 for an unknown handle.
Status RegCloseKey(RegKey key);

// A handle whose key has been deleted (through another handle or by another
// process) stays open; every call on it except RegCloseKey gives 1018.
constexpr Status kKeyDeleted = 1018;

// Reads value `name` (null or "" is the key's default value). `type` and
// `data` may be null. On entry *size is the room in `data`; on return it is
// the value's size. With data null, succeeds and only reports type and size.
// 234 when data is given and the value is larger than *size (nothing copied,
// *size set to the size needed); 2 when the value is absent.
Status RegQueryValue(RegKey key, const char* name, uint32_t* type, void* data, uint32_t* size);

// Writes value `name` with `type` and exactly `size` bytes of `data`
// (replacing any value of that name in place, keeping its enumeration
// position and the case of its existing name). 87 for a name with a CR or
// LF in it.
Status RegSetValue(RegKey key, const char* name, uint32_t type, const void* data, uint32_t size);

// REG_SZ (terminator included) and REG_DWORD conveniences.
Status RegSetString(RegKey key, const char* name, const char* text);
Status RegSetDword(RegKey key, const char* name, uint32_t value);

// 2 when the value is absent.
Status RegDeleteValue(RegKey key, const char* name);

// Deletes the key `subkey` below `parent`. 2 when absent, 5 when it still has
// subkeys (as the original refuses it). Values go with the key.
Status RegDeleteKey(RegKey parent, const char* subkey);

// Deletes `subkey` and everything below it (tools and tests only). An empty
// or null subkey empties `parent` of subkeys and values and keeps it.
Status RegDeleteTree(RegKey parent, const char* subkey);

// The name of subkey number `index` in sorted order. On entry *nameSize is
// the room in `name` counting the terminator; on success it is the name's
// length without it. 234 when the name does not fit (*nameSize set to the
// room needed, terminator counted); 259 when index is past the end.
// Enumerating 0..n-1 costs time linear in n.
Status RegEnumKey(RegKey key, uint32_t index, char* name, uint32_t* nameSize);

// Value number `index` in creation order; name as for RegEnumKey, data as
// for RegQueryValue (type, data, dataSize may be null). 234 when the name or
// the data does not fit; 259 past the end. When only the data does not fit,
// the name is still copied and *dataSize gives the size needed.
Status RegEnumValue(RegKey key, uint32_t index, char* name, uint32_t* nameSize,
                    uint32_t* type, void* data, uint32_t* dataSize);

struct RegKeyInfo {
  uint32_t subkeys = 0;
  uint32_t values = 0;
  uint32_t maxSubkeyLength = 0;  // characters, without terminator
  uint32_t maxValueNameLength = 0;
  uint32_t maxValueSize = 0;
};
Status RegQueryInfo(RegKey key, RegKeyInfo* info);

// The root named "HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT",
// "HKEY_CURRENT_USER" (or HKLM, HKCR, HKCU); false for anything else.
bool RegRootFromName(const char* name, RegKey* root);
const char* RegRootName(RegKey root);

// Runs the writing calls made by `body` on this thread as one transaction:
// all of them take effect, or none when body returns false or a call fails
// on the database (an ordinary result such as 2 is for body to judge).
// Used by the .reg importer. Returns what body returned, false on a database
// failure (LastError set). A nested call joins the outer transaction (its
// false undoes the whole); inside RegReadSnapshot it fails with 5.
bool RegTransaction(bool (*body)(void* context), void* context);

// Runs the calls made by `body` on this thread against one snapshot of the
// registry (one read transaction): a loader reading many values sees no
// half of another process's change, and each read skips the database's
// per-transaction locking, so it costs a fraction of a lone read. Writing
// calls inside give 5. Other threads' calls wait until it ends. Returns what
// body returned, false on a database failure (LastError set).
bool RegReadSnapshot(bool (*body)(void* context), void* context);

// Drops the open database connection and every open handle, so that the next
// call opens the registry of the current prefix (tests switch prefix).
// A process that forks and uses the registry in the child calls this before
// forking: a database connection must not cross a fork.
void RegResetConnection();

// Where this installation's registry lives, in words for its administrator:
// "SQLite file PATH", or "PostgreSQL database CONNECTION (PATH)" with the
// connection string's password shown as ********. Opens nothing.
std::string RegStoreDescription();

// An opened key that closes itself at the end of its scope: the one owner
// of a handle, whether it was opened here (`out()` for RegOpenKey and
// RegCreateKey) or handed over (the constructor).
class ScopedRegKey {
 public:
  ScopedRegKey() = default;
  explicit ScopedRegKey(RegKey key) : key_(key) {}
  ~ScopedRegKey() { Reset(); }
  ScopedRegKey(const ScopedRegKey&) = delete;
  ScopedRegKey& operator=(const ScopedRegKey&) = delete;
  ScopedRegKey(ScopedRegKey&& other) noexcept : key_(other.Release()) {}
  ScopedRegKey& operator=(ScopedRegKey&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }

  RegKey get() const { return key_; }
  explicit operator bool() const { return key_ != 0; }
  // Where an opening call puts the handle; what was held is closed first.
  RegKey* out() {
    Reset();
    return &key_;
  }
  // Gives the handle up to the caller, who closes it.
  RegKey Release() {
    RegKey key = key_;
    key_ = 0;
    return key;
  }
  void Reset(RegKey key = 0) {
    if (key_ != 0) RegCloseKey(key_);
    key_ = key;
  }

 private:
  RegKey key_ = 0;
};

}  // namespace platform
