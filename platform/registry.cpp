// The Win32-style registry calls of platform/registry.h: handles, key
// paths, values and enumeration, on the database of registry_db.h.
//
// Enumeration by index remembers, per handle, the last position returned and
// seeks past it (or before it) through the (parent, uname) or (key, id)
// index, so that 0..n-1, and n-1..0, cost one index seek per call. A write
// made through this process to a key's values or direct subkeys forgets the
// positions in that key, and deleting keys (or a transaction) forgets them
// all, so an index counts from the start again after such a change here;
// writes to other keys leave a position alone. A change made by another
// process between two calls shows as it would on the original: the
// enumeration goes on after the last name seen.
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_db.h"
#include "platform/registry_internal.h"
#include "platform/registry_testing.h"

namespace platform {
namespace {

using namespace registry_db;

constexpr RegKey kFirstRoot = kHkeyClassesRoot;
constexpr RegKey kMaxHandle = 0x7FFFFFFFu;
constexpr size_t kMaxDepth = 512;  // components of a key path

const char* const kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                            "HKEY_LOCAL_MACHINE"};
const char* const kRootShortNames[kRootCount] = {"HKCR", "HKCU", "HKLM"};

void UpperInto(const char* name, std::string* out) {
  out->clear();
  if (!name) return;
  for (const char* p = name; *p; ++p) {
    char c = *p;
    out->push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
}

Handle* Find(State& s, RegKey key) {
  if (key >= kFirstRoot && key < kFirstRoot + kRootCount) {
    Handle& h = s.roots[key - kFirstRoot];
    h.keyId = kRootIdBase + (key - kFirstRoot);
    return &h;
  }
  auto it = s.handles.find(key);
  return it == s.handles.end() ? nullptr : &it->second;
}

RegKey NewHandle(State& s, int64_t keyId) {
  for (;;) {
    RegKey k = s.nextHandle;
    s.nextHandle = s.nextHandle >= kMaxHandle ? 1 : s.nextHandle + 1;
    if (s.handles.find(k) == s.handles.end()) {
      Handle h;
      h.keyId = keyId;
      s.handles.emplace(k, std::move(h));
      return k;
    }
  }
}

// kOk when the key row exists, kKeyDeleted when not, or a database failure.
Status KeyAlive(State& s, int64_t id) {
  Stmt q(s, kKeyExists);
  int r = q.Int(1, id).Step();
  if (r < 0) return Failed(s);
  return r ? kOk : kKeyDeleted;
}

// A name with a line end could not be written as a .reg line, so none is
// made (existing ones can still be opened and deleted).
bool BreaksLine(const char* name) { return name && std::strpbrk(name, "\r\n") != nullptr; }

// Splits a backslash path into components; a single trailing backslash is
// allowed, any other empty component is an invalid name.
Status SplitPath(const char* path, std::vector<std::string>* parts, size_t* count) {
  *count = 0;
  if (!path || !*path) return kOk;
  const char* p = path;
  for (;;) {
    const char* end = std::strchr(p, '\\');
    size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (len == 0) return kInvalidParameter;
    if (*count == kMaxDepth) return kInvalidParameter;
    if (parts->size() <= *count) parts->resize(*count + 1);
    (*parts)[(*count)++].assign(p, len);
    if (!end || !end[1]) return kOk;
    p = end + 1;
  }
}

// Finds (or with `create`, creates) the key at `path` below `start`.
Status Walk(State& s, int64_t start, const char* path, bool create, int64_t* out, bool* created) {
  std::vector<std::string>& parts = s.parts;
  size_t n = 0;
  Status st = SplitPath(path, &parts, &n);
  if (st != kOk) return st;
  if (created) *created = false;
  if (create) {
    st = KeyAlive(s, start);
    if (st != kOk) return st;
  }
  int64_t id = start;
  for (size_t i = 0; i < n; ++i) {
    UpperInto(parts[i].c_str(), &s.scratch);
    int64_t next = 0;
    {
      Stmt q(s, kFindChild);
      int r = q.Int(1, id).Text(2, s.scratch).Step();
      if (r < 0) return Failed(s);
      if (r) next = q.ColInt(0);
    }
    if (!next) {
      if (!create) {
        if (i == 0) {
          st = KeyAlive(s, start);
          if (st != kOk) return st;
        }
        return kFileNotFound;
      }
      Touch(s, id);
      Stmt ins(s, kInsertKey);
      if (ins.Int(1, id).Text(2, parts[i]).Text(3, s.scratch).Step() != 1) return Failed(s);
      next = ins.ColInt(0);
      if (created && i + 1 == n) *created = true;
    }
    id = next;
  }
  *out = id;
  return kOk;
}

// Finds the key at `path` below `start`; an empty path names `start`
// itself, which must still exist.
Status FindKey(State& s, int64_t start, const char* path, int64_t* out) {
  Status st = Walk(s, start, path, false, out, nullptr);
  if (st == kOk && (!path || !*path)) st = KeyAlive(s, *out);
  return st;
}

// What every call on a key starts with: the lock for the whole call, the
// database open, the handle looked up; then `body(s, handle)`.
template <typename Body>
Status OnKey(RegKey key, Body body) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  Status st = EnsureOpen(s);
  if (st != kOk) return st;
  Handle* h = Find(s, key);
  if (!h) return kInvalidHandle;
  return body(s, *h);
}

bool IsRoot(int64_t id) { return id >= kRootIdBase && id < kRootIdBase + kRootCount; }

// Copies a name into a caller's buffer as the enumerations do.
Status PutName(const char* text, uint32_t len, char* name, uint32_t* nameSize) {
  if (len + 1 > *nameSize) {
    *nameSize = len + 1;
    return kMoreData;
  }
  std::memcpy(name, text, len);
  name[len] = '\0';
  *nameSize = len;
  return kOk;
}

// Copies value data as the reads do: with `data` given and too small, 234
// and *size set to the size needed.
Status PutData(const void* blob, uint32_t n, void* data, uint32_t* size) {
  if (data) {
    if (n > *size) {
      *size = n;
      return kMoreData;
    }
    if (n) std::memcpy(data, blob, n);
  }
  if (size) *size = n;
  return kOk;
}

// The statement that finds item `index`: a seek from the cursor when it
// stands at, just before or just after it and nothing was written since to
// the key (or to all keys), else by offset.
StmtId EnumStatement(const State& s, const Cursor& c, int64_t keyId, uint32_t index, StmtId at,
                     StmtId from, StmtId after, StmtId before) {
  bool fresh = c.valid && c.version == s.writeVersion && c.keyVersion == KeyVersion(s, keyId);
  if (fresh && index == c.index) return from;
  if (fresh && index == c.index + 1) return after;
  if (fresh && c.index > 0 && index == c.index - 1) return before;
  return at;
}

// Steps an enumeration to item `index` and moves the cursor there; past the
// end the cursor is dropped and the result is 259 (1018 for a deleted key).
Status EnumStep(State& s, Stmt& q, Cursor& c, int64_t keyId, uint32_t index) {
  int r = q.Step();
  if (r < 0) return Failed(s);
  if (r == 0) {
    c.valid = false;
    Status st = KeyAlive(s, keyId);
    return st != kOk ? st : kNoMoreItems;
  }
  c.valid = true;
  c.index = index;
  c.version = s.writeVersion;
  c.keyVersion = KeyVersion(s, keyId);
  return kOk;
}

// A deleting call: finds the key at `subkey` below `parent` inside the
// writing transaction, then `body(s, id)`.
template <typename Body>
Status DeleteAt(RegKey parent, const char* subkey, Body body) {
  registry_testing::ExitIfWriteIsDue();
  return OnKey(parent, [&](State& s, Handle& h) {
    int64_t start = h.keyId;
    // Deleting keys may change any key below: every position goes.
    ForgetAllPositions(s);
    return Write(s, [&]() -> Status {
      int64_t id = 0;
      Status found = FindKey(s, start, subkey, &id);
      return found != kOk ? found : body(s, id);
    });
  });
}

}  // namespace

