// The configuration copied whole from a load, and the copy a thread reads.
#include "config/config_snapshot.h"

#include <new>

namespace {

thread_local const ConfigSnapshot* bound = nullptr;

}  // namespace

std::unique_ptr<ConfigSnapshot> SnapshotLoadedConfig() {
  std::unique_ptr<ConfigSnapshot> copy(new (std::nothrow) ConfigSnapshot);
  if (!copy) return nullptr;
  copy->config = g_serverConfig;
  copy->virtualPaths = g_virtualPathTable;
  copy->virtualServers = g_virtualServerTable;
  return copy;
}

void BindConfigSnapshot(const ConfigSnapshot* snapshot) { bound = snapshot; }

const ServerConfig& ServerConfigInUse() { return bound ? bound->config : g_serverConfig; }

const VirtualPathTable& VirtualPathsInUse() { return bound ? bound->virtualPaths : g_virtualPathTable; }

const VirtualServerTable& VirtualServersInUse() { return bound ? bound->virtualServers : g_virtualServerTable; }
