// vantsvc as a client of the running service: controls and status.
#include <signal.h>
#include <strings.h>

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hosts/vantsvc/vantsvc.h"
#include "include/server_host.h"
#include "platform/announce.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "platform/service.h"

namespace vantsvc {
namespace {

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

// "Vantoria: running", with the progress of a pending state, then the
// addresses the server announced while it runs.
void PrintStatus(const Options& options, const platform::ServiceStatus& status) {
  printf("%s: %s", options.name.c_str(), StateWords(status.currentState));
  bool pending = status.currentState != platform::kServiceStopped &&
                 status.currentState != platform::kServiceRunning && status.currentState != platform::kServicePaused;
  if (pending) printf(" (checkpoint %u, wait hint %u ms)", status.checkPoint, status.waitHint);
  printf("\n");
  if (status.currentState != platform::kServiceRunning || strcasecmp(options.name.c_str(), server_host::kServiceName) != 0)
    return;
  for (const platform::Announcement& a : platform::ListAnnouncedWindows(server_host::kAddressesAnnouncement))
    printf("Address: %s\n", a.title.c_str());
}

// The number the server's last reload announcement of process `pid`
// begins with; 0 before its first reload.
unsigned long LastReload(long pid, std::string* outcome) {
  unsigned long last = 0;
  for (const platform::Announcement& a : platform::ListAnnouncedWindows(server_host::kReloadAnnouncement)) {
    if (a.pid != pid) continue;
    char* rest = nullptr;
    unsigned long number = strtoul(a.title.c_str(), &rest, 10);
    if (number > last) {
      last = number;
      if (outcome) *outcome = *rest == ' ' ? rest + 1 : rest;
    }
  }
  return last;
}

}  // namespace

int Reload(const Options& options) {
  if (strcasecmp(options.name.c_str(), server_host::kServiceName) != 0) {
    fprintf(stderr, "vantsvc: --reload is for the server, the service %s\n", server_host::kServiceName);
    return 1;
  }
  // The server says where it runs; the configuration is read again on
  // SIGHUP, and the outcome announced with the next number.
  std::vector<platform::Announcement> servers =
      platform::ListAnnouncedWindows(server_host::kAddressesAnnouncement);
  if (servers.empty()) {
    fprintf(stderr, "vantsvc: %s is not running: no server of this installation to reload\n", options.name.c_str());
    return 1;
  }
  int rc = 0;
  for (const platform::Announcement& server : servers) {
    unsigned long before = LastReload(server.pid, nullptr);
    if (kill(static_cast<pid_t>(server.pid), SIGHUP) != 0) {
      fprintf(stderr, "vantsvc: cannot signal the server (process %ld): %s\n", server.pid, strerror(errno));
      rc = 1;
      continue;
    }
    std::string outcome;
    for (int i = 0; i < 1000 && LastReload(server.pid, &outcome) <= before; ++i) platform::Sleep(10);
    if (LastReload(server.pid, &outcome) <= before) {
      fprintf(stderr, "vantsvc: the server at %s did not say that it read its configuration again\n",
              server.title.c_str());
      rc = 1;
      continue;
    }
    printf("%s: configuration read again: %s\n", options.name.c_str(), outcome.c_str());
  }
  return rc;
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
  bool sent = options.local ? platform::ControlServiceHere(service, control, &status)
                            : platform::ControlService(service, control, &status);
  if (!sent) {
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
    } else {
      printf("%s: stopped\n", options.name.c_str());
    }
  } else {
    printf("%s: ACL cache flushed: changed File and Browse ACLs and passwords take effect now\n",
           options.name.c_str());
    if (status.currentState != platform::kServiceRunning) PrintStatus(options, status);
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
    PrintStatus(options, status);
  } else {
    fprintf(stderr, "vantsvc: %s\n", ErrorText(platform::LastError()).c_str());
    rc = 1;
  }
  platform::CloseServiceHandle(service);
  platform::CloseServiceHandle(manager);
  return rc;
}

}  // namespace vantsvc
