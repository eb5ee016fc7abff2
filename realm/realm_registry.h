// Registry reading shared by the realm store's readers (not for callers
// outside realm/).
#pragma once
#include <cstdint>
#include <vector>

#include "platform/registry.h"

namespace realm_registry {

// Reads string value `name` into `out` (`size` bytes, terminator counted).
// False when it is absent, does not fit, or is not terminated within the
// buffer; `out` is then empty.
bool ReadText(platform::RegKey key, const char* name, char* out, uint32_t size);

// True when "EnableExternalDLL" is the DWORD 1 and "UseExternalDLL" reads
// into `out` (`size` bytes).
bool ReadModuleSetting(platform::RegKey realmKey, char* out, uint32_t size);

// Reads value `name` whole: first into `firstSize` bytes and, when the
// registry asks for more room, once more at the size it reports. False when
// it cannot be read.
bool ReadWhole(platform::RegKey key, const char* name, uint32_t firstSize,
               std::vector<char>* out);

// Opens HKEY_LOCAL_MACHINE\<Realms>\<realm>[\<sub>[\<name>]] for reading.
bool OpenRealmKey(const char* realm, const char* sub, const char* name, platform::RegKey* out);

}  // namespace realm_registry
