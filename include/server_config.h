// The server library's process-wide configuration record and the registry
// key every setting lives below.
//
// For now the record holds only the document directory, which the virtual
// server lookup (config/virtual_servers.h) sets; the configuration loader
// adds the remaining fields and their defaults here.
#pragma once
#include <cstddef>

// Below HKEY_LOCAL_MACHINE.
inline constexpr char ParametersKey[] = "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters";

// A virtual server's directory may hold 259 characters plus the backslash
// the loader appends, so the document directory has room for 260.
constexpr size_t kDocumentDirectorySize = 261;

struct ServerConfig {
  char documentDirectory[kDocumentDirectorySize] = "C:\\WIN32APP\\ZEL\\Vantoria";
};

// The one record of the process; filled before the server uses it.
inline ServerConfig g_serverConfig;
