// The HTTP side of the server, on libmicrohttpd: a pool of threads over
// epoll, keep-alive, limits on what a request may hold and time-outs for
// slow clients. Every request passes the request helpers' checks in the
// server's order before anything of the disk is sent.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "aclcore/request_auth.h"
#include "hosts/quirn/access_log.h"
#include "hosts/quirn/connection_guard.h"
#include "hosts/quirn/live_counters.h"
#include "hosts/quirn/request_target.h"
#include "hosts/quirn/server_snapshot.h"

struct MHD_Daemon;

namespace quirn {

struct ServerOptions {
  std::string listenAddress;  // a dotted IPv4 address; empty: every address
  int port = -1;              // -1: the configuration's PortNo; 0: any free port
  unsigned threads = 0;       // 0: one per processor
  unsigned connectionTimeoutSeconds = 15;  // idle or slow clients are dropped after this
  size_t headerLimit = 32 * 1024;  // request line and headers of one request
  size_t bodyLimit = 1024 * 1024;  // a request's body
  uint32_t credentialTtlSeconds = 300;
};

class HttpServer {
 public:
  explicit HttpServer(const ServerOptions& options);
  ~HttpServer();  // Stop()
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the listening socket; false with a message for the administrator
  // (with the --port hint when the port cannot be had).
  bool Bind(std::string* error);
  // Starts serving on the bound socket; false with a message.
  bool Start(std::string* error);
  void Stop();

  uint16_t port() const { return port_; }
  const std::string& address() const { return address_; }

  // Control 128: the ACL cache and the verified credentials go, and the
  // realms are read again. Requests go on meanwhile with what they began
  // with; those that begin after the flush see all of it.
  void FlushCaches();
  // Starts, stops or moves the access log as LoggingEnabled, LogDirectory
  // and LogPeriod say; false with the reason when the log cannot be kept.
  bool ApplyLogging(std::string* error);
  // Reads the configuration again and applies it, requests going on
  // meanwhile with what they began with, the caches emptied as by a flush
  // and the access log following its settings; the
  // outcome for the administrator ("applied every setting", or the
  // settings that wait for a restart: PortNo and MaxListenBacklog, the
  // listening socket's).
  std::string Reload();

  LiveCounters& counters() { return counters_; }
  AccessLog& log() { return log_; }
  ConnectionGuard& guard() { return *guard_; }

  // Request processing; public for the library's callbacks.
  struct Exchange;
  struct Answer;
  int Handle(Exchange* exchange);
  void ConnectionOpened();
  void ConnectionClosed();
  SnapshotHolder* snapshots() { return &snapshots_; }
  const ServerOptions& options() const { return options_; }

 private:
  struct Site;
  Site SiteOf(Exchange* exchange);
  Answer Check(Exchange* exchange, Base* base, Target* target);
  Answer Resolve(const Site& site, const char* urlPath, Base* base, Target* target);
  Answer DefaultDocument(RequestContext* context, const Site& site, const Base& base, Target* target);
  Answer Listing(const Site& site, const Target& directory);
  // The next snapshot, from the loaded configuration and realms.
  std::unique_ptr<ServerSnapshot> NewSnapshot();

  ServerOptions options_;
  int listener_ = -1;
  uint16_t port_ = 0;
  int backlog_ = 0;
  std::string address_;
  MHD_Daemon* daemon_ = nullptr;
  LiveCounters counters_;
  AccessLog log_;
  // Files the process keeps open besides its connections (the registry,
  // logs, the listener, the library's own), per thread a few more.
  static constexpr uint32_t kReservedFiles = 64;
  uint32_t slots_ = 0;
  std::unique_ptr<ConnectionGuard> guard_;
  ConnectionGuard::Limits GuardLimits() const;
  SnapshotHolder snapshots_;
  std::mutex reloadLock_;  // one flush or reload at a time
  uint32_t connections_ = 0;  // open now (atomically changed)
};

}  // namespace quirn
