/*
 * Checks the HTTPS certificate and key files named in the configuration and appends one finding
 * for each problem to the caller's list. CheckTls picks the pairs, first the default one and then
 * those that virtual servers set for themselves, and CheckPair judges each pair alone. The
 * settings come from g_serverConfig and g_virtualServerTable, so the configuration has to be
 * loaded before CheckTls runs.
 */
#include "tools/configreport/tls_check.h"

#include <time.h>

#include <cstring>
#include <string>

#include "config/virtual_servers.h"
#include "hosts/quirn/tls_identity.h"
#include "include/nocase.h"
#include "include/server_config.h"

namespace {

const std::string kParametersPath = std::string("HKEY_LOCAL_MACHINE\\") + ParametersKey;

std::string Date(time_t when) {
  struct tm utc;
  gmtime_r(&when, &utc);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &utc);
  return text;
}

// One pair of files; `where` the key that names them, `host` the name the
// certificate is to carry (empty: none in particular).
void CheckPair(const std::string& where, const char* certificate, const char* key, const std::string& host,
               std::vector<ConfigFinding>* findings) {
  // Half a pair is reported under the value that is missing, and nothing is loaded.
  if (!certificate[0] || !key[0]) {
    findings->push_back({where + (certificate[0] ? "\\CertificateKeyFile" : "\\CertificateFile"),
                         certificate[0] ? "is not set, but CertificateFile is: the server does not start"
                                        : "is not set, but CertificateKeyFile is: the key is not used"});
    return;
  }
  std::string error;
  std::unique_ptr<quirn::TlsIdentity> identity = quirn::TlsIdentity::Load(certificate, key, &error);
  if (!identity) {
    // An error text that begins with the key file's path is filed under CertificateKeyFile, any
    // other under CertificateFile.
    bool keyFault = error.compare(0, strlen(key), key) == 0;
    findings->push_back({where + (keyFault ? "\\CertificateKeyFile" : "\\CertificateFile"), error});
    return;
  }
  time_t now = time(nullptr);
  // A notAfter of 0 counts as no known end and gives no finding.
  if (identity->notAfter() && identity->notAfter() < now) {
    findings->push_back({where + "\\CertificateFile", std::string(certificate) + ": the certificate expired on " +
                                                          Date(identity->notAfter())});
  } else if (identity->notBefore() > now) {
    findings->push_back({where + "\\CertificateFile", std::string(certificate) + ": the certificate is not valid before " +
                                                          Date(identity->notBefore())});
  }
  // Tested apart from the dates, so one certificate can give two findings.
  if (!host.empty() && !identity->Names(host)) {
    findings->push_back({where + "\\CertificateFile", std::string(certificate) + ": the certificate does not name " + host +
                                                          ", which clients asking for it check"});
  }
}

}  // namespace

void CheckTls(std::vector<ConfigFinding>* findings) {
  const ServerConfig& s = g_serverConfig;
  if (!s.securePort || (!s.certificateFile[0] && !s.certificateKeyFile[0])) return;
  CheckPair(kParametersPath, s.certificateFile, s.certificateKeyFile, "", findings);
  // The first empty name ends the table; index i means the same server in both arrays.
  for (int i = 0; i < kMaxVirtualServers && g_virtualServerTable.servers[i].name[0]; ++i) {
    const ServerCertificate& own = s.serverCertificates[i];
    if (!own.certificateFile[0] && !own.certificateKeyFile[0]) continue;
    const char* name = g_virtualServerTable.servers[i].name;
    // "Default" is no host name, so the empty string turns the name test off for it.
    CheckPair(kParametersPath + "\\VirtualServerMap\\" + name, own.certificateFile, own.certificateKeyFile,
              EqualNoCase(name, "Default") ? "" : name, findings);
  }
}
