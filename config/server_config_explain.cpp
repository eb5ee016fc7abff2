// Trace only: a second, read-only look at VirtualServerMap and
// VirtualPathMap that tells which entries the tables' loaders left out, and
// why, by the same rules they follow.
#include <cstring>
#include <string>
#include <vector>

#include "config/server_config_explain.h"

#include "config/registry_text.h"
#include "config/server_config_read.h"
#include "config/virtual_paths.h"
#include "config/virtual_servers.h"
#include "platform/errors.h"

namespace server_config_detail {

namespace {

using platform::RegKey;
using platform::Status;

// A text value of a server that falls back to its default although it is
// present: too long for its buffer, or empty.
void ExplainServerText(LoadContext& c, RegKey server, const std::string& where, const char* name,
                       uint32_t room, const char* fallback) {
  std::vector<char> buffer(room);
  uint32_t size = 0;
  Status st = QueryValue(server, name, buffer.data(), room, &size);
  std::string used = std::string("\"") + fallback + "\" is used";
  if (st == platform::kMoreData) {
    Skip(c, where + "\\" + name,
         "too long: " + std::to_string(size) + " bytes, the buffer holds " + std::to_string(room) +
             "; " + used);
  } else if (st == platform::kOk) {
    config_detail::TerminateRegText(buffer.data(), size, room);
    if (buffer[0] == '\0' && fallback[0] != '\0') Skip(c, where + "\\" + name, "empty; " + used);
  } else if (st != platform::kFileNotFound) {
    Skip(c, where + "\\" + name, "cannot be read: " + ExplainErrorText(st) + "; " + used);
  }
}

void ExplainServerFlag(LoadContext& c, RegKey server, const std::string& where, const char* name,
                       bool fallback) {
  unsigned char bytes[4];
  uint32_t size = 0;
  Status st = QueryValue(server, name, bytes, sizeof bytes, &size);
  if (st == platform::kOk || st == platform::kFileNotFound) return;
  Skip(c, where + "\\" + name,
       (st == platform::kMoreData ? "too large: " + std::to_string(size) + " bytes, a flag has 4"
                                  : "cannot be read: " + ExplainErrorText(st)) +
           "; " + (fallback ? "true" : "false") + " is used");
}

// Whether the server in `server` loads, saying why not; and which of its
// values fall back to defaults.
bool ExplainServer(LoadContext& c, RegKey map, const char* name) {
  std::string where = std::string("VirtualServerMap\\") + name;
  RegKey server;
  Status st = platform::RegOpenKey(map, name, &server);
  if (st != platform::kOk) {
    Skip(c, where, "left out: its key cannot be opened: " + ExplainErrorText(st));
    return false;
  }
  platform::ScopedRegKey closer(server);
  char directory[kVirtualServerDirectorySize];
  uint32_t size = 0;
  st = QueryValue(server, "Directory", directory, kVirtualServerDirectorySize - 1, &size);
  if (st != platform::kOk) {
    if (st == platform::kFileNotFound) {
      Skip(c, where, "left out: it has no \"Directory\" value");
    } else if (st == platform::kMoreData) {
      Skip(c, where, "left out: its \"Directory\" has " + std::to_string(size) +
                         " bytes, more than the 260 read (259 characters)");
    } else {
      Skip(c, where, "left out: its \"Directory\" cannot be read: " + ExplainErrorText(st));
    }
    return false;
  }
  ExplainServerFlag(c, server, where, "BrowsingEnabled", false);
  ExplainServerFlag(c, server, where, "NoCgiScripts", false);
  ExplainServerText(c, server, where, "DefaultFileName", 260, "default.htm");
  ExplainServerText(c, server, where, "RealmName", 33, "Default");
  ExplainServerText(c, server, where, "Description", 40, "");
  ExplainServerText(c, server, where, "Scripts", 260, "scripts");
  ExplainServerFlag(c, server, where, "BasicAuthenticationEnabled", true);
  return true;
}

}  // namespace

std::string ExplainErrorText(Status status) {
  return platform::ErrorText(status) + " (error " + std::to_string(status) + ")";
}

bool OpenExplainedTable(LoadContext& c, const char* name, TableTrace* trace, RegKey* key) {
  *trace = TraceFor(name);
  Status st = platform::RegOpenKey(c.key, name, key);
  if (st != platform::kOk) {
    trace->status = st;
    return false;
  }
  return true;
}

void NoteEarlyEnd(LoadContext& c, const TableTrace& trace, const std::string& where,
                  const char* entryWord) {
  if (trace.end != EnumEnd::kEnd) Skip(c, where, DescribeEnd(trace, entryWord));
}

void ExplainVirtualServers(LoadContext& c) {
  TableTrace& t = c.trace->virtualServerMap;
  RegKey map;
  if (!OpenExplainedTable(c, "VirtualServerMap", &t, &map)) return;
  platform::ScopedRegKey closer(map);
  char name[kVirtualServerNameSize];
  uint32_t nameSize = 0;
  uint32_t index = 0;
  int loaded = 0;
  Status st = platform::kOk;
  for (; loaded < kMaxVirtualServers; ++index) {
    nameSize = sizeof name;
    st = platform::RegEnumKey(map, index, name, &nameSize);
    if (st != platform::kOk) break;
    if (ExplainServer(c, map, name)) ++loaded;
  }
  t.read = loaded;
  DescribeStop(map, false, index, st, nameSize, sizeof name, 0, 0, nullptr, &t);
  NoteEarlyEnd(c, t, "VirtualServerMap", "subkey");
}

void ExplainVirtualPaths(LoadContext& c) {
  TableTrace& t = c.trace->virtualPathMap;
  RegKey map;
  if (!OpenExplainedTable(c, "VirtualPathMap", &t, &map)) return;
  platform::ScopedRegKey closer(map);
  char name[kVirtualPathNameSize];
  char data[kVirtualPathDirectorySize];
  uint32_t nameSize = 0;
  uint32_t dataSize = 0;
  uint32_t index = 0;
  Status st = platform::kOk;
  int firstEmptyDirectory = -1;
  std::string firstEmptyName;
  for (; index < static_cast<uint32_t>(kMaxVirtualPaths); ++index) {
    nameSize = sizeof name;
    dataSize = sizeof data;
    st = platform::RegEnumValue(map, index, name, &nameSize, nullptr, data, &dataSize);
    if (st != platform::kOk) break;
    config_detail::TerminateRegText(data, dataSize, sizeof data);
    if (name[0] == '\0') {
      Skip(c, "VirtualPathMap",
           "its unnamed value makes entry " + std::to_string(index) +
               " with an empty name, which ends the table there for the server");
    }
    if (data[0] == '\0' && firstEmptyDirectory < 0) {
      firstEmptyDirectory = static_cast<int>(index);
      firstEmptyName = name;
    }
  }
  if (firstEmptyDirectory >= 0 && static_cast<uint32_t>(firstEmptyDirectory) + 1 < index) {
    Skip(c, "VirtualPathMap\\" + firstEmptyName,
         "its directory is empty, so the virtual paths after it keep their trailing backslash");
  }
  t.read = static_cast<int>(index);
  DescribeStop(map, true, index, st, nameSize, sizeof name, dataSize, sizeof data,
               nameSize < sizeof name ? name : nullptr, &t);
  NoteEarlyEnd(c, t, "VirtualPathMap", "value");
}

}  // namespace server_config_detail
