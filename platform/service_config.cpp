// Creating and changing service registrations.
#include "platform/service_config.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/prefix.h"
#include "platform/registry_conf.h"
#include "platform/registry.h"
#include "platform/service_internal.h"

namespace platform {

namespace {

constexpr int kMaxServiceName = 256;
constexpr size_t kMaxPathText = sizeof(ServiceConfig{}.binaryPath) - 1;
constexpr size_t kMaxListBytes = sizeof(ServiceConfig{}.dependencies);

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
  return strpbrk(name, "/\\\r\n") == nullptr;
}

// The bytes of a list of terminated names ended by an empty one, or 0 when
// it does not end within the limit.
size_t ListBytes(const char* list) {
  size_t at = 0;
  while (at < kMaxListBytes) {
    size_t n = strnlen(list + at, kMaxListBytes - at);
    if (at + n >= kMaxListBytes) return 0;
    at += n + 1;
    if (n == 0) return at == 1 ? 2 : at;  // an empty list is kept as two zero bytes
  }
  return 0;
}

bool NumbersValid(uint32_t type, uint32_t start, uint32_t errorControl, bool allowNoChange) {
  auto keep = [&](uint32_t v) { return allowNoChange && v == kServiceNoChange; };
  if (!keep(type) && type != kServiceWin32OwnProcess) return false;
  if (!keep(start) && start > kServiceDisabled) return false;
  if (!keep(errorControl) && errorControl > 3) return false;
  return true;
}

std::string KeyPath(const std::string& name) { return std::string(kServicesKey) + "\\" + name; }

struct Registration {
  const std::string* name;
  const char* displayName;
  uint32_t type, start, errorControl;
  const char* binaryPath;
  const char* dependencies;
  size_t dependencyBytes;
  const char* account;
  bool create;  // fail with 1073 when the service exists
  Status failure;
};

Status WriteValues(RegKey key, const Registration& r) {
  Status s = kOk;
  if (r.type != kServiceNoChange) s = RegSetDword(key, "Type", r.type);
  if (s == kOk && r.start != kServiceNoChange) s = RegSetDword(key, "Start", r.start);
  if (s == kOk && r.errorControl != kServiceNoChange)
    s = RegSetDword(key, "ErrorControl", r.errorControl);
  if (s == kOk && r.binaryPath)
    s = RegSetValue(key, "ImagePath", kRegExpandSz, r.binaryPath,
                    static_cast<uint32_t>(strlen(r.binaryPath) + 1));
  if (s == kOk && r.displayName) s = RegSetString(key, "DisplayName", r.displayName);
  if (s == kOk && r.dependencies) {
    if (r.dependencies[0] == '\0') {
      s = RegDeleteValue(key, "DependOnService");
      if (s == kFileNotFound) s = kOk;
    } else {
      s = RegSetValue(key, "DependOnService", kRegMultiSz, r.dependencies,
                      static_cast<uint32_t>(r.dependencyBytes));
    }
  }
  if (s == kOk && r.account) s = RegSetString(key, "ObjectName", r.account);
  return s;
}

// One transaction: the existence test and every value, so that two
// installers racing end with one service and one 1073.
bool Register(void* context) {
  auto& r = *static_cast<Registration*>(context);
  ScopedRegKey key;
  std::string path = KeyPath(*r.name);
  Status s = RegOpenKey(kHkeyLocalMachine, path.c_str(), key.out());
  bool registered = false;
  if (s == kOk) {
    uint32_t type = 0, size = sizeof type;
    registered = RegQueryValue(key.get(), "Type", nullptr, &type, &size) == kOk;
  } else if (s != kFileNotFound && s != kPathNotFound) {
    r.failure = s;
    return false;
  }
  if (r.create && registered) {
    r.failure = kServiceExists;
    return false;
  }
  if (!r.create && !registered) {
    r.failure = kServiceDoesNotExist;
    return false;
  }
  if (s != kOk) {
    s = RegCreateKey(kHkeyLocalMachine, path.c_str(), key.out());
    if (s != kOk) {
      r.failure = s;
      return false;
    }
  }
  s = WriteValues(key.get(), r);
  r.failure = s;
  return s == kOk;
}

}  // namespace

bool MayWriteRegistry() {
  std::string dir = PrefixDir();
  // A shared database decides for itself whom it lets write.
  if (registry_db::HasRegistryConf(dir)) return true;
  std::string db = dir + "/registry.db";
  if (access(db.c_str(), F_OK) == 0) return access(db.c_str(), W_OK) == 0;
  return access(dir.c_str(), W_OK) == 0;
}

