// Moving an installation's registry from one back end to the other (for
// regtool migrate). Nothing else needs to know that there are two.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

struct RegMigration {
  uint64_t keys = 0;    // copied, the roots not counted
  uint64_t values = 0;
  std::string store;    // where the registry is now (RegStoreDescription)
  std::string kept;     // where the store it left is kept
};

// Copies the prefix's registry, now its SQLite file, into the PostgreSQL
// database of the libpq connection string `conninfo`, in one transaction;
// the database must hold no registry yet (or an empty one). Then writes
// <prefix>/registry.conf (0600) with `conninfo` and renames registry.db
// (with its log) to registry.db.migrated-TIME, which the administrator
// removes once sure. False with *error, one line without the password,
// and nothing changed.
bool RegMigrateToDatabase(const std::string& conninfo, RegMigration* done, std::string* error);

// The way back: copies the prefix's registry, now a PostgreSQL database,
// into a new registry.db in one transaction and renames registry.conf to
// registry.conf.migrated-TIME. The database is left as it is: other nodes
// may still use it. False with *error when the prefix's registry is not a
// database, registry.db exists already, or the copy fails (nothing changed).
bool RegMigrateToFile(RegMigration* done, std::string* error);

}  // namespace platform