Status RegOpenKey(RegKey parent, const char* subkey, RegKey* out) {
  if (!out) return kInvalidParameter;
  return OnKey(parent, [&](State& s, Handle& h) -> Status {
    int64_t id = 0;
    // A path of several keys is looked up in one read transaction: the
    // database's locking costs more than the lookups themselves.
    bool batch = s.txDepth == 0 && s.readDepth == 0 && subkey && std::strchr(subkey, '\\') &&
                 s.db->BatchReads();
    if (batch) {
      Status begun = Exec(s, kBeginRead);
      if (begun != kOk) return begun;
    }
    Status st = FindKey(s, h.keyId, subkey, &id);
    if (batch) {
      Status failure = s.lastDbError;
      if (Exec(s, kCommit) != kOk) Rollback(s);
      s.lastDbError = failure;
    }
    if (st != kOk) return st;
    *out = NewHandle(s, id);
    return kOk;
  });
}

Status RegCreateKey(RegKey parent, const char* subkey, RegKey* out, bool* created) {
  registry_testing::ExitIfWriteIsDue();
  if (!out || BreaksLine(subkey)) return kInvalidParameter;
  if (Status injected = registry_testing::InjectedKeyCreateFailure(subkey)) return injected;
  return OnKey(parent, [&](State& s, Handle& h) -> Status {
    int64_t start = h.keyId;
    int64_t id = 0;
    Status st = Write(s, [&] { return Walk(s, start, subkey, true, &id, created); });
    if (st != kOk) return st;
    *out = NewHandle(s, id);
    return kOk;
  });
}

