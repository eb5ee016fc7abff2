// The registry in one SQLite database per prefix.
//
// Schema (version 1):
//   keys(id, parent, name, uname)   uname = name upper-cased (ASCII), the
//                                   lookup and sort key; the three roots are
//                                   rows 1..3 with parent 0
//   vals(id, key, name, uname, type, data)   creation order = id order
// One connection per process, guarded by one mutex; every statement is
// prepared once per connection. Writes run in BEGIN IMMEDIATE transactions so
// that concurrent writers queue on the database lock (busy timeout) instead
// of failing half-way.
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
#include <sqlite3.h>

#include <strings.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/prefix.h"
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/registry_internal.h"
#include "platform/registry_testing.h"

namespace platform {
namespace {

constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 30000;
constexpr int64_t kRootIdBase = 1;  // HKCR 1, HKCU 2, HKLM 3
constexpr uint32_t kRootCount = 3;
constexpr RegKey kFirstRoot = kHkeyClassesRoot;
constexpr RegKey kMaxHandle = 0x7FFFFFFFu;
constexpr size_t kMaxDepth = 512;  // components of a key path

const char* const kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                            "HKEY_LOCAL_MACHINE"};
const char* const kRootShortNames[kRootCount] = {"HKCR", "HKCU", "HKLM"};

enum StmtId {
  kBegin,
  kBeginRead,
  kCommit,
  kRollback,
  kFindChild,
  kInsertKey,
  kKeyExists,
  kKeyRow,
  kHasSubkey,
  kQueryValue,
  kUpsertValue,
  kDeleteValue,
  kDeleteKeyValues,
  kDeleteKeyRow,
  kDeleteTreeValues,
  kDeleteTreeBelow,
  kEnumKeyAt,
  kEnumKeyAfter,
  kEnumKeyFrom,
  kEnumKeyBefore,
  kEnumValueAt,
  kEnumValueAfter,
  kEnumValueFrom,
  kEnumValueBefore,
  kInfoKeys,
  kInfoValues,
  kStmtCount
};

const char* const kSql[kStmtCount] = {
    "BEGIN IMMEDIATE",
    "BEGIN",
    "COMMIT",
    "ROLLBACK",
    "SELECT id FROM keys WHERE parent=?1 AND uname=?2",
    "INSERT INTO keys(parent, name, uname) VALUES(?1, ?2, ?3)",
    "SELECT 1 FROM keys WHERE id=?1",
    "SELECT parent, name FROM keys WHERE id=?1",
    "SELECT 1 FROM keys WHERE parent=?1 LIMIT 1",
    "SELECT type, data FROM vals WHERE key=?1 AND uname=?2",
    "INSERT INTO vals(key, name, uname, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(key, uname) DO UPDATE SET type=excluded.type, data=excluded.data",
    "DELETE FROM vals WHERE key=?1 AND uname=?2",
    "DELETE FROM vals WHERE key=?1",
    "DELETE FROM keys WHERE id=?1",
    "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent=t.id) "
    "DELETE FROM vals WHERE key IN t",
    "WITH RECURSIVE t(id) AS (SELECT id FROM keys WHERE parent=?1 "
    "UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent=t.id) "
    "DELETE FROM keys WHERE id IN t",
    "SELECT name, uname FROM keys WHERE parent=?1 ORDER BY uname LIMIT 1 OFFSET ?2",
    "SELECT name, uname FROM keys WHERE parent=?1 AND uname>?2 ORDER BY uname LIMIT 1",
    "SELECT name, uname FROM keys WHERE parent=?1 AND uname>=?2 ORDER BY uname LIMIT 1",
    "SELECT name, uname FROM keys WHERE parent=?1 AND uname<?2 ORDER BY uname DESC LIMIT 1",
    "SELECT id, name, type, data FROM vals WHERE key=?1 ORDER BY id LIMIT 1 OFFSET ?2",
    "SELECT id, name, type, data FROM vals WHERE key=?1 AND id>?2 ORDER BY id LIMIT 1",
    "SELECT id, name, type, data FROM vals WHERE key=?1 AND id>=?2 ORDER BY id LIMIT 1",
    "SELECT id, name, type, data FROM vals WHERE key=?1 AND id<?2 ORDER BY id DESC LIMIT 1",
    "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0) FROM keys WHERE parent=?1",
    "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0), "
    "coalesce(max(length(data)), 0) FROM vals WHERE key=?1",
};

const char kSchemaSql[] =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " uname TEXT NOT NULL,"
    " UNIQUE(parent, uname));"
    "CREATE TABLE IF NOT EXISTS vals("
    " id INTEGER PRIMARY KEY,"
    " key INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " uname TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key, uname));"
    "CREATE INDEX IF NOT EXISTS vals_order ON vals(key, id);"
    "INSERT OR IGNORE INTO keys(id, parent, name, uname) VALUES"
    " (1, 0, 'HKEY_CLASSES_ROOT', 'HKEY_CLASSES_ROOT'),"
    " (2, 0, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER'),"
    " (3, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE');"
    "PRAGMA user_version=1;";

