// Registry calls for the platform's own tools (the .reg exporter), not for
// the system's code.
#pragma once
#include <string>
#include <vector>

#include "platform/registry.h"

namespace platform {

// The full path of an open key with every name in its stored case, root
// first: "HKEY_LOCAL_MACHINE\SOFTWARE\Vantoria". 6 for an unknown handle,
// 1018 when the key has been deleted.
Status RegKeyPath(RegKey key, std::string* path);

// The names of `key`'s subkeys in enumeration order, however long they are.
// The first failure of RegEnumKey other than 234 ends the list and is
// returned (*names then holds the names read so far).
Status RegSubkeyNames(RegKey key, std::vector<std::string>* names);

}  // namespace platform
