// The registry in one SQLite file per prefix.
//
// Schema (version 1):
//   keys(id, parent, name, uname)   uname = name upper-cased (ASCII), the
//                                   lookup and sort key; the three roots are
//                                   rows 1..3 with parent 0
//   vals(id, key, name, uname, type, data)   creation order = id order
// Every statement is prepared once per connection. Writes run in BEGIN
// IMMEDIATE transactions so that concurrent writers queue on the database
// lock (busy timeout) instead of failing half-way.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/registry_backend.h"

namespace platform::registry_db {

namespace {

const char* const kSqliteSql[kStmtCount] = {
    "BEGIN IMMEDIATE",
    "BEGIN",
    "COMMIT",
    "ROLLBACK",
    "SELECT id FROM keys WHERE parent=?1 AND uname=?2",
    "INSERT INTO keys(parent, name, uname) VALUES(?1, ?2, ?3) RETURNING id",
    "SELECT 1 FROM keys WHERE id=?1",
    "SELECT parent, name FROM keys WHERE id=?1",
    "SELECT 1 FROM keys WHERE parent=?1 LIMIT 1",
    "SELECT type, data FROM vals WHERE key=?1 AND uname=?2",
    "INSERT INTO vals(key, name, uname, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(key, uname) DO UPDATE SET type=excluded.type, data=excluded.data",
    "DELETE FROM vals WHERE key=?1 AND uname=?2 RETURNING 1",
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

// One connection to the file, its statements prepared on first use.
class SqliteBackend : public Backend {
 public:
  ~SqliteBackend() override {
    for (sqlite3_stmt*& st : stmts_) {
      if (st) sqlite3_finalize(st);
    }
    if (db_) sqlite3_close_v2(db_);
  }

  Status Open(const std::string& path);

  Status Prepare(StmtId id) override {
    if (stmts_[id]) return kOk;
    int rc = sqlite3_prepare_v3(db_, kSqliteSql[id], -1, SQLITE_PREPARE_PERSISTENT, &stmts_[id],
                                nullptr);
    if (rc == SQLITE_OK) return kOk;
    stmts_[id] = nullptr;
    Status st = FromSqlite(rc);
    return st == kOk ? kRegistryIoFailed : st;
  }
  void BindInt(StmtId id, int index, int64_t value) override {
    sqlite3_bind_int64(stmts_[id], index, value);
  }
  void BindBytes(StmtId id, int index, const void* data, uint32_t size, bool text) override {
    if (text) {
      sqlite3_bind_text(stmts_[id], index, static_cast<const char*>(data), static_cast<int>(size),
                        SQLITE_STATIC);
    } else {
      // A non-null pointer keeps an empty value a zero-length blob, not NULL.
      sqlite3_bind_blob(stmts_[id], index, data, static_cast<int>(size), SQLITE_STATIC);
    }
  }
  int Step(StmtId id, Status* failure) override {
    int rc = sqlite3_step(stmts_[id]);
    if (rc == SQLITE_ROW) return 1;
    if (rc == SQLITE_DONE) return 0;
    *failure = FromSqlite(rc);
    if (*failure == kOk) *failure = kRegistryIoFailed;
    sqlite3_reset(stmts_[id]);
    return -1;
  }
  void Reset(StmtId id) override {
    if (stmts_[id]) sqlite3_reset(stmts_[id]);
  }
  int64_t ColInt(StmtId id, int column) override { return sqlite3_column_int64(stmts_[id], column); }
  const char* ColText(StmtId id, int column) override {
    const unsigned char* t = sqlite3_column_text(stmts_[id], column);
    return t ? reinterpret_cast<const char*>(t) : "";
  }
  uint32_t ColBytes(StmtId id, int column) override {
    return static_cast<uint32_t>(sqlite3_column_bytes(stmts_[id], column));
  }
  const void* ColBlob(StmtId id, int column) override {
    return sqlite3_column_blob(stmts_[id], column);
  }

 private:
  int Connect(const std::string& path, bool readOnlyIndex);
  void Disconnect() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmts_[kStmtCount] = {};
};

// Opens the connection in WAL mode. The log and its index are kept across
// closes (persistent WAL), so a later open needs no new space: on a full
// disk the registry stays readable. Where they are gone and cannot be made,
// the database is read through a read-only index instead (reads work,
// writes fail as the disk is full anyway).
int SqliteBackend::Connect(const std::string& path, bool readOnlyIndex) {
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
  int rc = sqlite3_open_v2(name.c_str(), &db_, flags, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    int persist = 1;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    rc = ExecRetry(db_, "PRAGMA journal_mode=WAL");
  }
  if (rc == SQLITE_OK) rc = ExecRetry(db_, "PRAGMA synchronous=NORMAL");
  return rc;
}

Status SqliteBackend::Open(const std::string& path) {
  KeepPrivate(path, true);
  KeepPrivate(path + "-wal", false);
  KeepPrivate(path + "-shm", false);
  int rc = Connect(path, false);
  if (NoRoomForIndex(rc)) {
    Disconnect();
    rc = Connect(path, true);
  }
  int version = 0;
  if (rc == SQLITE_OK) rc = UserVersion(db_, &version);
  if (rc == SQLITE_OK && version != kSchemaVersion) {
    // Another process may be creating it at this very moment: the schema
    // statements are idempotent and run under the write lock.
    rc = ExecRetry(db_, "BEGIN IMMEDIATE");
    if (rc == SQLITE_OK) {
      rc = UserVersion(db_, &version);
      if (rc == SQLITE_OK && version == 0)
        rc = sqlite3_exec(db_, kSchemaSql, nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK && version > kSchemaVersion) rc = SQLITE_NOTADB;  // a newer layout
      if (rc == SQLITE_OK) {
        rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
      } else {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      }
    }
  }
  if (rc != SQLITE_OK) {
    Status st = FromSqlite(rc);
    Disconnect();
    return st == kOk ? kRegistryIoFailed : st;
  }
  return kOk;
}

}  // namespace

Status OpenSqlite(const std::string& path, std::unique_ptr<Backend>* out) {
  auto backend = std::make_unique<SqliteBackend>();
  Status st = backend->Open(path);
  if (st == kOk) *out = std::move(backend);
  return st;
}

}  // namespace platform::registry_db