Status RegCloseKey(RegKey key) {
  if (key >= kFirstRoot && key < kFirstRoot + kRootCount) return kOk;
  State& s = S();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  return s.handles.erase(key) ? kOk : kInvalidHandle;
}

Status RegQueryValue(RegKey key, const char* name, uint32_t* type, void* data, uint32_t* size) {
  if (data && !size) return kInvalidParameter;
  return OnKey(key, [&](State& s, Handle& h) -> Status {
    UpperInto(name, &s.scratch);
    Stmt q(s, kQueryValue);
    int r = q.Int(1, h.keyId).Text(2, s.scratch).Step();
    if (r < 0) return Failed(s);
    if (r == 0) {
      Status st = KeyAlive(s, h.keyId);
      return st != kOk ? st : kFileNotFound;
    }
    const void* blob = q.ColBlob(1);
    uint32_t n = q.ColBytes(1);
    if (type) *type = static_cast<uint32_t>(q.ColInt(0));
    return PutData(blob, n, data, size);
  });
}

Status RegSetValue(RegKey key, const char* name, uint32_t type, const void* data, uint32_t size) {
  registry_testing::ExitIfWriteIsDue();
  if ((!data && size) || BreaksLine(name)) return kInvalidParameter;
  if (Status injected = registry_testing::InjectedValueWriteFailure(name)) return injected;
  return OnKey(key, [&](State& s, Handle& h) {
    int64_t id = h.keyId;
    return Write(s, [&]() -> Status {
      Status alive = KeyAlive(s, id);
      if (alive != kOk) return alive;
      Touch(s, id);
      UpperInto(name, &s.scratch);
      Stmt up(s, kUpsertValue);
      up.Int(1, id).Text(2, name).Text(3, s.scratch).Int(4, type).Blob(5, data, size);
      return up.Run() == kOk ? kOk : Failed(s);
    });
  });
}

Status RegSetString(RegKey key, const char* name, const char* text) {
  if (!text) return kInvalidParameter;
  return RegSetValue(key, name, kRegSz, text, static_cast<uint32_t>(std::strlen(text) + 1));
}

Status RegSetDword(RegKey key, const char* name, uint32_t value) {
  unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                            static_cast<unsigned char>(value >> 16),
                            static_cast<unsigned char>(value >> 24)};
  return RegSetValue(key, name, kRegDword, bytes, sizeof bytes);
}

Status RegDeleteValue(RegKey key, const char* name) {
  registry_testing::ExitIfWriteIsDue();
  return OnKey(key, [&](State& s, Handle& h) {
    int64_t id = h.keyId;
    return Write(s, [&]() -> Status {
      Touch(s, id);
      UpperInto(name, &s.scratch);
      Stmt del(s, kDeleteValue);
      int r = del.Int(1, id).Text(2, s.scratch).Step();
      if (r < 0) return Failed(s);
      if (r > 0) return kOk;
      Status alive = KeyAlive(s, id);
      return alive != kOk ? alive : kFileNotFound;
    });
  });
}

Status RegDeleteKey(RegKey parent, const char* subkey) {
  return DeleteAt(parent, subkey, [](State& s, int64_t id) -> Status {
    if (IsRoot(id)) return kAccessDenied;
    {
      Stmt q(s, kHasSubkey);
      int r = q.Int(1, id).Step();
      if (r < 0) return Failed(s);
      if (r) return kAccessDenied;
    }
    Status dv = Exec(s, kDeleteKeyValues, id);
    return dv != kOk ? dv : Exec(s, kDeleteKeyRow, id);
  });
}

Status RegDeleteTree(RegKey parent, const char* subkey) {
  bool keepSelf = !subkey || !*subkey;  // empty: empty the key, keep it
  return DeleteAt(parent, subkey, [&](State& s, int64_t id) -> Status {
    if (IsRoot(id) && !keepSelf) return kAccessDenied;
    Status st = Exec(s, kDeleteTreeValues, id);
    if (st == kOk) st = Exec(s, kDeleteTreeBelow, id);
    if (st != kOk || keepSelf) return st;
    return Exec(s, kDeleteKeyRow, id);
  });
}

