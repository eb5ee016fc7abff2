// Files of the installation's shared objects (mappings, mutexes).
//
// Each object is a file in the prefix's run directory, mapped shared by
// whoever opens it. Only the installation's owner can enter that directory
// (0700), so no other user can create an object first or swap one in, as
// anyone could with a name in /dev/shm. Two prefixes have two run
// directories and never see each other's objects.
#pragma once
#include <cstdint>
#include <string>

#include "platform/status.h"

namespace platform {

// The file of object `name` of a kind: <run>/<kind><name>; `kind` ("mutex.",
// "mapping.") keeps kinds apart and away from service sockets. 123 for a
// name that is empty, longer than `maxName` or holds a slash.
Status SharedObjectPath(const char* name, const char* kind, uint32_t maxName, std::string* path);

// Opens the object's file for reading and writing (or reading only unless
// `writable`), never through a symlink and never inherited by programs
// this process starts. With `create` a missing file is made (0600, empty;
// *created, which may be null, says so) along with the run directory.
// Refuses with 5 a run directory others may enter and a file that is not a
// regular file of this user's closed to group and others. 2 when absent.
Status OpenSharedObject(const char* name, const char* kind, uint32_t maxName, bool create, bool writable,
                        int* fd, bool* created);

// The result code for a failed call on a shared object: 2 when absent, 123
// for a name the system finds too long, others as StatusFromErrno.
Status SharedObjectError(int err);

// Removes the name of object `name` of a kind: later opens fail with 2.
// 2 when absent.
Status UnlinkSharedObject(const char* name, const char* kind, uint32_t maxName);

}  // namespace platform