// Where the last enumeration call on a handle stopped.
struct Cursor {
  bool valid = false;
  uint32_t index = 0;
  uint64_t version = 0;     // the process's write version then
  uint64_t keyVersion = 0;  // the key's own then
  std::string uname;  // subkeys
  int64_t id = 0;     // values
};

struct Handle {
  int64_t keyId = 0;
  Cursor keys;
  Cursor values;
};

struct State {
  std::recursive_mutex mu;
  sqlite3* db = nullptr;
  sqlite3_stmt* stmts[kStmtCount] = {};
  std::unordered_map<RegKey, Handle> handles;
  Handle roots[kRootCount];
  RegKey nextHandle = 1;
  // Bumped by writes through this process that may change any key (deleting
  // keys, transactions, a new connection): every enumeration position goes.
  uint64_t writeVersion = 1;
  // Bumped for a key when its values or direct subkeys are written here:
  // only that key's positions go. Cleared with every writeVersion bump.
  std::unordered_map<int64_t, uint64_t> keyVersions;
  uint64_t keyWrites = 0;
  int txDepth = 0;            // inside RegTransaction
  int readDepth = 0;          // inside RegReadSnapshot
  Status txError = kOk;       // database failure inside the transaction
  Status lastDbError = kOk;   // set by the statement helpers
  std::string scratch;        // upper-cased names
  std::vector<std::string> parts;  // components of the path being walked
};

// Never destroyed: handles may be closed from static destructors elsewhere.
State& S() {
  static State* state = new State;
  return *state;
}

// Every enumeration position of this process is forgotten.
void ForgetAllPositions(State& s) {
  ++s.writeVersion;
  s.keyVersions.clear();
}

// The positions of enumerations of `keyId` are forgotten: its values or
// direct subkeys are being written.
void Touch(State& s, int64_t keyId) { s.keyVersions[keyId] = ++s.keyWrites; }

uint64_t KeyVersion(const State& s, int64_t keyId) {
  auto at = s.keyVersions.find(keyId);
  return at == s.keyVersions.end() ? 0 : at->second;
}

Status FromSqlite(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return kOk;
    case SQLITE_NOMEM:
      return kNotEnoughMemory;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return kRegistryCorrupt;
    default:
      return kRegistryIoFailed;
  }
}

