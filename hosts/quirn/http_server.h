// The HTTP side of the server, on libmicrohttpd: a pool of threads over
// epoll, keep-alive, limits on what a request may hold and time-outs for
// slow clients. Every request passes the request helpers' checks in the
// server's order before anything of the disk is sent.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aclcore/request_auth.h"
#include "hosts/quirn/access_log.h"
#include "hosts/quirn/connection_guard.h"
#include "hosts/quirn/error_log.h"
#include "hosts/quirn/listeners.h"
#include "hosts/quirn/live_counters.h"
#include "hosts/quirn/request_target.h"
#include "hosts/quirn/server_snapshot.h"
#include "hosts/quirn/tls_certificates.h"

struct MHD_Daemon;

namespace quirn {

struct ServerOptions {
  std::string listenAddress;  // IPv4 or IPv6; empty: every address of both families
  int port = -1;              // -1: the configuration's PortNo; 0: any free port
  int tlsPort = -1;           // HTTPS: -1 the configuration's SecurePortNo; 0: any free port
  bool tls = true;            // false: no HTTPS whatever the configuration says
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

  // Binds the listening sockets: HTTP, and HTTPS when it is on (a secure
  // port and a certificate with its key, which are read now). False with a
  // message for the administrator (with the --port hint when a port
  // cannot be had; naming the file when a certificate or key cannot be
  // used).
  bool Bind(std::string* error);
  // Takes sockets the service manager bound instead (systemd.h); the
  // certificates are read when one is for HTTPS.
  bool Adopt(std::vector<Listener> listeners, std::string* error);
  // Starts serving on the sockets; false with a message.
  bool Start(std::string* error);
  void Stop();

  const std::vector<Listener>& listeners() const { return listeners_; }

  // Control 128: the ACL cache and the verified credentials go, and the
  // realms are read again. Requests go on meanwhile with what they began
  // with; those that begin after the flush see all of it.
  void FlushCaches();
  // Starts, stops or moves the access log as LoggingEnabled, LogDirectory
  // and LogPeriod say; false with the reason when the log cannot be kept.
  bool ApplyLogging(std::string* error);
  // Reads the configuration again and applies it, requests going on
  // meanwhile with what they began with, the caches emptied as by a flush
  // and the access log following its settings, the certificates read
  // again (ones that cannot be used leave those in use); the outcome for
  // the administrator ("applied every setting", or the settings that wait
  // for a restart: PortNo, SecurePortNo and MaxListenBacklog, the
  // listening sockets'; a certificate kept and why).
  std::string Reload();
  // SIGUSR1: the access and error logs are opened again by their names.
  void ReopenLogs();

  LiveCounters& counters() { return counters_; }
  AccessLog& log() { return log_; }
  ErrorLog& errors() { return errors_; }
  ConnectionGuard& guard() { return *guard_; }

  // Request processing; public for the library's callbacks.
  struct Exchange;
  struct Answer;
  int Handle(Exchange* exchange);
  // HTTPS is on and Basic credentials are to stay off plain HTTP.
  bool CredentialsOverHttpsOnly() const;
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
  Answer HttpsRedirect(Exchange* exchange);
  bool LoadCertificates(std::string* error);
  // Reload's step: the certificates read again; what was kept and why.
  std::string ReloadCertificates();
  // The next snapshot, from the loaded configuration and realms.
  std::unique_ptr<ServerSnapshot> NewSnapshot();

  ServerOptions options_;
  std::vector<Listener> listeners_;
  std::vector<MHD_Daemon*> daemons_;  // one per listener once started
  bool inherited_ = false;            // the sockets are the service manager's
  bool started_ = false;
  int backlog_ = 0;
  uint16_t securePort_ = 0;           // the HTTPS port; 0: no HTTPS
  std::atomic<bool> basicHttpsOnly_{true};  // BasicAuthenticationHttpsOnly, as last loaded
  TlsCertificates certificates_;
  LiveCounters counters_;
  AccessLog log_;
  ErrorLog errors_;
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
