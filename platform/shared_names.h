// Names of the installation's POSIX shared objects (mappings, mutexes).
#pragma once
#include <string>

namespace platform {

// "/vantoria-<16 hex digits>-": the same for every way of writing one
// prefix ("/tmp/p", "/tmp/p/", a symlink to it), different for two prefixes.
std::string SharedObjectHead();

}  // namespace platform
