// The configuration as one load left it, copied apart from the process-wide
// record and tables the loader fills: a server loads the next configuration
// into those while its requests read the copy they started with, and puts
// the new copy in place when it is whole.
#pragma once
#include <memory>

#include "config/virtual_paths.h"
#include "config/virtual_servers.h"
#include "include/server_config.h"

struct ConfigSnapshot {
  ServerConfig config;
  VirtualPathTable virtualPaths;
  VirtualServerTable virtualServers;
};

// A copy of g_serverConfig, g_virtualPathTable and g_virtualServerTable; null
// when memory runs out.
std::unique_ptr<ConfigSnapshot> SnapshotLoadedConfig();

// From now on this thread's lookups of virtual paths and servers (those of
// config/ and of the request helpers and evaluation above them) read
// `snapshot`, and ServerConfigInUse gives its record; null gives them the
// process-wide ones again. The snapshot must outlive its binding.
void BindConfigSnapshot(const ConfigSnapshot* snapshot);

// The record this thread reads: its bound snapshot's, else g_serverConfig.
const ServerConfig& ServerConfigInUse();
