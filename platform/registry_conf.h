// <prefix>/registry.conf (internal to platform/): the file whose presence
// makes the prefix a node of a farm, its registry the PostgreSQL database
// of the libpq connection string it holds.
//
// The file holds the connection string, a URI ("postgresql://...") or
// keyword=value pairs, on one line or several; blank lines and lines
// starting with # are ignored. It may hold the database password, so only
// its owner may read or change it: one that others can read or write, or
// that belongs to another user, is refused (and the administrator told)
// rather than tightened -- a connection string anyone could have changed
// is not one to follow.
#pragma once
#include <string>

#include "platform/status.h"

namespace platform::registry_db {

constexpr char kRegistryConfName[] = "registry.conf";

struct RegistryConf {
  bool present = false;
  std::string path;
  std::string conninfo;
};

// Reads the prefix's registry.conf. 0 with present false when there is
// none; 5 when its owner or mode is refused (told once on standard error);
// 1016 when it cannot be read or holds no connection string.
Status ReadRegistryConf(const std::string& prefix, RegistryConf* conf);

// Whether the prefix has a registry.conf (readable or not).
bool HasRegistryConf(const std::string& prefix);

// The name other nodes know this one by: host name and prefix.
std::string NodeName();

// The connection string as an administrator may see it: its keywords and
// values with any password shown as ********; "" when it cannot be parsed.
std::string MaskedConninfo(const std::string& conninfo);

// Where the connection goes, for messages: "HOST:PORT" (a socket folder
// counts as host), without user or password.
std::string ConninfoWhere(const std::string& conninfo);

}  // namespace platform::registry_db