void UpperInto(const char* name, std::string* out) {
  out->clear();
  if (!name) return;
  for (const char* p = name; *p; ++p) {
    char c = *p;
    out->push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
}

// A prepared statement, reset (and so its read transaction ended) when the
// scope ends.
class Stmt {
 public:
  Stmt(State& s, StmtId id) : s_(s), rollback_(id == kRollback) {
    if (!s.stmts[id]) {
      int rc = sqlite3_prepare_v3(s.db, kSql[id], -1, SQLITE_PREPARE_PERSISTENT, &s.stmts[id],
                                  nullptr);
      if (rc != SQLITE_OK) {
        s.lastDbError = FromSqlite(rc);
        s.stmts[id] = nullptr;
      }
    }
    st_ = s.stmts[id];
  }
  ~Stmt() {
    if (st_) sqlite3_reset(st_);
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  bool ok() const { return st_ != nullptr; }
  Stmt& Int(int i, int64_t v) {
    if (st_) sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  Stmt& Text(int i, const std::string& v) {
    if (st_) sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    return *this;
  }
  Stmt& Text(int i, const char* v) {
    if (st_) sqlite3_bind_text(st_, i, v ? v : "", -1, SQLITE_STATIC);
    return *this;
  }
  Stmt& Blob(int i, const void* data, uint32_t size) {
    // A non-null pointer keeps an empty value a zero-length blob, not NULL.
    if (st_) sqlite3_bind_blob(st_, i, size ? data : "", static_cast<int>(size), SQLITE_STATIC);
    return *this;
  }
  // 1 for a row, 0 when done, -1 on failure (recorded in lastDbError).
  int Step() {
    if (!st_) return -1;
    // A rollback is never failed on purpose: the tests look at what it restores.
    if (Status injected = rollback_ ? kOk : registry_testing::InjectedStepFailure()) {
      s_.lastDbError = injected;
      return -1;
    }
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return 1;
    if (rc == SQLITE_DONE) return 0;
    s_.lastDbError = FromSqlite(rc);
    sqlite3_reset(st_);
    return -1;
  }
  Status Run() {
    int r = Step();
    return r < 0 ? s_.lastDbError : kOk;
  }
  int64_t ColInt(int i) { return sqlite3_column_int64(st_, i); }
  const char* ColText(int i) {
    const unsigned char* t = sqlite3_column_text(st_, i);
    return t ? reinterpret_cast<const char*>(t) : "";
  }
  uint32_t ColBytes(int i) { return static_cast<uint32_t>(sqlite3_column_bytes(st_, i)); }
  const void* ColBlob(int i) { return sqlite3_column_blob(st_, i); }

 private:
  State& s_;
  bool rollback_;
  sqlite3_stmt* st_ = nullptr;
};

Status Failed(State& s) { return s.lastDbError != kOk ? s.lastDbError : kRegistryIoFailed; }

void CloseDb(State& s) {
  for (auto& st : s.stmts) {
    if (st) sqlite3_finalize(st);
    st = nullptr;
  }
  if (s.db) sqlite3_close_v2(s.db);
  s.db = nullptr;
}

// Runs a statement list of the schema set-up; retries while another process
// holds the database during its own first open.
int ExecRetry(sqlite3* db, const char* sql) {
  int rc = SQLITE_OK;
  for (int attempt = 0; attempt < 50; ++attempt) {
    rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if ((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED) break;
    sqlite3_sleep(20);
  }
  return rc;
}

int UserVersion(sqlite3* db, int* version) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    *version = sqlite3_column_int(st, 0);
    rc = SQLITE_OK;
  }
  sqlite3_finalize(st);
  return rc;
}

// Callers keep secrets in the registry (password hashes): only the owner may
// read it. A database (or its log) that others can read is tightened, and
// the administrator told.
void KeepPrivate(const std::string& path, bool create) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
    if (fchmod(fd, 0600) == 0) {
      fprintf(stderr, "vantoria: %s was readable by other users (mode %04o); its mode is now 0600\n",
              path.c_str(), static_cast<unsigned>(st.st_mode & 07777));
    } else {
      fprintf(stderr, "vantoria: %s is readable by other users (mode %04o) and cannot be changed: %s\n",
              path.c_str(), static_cast<unsigned>(st.st_mode & 07777), strerror(errno));
    }
  }
  close(fd);
}

// The wal-index could not be set up: on a full disk there is no room to
// create or grow "-shm".
bool NoRoomForIndex(int rc) {
  return rc == SQLITE_FULL || rc == SQLITE_IOERR_SHMSIZE || rc == SQLITE_IOERR_SHMOPEN ||
         rc == SQLITE_IOERR_SHMMAP || rc == SQLITE_CANTOPEN;
}

