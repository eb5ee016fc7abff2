// A certificate chain and its private key, read from the PEM files the
// configuration names, checked and held in the form GnuTLS hands to a
// handshake. The key file must be readable by its owner alone: one that
// others may read is refused, naming the file.
#pragma once
#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <time.h>

#include <memory>
#include <string>

namespace quirn {

class TlsIdentity {
 public:
  ~TlsIdentity();
  TlsIdentity(const TlsIdentity&) = delete;
  TlsIdentity& operator=(const TlsIdentity&) = delete;

  // Reads `certificateFile` (the chain, the server's own certificate
  // first) and `keyFile` (drive paths of the installation, or native
  // absolute paths). Null with *error naming the file and what is wrong:
  // it cannot be read, holds no certificate or key in PEM, the key is
  // protected by a password, others may read the key, or the key is not
  // the certificate's.
  static std::unique_ptr<TlsIdentity> Load(const std::string& certificateFile, const std::string& keyFile,
                                           std::string* error);

  gnutls_pcert_st* chain() { return chain_; }
  unsigned length() const { return length_; }
  gnutls_privkey_t key() { return key_; }

  // The server's certificate: its validity and whether it names `host`.
  time_t notBefore() const { return notBefore_; }
  time_t notAfter() const { return notAfter_; }
  bool Names(const std::string& host) const;

 private:
  TlsIdentity() = default;

  static constexpr unsigned kMaxChain = 16;
  gnutls_pcert_st chain_[kMaxChain] = {};
  unsigned length_ = 0;
  gnutls_privkey_t key_ = nullptr;
  gnutls_x509_crt_t certificate_ = nullptr;
  time_t notBefore_ = 0;
  time_t notAfter_ = 0;
};

}  // namespace quirn
