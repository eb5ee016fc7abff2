// Service control for clients: open, query and control.
#include "platform/service.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/prefix.h"
#include "platform/registry.h"
#include "platform/registry_db.h"
#include "platform/registry_pg.h"
#include "platform/service_internal.h"
#include "platform/service_wire.h"
#include "platform/win32_errno.h"

namespace platform {

namespace {

constexpr int kMaxServiceName = 256;

using service_wire::kOpControl;
using service_wire::kOpQuery;
using service_wire::PeerIsOwner;
using service_wire::Reply;
using service_wire::Request;
constexpr uint32_t kWireMagic = service_wire::kMagic;
constexpr uint32_t kWireVersion = service_wire::kVersion;

std::atomic<int> g_replyTimeoutMs{30000};

bool Fail(Status code) {
  SetLastError(code);
  return false;
}

ServiceHandle FailHandle(Status code) {
  SetLastError(code);
  return nullptr;
}

bool ValidName(const char* name) {
  if (!name || !*name) return false;
  size_t length = strnlen(name, kMaxServiceName + 1);
  if (length > kMaxServiceName) return false;
  for (size_t i = 0; i < length; ++i) {
    if (name[i] == '/' || name[i] == '\\') return false;
  }
  return true;
}

std::string SocketPathFor(const std::string& name) {
  std::string file;
  for (char c : name) file += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return RunDir() + "/" + file;
}

// Reads the service's registration; 1060 when there is none.
Status ReadRegistration(const char* name, std::string* registeredName, uint32_t* type) {
  std::string keyPath = std::string(kServicesKey) + "\\" + name;
  ScopedRegKey key;
  Status s = RegOpenKey(kHkeyLocalMachine, keyPath.c_str(), key.out());
  if (s == kFileNotFound || s == kPathNotFound) return kServiceDoesNotExist;
  if (s != kOk) return s;
  uint32_t value = 0;
  uint32_t size = sizeof value;
  uint32_t valueType = 0;
  s = RegQueryValue(key.get(), "Type", &valueType, &value, &size);
  key.Reset();
  if (s == kFileNotFound || (s == kOk && (valueType != kRegDword || size != sizeof value)) ||
      s == kMoreData) {
    return kServiceDoesNotExist;
  }
  if (s != kOk) return s;
  if (registeredName) *registeredName = name;
  if (type) *type = value;
  return kOk;
}

// Runs `body` with the socket address of `path`. A path too long for a
// socket address is reached through a descriptor of its folder.
template <typename Body>
int WithAddress(const std::string& path, Body body) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() < sizeof address.sun_path) {
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return body(address);
  }
  size_t slash = path.find_last_of('/');
  int folder = open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return -1;
  std::string viaFolder = "/proc/self/fd/" + std::to_string(folder) + path.substr(slash);
  int result = -1;
  if (viaFolder.size() < sizeof address.sun_path) {
    memcpy(address.sun_path, viaFolder.c_str(), viaFolder.size() + 1);
    result = body(address);
  } else {
    errno = ENAMETOOLONG;
  }
  int saved = errno;
  close(folder);
  errno = saved;
  return result;
}

