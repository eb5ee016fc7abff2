// vantsvc: stands where the Vantoria web server stands as a service. It is
// registered in the installation's registry as the service "Vantoria",
// answers the control 128 (flush the ACL cache) and status queries on the
// service's socket, and can be told to behave as a server that refuses the
// control, stops on it, or stays pending, so that the editor's handling of
// each can be seen.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "include/server_host.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/service.h"
#include "tools/cli/cli.h"

namespace {

constexpr char kUsage[] =
    "Usage: vantsvc ACTION [OPTION]...\n"
    "Stands for the Vantoria web server as a service of the current installation\n"
    "(VANTORIA_PREFIX).\n"
    "\n"
    "Actions:\n"
    "  --register          register the service in the registry (ImagePath, Type,\n"
    "                      Start, ErrorControl, DisplayName, ObjectName)\n"
    "  --run               run the service in the foreground until it is stopped\n"
    "  --start             run it in the background; returns once it answers\n"
    "  --stop              send the running service the stop control and wait for it\n"
    "  --status            print the service's state\n"
    "  --flush             send the control 128 (flush the ACL cache)\n"
    "  --help              show this help and exit\n"
    "  --version           show the version and exit\n"
    "\n"
    "Options:\n"
    "  --name NAME         the service (default Vantoria)\n"
    "  --image PATH        with --register: the ImagePath (default: this program)\n"
    "  --on-flush MODE     how the running service answers the control 128:\n"
    "                        accept   flush and stay running (the default)\n"
    "                        refuse   refuse the control (error 1061)\n"
    "                        stop     accept it and stop\n"
    "                        pending  accept it and report \"continue pending\";\n"
    "                                 while pending it refuses every control but\n"
    "                                 stop and interrogate (error 1061)\n"
    "  --moves N           with pending: the checkpoint moves at each of the next N\n"
    "                      status queries, then the service is running again;\n"
    "                      0 (the default) keeps it pending for good\n"
    "  --wait-hint MS      the wait hint reported while pending (default 10)\n"
    "  --log FILE          append one line per request the service answers\n"
    "  --lifetime SECONDS  stop by itself after this long\n"
    "\n"
    "Exit status: 0 done, 1 the request failed, 2 bad arguments.\n";

const cli::Program kProgram = {"vantsvc", kUsage, 2};

enum class Action { None, Register, Run, Start, Stop, Status, Flush };
enum class OnFlush { Accept, Refuse, Stop, Pending };

struct Options {
  Action action = Action::None;
  std::string name = server_host::kServiceName;
  std::string image;
  OnFlush onFlush = OnFlush::Accept;
  uint32_t moves = 0;
  uint32_t waitHint = 10;
  std::string log;
  long lifetime = 0;
};

struct Service {
  const Options* options = nullptr;
  platform::ServiceStatus status;
  uint32_t movesLeft = 0;
  bool stopping = false;
  unsigned long flushes = 0;
};

volatile sig_atomic_t g_signalled = 0;
void OnSignal(int) { g_signalled = 1; }

std::string ErrorText(platform::Status code) {
  return "error " + std::to_string(code) + ": " + platform::ErrorText(code);
}

// 0, or why the line could not be appended (the log is a folder, the disk
// is full, ...).
platform::Status Log(const Service& service, const std::string& line) {
  if (service.options->log.empty()) return platform::kOk;
  platform::TextFile* file = platform::OpenText(service.options->log.c_str(), "ab");
  if (!file) return platform::LastError();
  bool written = platform::WriteText(file, (line + "\n").c_str());
  platform::Status status = written ? platform::kOk : platform::LastError();
  if (!platform::CloseText(file) && status == platform::kOk) status = platform::LastError();
  return status;
}

// What the service tells the caller of --start once it has set up: the
// result and whether it was the log that failed.
struct Readiness {
  platform::Status status;
  int log;
};

int NotRunning(const Options& options, const Readiness& readiness) {
  if (readiness.log) {
    fprintf(stderr, "vantsvc: cannot write the log %s: %s\n", options.log.c_str(),
            ErrorText(readiness.status).c_str());
  } else {
    fprintf(stderr, "vantsvc: cannot run the service %s: %s\n", options.name.c_str(),
            ErrorText(readiness.status).c_str());
  }
  return 1;
}

const char* StateName(uint32_t state) {
  switch (state) {
    case platform::kServiceStopped: return "stopped";
    case platform::kServiceStartPending: return "start pending";
    case platform::kServiceStopPending: return "stop pending";
    case platform::kServiceRunning: return "running";
    case platform::kServiceContinuePending: return "continue pending";
    case platform::kServicePausePending: return "pause pending";
    case platform::kServicePaused: return "paused";
  }
  return "unknown";
}

void Running(Service* service) {
  service->status.currentState = platform::kServiceRunning;
  service->status.checkPoint = 0;
  service->status.waitHint = 0;
}

void Pending(Service* service, uint32_t state) {
  service->status.currentState = state;
  service->status.checkPoint = 1;
  service->status.waitHint = service->options->waitHint;
}

platform::Status OnControl(void* context, uint32_t control, platform::ServiceStatus* status) {
  auto* service = static_cast<Service*>(context);
  platform::Status result = platform::kOk;
  std::string what;
  bool pending = service->status.currentState != platform::kServiceRunning;
  if (control == platform::kControlInterrogate) {
    what = "interrogated";
  } else if (control == platform::kControlStop) {
    // Even a stand-in stuck in a pending state can be stopped.
    Pending(service, platform::kServiceStopPending);
    service->stopping = true;
    what = "stopping";
  } else if (pending) {
    // As a service in a pending state: no other control until it is done.
    result = platform::kServiceCannotAcceptControl;
    what = "refused (pending)";
  } else if (control == server_host::kControlFlushAclCache) {
    switch (service->options->onFlush) {
      case OnFlush::Accept:
        ++service->flushes;
        what = "flushed";
        break;
      case OnFlush::Refuse:
        result = platform::kServiceCannotAcceptControl;
        what = "refused";
        break;
      case OnFlush::Stop:
        ++service->flushes;
        Pending(service, platform::kServiceStopPending);
        service->stopping = true;
        what = "flushed, stopping";
        break;
      case OnFlush::Pending:
        ++service->flushes;
        Pending(service, platform::kServiceContinuePending);
        service->movesLeft = service->options->moves;
        what = "flushed, pending";
        break;
    }
  } else {
    result = platform::kServiceCannotAcceptControl;
    what = "refused (unknown control)";
  }
  Log(*service, "control " + std::to_string(control) + " " + what);
  *status = service->status;
  return result;
}

void OnQuery(void* context, platform::ServiceStatus* status) {
  auto* service = static_cast<Service*>(context);
  if (service->status.currentState == platform::kServiceContinuePending && service->movesLeft > 0) {
    ++service->status.checkPoint;
    if (--service->movesLeft == 0) Running(service);
  }
  Log(*service, std::string("query ") + StateName(service->status.currentState) + " " +
                    std::to_string(service->status.checkPoint));
  *status = service->status;
}

// Serves until stopped, signalled or out of lifetime. `ready` (-1: none)
// receives the result of opening the endpoint, then is closed.
int Serve(const Options& options, int ready) {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);

