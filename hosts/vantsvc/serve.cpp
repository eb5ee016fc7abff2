// vantsvc serving: the service's answers to controls and status queries,
// and its loop on the service's socket.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "hosts/vantsvc/vantsvc.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/service.h"

namespace vantsvc {
namespace {

struct Service {
  const Options* options = nullptr;
  platform::ServiceStatus status;
  uint32_t movesLeft = 0;
  bool stopping = false;
  unsigned long flushes = 0;
};

volatile sig_atomic_t g_signalled = 0;
void OnSignal(int) { g_signalled = 1; }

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

}  // namespace

std::string ErrorText(platform::Status code) {
  return "error " + std::to_string(code) + ": " + platform::ErrorText(code);
}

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

const char* StateWords(uint32_t state) {
  switch (state) {
    case platform::kServiceStopped: return "stopped";
    case platform::kServiceStartPending: return "starting";
    case platform::kServiceStopPending: return "stopping";
    case platform::kServiceRunning: return "running";
    case platform::kServiceContinuePending: return "continuing";
    case platform::kServicePausePending: return "pausing";
    case platform::kServicePaused: return "paused";
  }
  return "in an unknown state";
}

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

}  // namespace vantsvc
