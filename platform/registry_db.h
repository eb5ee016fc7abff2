// The registry's database side (internal to platform/): the connection of
// this process to its back end (an SQLite file, or a PostgreSQL database
// named by <prefix>/registry.conf), the statements, the write and read
// transactions. registry.cpp builds the Win32-style calls of
// platform/registry.h on it and never knows which back end it talks to.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_backend.h"
#include "platform/registry_testing.h"

namespace platform::registry_db {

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
  std::unique_ptr<Backend> db;  // null until the first call opens it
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
  // A database that could not be reached: not tried again before retryAtMs.
  int64_t retryAtMs = 0;
  int64_t retryPauseMs = 0;
  Status retryStatus = kOk;
  std::string retryConninfo;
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

// A statement of the back end, reset (and so its read transaction ended)
// when the scope ends. Bound texts and blobs must live until the last Step.
class Stmt {
 public:
  Stmt(State& s, StmtId id) : s_(s), id_(id) {
    Status prepared = s.db->Prepare(id);
    ok_ = prepared == kOk;
    if (!ok_) s.lastDbError = prepared;
  }
  ~Stmt() {
    if (ok_) s_.db->Reset(id_);
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  bool ok() const { return ok_; }
  Stmt& Int(int i, int64_t v) {
    if (ok_) s_.db->BindInt(id_, i, v);
    return *this;
  }
  Stmt& Text(int i, const std::string& v) {
    if (ok_) s_.db->BindBytes(id_, i, v.data(), static_cast<uint32_t>(v.size()), true);
    return *this;
  }
  Stmt& Text(int i, const char* v) {
    const char* text = v ? v : "";
    if (ok_) s_.db->BindBytes(id_, i, text, static_cast<uint32_t>(std::strlen(text)), true);
    return *this;
  }
  Stmt& Blob(int i, const void* data, uint32_t size) {
    if (ok_) s_.db->BindBytes(id_, i, size ? data : "", size, false);
    return *this;
  }
  // 1 for a row, 0 when done, -1 on failure (recorded in lastDbError).
  int Step() {
    if (!ok_) return -1;
    // A rollback is never failed on purpose: the tests look at what it restores.
    if (id_ != kRollback) {
      if (Status injected = registry_testing::InjectedStepFailure()) {
        s_.lastDbError = injected;
        return -1;
      }
    }
    Status failure = kOk;
    int r = s_.db->Step(id_, &failure);
    if (r < 0) s_.lastDbError = failure != kOk ? failure : kRegistryIoFailed;
    return r;
  }
  Status Run() {
    int r = Step();
    return r < 0 ? s_.lastDbError : kOk;
  }
  int64_t ColInt(int i) { return s_.db->ColInt(id_, i); }
  const char* ColText(int i) { return s_.db->ColText(id_, i); }
  uint32_t ColBytes(int i) { return s_.db->ColBytes(id_, i); }
  const void* ColBlob(int i) { return s_.db->ColBlob(id_, i); }

 private:
  State& s_;
  StmtId id_;
  bool ok_ = false;
};

inline Status Failed(State& s) { return s.lastDbError != kOk ? s.lastDbError : kRegistryIoFailed; }

// Opens the database when this process has no connection yet (or the one
// it had was lost, outside a transaction), and clears the last database
// failure.
Status EnsureOpen(State& s);
// Closes the connection and its statements.
void CloseDb(State& s);

// Runs a statement without parameters, or with ?1 = `arg`.
Status Exec(State& s, StmtId id);
Status Exec(State& s, StmtId id, int64_t arg);
// Its result is not needed: the caller reports the failure that led here.
void Rollback(State& s);

// Drops the connection and every handle, then opens the given store for the
// calls that follow until the next RegResetConnection: the PostgreSQL
// database `conninfo`, or with conninfo empty the SQLite file `path`. For
// moving a registry from one back end to the other.
Status UseStore(const std::string& conninfo, const std::string& path);

// Tells the other nodes sharing this installation's registry database that
// `control` was sent to `service` (they hand it to their own); 0 where the
// registry is nobody else's.
Status NotifyOtherNodes(const std::string& service, uint32_t control);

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
