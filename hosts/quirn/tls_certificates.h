// The certificates the HTTPS listeners present: the default one
// (CertificateFile) and one for each virtual server that names its own,
// chosen during the handshake by the name the client asks for (SNI) with
// the one look-up of virtual servers the Host header has. A reload replaces the whole set while
// handshakes go on; a set replaced stays until no handshake can still be
// using it.
#pragma once
#include <time.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/virtual_servers.h"
#include "hosts/quirn/tls_identity.h"

namespace quirn {

class TlsCertificates {
 public:
  TlsCertificates() = default;
  ~TlsCertificates();
  TlsCertificates(const TlsCertificates&) = delete;
  TlsCertificates& operator=(const TlsCertificates&) = delete;

  // Reads every certificate the loaded configuration names (g_serverConfig
  // and the virtual server table). False, with *error naming the file and
  // what is wrong, when one cannot be used: the set in use stays then.
  // `graceSeconds`: how long a handshake may take at most.
  bool Load(uint32_t graceSeconds, std::string* error);
  bool loaded();

  // Makes this set the one the handshakes of the process ask for (the
  // library's certificate callback has no context of its own).
  void Activate();
  void Deactivate();

  // The callback for MHD_OPTION_HTTPS_CERT_CALLBACK.
  static int Retrieve(gnutls_session_t session, const gnutls_datum_t* acceptedIssuers, int issuers,
                      const gnutls_pk_algorithm_t* algorithms, int algorithmCount, gnutls_pcert_st** chain,
                      unsigned int* length, gnutls_privkey_t* key);

  // The identity a handshake asking for `host` (empty: none asked) gets.
  TlsIdentity* Choose(const std::string& host);

 private:
  struct Set {
    std::unique_ptr<TlsIdentity> fallback;
    VirtualServerTable servers;                             // as loaded with the certificates
    std::vector<std::shared_ptr<TlsIdentity>> identities;  // each server's own, or null
  };
  struct Retired {
    std::unique_ptr<Set> set;
    time_t until;
  };
  std::mutex lock_;
  std::unique_ptr<Set> current_;
  std::vector<Retired> retired_;
};

// TLS 1.2 and 1.3 only, with GnuTLS's usual choice of ciphers.
constexpr char kTlsPriorities[] = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

}  // namespace quirn