  Service service;
  service.options = &options;
  service.status.serviceType = platform::kServiceWin32OwnProcess;
  service.status.controlsAccepted = platform::kAcceptStop;
  Running(&service);

  platform::ServiceEndpoint endpoint;
  Readiness readiness{endpoint.Open(options.name.c_str()), 0};
  if (readiness.status == platform::kOk) {
    // A log that cannot be written is said now, while someone listens.
    readiness.status = Log(service, "running");
    readiness.log = readiness.status != platform::kOk;
    if (readiness.log) endpoint.Close();
  }
  if (ready >= 0) {
    ssize_t written = write(ready, &readiness, sizeof readiness);
    (void)written;
    close(ready);
  }
  if (readiness.status != platform::kOk) return NotRunning(options, readiness);

  platform::ServiceEndpoint::Handler handler;
  handler.control = OnControl;
  handler.query = OnQuery;
  handler.context = &service;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.lifetime);
  platform::Status s = platform::RunServiceLoop(&endpoint, handler, [&] {
    if (options.lifetime > 0 && std::chrono::steady_clock::now() >= deadline) return false;
    return !service.stopping && !g_signalled;
  });
  if (s != platform::kOk) {
    fprintf(stderr, "vantsvc: %s\n", ErrorText(s).c_str());
    return 1;
  }
  Log(service, "stopped");
  return 0;
}

