// The two stores the registry can live in (internal to platform/): an SQLite
// file in the prefix, or a PostgreSQL database that several prefixes (the
// nodes of a farm) share. Both keep the same two tables -- keys (id,
// parent, name, uname) and values (id, key, name, uname, type, data), uname
// being the upper-cased name -- and answer the same statements, so that
// every rule of platform/registry.h is built once, in registry.cpp, above
// this interface.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/status.h"

namespace platform::registry_db {

// The three roots are rows 1..3 of the keys table: HKCR 1, HKCU 2, HKLM 3.
constexpr int64_t kRootIdBase = 1;
constexpr uint32_t kRootCount = 3;

// The statements, each with the same parameters (?1, ?2, ...) and result
// columns on both back ends.
enum StmtId {
  kBegin,      // the write transaction: one writer at a time
  kBeginRead,  // a read transaction on one snapshot
  kCommit,
  kRollback,
  kFindChild,   // (parent, uname) -> id
  kInsertKey,   // (parent, name, uname) -> id
  kKeyExists,   // (id) -> a row when it exists
  kKeyRow,      // (id) -> parent, name
  kHasSubkey,   // (id) -> a row when it has one
  kQueryValue,  // (key, uname) -> type, data
  kUpsertValue,  // (key, name, uname, type, data)
  kDeleteValue,  // (key, uname) -> a row when one was deleted
  kDeleteKeyValues,
  kDeleteKeyRow,
  kDeleteTreeValues,  // (id): the values of the key and of every key below
  kDeleteTreeBelow,   // (id): every key below
  kEnumKeyAt,         // (parent, offset) -> name, uname
  kEnumKeyAfter,      // (parent, uname)
  kEnumKeyFrom,
  kEnumKeyBefore,
  kEnumValueAt,  // (key, offset) -> id, name, type, data
  kEnumValueAfter,  // (key, id)
  kEnumValueFrom,
  kEnumValueBefore,
  kInfoKeys,    // (parent) -> count, longest name in bytes
  kInfoValues,  // (key) -> count, longest name, largest data
  kStmtCount
};

// One open connection to a store. Statements are prepared once per
// connection; a statement's bound values and its current row belong to it
// until Reset. Not thread-safe: the registry's one lock guards it.
class Backend {
 public:
  virtual ~Backend() = default;

  // 0, or why the statement cannot be run.
  virtual Status Prepare(StmtId id) = 0;
  // Parameters count from 1. `text` tells a name from value data.
  virtual void BindInt(StmtId id, int index, int64_t value) = 0;
  virtual void BindBytes(StmtId id, int index, const void* data, uint32_t size, bool text) = 0;
  // 1 for a row, 0 when done, -1 on failure (*failure set).
  virtual int Step(StmtId id, Status* failure) = 0;
  virtual void Reset(StmtId id) = 0;
  virtual int64_t ColInt(StmtId id, int column) = 0;
  // Texts and blobs of the current row, valid until the next Step or Reset;
  // a text is terminated.
  virtual const char* ColText(StmtId id, int column) = 0;
  virtual uint32_t ColBytes(StmtId id, int column) = 0;
  virtual const void* ColBlob(StmtId id, int column) = 0;

  // False once the connection is known to be lost: it is dropped and made
  // anew at the next call outside a transaction.
  virtual bool Alive() const { return true; }
  // Whether a path of several keys is best looked up inside one read
  // transaction (true where locking costs more than the look-ups).
  virtual bool BatchReads() const { return true; }
  // Tells the other nodes sharing the store that `control` was sent to the
  // service `service`; 0 where nobody shares it.
  virtual Status NotifyControl(const std::string& service, uint32_t control) { return kOk; }
};

// <prefix>/registry.db, created with its schema when missing.
Status OpenSqlite(const std::string& path, std::unique_ptr<Backend>* out);

// The PostgreSQL database of the libpq connection string `conninfo`, its
// tables created when the database has none. A connection that cannot be
// made gives kRegistryUnreachable with the host and the server's words as
// the code's particulars (never the password).
Status OpenPostgres(const std::string& conninfo, std::unique_ptr<Backend>* out);

}  // namespace platform::registry_db
