// The registry's connection of this process, whichever back end the prefix
// names: <prefix>/registry.conf (a libpq connection string) makes it a
// PostgreSQL database, else it is <prefix>/registry.db. One connection per
// process, guarded by one mutex; the transactions of registry.h on it.
#include "platform/registry_db.h"

#include <time.h>

#include <algorithm>
#include <string>

#include "platform/errors.h"
#include "platform/prefix.h"
#include "platform/registry_conf.h"

namespace platform::registry_db {

namespace {

// A database that could not be reached is tried again only after a pause
// that doubles up to this, so that a server whose database is away answers
// its requests at once instead of waiting for every connection attempt.
constexpr int64_t kMaxRetryPauseMs = 5000;

int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

Status Open(State& s) {
  if (Status injected = registry_testing::InjectedOpenFailure()) return injected;
  std::string dir = PrefixDir();
  RegistryConf conf;
  Status st = ReadRegistryConf(dir, &conf);
  if (st != kOk) return st;
  if (conf.present) {
    int64_t now = NowMs();
    if (s.retryAtMs > now && s.retryConninfo == conf.conninfo) return s.retryStatus;
    st = OpenPostgres(conf.conninfo, &s.db);
    if (st == kRegistryUnreachable) {
      s.retryPauseMs = s.retryPauseMs ? std::min(s.retryPauseMs * 2, kMaxRetryPauseMs) : 250;
      s.retryAtMs = now + s.retryPauseMs;
      s.retryStatus = st;
      s.retryConninfo = conf.conninfo;
    } else {
      s.retryPauseMs = 0;
      s.retryAtMs = 0;
    }
    return st;
  }
  MakePrefixFolder();  // a failure shows when the database cannot be opened
  return OpenSqlite(dir + "/registry.db", &s.db);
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

void CloseDb(State& s) { s.db.reset(); }

Status EnsureOpen(State& s) {
  s.lastDbError = kOk;
  if (s.db && !s.db->Alive() && s.txDepth == 0 && s.readDepth == 0) {
    // The server went away: a new connection, where the key ids still hold.
    CloseDb(s);
    ForgetAllPositions(s);
  }
  if (s.db) return kOk;
  Status st = Open(s);
  if (st != kOk) s.db.reset();
  return st;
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

Status UseStore(const std::string& conninfo, const std::string& path) {
  RegResetConnection();
  State& s = S();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  Status st = conninfo.empty() ? OpenSqlite(path, &s.db) : OpenPostgres(conninfo, &s.db);
  if (st != kOk) s.db.reset();
  return st;
}

Status NotifyOtherNodes(const std::string& service, uint32_t control) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  Status st = EnsureOpen(s);
  return st != kOk ? st : s.db->NotifyControl(service, control);
}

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

std::string RegStoreDescription() {
  std::string prefix = PrefixDir();
  RegistryConf conf;
  Status st = ReadRegistryConf(prefix, &conf);
  if (!conf.present) return "SQLite file " + prefix + "/registry.db";
  if (st != kOk) return "PostgreSQL database named in " + conf.path + " (" + ErrorText(st) + ")";
  std::string shown = MaskedConninfo(conf.conninfo);
  if (shown.empty()) shown = "(a connection string that cannot be read)";
  return "PostgreSQL database " + shown + " (" + conf.path + ")";
}

void RegResetConnection() {
  State& s = S();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  if (s.txDepth > 0 || s.readDepth > 0) return;  // not from inside a transaction
  CloseDb(s);
  s.retryAtMs = 0;
  s.retryPauseMs = 0;
  s.handles.clear();
  for (Handle& r : s.roots) r = Handle();
  ForgetAllPositions(s);
}

}  // namespace platform