// Runs the service in a child of its own and returns once it answers (or
// could not start).
int Start(const Options& options) {
  platform::RegResetConnection();  // no database connection crosses the fork
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    perror("vantsvc: pipe");
    return 1;
  }
  pid_t child = fork();
  if (child < 0) {
    perror("vantsvc: fork");
    return 1;
  }
  if (child == 0) {
    close(pipeFds[0]);
    setsid();
    // Nothing of the caller's terminal or pipes stays with the service.
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (null > 2) close(null);
    }
    _exit(Serve(options, pipeFds[1]));
  }
  close(pipeFds[1]);
  Readiness readiness{~platform::kOk, 0};
  ssize_t n;
  do {
    n = read(pipeFds[0], &readiness, sizeof readiness);
  } while (n < 0 && errno == EINTR);
  close(pipeFds[0]);
  if (n != sizeof readiness) {
    fprintf(stderr, "vantsvc: the service did not start\n");
    return 1;
  }
  if (readiness.status != platform::kOk) return NotRunning(options, readiness);
  return 0;
}

platform::ServiceHandle OpenClient(const Options& options, uint32_t rights,
                                   platform::ServiceHandle* manager) {
  *manager = platform::OpenSCManager(nullptr, nullptr, platform::kScManagerConnect);
  if (!*manager) {
    fprintf(stderr, "vantsvc: %s\n", ErrorText(platform::LastError()).c_str());
    return nullptr;
  }
  platform::ServiceHandle service = platform::OpenService(*manager, options.name.c_str(), rights);
  if (!service) {
    fprintf(stderr, "vantsvc: %s: %s\n", options.name.c_str(), ErrorText(platform::LastError()).c_str());
    platform::CloseServiceHandle(*manager);
    *manager = nullptr;
  }
  return service;
}

void PrintStatus(const platform::ServiceStatus& status) {
  printf("state %u (%s), checkpoint %u, wait hint %u\n", status.currentState,
         StateName(status.currentState), status.checkPoint, status.waitHint);
}

int Control(const Options& options, uint32_t control) {
  platform::ServiceHandle manager = nullptr;
  uint32_t right = control == platform::kControlStop ? platform::kServiceStop
                                                     : platform::kServiceUserDefinedControl;
  platform::ServiceHandle service =
      OpenClient(options, right | platform::kServiceQueryStatus, &manager);
  if (!service) return 1;
  platform::ServiceStatus status;
  int rc = 0;
  if (!platform::ControlService(service, control, &status)) {
    fprintf(stderr, "vantsvc: %s: %s\n", options.name.c_str(), ErrorText(platform::LastError()).c_str());
    rc = 1;
  } else if (control == platform::kControlStop) {
    // Stopped once it no longer answers.
    for (int i = 0; i < 500 && status.currentState != platform::kServiceStopped; ++i) {
      platform::Sleep(10);
      if (!platform::QueryServiceStatus(service, &status)) break;
    }
    if (status.currentState != platform::kServiceStopped) {
      fprintf(stderr, "vantsvc: %s did not stop\n", options.name.c_str());
      rc = 1;
    }
  } else {
    PrintStatus(status);
  }
  platform::CloseServiceHandle(service);
  platform::CloseServiceHandle(manager);
  return rc;
}

int Status(const Options& options) {
  platform::ServiceHandle manager = nullptr;
  platform::ServiceHandle service = OpenClient(options, platform::kServiceQueryStatus, &manager);
  if (!service) return 1;
  platform::ServiceStatus status;
  int rc = 0;
  if (platform::QueryServiceStatus(service, &status)) {
    PrintStatus(status);
  } else {
    fprintf(stderr, "vantsvc: %s\n", ErrorText(platform::LastError()).c_str());
    rc = 1;
  }
  platform::CloseServiceHandle(service);
  platform::CloseServiceHandle(manager);
  return rc;
}

std::string OwnProgram() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "vantsvc";
  path[n] = '\0';
  return path;
}