void SetTimeouts(int fd, int milliseconds) {
  timeval tv{};
  tv.tv_sec = milliseconds / 1000;
  tv.tv_usec = (milliseconds % 1000) * 1000;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Reads or writes exactly `size` bytes; false on a short transfer (errno
// EAGAIN after a time-out, 0 at end of stream).
bool ReadAll(int fd, void* data, size_t size) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = recv(fd, at, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = 0;
      return false;
    }
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = send(fd, at, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The status of a service that is not running.
ServiceStatus Stopped(uint32_t type) {
  ServiceStatus status;
  status.serviceType = type;
  status.currentState = kServiceStopped;
  return status;
}

// One request to the running service. 1062 when it does not run.
Status Exchange(const ServiceHandleState& service, uint32_t op, uint32_t control,
                ServiceStatus* status) {
  *status = Stopped(service.type);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return StatusFromErrno(errno, "");
  std::string path = SocketPathFor(service.name);
  int rc = WithAddress(path, [fd](const sockaddr_un& address) {
    return connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  });
  if (rc != 0) {
    int err = errno;
    close(fd);
    if (err == ENOENT || err == ECONNREFUSED || err == ENOTDIR) return kServiceNotActive;
    if (err == EACCES || err == EPERM) return kAccessDenied;
    return StatusFromErrno(err, path);
  }
  // Someone else's socket in our run directory is no service of ours.
  if (!PeerIsOwner(fd)) {
    close(fd);
    return kAccessDenied;
  }
  SetTimeouts(fd, g_replyTimeoutMs.load());
  Request request{kWireMagic, kWireVersion, op, control};
  Reply reply{};
  bool ok = WriteAll(fd, &request, sizeof request) && ReadAll(fd, &reply, sizeof reply);
  int err = errno;
  close(fd);
  if (!ok) {
    // Closed without an answer: the service went away meanwhile.
    if (err == EPIPE || err == ECONNRESET || err == 0) return kServiceNotActive;
    return kServiceRequestTimeout;
  }
  if (reply.magic != kWireMagic) return kServiceRequestTimeout;
  *status = reply.status;
  return reply.result;
}

uint32_t RightForControl(uint32_t control) {
  switch (control) {
    case kControlStop: return kServiceStop;
    case kControlPause:
    case kControlContinue: return kServicePauseContinue;
    case kControlInterrogate: return kServiceInterrogate;
  }
  if (control >= kControlUserFirst && control <= kControlUserLast) return kServiceUserDefinedControl;
  return 0;
}

}  // namespace

bool IsValidServiceName(const char* name) { return ValidName(name); }

ServiceHandle OpenSCManager(const char* machine, const char* database, uint32_t access) {
  if (machine && *machine) return FailHandle(kInvalidParameter);
  if (database && *database && strcasecmp(database, kServicesActiveDatabase) != 0)
    return FailHandle(kServiceDatabaseDoesNotExist);
  // The database is the registry: it must be reachable (an installation
  // without any service yet has no Services key, and that is no error).
  ScopedRegKey key;
  Status s = RegOpenKey(kHkeyLocalMachine, kServicesKey, key.out());
  key.Reset();
  if (s != kOk && s != kFileNotFound) return FailHandle(s);
  // Rights that change the database need a registry the caller may write.
  if ((access & kScManagerCreateService) != 0 && !MayWriteRegistry()) {
    return FailHandle(kAccessDenied);
  }
  auto* handle = new ServiceHandleState{kHandleMagic, true, access, "", 0};
  SetLastError(kOk);
  return handle;
}

ServiceHandle OpenService(ServiceHandle manager, const char* name, uint32_t access) {
  ServiceHandleState* scm = Valid(manager);
  if (!scm || !scm->manager) return FailHandle(kInvalidHandle);
  if (!ValidName(name)) return FailHandle(kInvalidName);
  if ((scm->access & kScManagerConnect) == 0) return FailHandle(kAccessDenied);
  std::string registered;
  uint32_t type = 0;
  Status s = ReadRegistration(name, &registered, &type);
  if (s != kOk) return FailHandle(s);
  auto* handle = new ServiceHandleState{kHandleMagic, false, access, registered, type};
  SetLastError(kOk);
  return handle;
}

namespace {

// The checks every control call makes before anything is sent.
Status CheckControl(ServiceHandle handle, uint32_t control, ServiceStatus* status,
                    ServiceHandleState** out) {
  ServiceHandleState* service = Valid(handle);
  if (!service || service->manager) return kInvalidHandle;
  if (!status) return kInvalidParameter;
  uint32_t right = RightForControl(control);
  if (right == 0) return kInvalidParameter;
  if ((service->access & right) == 0) return kAccessDenied;
  *out = service;
  return kOk;
}

}  // namespace

bool ControlServiceHere(ServiceHandle handle, uint32_t control, ServiceStatus* status) {
  ServiceHandleState* service = nullptr;
  Status s = CheckControl(handle, control, status, &service);
  if (s == kOk) s = Exchange(*service, kOpControl, control, status);
  if (s != kOk) return Fail(s);
  SetLastError(kOk);
  return true;
}

bool ControlService(ServiceHandle handle, uint32_t control, ServiceStatus* status) {
  ServiceHandleState* service = nullptr;
  Status s = CheckControl(handle, control, status, &service);
  if (s != kOk) return Fail(s);
  s = Exchange(*service, kOpControl, control, status);
  // The other nodes hear of it whether or not this one runs the service.
  Status told = kOk;
  if (control >= kControlUserFirst && control <= kControlUserLast) {
    told = registry_db::NotifyOtherNodes(service->name, control);
  }
  if (s == kOk) s = told;
  if (s != kOk) return Fail(s);
  SetLastError(kOk);
  return true;
}

bool QueryServiceStatus(ServiceHandle handle, ServiceStatus* status) {
  ServiceHandleState* service = Valid(handle);
  if (!service || service->manager) return Fail(kInvalidHandle);
  if (!status) return Fail(kInvalidParameter);
  if ((service->access & kServiceQueryStatus) == 0) return Fail(kAccessDenied);
  Status s = Exchange(*service, kOpQuery, 0, status);
  if (s == kServiceNotActive) {
    *status = Stopped(service->type);
    s = kOk;
  }
  if (s != kOk) return Fail(s);
  SetLastError(kOk);
  return true;
}

bool CloseServiceHandle(ServiceHandle handle) {
  ServiceHandleState* state = Valid(handle);
  if (!state) return Fail(kInvalidHandle);
  state->magic = 0;
  delete state;
  SetLastError(kOk);
  return true;
}

// --- The service side ------------------------------------------------------

ServiceEndpoint::ServiceEndpoint() = default;
ServiceEndpoint::~ServiceEndpoint() { Close(); }

Status ServiceEndpoint::Open(const char* name) {
  if (IsOpen()) return kServiceAlreadyRunning;
  if (!ValidName(name)) return kInvalidName;
  std::string registered;
  Status s = ReadRegistration(name, &registered, nullptr);
  if (s != kOk) return s;

  s = PrivateRunDir(true, nullptr);
  if (s != kOk) return s;
  struct stat st;

  std::string path = SocketPathFor(registered);
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return kAlreadyExists;
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return StatusFromErrno(errno, path);
    int rc = WithAddress(path, [probe](const sockaddr_un& address) {
      return connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    });
    int err = errno;
    close(probe);
    if (rc == 0) return kServiceAlreadyRunning;
    if (err != ECONNREFUSED) return StatusFromErrno(err, path);
    unlink(path.c_str());  // left behind by a service that died
  }

  // Non-blocking: Serve takes every waiting caller and never waits in accept.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return StatusFromErrno(errno, path);
  int rc = WithAddress(path, [fd](const sockaddr_un& address) {
    return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  });
  if (rc != 0) {
    int err = errno;
    close(fd);
    return err == EADDRINUSE ? kServiceAlreadyRunning : StatusFromErrno(err, path);
  }
  if (chmod(path.c_str(), 0600) != 0 || listen(fd, 64) != 0) {
    int err = errno;
    close(fd);
    unlink(path.c_str());
    return StatusFromErrno(err, path);
  }
  if (lstat(path.c_str(), &st) == 0) {
    socketDevice_ = static_cast<uint64_t>(st.st_dev);
    socketInode_ = static_cast<uint64_t>(st.st_ino);
  }
  listener_ = fd;
  socketPath_ = path;
  farm_ = std::make_unique<registry_db::ControlListener>();
  if (!farm_->Start(registered)) farm_.reset();
  return kOk;
}

void ServiceEndpoint::Close() {
  if (listener_ < 0) return;
  // Remove the socket only while it is still the one we made.
  struct stat named;
  bool ours = lstat(socketPath_.c_str(), &named) == 0 && S_ISSOCK(named.st_mode) &&
              static_cast<uint64_t>(named.st_dev) == socketDevice_ &&
              static_cast<uint64_t>(named.st_ino) == socketInode_;
  close(listener_);
  listener_ = -1;
  farm_.reset();
  while (!callers_.empty()) Drop(callers_.size() - 1);
  if (ours) unlink(socketPath_.c_str());
  socketPath_.clear();
}

namespace service_testing {
void SetReplyTimeout(int milliseconds) { g_replyTimeoutMs = milliseconds > 0 ? milliseconds : 30000; }
}  // namespace service_testing

namespace service_wire {
bool PeerIsOwner(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
  return peer.uid == geteuid();
}
}  // namespace service_wire

}  // namespace platform
