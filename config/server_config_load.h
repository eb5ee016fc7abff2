// The configuration loader: reads every setting below ParametersKey into
// g_serverConfig, and with it the virtual path and server tables and the
// realm cache.
#pragma once

#include "config/server_config_trace.h"

// Loads the configuration into g_serverConfig. May be called again to
// reload: what is read replaces what was there, what cannot be read stays
// (except the fields whose failed read sets a fallback). Takes no lock; no
// request may be served while it runs. Always returns 1.
int LoadServerConfig();

// The same load, recording into `trace` (may be null) what it read, left
// and skipped. The trace's own registry reads happen only when it is given.
int LoadServerConfig(ConfigLoadTrace* trace);