int Register(const Options& options) {
  // What --start would refuse is not registered either.
  if (!platform::IsValidServiceName(options.name.c_str())) {
    fprintf(stderr, "vantsvc: cannot register %s: %s\n", options.name.c_str(),
            ErrorText(platform::kInvalidName).c_str());
    return 1;
  }
  std::string keyPath = std::string(platform::kServicesKey) + "\\" + options.name;
  platform::RegKey key = 0;
  platform::Status s = platform::RegCreateKey(platform::kHkeyLocalMachine, keyPath.c_str(), &key);
  if (s != platform::kOk) {
    fprintf(stderr, "vantsvc: cannot create %s: %s\n", keyPath.c_str(), ErrorText(s).c_str());
    return 1;
  }
  std::string image = options.image.empty() ? OwnProgram() : options.image;
  const char* displayName = options.name == server_host::kServiceName
                                ? server_host::kServiceDisplayName
                                : options.name.c_str();
  if (s == platform::kOk)
    s = platform::RegSetValue(key, "ImagePath", platform::kRegExpandSz, image.c_str(),
                              static_cast<uint32_t>(image.size() + 1));
  if (s == platform::kOk) s = platform::RegSetDword(key, "Type", platform::kServiceWin32OwnProcess);
  if (s == platform::kOk) s = platform::RegSetDword(key, "Start", platform::kServiceDemandStart);
  if (s == platform::kOk) s = platform::RegSetDword(key, "ErrorControl", platform::kServiceErrorNormal);
  if (s == platform::kOk) s = platform::RegSetString(key, "DisplayName", displayName);
  if (s == platform::kOk) s = platform::RegSetString(key, "ObjectName", "LocalSystem");
  platform::RegCloseKey(key);
  if (s != platform::kOk) {
    fprintf(stderr, "vantsvc: cannot register %s: %s\n", options.name.c_str(), ErrorText(s).c_str());
    return 1;
  }
  return 0;
}

bool ParseNumber(const char* text, unsigned long max, unsigned long* out) {
  if (!text || !*text || *text == '-' || *text == '+') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long v = strtoul(text, &end, 10);
  if (errno || *end || v > max) return false;
  *out = v;
  return true;
}

int Usage(const std::string& problem) { return cli::UsageError(kProgram, problem); }

}  // namespace

int main(int argc, char** argv) {
  int status;
  if (cli::StandardOptions(kProgram, argc, argv, &status)) return status;
  Options options;
  auto setAction = [&](Action action) {
    if (options.action != Action::None) return false;
    options.action = action;
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char** out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    unsigned long number = 0;
    if (arg == "--register" || arg == "--run" || arg == "--start" || arg == "--stop" ||
               arg == "--status" || arg == "--flush") {
      Action a = arg == "--register" ? Action::Register
                 : arg == "--run"    ? Action::Run
                 : arg == "--start"  ? Action::Start
                 : arg == "--stop"   ? Action::Stop
                 : arg == "--status" ? Action::Status
                                     : Action::Flush;
      if (!setAction(a)) return Usage("only one action at a time");
    } else if (arg == "--name") {
      if (!value(&v) || !*v) return Usage("--name needs a service name");
      options.name = v;
    } else if (arg == "--image") {
      if (!value(&v) || !*v) return Usage("--image needs a path");
      options.image = v;
    } else if (arg == "--on-flush") {
      if (!value(&v)) return Usage("--on-flush needs accept, refuse, stop or pending");
      std::string mode = v;
      if (mode == "accept") options.onFlush = OnFlush::Accept;
      else if (mode == "refuse") options.onFlush = OnFlush::Refuse;
      else if (mode == "stop") options.onFlush = OnFlush::Stop;
      else if (mode == "pending") options.onFlush = OnFlush::Pending;
      else return Usage("unknown --on-flush mode '" + mode + "'");
    } else if (arg == "--moves") {
      if (!value(&v) || !ParseNumber(v, 1000000, &number)) return Usage("--moves needs a number");
      options.moves = static_cast<uint32_t>(number);
    } else if (arg == "--wait-hint") {
      if (!value(&v) || !ParseNumber(v, 600000, &number)) return Usage("--wait-hint needs milliseconds");
      options.waitHint = static_cast<uint32_t>(number);
    } else if (arg == "--log") {
      if (!value(&v) || !*v) return Usage("--log needs a file");
      options.log = v;
      if (v[0] != '/') {
        // The service keeps writing after the caller has moved on.
        char here[4096];
        if (getcwd(here, sizeof here)) options.log = std::string(here) + "/" + v;
      }
    } else if (arg == "--lifetime") {
      if (!value(&v) || !ParseNumber(v, 86400 * 365, &number) || number == 0)
        return Usage("--lifetime needs a number of seconds");
      options.lifetime = static_cast<long>(number);
    } else if (arg == "--" || arg[0] != '-' || arg == "-") {
      return Usage("no operands are taken");
    } else {
      return cli::UnknownOption(kProgram, arg.c_str());
    }
  }
  switch (options.action) {
    case Action::None: return Usage("no action given");
    case Action::Register:
      cli::AnnounceNewRegistry(kProgram);
      return Register(options);
    case Action::Run: return Serve(options, -1);
    case Action::Start: return Start(options);
    case Action::Stop: return Control(options, platform::kControlStop);
    case Action::Status: return Status(options);
    case Action::Flush: return Control(options, server_host::kControlFlushAclCache);
  }
  return 2;
}
