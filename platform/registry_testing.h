// Fault injection for the registry and its callers: their error paths are
// reached on purpose, as the file layer's are with FailWrites. Every hook
// holds for this process until cleared (a null name or status 0); none
// costs more than one atomic load when unset.
#pragma once
#include <cstdint>

#include "platform/status.h"

namespace platform::registry_testing {

// Every RegSetValue of a value named `name` (without regard to case) fails
// with `status` and writes nothing.
void FailValueWrites(const char* name, Status status);

// The status injected for a write of `name`, or 0.
Status InjectedValueWriteFailure(const char* name);

// Every RegCreateKey whose path ends with the components `name` fails with
// `status`.
void FailKeyCreates(const char* name, Status status);
Status InjectedKeyCreateFailure(const char* subkey);

// Every open of the database fails with `status` (kRegistryIoFailed, as
// for a database that cannot be read). The open connection is dropped
// first, so the next registry call of this process opens, and fails.
void FailOpens(Status status);
Status InjectedOpenFailure();

// After `after` more statement steps succeed, every step fails with
// `status`, as a disk that fails in the middle of a call: a write is rolled
// back, a read reports the status.
void FailSteps(Status status, int64_t after = 0);
Status InjectedStepFailure();

// Ends the process at a registry write, as a kill at that moment would:
// the `n`-th writing call from now on (RegCreateKey, RegSetValue,
// RegDeleteValue, RegDeleteKey, RegDeleteTree; 1 is the next one) calls
// _exit(`status`) before it does anything, so an open RegTransaction is
// never committed. n 0 disarms it. Every back end honours it through
// ExitIfWriteIsDue, called first by each writing call. For a forked child
// of a test: the parent's connection is dropped first (RegResetConnection).
void ExitAtWrite(int64_t n, int status);
void ExitIfWriteIsDue();

// Damages the database of the current prefix as a broken disk or a stray
// copy leaves it: a file's bytes are overwritten and its log removed, a
// shared database loses a table, so that every process opening it from now
// on, this one included, finds no registry (kRegistryCorrupt). Returns
// false when that cannot be done.
bool DamageDatabase();

}  // namespace platform::registry_testing