// Opens the connection in WAL mode. The log and its index are kept across
// closes (persistent WAL), so a later open needs no new space: on a full
// disk the registry stays readable. Where they are gone and cannot be made,
// the database is read through a read-only index instead (reads work,
// writes fail as the disk is full anyway).
int OpenConnection(State& s, const std::string& path, bool readOnlyIndex) {
  std::string name = path;
  if (readOnlyIndex) {
    name = "file:";
    for (char c : path) {
      if (c == '?' || c == '#' || c == '%') {
        char hex[4];
        snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
        name += hex;
      } else {
        name += c;
      }
    }
    name += "?readonly_shm=1";
  }
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
              (readOnlyIndex ? SQLITE_OPEN_URI : 0);
  int rc = sqlite3_open_v2(name.c_str(), &s.db, flags, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(s.db, 1);
    sqlite3_busy_timeout(s.db, kBusyTimeoutMs);
    int persist = 1;
    sqlite3_file_control(s.db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    rc = ExecRetry(s.db, "PRAGMA journal_mode=WAL");
  }
  if (rc == SQLITE_OK) rc = ExecRetry(s.db, "PRAGMA synchronous=NORMAL");
  return rc;
}

Status Open(State& s) {
  if (Status injected = registry_testing::InjectedOpenFailure()) return injected;
  std::string dir = PrefixDir();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::string path = dir + "/registry.db";
  KeepPrivate(path, true);
  KeepPrivate(path + "-wal", false);
  KeepPrivate(path + "-shm", false);
  int rc = OpenConnection(s, path, false);
  if (NoRoomForIndex(rc)) {
    CloseDb(s);
    rc = OpenConnection(s, path, true);
  }
  int version = 0;
  if (rc == SQLITE_OK) rc = UserVersion(s.db, &version);
  if (rc == SQLITE_OK && version != kSchemaVersion) {
    // Another process may be creating it at this very moment: the schema
    // statements are idempotent and run under the write lock.
    rc = ExecRetry(s.db, "BEGIN IMMEDIATE");
    if (rc == SQLITE_OK) {
      rc = UserVersion(s.db, &version);
      if (rc == SQLITE_OK && version == 0) rc = sqlite3_exec(s.db, kSchemaSql, nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK && version > kSchemaVersion) rc = SQLITE_NOTADB;  // a newer layout
      if (rc == SQLITE_OK) {
        rc = sqlite3_exec(s.db, "COMMIT", nullptr, nullptr, nullptr);
      } else {
        sqlite3_exec(s.db, "ROLLBACK", nullptr, nullptr, nullptr);
      }
    }
  }
  if (rc != SQLITE_OK) {
    Status st = FromSqlite(rc);
    CloseDb(s);
    return st == kOk ? kRegistryIoFailed : st;
  }
  return kOk;
}

Status EnsureOpen(State& s) {
  s.lastDbError = kOk;
  return s.db ? kOk : Open(s);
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
      if (ins.Int(1, id).Text(2, parts[i]).Text(3, s.scratch).Run() != kOk) return Failed(s);
      next = sqlite3_last_insert_rowid(s.db);
      if (created && i + 1 == n) *created = true;
    }
    id = next;
  }
  *out = id;
  return kOk;
}

// Runs a statement without parameters, or with ?1 = `arg`.
Status Exec(State& s, StmtId id) {
  Stmt q(s, id);
  return q.Run() == kOk ? kOk : Failed(s);
}

Status Exec(State& s, StmtId id, int64_t arg) {
  Stmt q(s, id);
  return q.Int(1, arg).Run() == kOk ? kOk : Failed(s);
}

// Its result is not needed: the caller reports the failure that led here.
void Rollback(State& s) { Exec(s, kRollback); }