ServiceHandle CreateService(ServiceHandle manager, const char* name, const char* displayName,
                            uint32_t access, uint32_t serviceType, uint32_t startType,
                            uint32_t errorControl, const char* binaryPath,
                            const char* dependencies, const char* account,
                            const char* password) {
  ServiceHandleState* scm = Valid(manager);
  if (!scm || !scm->manager) return FailHandle(kInvalidHandle);
  if ((scm->access & kScManagerCreateService) == 0) return FailHandle(kAccessDenied);
  if (!ValidName(name)) return FailHandle(kInvalidName);
  if (!binaryPath || !*binaryPath || strnlen(binaryPath, kMaxPathText + 1) > kMaxPathText ||
      !NumbersValid(serviceType, startType, errorControl, false)) {
    return FailHandle(kInvalidParameter);
  }
  if ((!account || strcmp(account, kLocalSystemAccount) == 0) && password && *password)
    return FailHandle(kInvalidParameter);
  size_t dependencyBytes = dependencies ? ListBytes(dependencies) : 0;
  if (dependencies && dependencyBytes == 0) return FailHandle(kInvalidParameter);
  std::string serviceName = name;
  Registration r{&serviceName, displayName ? displayName : name, serviceType, startType,
                 errorControl, binaryPath, dependencies, dependencyBytes,
                 account ? account : kLocalSystemAccount, true, kOk};
  if (!RegTransaction(Register, &r)) {
    return FailHandle(r.failure != kOk ? r.failure : LastError());
  }
  SetLastError(kOk);
  return new ServiceHandleState{kHandleMagic, false, access, serviceName, serviceType};
}

bool ChangeServiceConfig(ServiceHandle handle, uint32_t serviceType, uint32_t startType,
                         uint32_t errorControl, const char* binaryPath,
                         const char* dependencies, const char* displayName) {
  ServiceHandleState* service = Valid(handle);
  if (!service || service->manager) return Fail(kInvalidHandle);
  if ((service->access & kServiceChangeConfig) == 0 || !MayWriteRegistry())
    return Fail(kAccessDenied);
  if (!NumbersValid(serviceType, startType, errorControl, true) ||
      (binaryPath && (!*binaryPath || strnlen(binaryPath, kMaxPathText + 1) > kMaxPathText)))
    return Fail(kInvalidParameter);
  size_t dependencyBytes = dependencies ? ListBytes(dependencies) : 0;
  if (dependencies && dependencyBytes == 0) return Fail(kInvalidParameter);
  Registration r{&service->name, displayName, serviceType, startType, errorControl, binaryPath,
                 dependencies, dependencyBytes, nullptr, false, kOk};
  if (!RegTransaction(Register, &r)) return Fail(r.failure != kOk ? r.failure : LastError());
  if (serviceType != kServiceNoChange) service->type = serviceType;
  SetLastError(kOk);
  return true;
}

bool QueryServiceConfig(ServiceHandle handle, ServiceConfig* config) {
  ServiceHandleState* service = Valid(handle);
  if (!service || service->manager) return Fail(kInvalidHandle);
  if (!config) return Fail(kInvalidParameter);
  if ((service->access & kServiceQueryConfig) == 0) return Fail(kAccessDenied);
  ScopedRegKey key;
  Status s = RegOpenKey(kHkeyLocalMachine, KeyPath(service->name).c_str(), key.out());
  if (s == kFileNotFound || s == kPathNotFound) return Fail(kServiceDoesNotExist);
  if (s != kOk) return Fail(s);
  *config = ServiceConfig{};
  auto number = [&](const char* name, uint32_t* out) {
    uint32_t size = sizeof *out;
    RegQueryValue(key.get(), name, nullptr, out, &size);
  };
  auto text = [&](const char* name, char* out, uint32_t room) {
    uint32_t size = room - 2;  // room for the terminators a list needs
    if (RegQueryValue(key.get(), name, nullptr, out, &size) != kOk) memset(out, 0, room);
  };
  number("Type", &config->serviceType);
  number("Start", &config->startType);
  number("ErrorControl", &config->errorControl);
  text("ImagePath", config->binaryPath, sizeof config->binaryPath);
  text("DisplayName", config->displayName, sizeof config->displayName);
  text("DependOnService", config->dependencies, sizeof config->dependencies);
  key.Reset();
  SetLastError(kOk);
  return true;
}

}  // namespace platform
