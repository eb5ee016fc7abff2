// The registry's database side (internal to platform/): the SQLite
// connection of this process, its schema, the prepared statements, the
// write and read transactions and the log. registry.cpp builds the
// Win32-style calls of platform/registry.h on it.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_testing.h"

namespace platform::registry_db {

// The three roots are rows 1..3 of the keys table: HKCR 1, HKCU 2, HKLM 3.
constexpr int64_t kRootIdBase = 1;
constexpr uint32_t kRootCount = 3;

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

// The text of each statement, prepared once per connection.
extern const char* const kSql[kStmtCount];

// Where the last enumeration call on a handle stopped.
struct Cursor {
  bool valid = false;
  uint32_t index = 0;
  uint64_t version = 0;     // the process's write version then
  uint64_t keyVersion = 0;  // the key's own then
  std::string uname;        // subkeys
  int64_t id = 0;           // values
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
  int txDepth = 0;                 // inside RegTransaction
  int readDepth = 0;               // inside RegReadSnapshot
  Status txError = kOk;            // database failure inside the transaction
  Status lastDbError = kOk;        // set by the statement helpers
  std::string scratch;             // upper-cased names
  std::vector<std::string> parts;  // components of the path being walked
};

// The one state of this process. Never destroyed: handles may be closed
// from static destructors elsewhere.
State& S();

// Every enumeration position of this process is forgotten.
inline void ForgetAllPositions(State& s) {
  ++s.writeVersion;
  s.keyVersions.clear();
}

// The positions of enumerations of `keyId` are forgotten: its values or
// direct subkeys are being written.
inline void Touch(State& s, int64_t keyId) { s.keyVersions[keyId] = ++s.keyWrites; }

inline uint64_t KeyVersion(const State& s, int64_t keyId) {
  auto at = s.keyVersions.find(keyId);
  return at == s.keyVersions.end() ? 0 : at->second;
}

// The registry's status for an SQLite result code.
Status FromSqlite(int rc);

// A prepared statement, reset (and so its read transaction ended) when the
// scope ends.
class Stmt {
 public:
  Stmt(State& s, StmtId id) : s_(s), rollback_(id == kRollback) {
    if (!s.stmts[id]) {
      int rc =
          sqlite3_prepare_v3(s.db, kSql[id], -1, SQLITE_PREPARE_PERSISTENT, &s.stmts[id], nullptr);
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

inline Status Failed(State& s) { return s.lastDbError != kOk ? s.lastDbError : kRegistryIoFailed; }

// Opens the database when this process has no connection yet, and clears
// the last database failure.
Status EnsureOpen(State& s);
// Closes the connection and its statements.
void CloseDb(State& s);

// Runs a statement without parameters, or with ?1 = `arg`.
Status Exec(State& s, StmtId id);
Status Exec(State& s, StmtId id, int64_t arg);
// Its result is not needed: the caller reports the failure that led here.
void Rollback(State& s);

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

}  // namespace platform::registry_db
