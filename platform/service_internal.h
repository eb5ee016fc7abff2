// What a service handle holds, shared by the control calls (service.cpp)
// and the configuration calls (service_config.cpp). Not for callers.
#pragma once
#include <cstdint>
#include <string>

#include "platform/service.h"

namespace platform {

struct ServiceHandleState {
  uint32_t magic;
  bool manager;
  uint32_t access;
  std::string name;  // as registered
  uint32_t type;
};

inline constexpr uint32_t kHandleMagic = 0x53564348;  // "SVCH"

inline ServiceHandleState* Valid(ServiceHandle handle) {
  if (!handle || handle->magic != kHandleMagic) return nullptr;
  return handle;
}

// Whether this process may change the installation's registry (the file
// and its folder are writable to it).
bool MayWriteRegistry();

}  // namespace platform
