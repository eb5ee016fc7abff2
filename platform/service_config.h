// Service control manager calls that register a service and change its
// configuration: what an installer needs. The configuration is the key
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\<name> with the
// values Type, Start, ErrorControl (REG_DWORD), ImagePath (REG_EXPAND_SZ),
// DisplayName, ObjectName (REG_SZ) and DependOnService (REG_MULTI_SZ);
// service programs read their path from ImagePath.
//
// The manager must have been opened with kScManagerCreateService (part of
// kScManagerAllAccess), which OpenSCManager grants only to a caller that
// may write the installation's registry (else 5).
#pragma once
#include <cstdint>

#include "platform/service.h"

namespace platform {

// Leaves a number of ChangeServiceConfig as it is.
constexpr uint32_t kServiceNoChange = 0xFFFFFFFF;

// The account of a service that runs as the system.
constexpr char kLocalSystemAccount[] = "LocalSystem";

// Registers service `name`. `dependencies` is a list of terminated names
// ended by an empty one (null: none). `account` null means the local
// system account; a password is never stored (87 when one is given for the
// local system). Null with LastError: 1073 when a service of that name is
// registered already, 123 for a name that cannot be a service's, 87 for a
// missing program path or a type, start or error control out of range,
// 5 when the manager lacks kScManagerCreateService.
ServiceHandle CreateService(ServiceHandle manager, const char* name, const char* displayName,
                            uint32_t access, uint32_t serviceType, uint32_t startType,
                            uint32_t errorControl, const char* binaryPath,
                            const char* dependencies, const char* account,
                            const char* password);

// Changes the registration: a number kServiceNoChange and a null text or
// list leave that item as it is (an empty list "\0" removes the
// dependencies). Needs kServiceChangeConfig. False with LastError: 5, 6,
// 87 as above, 1060 when the service has been removed meanwhile.
bool ChangeServiceConfig(ServiceHandle service, uint32_t serviceType, uint32_t startType,
                         uint32_t errorControl, const char* binaryPath,
                         const char* dependencies, const char* displayName);

// The registered configuration, for tools and tests: any of the outputs
// may be null. False with LastError as above (needs kServiceQueryConfig).
struct ServiceConfig {
  uint32_t serviceType = 0;
  uint32_t startType = 0;
  uint32_t errorControl = 0;
  char binaryPath[1024] = {};
  char displayName[257] = {};
  char dependencies[1024] = {};  // terminated names, ended by an empty one
};
bool QueryServiceConfig(ServiceHandle service, ServiceConfig* config);

}  // namespace platform
