// Fault injection for tests of the registry's callers: their error paths
// are reached on purpose, not by damaging a database.
#pragma once
#include "platform/status.h"

namespace platform::registry_testing {

// Every RegSetValue of a value named `name` (without regard to case) fails
// with `status` and writes nothing, in this process, until cleared with a
// null name or status 0.
void FailValueWrites(const char* name, Status status);

// The status injected for a write of `name`, or 0.
Status InjectedValueWriteFailure(const char* name);

// Every RegCreateKey whose path ends with the components `name` fails with
// `status`, until cleared the same way.
void FailKeyCreates(const char* name, Status status);
Status InjectedKeyCreateFailure(const char* subkey);

}  // namespace platform::registry_testing
