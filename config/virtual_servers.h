// Virtual servers: the subkeys of VirtualServerMap below the parameters key,
// each a document directory with per-server settings. The server picks one by
// name and falls back to the one named "Default".
//
// The table is process-wide, starts empty and changes only by
// LoadVirtualServers. No lock: it is filled before requests are served, or,
// in the server, loaded while requests read a copy of the last one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/registry.h"
#include "platform/status.h"

constexpr int kMaxVirtualServers = 127;
constexpr size_t kVirtualServerNameSize = 128;     // 127 characters
constexpr size_t kVirtualServerDirectorySize = 261;  // 259 read + the appended backslash
constexpr size_t kVirtualServerFileNameSize = 260;   // 259 characters
constexpr size_t kVirtualServerRealmSize = 33;       // 32 characters
constexpr size_t kVirtualServerDescriptionSize = 40; // 39 characters
constexpr size_t kVirtualServerScriptsSize = 261;    // 259 read + the appended backslash

struct VirtualServer {
  char name[kVirtualServerNameSize];
  char directory[kVirtualServerDirectorySize];  // always ends with a backslash
  char defaultFileName[kVirtualServerFileNameSize];
  char realmName[kVirtualServerRealmSize];
  uint32_t browsingEnabled;
  uint32_t noCgiScripts;
  char description[kVirtualServerDescriptionSize];
  char scripts[kVirtualServerScriptsSize];  // always ends with a backslash
  uint32_t basicAuthenticationEnabled;
};

// Servers in registry enumeration order, ended by a record with an empty name.
struct VirtualServerTable {
  VirtualServer servers[kMaxVirtualServers + 1];
};

extern VirtualServerTable g_virtualServerTable;
// The table the lookups below read: g_virtualServerTable, or the copy in the
// configuration snapshot the thread bound (config/config_snapshot.h).
const VirtualServerTable& VirtualServersInUse();

// Rebuilds the table from `parametersKey`\VirtualServerMap. A server without
// a readable "Directory" is left out; enumeration stops at the first subkey
// name that cannot be read, or after 127 servers. True when at least one
// server was loaded; false, with the table left as it was, when
// VirtualServerMap cannot be opened.
bool LoadVirtualServers(platform::RegKey parametersKey);

// How a reader takes VirtualServerMap. kAsLoaded: by the rules of
// LoadVirtualServers (the first subkey name that cannot be read ends the
// map; a server without a readable "Directory" is left out). kAsListed: as
// the editor's dialogs list the servers, every one that can be read (a name
// that cannot be read is passed over; a server without a readable
// "Directory" is kept, with an empty one). At most 127 servers either way.
enum class VirtualServerReading { kAsLoaded, kAsListed };

// VirtualServerMap read into `table` with nothing else written (the
// editor's dialogs read it so, and the loader through it). 0, or the error
// that kept VirtualServerMap from being opened (the table is then empty).
// The second reads below HKEY_LOCAL_MACHINE\ParametersKey.
platform::Status ReadVirtualServers(platform::RegKey parametersKey, VirtualServerReading how,
                                    VirtualServerTable* table);
platform::Status ReadVirtualServers(VirtualServerReading how, VirtualServerTable* table);

// The one look-up of a virtual server, which writes nothing: the index in
// `table` of the first server, in registry order, that `matches`; when none
// does and `orDefault`, the index of the one named "Default" (ignoring
// case); else -1.
int LookUpVirtualServer(const VirtualServerTable& table, const std::function<bool(const VirtualServer&)>& matches,
                        bool orDefault);
// LookUpVirtualServer of the server named `name` (ignoring case; none for
// null or empty).
int LookUpVirtualServer(const VirtualServerTable& table, const char* name, bool orDefault);

// The server named `name` (ignoring case), else the one named "Default".
// When found: *index is its index, its directory is copied into `directory`
// (of `directorySize` bytes; kVirtualServerDirectorySize holds any; may be
// null) and into g_serverConfig's document directory, and the result is true.
// Otherwise *index is -1, nothing is copied and the result is false.
bool FindVirtualServer(const char* name, int* index, char* directory, size_t directorySize);

// The directory of the server named `name` (ignoring case; no fallback to
// "Default"), or null.
const char* VirtualServerDirectory(const char* name);

// Per-server settings by index. Index -1 means that no virtual server
// applies; any index outside the table answers as -1 does.
const char* VirtualServerRealmName(int index);         // -1: ""
const char* VirtualServerDefaultFileName(int index);   // -1: ""
bool VirtualServerBrowsingEnabled(int index);          // -1: false
bool VirtualServerCgiScriptsAllowed(int index);        // -1: false
const char* VirtualServerScripts(int index);           // -1: ""
bool VirtualServerBasicAuthenticationEnabled(int index);  // -1: true
