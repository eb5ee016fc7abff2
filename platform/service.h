// Service control: the service control manager's calls for a client that
// sends a service controls and asks for its status, and the endpoint a
// running service answers them on.
//
// A service is what the registry says it is: the key
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\<name> with its
// "Type" value (and ImagePath, Start, ErrorControl, DisplayName, ...). A
// running service listens on a Unix socket <prefix>/run/<name in lower
// case>; the socket is 0600 in the 0700 run directory, and each end checks
// that the other runs under the same user (the peer's credentials), so only
// the installation's owner controls its services.
//
// Handles carry the rights they were opened with, and each call checks the
// right it needs (5 when it is missing): ask for what the calls will use.
// Result codes: 1060 no such service, 1061 the service cannot accept the
// control now, 1062 the service is not running, 1065 no such service
// database, 1053 the service did not answer in time, 5 access denied,
// 6 invalid handle, 87 invalid parameter.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"  // kWaitTimeout
#include "platform/status.h"

namespace platform {

constexpr char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services";

// A name a service can run under: 1 to 256 characters, neither '/' nor '\'
// (it is one key below kServicesKey and one file of the run directory).
// Opening anything else fails with 123; registering should refuse it too.
bool IsValidServiceName(const char* name);

constexpr char kServicesActiveDatabase[] = "ServicesActive";

// Rights on the service control manager.
constexpr uint32_t kScManagerConnect = 0x0001;
constexpr uint32_t kScManagerCreateService = 0x0002;
constexpr uint32_t kScManagerEnumerateService = 0x0004;
constexpr uint32_t kScManagerAllAccess = 0xF003F;

// Rights on a service.
constexpr uint32_t kServiceQueryConfig = 0x0001;
constexpr uint32_t kServiceChangeConfig = 0x0002;
constexpr uint32_t kServiceQueryStatus = 0x0004;
constexpr uint32_t kServiceEnumerateDependents = 0x0008;
constexpr uint32_t kServiceStart = 0x0010;
constexpr uint32_t kServiceStop = 0x0020;
constexpr uint32_t kServicePauseContinue = 0x0040;
constexpr uint32_t kServiceInterrogate = 0x0080;
constexpr uint32_t kServiceUserDefinedControl = 0x0100;
constexpr uint32_t kServiceAllAccess = 0xF01FF;

// Controls. 128 to 255 are the service's own.
constexpr uint32_t kControlStop = 1;
constexpr uint32_t kControlPause = 2;
constexpr uint32_t kControlContinue = 3;
constexpr uint32_t kControlInterrogate = 4;
constexpr uint32_t kControlUserFirst = 128;
constexpr uint32_t kControlUserLast = 255;

// States.
constexpr uint32_t kServiceStopped = 1;
constexpr uint32_t kServiceStartPending = 2;
constexpr uint32_t kServiceStopPending = 3;
constexpr uint32_t kServiceRunning = 4;
constexpr uint32_t kServiceContinuePending = 5;
constexpr uint32_t kServicePausePending = 6;
constexpr uint32_t kServicePaused = 7;

// Types ("Type" value), start types ("Start") and error control.
constexpr uint32_t kServiceWin32OwnProcess = 0x10;
constexpr uint32_t kServiceAutoStart = 2;
constexpr uint32_t kServiceDemandStart = 3;
constexpr uint32_t kServiceDisabled = 4;
constexpr uint32_t kServiceErrorNormal = 1;

// Controls a running service says it accepts (controlsAccepted).
constexpr uint32_t kAcceptStop = 0x1;
constexpr uint32_t kAcceptPauseContinue = 0x2;

constexpr Status kServiceAlreadyRunning = 1056;

struct ServiceStatus {
  uint32_t serviceType = 0;
  uint32_t currentState = 0;
  uint32_t controlsAccepted = 0;
  uint32_t win32ExitCode = 0;
  uint32_t serviceSpecificExitCode = 0;
  uint32_t checkPoint = 0;
  uint32_t waitHint = 0;  // milliseconds until the next change of checkPoint or state
};

// A handle to the service control manager or to one service; owned by the
// caller until CloseServiceHandle.
struct ServiceHandleState;
using ServiceHandle = ServiceHandleState*;

// The control manager of `machine` (null or empty: this machine; no other
// is reachable, 87) and `database` (null or "ServicesActive", else 1065).
// Null with LastError on failure.
ServiceHandle OpenSCManager(const char* machine, const char* database, uint32_t access);

// The service `name` (compared without regard to case), registered below
// kServicesKey with a "Type" value. Needs kScManagerConnect on the manager.
// Null with LastError: 1060 when no such service is registered, 123 for a
// name that cannot be a service's (empty, over 256 characters, or holding a
// slash or backslash).
ServiceHandle OpenService(ServiceHandle manager, const char* name, uint32_t access);

// Sends `control` and puts the service's status after it in *status. The
// right needed: kServiceStop for 1, kServicePauseContinue for 2 and 3,
// kServiceInterrogate for 4, kServiceUserDefinedControl for 128..255; any
// other control 87. False with LastError: 1062 when the service is not
// running (status then reads stopped), 1061 when it refuses the control
// (status is still filled), 1053 when it does not answer within 30 s, 5 when
// the handle lacks the right or the service runs under another user.
// Where the installation is a node of a farm (its registry a database other
// prefixes share), a user-defined control (128..255) also goes to the same
// service on every other node, which hears it through the database; the
// result is this node's, except that a control this node took but the
// other nodes could not be told of fails with the registry's error
// (1231 when its database cannot be reached).
bool ControlService(ServiceHandle service, uint32_t control, ServiceStatus* status);

// The same for this node only: no other node of a farm hears of it.
bool ControlServiceHere(ServiceHandle service, uint32_t control, ServiceStatus* status);

// The service's current status. Needs kServiceQueryStatus. A service that
// is not running reads as stopped (state 1, checkPoint and waitHint 0).
bool QueryServiceStatus(ServiceHandle service, ServiceStatus* status);

// Starts the service: its program (the registered ImagePath, a drive or
// native path) in a process of its own, in a new session, with standard
// input, output and error on the null device and the caller's environment;
// then waits up to timeoutMs until it answers a status query as running.
// Needs kServiceStart. False with LastError: 1056 when it runs already,
// 2 or 3 when its program is missing, 5 or 193 when that cannot be run,
// 1067 when the program ended before it answered, 1053 when it has not
// answered as running in time (it is left to go on).
constexpr Status kProcessAborted = 1067;
bool StartService(ServiceHandle service, int timeoutMs = 30000);

// Releases a handle. False with LastError 6 for null or a handle that is not
// open.
bool CloseServiceHandle(ServiceHandle handle);

namespace registry_db {
class ControlListener;
}

// The service side: the endpoint a running service answers on, for the
// life of the object. On a node of a farm it also hears the user-defined
// controls other nodes send the service (see ControlService) and hands
// them to the same handler; when its connection to the farm's database is
// lost it says so on standard error and makes it again, and once it is
// back hands over once every control the farm has sent the service, since
// one may have been missed.
class ServiceEndpoint {
 public:
  // What the service does with a request. `control` answers a control: 0
  // to accept it, or a code such as 1061 to refuse it; either way it fills
  // *status with the status to report. `query` fills the current status.
  struct Handler {
    Status (*control)(void* context, uint32_t control, ServiceStatus* status) = nullptr;
    void (*query)(void* context, ServiceStatus* status) = nullptr;
    void* context = nullptr;
  };

