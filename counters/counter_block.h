// The server's counter block: 76 bytes in the named shared memory
// "VANTORIA_COUNTER_BLOCK", created and kept current by the running server
// and copied unchanged by the counter provider behind its object
// definition. What each field counts is told by the counter definition file
// (vantoria.ini); the byte offsets are what the definition's counters point
// at.
#pragma once
#include <cstddef>
#include <cstdint>

#include "include/server_host.h"

namespace vantctrs {

inline constexpr const char* kCounterBlockName = server_host::kCounterBlockName;
constexpr uint32_t kCounterBlockLength = server_host::kCounterBlockSize;  // 76
constexpr uint32_t kCounterBlockFields = 18;

// Little-endian, 32-bit unsigned fields; the values wrap at 2^32.
struct CounterBlock {
  uint32_t ByteLength;  // 76
  uint32_t bytesSent;            // offset 4
  uint32_t bytesReceived;        // 8
  uint32_t bytesTotal;           // 12
  uint32_t currentConnections;   // 16
  uint32_t connections;          // 20: accepted since start
  uint32_t currentRequests;      // 24
  uint32_t requests;             // 28: answered since start
  uint32_t currentCgiRequests;   // 32
  uint32_t cgiRequests;          // 36: since start
  uint32_t getRequests;          // 40
  uint32_t headRequests;         // 44
  uint32_t postRequests;         // 48
  uint32_t otherRequests;        // 52
  uint32_t notFoundErrors;       // 56
  uint32_t accessDeniedErrors;   // 60
  uint32_t redirects;            // 64
  uint32_t maximumConnections;   // 68
  uint32_t aclCacheFlushes;      // 72
};
static_assert(sizeof(CounterBlock) == kCounterBlockLength);
static_assert(offsetof(CounterBlock, aclCacheFlushes) == 72);

// Past the 76 bytes the provider copies, the server keeps counters of its
// own in the same mapping, which only this system's own tools read (perfmon
// shows them after the provider's): what the block's 21 counters have no
// place for. The provider never looks past kCounterBlockLength.
struct ServerCounters {
  uint32_t ByteLength;          // 12, once the server has set it
  uint32_t refusedConnections;  // turned away: an address over its limit, or every slot busy
  uint32_t droppedConnections;  // closed by the server: a request head not in time, or a slot given up
};
constexpr uint32_t kServerCountersOffset = kCounterBlockLength;
constexpr uint32_t kServerCountersLength = sizeof(ServerCounters);

// The fields by the names the counter block writer takes on its command line.
struct CounterField {
  uint32_t offset;
  const char* name;
};
inline constexpr CounterField kCounterFieldNames[kCounterBlockFields] = {
    {4, "bytes-sent"},
    {8, "bytes-received"},
    {12, "bytes-total"},
    {16, "current-connections"},
    {20, "connections"},
    {24, "current-requests"},
    {28, "requests"},
    {32, "current-cgi-requests"},
    {36, "cgi-requests"},
    {40, "get-requests"},
    {44, "head-requests"},
    {48, "post-requests"},
    {52, "other-requests"},
    {56, "not-found-errors"},
    {60, "access-denied-errors"},
    {64, "redirects"},
    {68, "maximum-connections"},
    {72, "acl-cache-flushes"},
};

}  // namespace vantctrs
