// Names of the installation's POSIX shared objects (mappings, mutexes).
#pragma once
#include <cstdint>
#include <string>

#include "platform/status.h"

namespace platform {

// "/vantoria-<16 hex digits>-": the same for every way of writing one
// prefix ("/tmp/p", "/tmp/p/", a symlink to it), different for two prefixes.
std::string SharedObjectHead();

// The native name of object `name` of a kind: the head, `kind` (an infix
// that keeps kinds apart, may be empty) and the name. 123 for a name that
// is empty, longer than `maxName` or holds a slash.
Status SharedObjectName(const char* name, const char* kind, uint32_t maxName,
                        std::string* native);

// The result code for a failed call on a shared object: 2 when absent, 123
// for a name the system finds too long, others as StatusFromErrno.
Status SharedObjectError(int err);

// Removes the name of object `name` of a kind (as SharedObjectName): later
// opens fail with 2. 2 when absent.
Status UnlinkSharedObject(const char* name, const char* kind, uint32_t maxName);

}  // namespace platform
