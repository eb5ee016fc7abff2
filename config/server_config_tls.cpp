// The web server's HTTPS settings: the secure port, the default
// certificate and key, the switch that keeps Basic credentials off plain
// HTTP, and each virtual server's own certificate.
#include <cstring>

#include "config/server_config_read.h"
#include "config/virtual_servers.h"

namespace server_config_detail {

namespace {

// CertificateFile and CertificateKeyFile of one virtual server's key,
// traced under their names below ParametersKey.
void ReadServerCertificate(LoadContext& c, platform::RegKey map, const char* server, ServerCertificate* row) {
  platform::ScopedRegKey key;
  if (platform::RegOpenKey(map, server, key.out()) != platform::kOk) return;
  ConfigLoadTrace own;
  LoadContext sub = c;
  sub.key = key.get();
  sub.trace = c.trace ? &own : nullptr;
  ReadText(sub, "CertificateFile", 1024, kConfigPathSize - 1, row->certificateFile, sizeof row->certificateFile);
  ReadText(sub, "CertificateKeyFile", 1024, kConfigPathSize - 1, row->certificateKeyFile,
           sizeof row->certificateKeyFile);
  if (!c.trace) return;
  std::string below = std::string("VirtualServerMap\\") + server + "\\";
  for (ValueTrace& value : own.values) {
    value.name = below + value.name;
    c.trace->values.push_back(std::move(value));
  }
  for (ConfigSkip& skip : own.skips) {
    skip.where = below + skip.where;
    c.trace->skips.push_back(std::move(skip));
  }
}

}  // namespace

void ReadTlsSettings(LoadContext& c) {
  ServerConfig& s = *c.config;
  ReadNumber(c, "SecurePortNo", &s.securePort);
  if (s.securePort > 65535) s.securePort &= 0xFFFF;
  ReadText(c, "CertificateFile", 1024, kConfigPathSize - 1, s.certificateFile, sizeof s.certificateFile);
  ReadText(c, "CertificateKeyFile", 1024, kConfigPathSize - 1, s.certificateKeyFile, sizeof s.certificateKeyFile);
  ReadFlag(c, "BasicAuthenticationHttpsOnly", &s.basicAuthenticationHttpsOnly);
  // The rows follow the table as it was loaded now: none is kept from a
  // server an earlier load had at that index.
  static_assert(kServerCertificateRows == kMaxVirtualServers, "a certificate row for each virtual server");
  memset(s.serverCertificates, 0, sizeof s.serverCertificates);
  platform::ScopedRegKey map;
  if (platform::RegOpenKey(c.key, "VirtualServerMap", map.out()) != platform::kOk) return;
  for (int i = 0; i < kMaxVirtualServers && g_virtualServerTable.servers[i].name[0]; ++i) {
    ReadServerCertificate(c, map.get(), g_virtualServerTable.servers[i].name, &s.serverCertificates[i]);
  }
}

}  // namespace server_config_detail
