#include "config/virtual_servers.h"

#include <cstring>

#include "config/registry_text.h"
#include "include/bounded.h"
#include "include/nocase.h"
#include "include/server_config.h"

using config_detail::ReadRegNumber;
using config_detail::ReadRegText;

VirtualServerTable g_virtualServerTable;

namespace {

// Read limits of the values: 259 characters for paths and file names, 32 for
// the realm, 39 for the description (terminator counted here).
constexpr uint32_t kPathRead = 260;
constexpr uint32_t kRealmRead = 33;
constexpr uint32_t kDescriptionRead = 40;

void TextOrDefault(platform::RegKey key, const char* name, char* field, uint32_t room,
                   const char* fallback) {
  if (!ReadRegText(key, name, field, room) || field[0] == '\0') {
    CopyBounded(field, fallback, room);
  }
}

uint32_t FlagOrDefault(platform::RegKey key, const char* name, uint32_t fallback) {
  uint32_t value = 0;
  if (!ReadRegNumber(key, name, &value)) return fallback;
  return value != 0 ? 1 : 0;
}

// Fills `server` (its name already set) from its subkey of `map`; false when
// the key cannot be opened or has no readable "Directory".
bool LoadServer(platform::RegKey map, VirtualServer* server) {
  platform::RegKey key;
  if (platform::RegOpenKey(map, server->name, &key) != platform::kOk) return false;
  platform::ScopedRegKey closer(key);
  if (!ReadRegText(key, "Directory", server->directory, kPathRead)) return false;
  // The field has room for the backslash even after 259 characters.
  size_t length = strlen(server->directory);
  if (length == 0 || server->directory[length - 1] != '\\') {
    AppendBounded(server->directory, "\\", sizeof server->directory);
  }
  server->browsingEnabled = FlagOrDefault(key, "BrowsingEnabled", 0);
  server->noCgiScripts = FlagOrDefault(key, "NoCgiScripts", 0);
  TextOrDefault(key, "DefaultFileName", server->defaultFileName, kPathRead, "default.htm");
  TextOrDefault(key, "RealmName", server->realmName, kRealmRead, "Default");
  TextOrDefault(key, "Description", server->description, kDescriptionRead, "");
  TextOrDefault(key, "Scripts", server->scripts, kPathRead, "scripts");
  AppendBounded(server->scripts, "\\", sizeof server->scripts);
  server->basicAuthenticationEnabled = FlagOrDefault(key, "BasicAuthenticationEnabled", 1);
  return true;
}

int IndexOf(const char* name) {
  if (name == nullptr) return -1;
  const VirtualServerTable& table = VirtualServersInUse();
  for (int i = 0; i < kMaxVirtualServers && table.servers[i].name[0]; ++i) {
    if (EqualNoCase(table.servers[i].name, name)) return i;
  }
  return -1;
}

const VirtualServer* At(int index) {
  if (index < 0 || index >= kMaxVirtualServers) return nullptr;
  const VirtualServerTable& table = VirtualServersInUse();
  // Only indexes before the end record name a server.
  for (int i = 0; i <= index; ++i) {
    if (!table.servers[i].name[0]) return nullptr;
  }
  return &table.servers[index];
}

}  // namespace

bool LoadVirtualServers(platform::RegKey parametersKey) {
  platform::RegKey map;
  if (platform::RegOpenKey(parametersKey, "VirtualServerMap", &map) != platform::kOk) return false;
  platform::ScopedRegKey closer(map);
  VirtualServerTable& table = g_virtualServerTable;
  table = {};
  int loaded = 0;
  for (uint32_t index = 0; loaded < kMaxVirtualServers; ++index) {
    VirtualServer& slot = table.servers[loaded];
    slot = {};
    uint32_t nameSize = sizeof slot.name;
    if (platform::RegEnumKey(map, index, slot.name, &nameSize) != platform::kOk) break;
    if (LoadServer(map, &slot)) ++loaded;
  }
  table.servers[loaded] = {};
  return loaded > 0;
}

bool FindVirtualServer(const char* name, int* index, char* directory, size_t directorySize) {
  int found = IndexOf(name);
  if (found < 0) found = IndexOf("Default");
  *index = found;
  if (found < 0) return false;
  const char* selected = VirtualServersInUse().servers[found].directory;
  if (directory && directorySize > 0) CopyBounded(directory, selected, directorySize);
  CopyBounded(g_serverConfig.documentDirectory, selected, sizeof g_serverConfig.documentDirectory);
  return true;
}

const char* VirtualServerDirectory(const char* name) {
  int found = IndexOf(name);
  return found < 0 ? nullptr : VirtualServersInUse().servers[found].directory;
}

const char* VirtualServerRealmName(int index) {
  const VirtualServer* server = At(index);
  return server ? server->realmName : "";
}

const char* VirtualServerDefaultFileName(int index) {
  const VirtualServer* server = At(index);
  return server ? server->defaultFileName : "";
}

bool VirtualServerBrowsingEnabled(int index) {
  const VirtualServer* server = At(index);
  return server ? server->browsingEnabled != 0 : false;
}

bool VirtualServerCgiScriptsAllowed(int index) {
  const VirtualServer* server = At(index);
  return server ? server->noCgiScripts == 0 : false;
}

const char* VirtualServerScripts(int index) {
  const VirtualServer* server = At(index);
  return server ? server->scripts : "";
}

bool VirtualServerBasicAuthenticationEnabled(int index) {
  const VirtualServer* server = At(index);
  return server ? server->basicAuthenticationEnabled != 0 : true;
}
