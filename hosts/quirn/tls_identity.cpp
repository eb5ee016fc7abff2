/*
 * Reads a certificate chain and its private key from PEM files and accepts them only as a matching
 * pair. TlsIdentity::Load takes both files through ReadPem, imports the chain and then the key
 * into GnuTLS objects, and compares the key's identifier with that of the first certificate. Each
 * failure sets *error and returns null, and the half-built identity is released by its destructor.
 * The first certificate is also parsed on its own, for the validity dates and the host name check.
 */
#include "hosts/quirn/tls_identity.h"

#include <fcntl.h>
#include <gnutls/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/paths.h"

namespace quirn {

namespace {

constexpr off_t kMaxPemFile = 1024 * 1024;

// A drive path of the installation, or a native absolute path.
bool NativePath(const std::string& setting, std::string* native) {
  // A leading slash marks a native path, which is taken as it stands; anything else goes through
  // the drive mapping.
  if (!setting.empty() && setting[0] == '/') {
    *native = setting;
    return true;
  }
  return platform::ResolvePath(setting.c_str(), native) == platform::kOk;
}

// The whole of a PEM file, read from one descriptor so that the mode
// checked is the file's that was read.
bool ReadPem(const std::string& setting, bool secret, std::string* text, std::string* error) {
  std::string native;
  if (!NativePath(setting, &native)) {
    *error = setting + ": not a path of this installation";
    return false;
  }
  int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    *error = setting + ": cannot be read: " + strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  // The size limit is checked before the buffer is sized from st_size, so a huge file costs no
  // memory.
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxPemFile) {
    close(fd);
    *error = setting + (S_ISREG(st.st_mode) ? ": larger than 1 MiB, not a PEM file" : ": not a file");
    return false;
  }
  // The test looks at the read bit for others: mode 0644 is refused, 0640 passes. It applies to
  // the key file, as certificates are public.
  if (secret && (st.st_mode & S_IROTH)) {
    close(fd);
    char mode[8];
    snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    *error = setting + ": the private key may be read by others (mode " + mode +
             "); make it readable by its owner alone (chmod 600 " + native + ")";
    return false;
  }
  text->resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < text->size()) {
    ssize_t n = read(fd, &(*text)[done], text->size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  // Drops the unread tail when the file ended sooner than fstat had said.
  text->resize(done);
  return true;
}

// Points into `text` without copying, so the string must outlive the datum and keep its size while
// GnuTLS reads it.
gnutls_datum_t Datum(std::string& text) {
  return gnutls_datum_t{reinterpret_cast<unsigned char*>(&text[0]), static_cast<unsigned>(text.size())};
}

// `size` goes in as the room available and comes back as the length written. A SHA-256 identifier
// takes 32 of the 64 bytes, and the vector is cut to that so that two identifiers compare by
// content alone.
bool KeyId(gnutls_pubkey_t key, std::vector<unsigned char>* id) {
  id->resize(64);
  size_t size = id->size();
  if (gnutls_pubkey_get_key_id(key, GNUTLS_KEYID_USE_SHA256, id->data(), &size) < 0) return false;
  id->resize(size);
  return true;
}

}  // namespace

TlsIdentity::~TlsIdentity() {
  // Runs for partly loaded identities as well: length_ counts only imported certificates, and a
  // handle that was never set is null and skipped.
  for (unsigned i = 0; i < length_; ++i) gnutls_pcert_deinit(&chain_[i]);
  if (key_) gnutls_privkey_deinit(key_);
  if (certificate_) gnutls_x509_crt_deinit(certificate_);
}

std::unique_ptr<TlsIdentity> TlsIdentity::Load(const std::string& certificateFile, const std::string& keyFile,
                                               std::string* error) {
  std::string chainText, keyText;
  if (!ReadPem(certificateFile, false, &chainText, error) || !ReadPem(keyFile, true, &keyText, error)) return nullptr;
  std::unique_ptr<TlsIdentity> identity(new TlsIdentity);
  gnutls_datum_t chain = Datum(chainText);
  // In: the room in chain_; out: how many certificates were imported.
  unsigned count = kMaxChain;
  int rc = gnutls_pcert_list_import_x509_raw(identity->chain_, &count, &chain, GNUTLS_X509_FMT_PEM, 0);
  if (rc < 0 || count == 0) {
    *error = certificateFile + ": " +
             (rc == GNUTLS_E_SHORT_MEMORY_BUFFER ? std::string("a chain of more than 16 certificates")
                                                 : std::string("no certificate in PEM form: ") + gnutls_strerror(rc));
    return nullptr;
  }
  // Set only after the import succeeded, as the destructor releases this many entries.
  identity->length_ = count;
  gnutls_datum_t key = Datum(keyText);
  rc = gnutls_privkey_init(&identity->key_);
  if (rc >= 0) rc = gnutls_privkey_import_x509_raw(identity->key_, &key, GNUTLS_X509_FMT_PEM, nullptr, 0);
  // Wipes the PEM text of the key before rc is looked at, so that it is cleared whether the import
  // worked or not.
  explicit_bzero(&keyText[0], keyText.size());
  if (rc < 0) {
    *error = keyFile + ": " +
             (rc == GNUTLS_E_DECRYPTION_FAILED
                  ? std::string("the private key is protected by a password, which the server cannot ask for")
                  : std::string("no private key in PEM form: ") + gnutls_strerror(rc));
    return nullptr;
  }
  gnutls_pubkey_t fromKey = nullptr;
  std::vector<unsigned char> keyId, certificateId;
  // The public half is derived from the private key, and its identifier must equal that of the
  // first certificate. Listing an intermediate certificate first therefore fails here, even when
  // the right one follows.
  bool match = gnutls_pubkey_init(&fromKey) >= 0 && gnutls_pubkey_import_privkey(fromKey, identity->key_, 0, 0) >= 0 &&
               KeyId(fromKey, &keyId) && KeyId(identity->chain_[0].pubkey, &certificateId) && keyId == certificateId;
  if (fromKey) gnutls_pubkey_deinit(fromKey);
  if (!match) {
    *error = keyFile + ": the private key is not the one of the certificate in " + certificateFile;
    return nullptr;
  }
  // A failure here does not fail the load: the handshake uses chain_ and key_, and the two dates
  // just stay 0.
  if (gnutls_x509_crt_init(&identity->certificate_) >= 0 &&
      gnutls_x509_crt_import(identity->certificate_, &identity->chain_[0].cert, GNUTLS_X509_FMT_DER) >= 0) {
    identity->notBefore_ = gnutls_x509_crt_get_activation_time(identity->certificate_);
    identity->notAfter_ = gnutls_x509_crt_get_expiration_time(identity->certificate_);
  }
  return identity;
}

bool TlsIdentity::Names(const std::string& host) const {
  return certificate_ && gnutls_x509_crt_check_hostname(certificate_, host.c_str()) != 0;
}

}  // namespace quirn
