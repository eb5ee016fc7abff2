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
#include "platform/registry_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/prefix.h"

namespace platform::registry_db {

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

namespace {

constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 30000;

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
      fprintf(stderr,
              "vantoria: %s was readable by other users (mode %04o); its mode is now 0600\n",
              path.c_str(), static_cast<unsigned>(st.st_mode & 07777));
    } else {
      fprintf(stderr,
              "vantoria: %s is readable by other users (mode %04o) and cannot be changed: %s\n",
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
  MakePrefixFolder();  // a failure shows when the database cannot be opened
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
      if (rc == SQLITE_OK && version == 0)
        rc = sqlite3_exec(s.db, kSchemaSql, nullptr, nullptr, nullptr);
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

}  // namespace

// Never destroyed: handles may be closed from static destructors elsewhere.
State& S() {
  static State* state = new State;
  return *state;
}

Status FromSqlite(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return kOk;
    case SQLITE_NOMEM: return kNotEnoughMemory;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return kRegistryCorrupt;
    default: return kRegistryIoFailed;
  }
}

void CloseDb(State& s) {
  for (auto& st : s.stmts) {
    if (st) sqlite3_finalize(st);
    st = nullptr;
  }
  if (s.db) sqlite3_close_v2(s.db);
  s.db = nullptr;
}

Status EnsureOpen(State& s) {
  s.lastDbError = kOk;
  return s.db ? kOk : Open(s);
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

}  // namespace platform::registry_db

namespace platform {

using namespace registry_db;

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

}  // namespace platform
