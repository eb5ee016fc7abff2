// What a service control client and a running service say to each other on
// the service's socket: one request, one reply, then the connection closes.
// Internal to platform/.
#pragma once
#include <cstdint>

#include "platform/service.h"

namespace platform::service_wire {

constexpr uint32_t kMagic = 0x56535643;  // "VSVC"
constexpr uint32_t kVersion = 1;
constexpr uint32_t kOpControl = 1;
constexpr uint32_t kOpQuery = 2;

struct Request {
  uint32_t magic;
  uint32_t version;
  uint32_t op;
  uint32_t control;
};

struct Reply {
  uint32_t magic;
  uint32_t result;
  ServiceStatus status;
};

// Whether the other end of a connected socket runs under this user.
bool PeerIsOwner(int fd);

}  // namespace platform::service_wire
