/*
 * Keeps the certificates of the default server and the virtual servers, and picks one for each
 * handshake. Load builds a whole set aside from the global configuration and swaps it in under
 * lock_. Retrieve finds the active object through g_active, reads the name the client sent and
 * lets Choose map it to an identity. The pointers it hands out belong to the set, which is why a
 * replaced set is retired with a deadline instead of being freed at once.
 */
#include "hosts/quirn/tls_certificates.h"

#include <atomic>
#include <map>

#include "config/virtual_servers.h"
#include "include/server_config.h"

namespace quirn {

namespace {

std::atomic<TlsCertificates*> g_active{nullptr};

}  // namespace

TlsCertificates::~TlsCertificates() { Deactivate(); }

bool TlsCertificates::Load(uint32_t graceSeconds, std::string* error) {
  auto set = std::make_unique<Set>();
  set->fallback = TlsIdentity::Load(g_serverConfig.certificateFile, g_serverConfig.certificateKeyFile, error);
  if (!set->fallback) return false;
  // Servers naming the same files share one identity.
  std::map<std::string, std::shared_ptr<TlsIdentity>> byFiles;
  // The table is copied so that the indexes Choose looks up keep matching `identities`, even after
  // the global table is loaded anew.
  set->servers = g_virtualServerTable;
  for (int i = 0; i < kMaxVirtualServers && g_virtualServerTable.servers[i].name[0]; ++i) {
    const ServerCertificate& own = g_serverConfig.serverCertificates[i];
    std::shared_ptr<TlsIdentity> identity;
    if (own.certificateFile[0]) {
      // The newline keeps the two paths apart in the key, so that "a" with "bc" differs from "ab"
      // with "c".
      std::string files = std::string(own.certificateFile) + '\n' + own.certificateKeyFile;
      auto found = byFiles.find(files);
      if (found != byFiles.end()) {
        identity = found->second;
      } else {
        std::string why;
        identity = TlsIdentity::Load(own.certificateFile, own.certificateKeyFile, &why);
        if (!identity) {
          *error = std::string("virtual server ") + g_virtualServerTable.servers[i].name + ": " + why;
          return false;
        }
        byFiles[files] = identity;
      }
    }
    // A null is pushed too, for a server without its own certificate: position i must stay server
    // i.
    set->identities.push_back(identity);
  }
  // Taken only now, so that handshakes do not wait while files are read.
  std::lock_guard<std::mutex> guard(lock_);
  time_t now = time(nullptr);
  for (size_t i = 0; i < retired_.size();) {
    if (retired_[i].until <= now) retired_.erase(retired_.begin() + static_cast<long>(i));
    else ++i;
  }
  // With graceSeconds 30, a set replaced at time 1000 is kept until 1090, and freed by the first
  // Load from then on.
  if (current_) retired_.push_back({std::move(current_), now + static_cast<time_t>(graceSeconds) + 60});
  current_ = std::move(set);
  return true;
}

bool TlsCertificates::loaded() {
  std::lock_guard<std::mutex> guard(lock_);
  return current_ != nullptr;
}

void TlsCertificates::Activate() { g_active = this; }

void TlsCertificates::Deactivate() {
  TlsCertificates* self = this;
  // Clears the pointer only if it still names this object, so that destroying an old one leaves a
  // newer active one in place.
  g_active.compare_exchange_strong(self, nullptr);
}

TlsIdentity* TlsCertificates::Choose(const std::string& host) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!current_) return nullptr;
  const Set& set = *current_;
  int server = LookUpVirtualServer(set.servers, host.c_str(), true);
  if (server >= 0 && static_cast<size_t>(server) < set.identities.size() && set.identities[static_cast<size_t>(server)]) {
    return set.identities[static_cast<size_t>(server)].get();
  }
  return set.fallback.get();
}

int TlsCertificates::Retrieve(gnutls_session_t session, const gnutls_datum_t*, int, const gnutls_pk_algorithm_t*, int,
                              gnutls_pcert_st** chain, unsigned int* length, gnutls_privkey_t* key) {
  TlsCertificates* active = g_active;
  if (!active) return -1;
  char name[256];
  size_t size = sizeof name;
  unsigned type = 0;
  std::string host;
  if (gnutls_server_name_get(session, name, &size, &type, 0) == GNUTLS_E_SUCCESS && type == GNUTLS_NAME_DNS) {
    host.assign(name, size < sizeof name ? size : sizeof name - 1);
  }
  TlsIdentity* identity = active->Choose(host);
  if (!identity) return -1;
  *chain = identity->chain();
  *length = identity->length();
  *key = identity->key();
  return 0;
}

}  // namespace quirn
