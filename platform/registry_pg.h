// The PostgreSQL side of the registry (internal to platform/): connecting
// with the registry's defaults, and what the service layer and the tests
// need beyond the statements of registry_backend.h.
#pragma once
#include <libpq-fe.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform::registry_db {

// Connects to `conninfo` (a URI or keyword=value pairs; the registry's
// defaults -- a connection time-out, keep-alives, its application name --
// apply unless it names its own), notices silenced. Null on failure, with
// *failure kRegistryUnreachable and *message one line: where, and the
// server's or libpq's own words.
PGconn* ConnectPostgres(const std::string& conninfo, Status* failure, std::string* message);

// The first line of the connection's last error, "where: text".
std::string PostgresFailure(PGconn* conn, const std::string& conninfo);

// The channel the nodes of one registry (database and schema) hear each
// other's controls on, quoted for LISTEN; "" on failure.
std::string ControlChannel(PGconn* conn);

// Hears, for one service, the controls other nodes of the farm send it
// (ControlService sends a user-defined control to every node). Runs on the
// service's control thread, never on the request path. A lost connection
// is said once on standard error and made again with a pause that doubles
// up to ten seconds; once it is back, every control the farm has sent the
// service is handed over once, as one may have been missed meanwhile.
class ControlListener {
 public:
  ControlListener() = default;
  ~ControlListener();
  ControlListener(const ControlListener&) = delete;
  ControlListener& operator=(const ControlListener&) = delete;

  // Starts listening when the prefix's registry is a shared database;
  // false when there is nothing to hear.
  bool Start(const std::string& service);
  void Stop();

  // The descriptor to wait on for reading; -1 while disconnected.
  int fd() const;
  // Milliseconds until the next attempt to reconnect; -1 when none is due.
  int WaitMs() const;
  // Takes what has arrived (reconnecting when it is time) and appends the
  // controls to hand to the service.
  void Poll(std::vector<uint32_t>* controls);

 private:
  bool Connect(std::vector<uint32_t>* controls);
  void Lose(const std::string& why);

  PGconn* conn_ = nullptr;
  std::string conninfo_;
  std::string service_;  // upper case
  std::string node_;
  std::map<uint32_t, int64_t> seen_;  // how often each control was sent, as last heard
  bool lost_ = false;                 // the connection was lost since it was made
  int64_t retryAtMs_ = 0;
  int64_t pauseMs_ = 0;
};

// Drops the registry's tables of values, as a stray DROP would: what is
// left is no registry (kRegistryCorrupt). False when it cannot be done.
bool DamagePostgres(const std::string& conninfo);

}  // namespace platform::registry_db
