// StartService: the service control manager's start, for an installer
// that stopped a service and starts it again.
#include <chrono>
#include <string>
#include <thread>

#include "platform/paths.h"
#include "platform/process_internal.h"
#include "platform/registry.h"
#include "platform/service.h"
#include "platform/service_internal.h"

namespace platform {

namespace {

bool Fail(Status code) {
  SetLastError(code);
  return false;
}

// The registered program, as a native path.
Status ServiceProgram(const std::string& name, std::string* native) {
  ScopedRegKey key;
  std::string path = std::string(kServicesKey) + "\\" + name;
  Status s = RegOpenKey(kHkeyLocalMachine, path.c_str(), key.out());
  if (s != kOk) return s == kFileNotFound ? kServiceDoesNotExist : s;
  char image[kMaxPath * 4] = {};
  uint32_t size = sizeof image - 1;
  s = RegQueryValue(key.get(), "ImagePath", nullptr, image, &size);
  if (s != kOk) return s == kMoreData ? kFilenameTooLong : kFileNotFound;
  return ResolvePath(image, native);
}

}  // namespace

bool StartService(ServiceHandle handle, int timeoutMs) {
  ServiceHandleState* service = Valid(handle);
  if (!service || service->manager) return Fail(kInvalidHandle);
  if ((service->access & kServiceStart) == 0) return Fail(kAccessDenied);
  ServiceStatus status;
  if (!QueryServiceStatus(handle, &status)) return false;
  if (status.currentState != kServiceStopped) return Fail(kServiceAlreadyRunning);
  std::string program;
  if (Status s = ServiceProgram(service->name, &program)) return Fail(s);
  pid_t pid = 0;
  if (!SpawnProgram(program, {program}, true, true, "", &pid)) return false;
  ProcessHandle process = AdoptChild(pid);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  Status result = kServiceRequestTimeout;
  for (;;) {
    uint32_t exitCode = 0;
    if (WaitForProcess(process, 0, &exitCode) == kOk) {
      result = kProcessAborted;
      break;
    }
    if (QueryServiceStatus(handle, &status) && status.currentState == kServiceRunning) {
      result = kOk;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // It goes on on its own; it is reaped when it ends.
  CloseProcessHandle(process);
  if (result != kOk) return Fail(result);
  SetLastError(kOk);
  return true;
}

}  // namespace platform