  ServiceEndpoint();
  ~ServiceEndpoint();  // Close()
  ServiceEndpoint(const ServiceEndpoint&) = delete;
  ServiceEndpoint& operator=(const ServiceEndpoint&) = delete;

  // Starts listening for the registered service `name`: creates the run
  // directory (0700) when it is missing and refuses one that another user
  // owns or others may enter (5); a socket left behind by a service that
  // died is replaced. 1060 when the service is not registered, 1056 when it
  // is running already.
  Status Open(const char* name);

  // Serves callers for up to timeoutMs (-1: no limit) and returns once a
  // round of them (or of the farm's controls) has been answered. Callers are served side by side: one
  // that connects and says nothing holds up nobody else, and is dropped
  // when it has not sent its whole request within the caller time-out
  // (kServiceCallerTimeoutMs), or when kMaxServiceCallers others wait and
  // it has waited longest. The handler runs on the calling thread, one
  // request at a time. A caller running under another user is refused (5)
  // without reaching the handler. 0 when a request was answered (or
  // refused), 258 when none came in time, else the error that stopped it.
  Status Serve(int timeoutMs, const Handler& handler);

  // Stops listening, drops waiting callers and removes the socket. Safe to
  // call more than once.
  void Close();

  bool IsOpen() const { return listener_ >= 0; }
  const std::string& SocketPath() const { return socketPath_; }

 private:
  // A caller whose request is not in yet.
  struct Caller {
    int fd = -1;
    int64_t deadlineMs = 0;  // on the monotonic clock
    uint32_t received = 0;
    unsigned char request[16] = {};
  };
  void Accept(int* answered);
  bool Receive(Caller* caller, const Handler& handler);  // true once answered
  void Drop(size_t index);
  int HearFarm(const Handler& handler);

  int listener_ = -1;
  std::unique_ptr<registry_db::ControlListener> farm_;
  std::string socketPath_;
  uint64_t socketDevice_ = 0;
  uint64_t socketInode_ = 0;
  std::vector<Caller> callers_;
};

constexpr int kServiceCallerTimeoutMs = 2000;
constexpr size_t kMaxServiceCallers = 32;

// The control loop of a service program: serves `endpoint` through
// `handler` until keepRunning() says no (asked after every answered round
// and at least every tickMs), then closes it. 0, or the error that stopped
// the endpoint (which is closed then too).
Status RunServiceLoop(ServiceEndpoint* endpoint, const ServiceEndpoint::Handler& handler,
                      const std::function<bool()>& keepRunning, int tickMs = 200);

namespace service_testing {
// How long ControlService and QueryServiceStatus wait for the service's
// answer (default 30000 ms; 0 restores it), so a test of a service that
// never answers need not wait half a minute.
void SetReplyTimeout(int milliseconds);
// How long a service waits for a caller's request (default
// kServiceCallerTimeoutMs; 0 restores it).
void SetCallerTimeout(int milliseconds);
}  // namespace service_testing

}  // namespace platform
