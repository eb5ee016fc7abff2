// VirtualServerMap: the reading, the one look-up and the per-server accessors.
#include "config/virtual_servers.h"

#include <cstring>
#include <memory>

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
// the key cannot be opened, or (read as loaded) has no readable "Directory".
bool LoadServer(platform::RegKey map, VirtualServerReading how, VirtualServer* server) {
  platform::RegKey key;
  if (platform::RegOpenKey(map, server->name, &key) != platform::kOk) return false;
  platform::ScopedRegKey closer(key);
  if (ReadRegText(key, "Directory", server->directory, kPathRead)) {
    // The field has room for the backslash even after 259 characters.
    size_t length = strlen(server->directory);
    if (length == 0 || server->directory[length - 1] != '\\') {
      AppendBounded(server->directory, "\\", sizeof server->directory);
    }
  } else if (how == VirtualServerReading::kAsLoaded) {
    return false;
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

platform::Status ReadVirtualServers(platform::RegKey parametersKey, VirtualServerReading how,
                                    VirtualServerTable* table) {
  *table = {};
  platform::RegKey map;
  platform::Status opened = platform::RegOpenKey(parametersKey, "VirtualServerMap", &map);
  if (opened != platform::kOk) return opened;
  platform::ScopedRegKey closer(map);
  int loaded = 0;
  for (uint32_t index = 0; loaded < kMaxVirtualServers; ++index) {
    VirtualServer& slot = table->servers[loaded];
    slot = {};
    uint32_t nameSize = sizeof slot.name;
    platform::Status s = platform::RegEnumKey(map, index, slot.name, &nameSize);
    if (s == platform::kMoreData && how == VirtualServerReading::kAsListed) continue;
    if (s != platform::kOk) break;
    if (LoadServer(map, how, &slot)) ++loaded;
  }
  table->servers[loaded] = {};
  return platform::kOk;
}

platform::Status ReadVirtualServers(VirtualServerReading how, VirtualServerTable* table) {
  platform::ScopedRegKey parameters;
  platform::Status s = platform::RegOpenKey(platform::kHkeyLocalMachine, ParametersKey, parameters.out());
  if (s != platform::kOk) {
    *table = {};
    return s;
  }
  return ReadVirtualServers(parameters.get(), how, table);
}

bool LoadVirtualServers(platform::RegKey parametersKey) {
  // Read aside: a map that cannot be opened leaves the table as it was.
  auto read = std::make_unique<VirtualServerTable>();
  if (ReadVirtualServers(parametersKey, VirtualServerReading::kAsLoaded, read.get()) != platform::kOk) return false;
  g_virtualServerTable = *read;
  return g_virtualServerTable.servers[0].name[0] != '\0';
}

int LookUpVirtualServer(const VirtualServerTable& table, const std::function<bool(const VirtualServer&)>& matches,
                        bool orDefault) {
  int fallback = -1;
  for (int i = 0; i < kMaxVirtualServers && table.servers[i].name[0]; ++i) {
    if (matches(table.servers[i])) return i;
    if (orDefault && fallback < 0 && EqualNoCase(table.servers[i].name, "Default")) fallback = i;
  }
  return fallback;
}

int LookUpVirtualServer(const VirtualServerTable& table, const char* name, bool orDefault) {
  bool named = name != nullptr && name[0] != '\0';
  return LookUpVirtualServer(
      table, [named, name](const VirtualServer& server) { return named && EqualNoCase(server.name, name); },
      orDefault);
}

bool FindVirtualServer(const char* name, int* index, char* directory, size_t directorySize) {
  const VirtualServerTable& table = VirtualServersInUse();
  int found = LookUpVirtualServer(table, name, true);
  *index = found;
  if (found < 0) return false;
  const char* selected = table.servers[found].directory;
  if (directory && directorySize > 0) CopyBounded(directory, selected, directorySize);
  CopyBounded(g_serverConfig.documentDirectory, selected, sizeof g_serverConfig.documentDirectory);
  return true;
}

const char* VirtualServerDirectory(const char* name) {
  const VirtualServerTable& table = VirtualServersInUse();
  int found = LookUpVirtualServer(table, name, false);
  return found < 0 ? nullptr : table.servers[found].directory;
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
