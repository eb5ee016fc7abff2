// The tables the installer carries over on an upgrade, read by the loader's rules.
#include "config/installer_tables.h"

#include "config/server_config_read.h"

void LoadIconAndProxySettings(platform::RegKey parameters, ServerConfig* config) {
  server_config_detail::LoadContext c{parameters, config, nullptr};
  server_config_detail::LoadIconTable(c);
  server_config_detail::LoadProxySettings(c);
}