// Finds the key at `path` below `start`; an empty path names `start`
// itself, which must still exist.
Status FindKey(State& s, int64_t start, const char* path, int64_t* out) {
  Status st = Walk(s, start, path, false, out, nullptr);
  if (st == kOk && (!path || !*path)) st = KeyAlive(s, *out);
  return st;
}

// Runs one writing call: its own transaction, or part of RegTransaction's.
template <typename Body>
Status Write(State& s, Body body) {
  if (s.readDepth > 0) return kAccessDenied;
  bool own = s.txDepth == 0;
  if (own) {
    Status begun = Exec(s, kBegin);
    if (begun != kOk) return begun;
  }
  Status st = body();
  bool dbFailed = s.lastDbError != kOk;
  if (own) {
    if (st == kOk) st = Exec(s, kCommit);
    if (st != kOk) Rollback(s);
  } else if (dbFailed && s.txError == kOk) {
    s.txError = st != kOk ? st : s.lastDbError;
  }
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

// The same for the transaction calls, which report through LastError.
template <typename Body>
bool OnDatabase(bool (*callback)(void* context), Body body) {
  if (!callback) {
    SetLastError(kInvalidParameter);
    return false;
  }
  State& s = S();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  Status st = EnsureOpen(s);
  if (st != kOk) {
    SetLastError(st);
    return false;
  }
  return body(s);
}

// Starts the outermost transaction of RegTransaction or RegReadSnapshot.
bool Begin(State& s, StmtId which) {
  Status st = Exec(s, which);
  if (st != kOk) SetLastError(st);
  return st == kOk;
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
    bool batch = s.txDepth == 0 && s.readDepth == 0 && subkey && std::strchr(subkey, '\\');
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
  return OnKey(key, [&](State& s, Handle& h) {
    int64_t id = h.keyId;
    return Write(s, [&]() -> Status {
      Touch(s, id);
      UpperInto(name, &s.scratch);
      Stmt del(s, kDeleteValue);
      if (del.Int(1, id).Text(2, s.scratch).Run() != kOk) return Failed(s);
      if (sqlite3_changes(s.db) > 0) return kOk;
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

bool RegTransaction(bool (*body)(void* context), void* context) {
  return OnDatabase(body, [&](State& s) {
    if (s.readDepth > 0) {
      SetLastError(kAccessDenied);
      return false;
    }
    if (s.txDepth > 0) {
      // Nested: part of the outer transaction, which fails with it.
      ++s.txDepth;
      bool ok = body(context);
      --s.txDepth;
      if (!ok && s.txError == kOk) s.txError = kInvalidParameter;
      return ok;
    }
    if (!Begin(s, kBegin)) return false;
    s.txDepth = 1;
    s.txError = kOk;
    bool ok = body(context);
    s.txDepth = 0;
    s.lastDbError = kOk;
    bool commit = ok && s.txError == kOk;
    if (commit) {
      Status committed = Exec(s, kCommit);
      if (committed != kOk) {
        s.txError = committed;
        commit = false;
      }
    }
    if (!commit) Rollback(s);
    ForgetAllPositions(s);
    if (s.txError != kOk) {
      SetLastError(s.txError);
      s.txError = kOk;
      return false;
    }
    return ok;
  });
}

bool RegReadSnapshot(bool (*body)(void* context), void* context) {
  return OnDatabase(body, [&](State& s) {
    if (s.readDepth > 0 || s.txDepth > 0) return body(context);  // already one
    if (!Begin(s, kBeginRead)) return false;
    s.readDepth = 1;
    bool ok = body(context);
    s.readDepth = 0;
    s.lastDbError = kOk;
    Status committed = Exec(s, kCommit);
    if (committed != kOk) {
      Rollback(s);
      SetLastError(committed);
      return false;
    }
    return ok;
  });
}

void RegResetConnection() {
  State& s = S();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  if (s.txDepth > 0 || s.readDepth > 0) return;  // not from inside a transaction
  CloseDb(s);
  s.handles.clear();
  for (Handle& r : s.roots) r = Handle();
  ForgetAllPositions(s);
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
