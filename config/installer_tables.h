// The loader's reading rules for the tables an installer carries over on
// an upgrade, for callers outside the configuration store.
#pragma once

#include "include/server_config.h"
#include "platform/registry.h"

// Reads DefaultIcon, FolderIcon and MIMEIconMap into config->iconTable, and
// the proxy settings with ProxyGopherTypeMap, from `parameters` (an open
// ParametersKey), as LoadServerConfig reads them. What cannot be read keeps
// what `config` holds.
void LoadIconAndProxySettings(platform::RegKey parameters, ServerConfig* config);