Status RegEnumKey(RegKey key, uint32_t index, char* name, uint32_t* nameSize) {
  if (!name || !nameSize) return kInvalidParameter;
  return OnKey(key, [&](State& s, Handle& h) {
    Cursor& c = h.keys;
    StmtId which =
        EnumStatement(s, c, h.keyId, index, kEnumKeyAt, kEnumKeyFrom, kEnumKeyAfter, kEnumKeyBefore);
    Stmt q(s, which);
    q.Int(1, h.keyId);
    if (which == kEnumKeyAt) {
      q.Int(2, index);
    } else {
      q.Text(2, c.uname);
    }
    Status st = EnumStep(s, q, c, h.keyId, index);
    if (st != kOk) return st;
    const char* text = q.ColText(0);
    uint32_t len = q.ColBytes(0);
    c.uname.assign(q.ColText(1), q.ColBytes(1));
    return PutName(text, len, name, nameSize);
  });
}

Status RegEnumValue(RegKey key, uint32_t index, char* name, uint32_t* nameSize, uint32_t* type,
                    void* data, uint32_t* dataSize) {
  if (!name || !nameSize || (data && !dataSize)) return kInvalidParameter;
  return OnKey(key, [&](State& s, Handle& h) {
    Cursor& c = h.values;
    StmtId which = EnumStatement(s, c, h.keyId, index, kEnumValueAt, kEnumValueFrom,
                                 kEnumValueAfter, kEnumValueBefore);
    Stmt q(s, which);
    q.Int(1, h.keyId).Int(2, which == kEnumValueAt ? static_cast<int64_t>(index) : c.id);
    Status st = EnumStep(s, q, c, h.keyId, index);
    if (st != kOk) return st;
    c.id = q.ColInt(0);
    const char* text = q.ColText(1);
    uint32_t len = q.ColBytes(1);
    const void* blob = q.ColBlob(3);
    uint32_t n = q.ColBytes(3);
    st = PutName(text, len, name, nameSize);
    if (st != kOk) {  // the name does not fit: the data's size is still told
      if (dataSize) *dataSize = n;
      return st;
    }
    if (type) *type = static_cast<uint32_t>(q.ColInt(2));
    return PutData(blob, n, data, dataSize);
  });
}

Status RegQueryInfo(RegKey key, RegKeyInfo* info) {
  if (!info) return kInvalidParameter;
  return OnKey(key, [&](State& s, Handle& h) -> Status {
    Status st = KeyAlive(s, h.keyId);
    if (st != kOk) return st;
    RegKeyInfo out;
    {
      Stmt q(s, kInfoKeys);
      if (q.Int(1, h.keyId).Step() != 1) return Failed(s);
      out.subkeys = static_cast<uint32_t>(q.ColInt(0));
      out.maxSubkeyLength = static_cast<uint32_t>(q.ColInt(1));
    }
    {
      Stmt q(s, kInfoValues);
      if (q.Int(1, h.keyId).Step() != 1) return Failed(s);
      out.values = static_cast<uint32_t>(q.ColInt(0));
      out.maxValueNameLength = static_cast<uint32_t>(q.ColInt(1));
      out.maxValueSize = static_cast<uint32_t>(q.ColInt(2));
    }
    *info = out;
    return kOk;
  });
}

bool RegRootFromName(const char* name, RegKey* root) {
  if (!name) return false;
  for (uint32_t i = 0; i < kRootCount; ++i) {
    if (strcasecmp(name, kRootNames[i]) == 0 || strcasecmp(name, kRootShortNames[i]) == 0) {
      if (root) *root = kFirstRoot + i;
      return true;
    }
  }
  return false;
}

const char* RegRootName(RegKey root) {
  if (root >= kFirstRoot && root < kFirstRoot + kRootCount) return kRootNames[root - kFirstRoot];
  return nullptr;
}

Status RegKeyPath(RegKey key, std::string* path) {
  if (!path) return kInvalidParameter;
  return OnKey(key, [&](State& s, Handle& h) -> Status {
    std::string out;
    int64_t id = h.keyId;
    for (size_t depth = 0; id != 0; ++depth) {
      if (depth > (1u << 20)) return kRegistryCorrupt;  // a cycle: never written so
      Stmt q(s, kKeyRow);
      int r = q.Int(1, id).Step();
      if (r < 0) return Failed(s);
      if (r == 0) return kKeyDeleted;
      std::string name = q.ColText(1);
      out = out.empty() ? name : name + "\\" + out;
      id = q.ColInt(0);
    }
    *path = out;
    return kOk;
  });
}

Status RegSubkeyNames(RegKey key, std::vector<std::string>* names) {
  if (!names) return kInvalidParameter;
  names->clear();
  std::vector<char> name(256);
  for (uint32_t i = 0;;) {
    uint32_t nameSize = static_cast<uint32_t>(name.size());
    Status st = RegEnumKey(key, i, name.data(), &nameSize);
    if (st == kNoMoreItems) return kOk;
    if (st == kMoreData) {  // nameSize is the room it needs
      name.resize(nameSize);
      continue;
    }
    if (st != kOk) return st;
    names->emplace_back(name.data(), nameSize);
    ++i;
  }
}

}  // namespace platform
