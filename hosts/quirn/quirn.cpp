// QUIRN.EXE: the Vantoria web server. It serves the installation's virtual
// servers over HTTP, obeying the ACLs, realms and configuration the tools
// administer, and runs as the service "Vantoria": status and stop, and the
// control 128 that empties its ACL cache. It keeps the counter block
// current for the counter provider.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "aclcore/acl_cache.h"
#include "config/server_config_load.h"
#include "hosts/quirn/http_server.h"
#include "hosts/quirn/systemd.h"
#include "include/server_config.h"
#include "include/server_host.h"
#include "platform/announce.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/service.h"
#include "tools/cli/cli.h"

namespace {

constexpr char kUsage[] =
    "Usage: QUIRN.EXE [--port N] [--tls-port N|off] [--listen ADDRESS] [--threads N]\n"
    "                 [--timeout SECONDS]\n"
    "\n"
    "The Vantoria web server, on the installation named by VANTORIA_PREFIX. It runs\n"
    "as the registered service Vantoria until it is sent the stop control (vantsvc\n"
    "--stop, or the service manager), SIGTERM or SIGINT. SIGHUP (vantsvc --reload)\n"
    "reads the configuration and the certificates again and applies them, saying\n"
    "which settings wait for a restart (PortNo, SecurePortNo, MaxListenBacklog);\n"
    "SIGUSR1 opens the logs again (after logrotate moved them). The control 128\n"
    "(Flush Server ACL Cache)\n"
    "empties the ACL cache and the cache of verified passwords. On a node of a farm\n"
    "(a registry.conf in the prefix naming a PostgreSQL database other nodes share)\n"
    "a flush sent on any node reaches it too; while the database is away it serves\n"
    "on with what it loaded.\n"
    "\n"
    "  --port N           listen on port N instead of PortNo (0: any free port)\n"
    "  --tls-port N|off   HTTPS on port N instead of SecurePortNo (0: any free port),\n"
    "                     or no HTTPS\n"
    "  --listen ADDRESS   listen on this address only: an IPv4 or IPv6 address;\n"
    "                     :: is every address of both families (the default),\n"
    "                     0.0.0.0 every IPv4 address\n"
    "  --threads N        request threads (default: one per processor)\n"
    "  --timeout SECONDS  drop a client idle or silent for this long (default 15)\n"
    "  --help             show this text\n"
    "  --version          show the version\n"
    "\n"
    "Besides the configuration the tools administer, it reads settings of its own\n"
    "below the Parameters key: FollowSymbolicLinks (0 never, 1 when the link's\n"
    "owner owns its target (default), 2 always; never out of the directory),\n"
    "RequestHeadTimeout (seconds for a request's line and headers, default 10) and\n"
    "MaxConnectionsPerAddress (default 512; 0 no limit). It raises its open-file\n"
    "limit to the hard limit and takes as many connections as that leaves room\n"
    "for; when all are taken, the longest idle keep-alive connection makes room.\n"
    "\n"
    "HTTPS (TLS 1.2 and 1.3) is on when SecurePortNo (default 443; 0 off),\n"
    "CertificateFile (the certificate chain in PEM) and CertificateKeyFile (its key\n"
    "in PEM, readable by its owner alone) are set; a virtual server's key may name\n"
    "its own pair, presented to clients that ask for its name. While HTTPS is on,\n"
    "BasicAuthenticationHttpsOnly (default 1) sends a request that would carry a\n"
    "password over plain HTTP to the same URL over HTTPS (301) instead.\n"
    "\n"
    "Under systemd (Type=notify) it tells the manager when it is ready, and takes\n"
    "the sockets of a socket unit instead of binding its own (--port, --tls-port\n"
    "and --listen then do not apply): a socket named https (FileDescriptorName=),\n"
    "or an unnamed one on SecurePortNo, is for HTTPS. It logs its start, stop,\n"
    "reloads, refused connections and failed TLS handshakes to ERROR.LOG in\n"
    "LogDirectory.\n"
    "\n"
    "Once listening it prints \"Listening on http://ADDRESS:PORT/\" (and a second\n"
    "line for https).\n"
    "Exit status: 0 stopped, 1 could not start (no installation at the prefix\n"
    "among the reasons), 2 bad arguments.\n";

const cli::Program kProgram = {"QUIRN.EXE", kUsage, 2};

volatile sig_atomic_t g_signalled = 0;
volatile sig_atomic_t g_reload = 0;
volatile sig_atomic_t g_reopen = 0;
void OnSignal(int) { g_signalled = 1; }
void OnHangUp(int) { g_reload = 1; }
void OnUser1(int) { g_reopen = 1; }

struct Service {
  quirn::HttpServer* server = nullptr;
  platform::ServiceStatus status;
  std::atomic<bool> stopping{false};
};

platform::Status OnControl(void* context, uint32_t control, platform::ServiceStatus* status) {
  auto* service = static_cast<Service*>(context);
  platform::Status result = platform::kOk;
  if (control == platform::kControlStop) {
    service->status.currentState = platform::kServiceStopPending;
    service->status.waitHint = 5000;
    service->stopping = true;
  } else if (control == server_host::kControlFlushAclCache) {
    service->server->FlushCaches();
  } else if (control != platform::kControlInterrogate) {
    result = platform::kServiceCannotAcceptControl;
  }
  *status = service->status;
  return result;
}

void OnQuery(void* context, platform::ServiceStatus* status) { *status = static_cast<Service*>(context)->status; }

// A registry that cannot be read is not an empty one: loading it would give
// the defaults, a configuration for another site.
bool ConfigurationReadable(std::string* why) {
  platform::ScopedRegKey parameters;
  platform::Status s = platform::RegOpenKey(platform::kHkeyLocalMachine, ParametersKey, parameters.out());
  if (s == platform::kOk || s == platform::kFileNotFound) return true;
  *why = platform::ErrorTextAndCode(s);
  return false;
}

int Usage(const char* problem) { return cli::UsageError(kProgram, problem); }

// "Listening on URL" for each socket, plain HTTP first; the addresses in one text.
// The listeners, plain ones first, as one line and as the lines printed.
std::string ListenerList(const std::vector<quirn::Listener>& listeners, bool print = false) {
  std::string all;
  for (bool secure : {false, true}) {
    for (const quirn::Listener& listener : listeners) {
      if (listener.secure != secure) continue;
      std::string urls = quirn::ListenerUrls(listener);
      if (print) printf("Listening on %s%s\n", urls.c_str(), listener.everyAddress ? " (every address)" : "");
      all += (all.empty() ? "" : ", ") + urls;
    }
  }
  return all;
}

bool Number(const char* text, long low, long high, long* out) {
  char* end = nullptr;
  errno = 0;
  long value = strtol(text, &end, 10);
  if (errno || end == text || *end || value < low || value > high) return false;
  *out = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  quirn::ServerOptions options;
  int status;
  if (cli::StandardOptions(kProgram, argc, argv, &status)) return status;
  for (cli::Args args(argc, argv); args.Next();) {
    if (!args.IsOption()) return Usage((std::string("unexpected argument ") + args.arg()).c_str());
    long number = 0;
    if (args.Is("--port")) {
      const char* value = args.Value();
      if (!value || !Number(value, 0, 65535, &number)) return Usage("--port needs a port number (0 to 65535)");
      options.port = static_cast<int>(number);
    } else if (args.Is("--tls-port")) {
      const char* value = args.Value();
      if (value && strcmp(value, "off") == 0) {
        options.tls = false;
      } else {
        if (!value || !Number(value, 0, 65535, &number)) return Usage("--tls-port needs a port number (0 to 65535) or off");
        options.tlsPort = static_cast<int>(number);
      }
    } else if (args.Is("--listen")) {
      const char* value = args.Value();
      if (!value || !*value) return Usage("--listen needs an IPv4 or IPv6 address");
      options.listenAddress = value;
    } else if (args.Is("--threads")) {
      const char* value = args.Value();
      if (!value || !Number(value, 1, 1024, &number)) return Usage("--threads needs a number (1 to 1024)");
      options.threads = static_cast<unsigned>(number);
    } else if (args.Is("--timeout")) {
      const char* value = args.Value();
      if (!value || !Number(value, 1, 3600, &number)) return Usage("--timeout needs seconds (1 to 3600)");
      options.connectionTimeoutSeconds = static_cast<unsigned>(number);
    } else {
      return cli::UnknownOption(kProgram, args.arg());
    }
  }
  // The server only reads the registry: a mistyped prefix is refused, not
  // made into an empty installation.
  if (!cli::RequireInstallation(kProgram)) return 1;

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = OnHangUp;
  sigaction(SIGHUP, &action, nullptr);
  action.sa_handler = OnUser1;
  sigaction(SIGUSR1, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::string unreadable;
  if (!ConfigurationReadable(&unreadable)) {
    fprintf(stderr, "QUIRN.EXE: cannot read the configuration: %s\n", unreadable.c_str());
    return 1;
  }
  LoadServerConfig();
  quirn::HttpServer server(options);
  std::string error;
  if (!server.errors().Open(g_serverConfig.logDirectory, &error)) {
    fprintf(stderr, "QUIRN.EXE: no error log: %s\n", error.c_str());
  }
  std::vector<quirn::Listener> inherited;
  int handed = quirn::InheritedListeners(static_cast<uint16_t>(g_serverConfig.securePort), &inherited, &error);
  if (handed < 0 || !(handed > 0 ? server.Adopt(std::move(inherited), &error) : server.Bind(&error))) {
    fprintf(stderr, "QUIRN.EXE: %s\n", error.c_str());
    server.errors().Write("not started: " + error);
    return 1;
  }
  platform::ServiceEndpoint endpoint;
  platform::Status opened = endpoint.Open(server_host::kServiceName);
  if (opened != platform::kOk) {
    fprintf(stderr, "QUIRN.EXE: cannot run as the service %s: %s%s\n", server_host::kServiceName,
            platform::ErrorText(opened).c_str(),
            opened == platform::kServiceDoesNotExist ? " (the installer registers it; so does vantsvc --register)" : "");
    return 1;
  }
  SetAclCacheLimit(g_serverConfig.aclCacheLimit);
  platform::Status cache = StartAclCache();
  if (cache != platform::kOk) {
    fprintf(stderr, "QUIRN.EXE: cannot start the ACL cache: %s\n", platform::ErrorText(cache).c_str());
    return 1;
  }
  if (!server.ApplyLogging(&error)) fprintf(stderr, "QUIRN.EXE: not logging requests: %s\n", error.c_str());
  // A missing ACL file is then known without a look at the disk per request.
  platform::WatchFolderChanges();
  if (!server.Start(&error)) {
    fprintf(stderr, "QUIRN.EXE: %s\n", error.c_str());
    StopAclCache();
    return 1;
  }
  // Where the tools (vantsvc --status and --reload, the File Manager) find
  // it, before anyone is told that it listens; a server that cannot say so
  // still serves.
  std::string listening = ListenerList(server.listeners());
  platform::AnnounceWindow(server_host::kAddressesAnnouncement, listening.c_str());
  server.errors().Write("started, listening on " + listening);
  quirn::NotifyServiceManager("READY=1\nSTATUS=Listening on " + listening);
  ListenerList(server.listeners(), true);
  fflush(stdout);

  Service service;
  service.server = &server;
  service.status.serviceType = platform::kServiceWin32OwnProcess;
  service.status.currentState = platform::kServiceRunning;
  service.status.controlsAccepted = platform::kAcceptStop;
  platform::ServiceEndpoint::Handler handler;
  handler.control = OnControl;
  handler.query = OnQuery;
  handler.context = &service;
  // Each reload's outcome is said on standard error and announced, numbered,
  // for vantsvc --reload to read.
  unsigned reloads = 0;
  std::string reloaded;
  platform::Status s = platform::RunServiceLoop(&endpoint, handler, [&] {
    if (g_reload) {
      g_reload = 0;
      std::string why, outcome;
      quirn::NotifyServiceManager("RELOADING=1");
      if (ConfigurationReadable(&why)) {
        outcome = server.Reload();
        fprintf(stderr, "QUIRN.EXE: configuration read again: %s\n", outcome.c_str());
        server.errors().Write("read the configuration again (SIGHUP): " + outcome);
      } else {
        outcome = "kept the configuration loaded: " + why;
        fprintf(stderr, "QUIRN.EXE: keeping the configuration loaded: %s\n", why.c_str());
        server.errors().Write(outcome);
      }
      quirn::NotifyServiceManager("READY=1");
      if (!reloaded.empty()) platform::WithdrawWindow(server_host::kReloadAnnouncement, reloaded.c_str());
      reloaded = std::to_string(++reloads) + " " + outcome;
      platform::AnnounceWindow(server_host::kReloadAnnouncement, reloaded.c_str());
    }
    if (g_reopen) {
      g_reopen = 0;
      server.ReopenLogs();
    }
    bool keep = !service.stopping && !g_signalled;
    // The port is free again before the service reads as stopped, so
    // whoever starts it next (an upgrade) can listen on it.
    if (!keep) {
      quirn::NotifyServiceManager("STOPPING=1");
      server.Stop();
    }
    return keep;
  });
  if (!reloaded.empty()) platform::WithdrawWindow(server_host::kReloadAnnouncement, reloaded.c_str());
  platform::WithdrawWindow(server_host::kAddressesAnnouncement, listening.c_str());
  server.Stop();
  StopAclCache();
  server.errors().Write("stopped");
  if (s != platform::kOk) {
    fprintf(stderr, "QUIRN.EXE: the service control stopped: %s\n", platform::ErrorText(s).c_str());
    return 1;
  }
  return 0;
}
