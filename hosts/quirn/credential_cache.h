// Verified Basic credentials, so that a client sending the same user and
// password on every request pays the stored hash's verification (bcrypt:
// milliseconds by design) once, not each time.
//
// An entry holds, for one realm and user (both without regard to case),
// an HMAC-SHA-256 of the password that was verified, under a key drawn at
// random when the process starts, and the time it expires. The password
// itself is never kept. A presented password is let through when its HMAC
// equals the entry's (compared in constant time) and the entry has not
// expired; anything else goes to the realm cache's verification, so a
// wrong password still pays the full price. Failures are never cached.
//
// Cleared on the ACL cache flush and on a configuration reload: a password
// changed in the realm store takes effect then, as ACL changes do.
// Thread-safe.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quirn {

class CredentialCache {
 public:
  using Verify = bool (*)(const char* realm, const char* user, const char* password);

  // `verify` is the real check; `ttlSeconds` how long a verified password
  // is taken on trust; at most `capacity` entries (all are dropped when it
  // fills: a flood of new users cannot grow it).
  CredentialCache(Verify verify, uint32_t ttlSeconds, size_t capacity);

  bool Check(const char* realm, const char* user, const char* password);
  void Clear();

  // Verifications handed to `verify` since start (for tests).
  uint64_t verifications() const;

 private:
  struct Entry {
    unsigned char digest[32];
    int64_t expiresMs;
  };
  void Digest(const char* realm, const char* user, const char* password, unsigned char out[32]) const;

  Verify verify_;
  int64_t ttlMs_;
  size_t capacity_;
  unsigned char key_[32];
  mutable std::mutex lock_;
  std::unordered_map<std::string, Entry> entries_;
  uint64_t verifications_ = 0;
};

}  // namespace quirn
