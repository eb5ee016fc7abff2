// The line that says when a change reaches the running server.
#include "tools/cli/take_effect.h"

#include <cstdio>

#include "include/server_host.h"
#include "platform/errors.h"
#include "platform/service.h"

namespace cli {
namespace {

// The control 128 to the running server: 0, or the service manager's error.
platform::Status SendFlush() {
  platform::ServiceHandle manager = platform::OpenSCManager(nullptr, nullptr, platform::kScManagerConnect);
  if (!manager) return platform::LastError();
  platform::ServiceHandle service = platform::OpenService(manager, server_host::kServiceName,
                                                          platform::kServiceUserDefinedControl);
  platform::Status result = platform::kOk;
  if (!service) {
    result = platform::LastError();
  } else {
    platform::ServiceStatus status;
    if (!platform::ControlService(service, server_host::kControlFlushAclCache, &status))
      result = platform::LastError();
    platform::CloseServiceHandle(service);
  }
  platform::CloseServiceHandle(manager);
  return result;
}

}  // namespace

bool SayWhenItTakesEffect(const char* program, Effect effect, bool flush) {
  if (!flush) {
    if (effect == Effect::kAtOnce) printf("The server sees this at its next request.\n");
    if (effect == Effect::kAtFlush) printf("The server sees this after a Flush: vantsvc --flush (or give --flush).\n");
    fflush(stdout);
    return true;
  }
  platform::Status sent = SendFlush();
  bool ok = true;
  if (sent == platform::kOk) {
    printf("Flushed: the server sees this now.\n");
  } else if (sent == platform::kServiceNotActive || sent == platform::kServiceDoesNotExist) {
    printf("The server is not running; it reads this when it starts.\n");
  } else {
    fprintf(stderr, "%s: cannot flush the server's ACL cache: %s\n", program, platform::ErrorText(sent).c_str());
    ok = false;
  }
  fflush(stdout);
  return ok;
}

}  // namespace cli
