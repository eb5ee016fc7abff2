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
// The server keeps one with each configuration snapshot, so a flush or a
// reload starts an empty one: a password changed in the realm store takes
// effect then, as ACL changes do. Thread-safe; a check that finds its entry
// writes nothing: entries are read without a lock, each behind a sequence
// count that a change makes odd while it lasts.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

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
  static constexpr int kKeyWords = 13;  // realm (32), a NUL, user (64): 104 bytes
  static constexpr int kDigestWords = 4;
  static constexpr int kProbes = 8;
  struct Entry {
    uint64_t key[kKeyWords];
    uint64_t digest[kDigestWords];
    int64_t expiresMs;  // 0: an empty slot
  };
  struct Slot {
    std::atomic<uint32_t> sequence{0};
    std::atomic<uint64_t> key[kKeyWords] = {};
    std::atomic<uint64_t> digest[kDigestWords] = {};
    std::atomic<int64_t> expiresMs{0};
  };
  void Digest(const std::string& key, const char* password, unsigned char out[32]) const;
  // False when the slot changed while it was read.
  static bool Read(const Slot& slot, Entry* out);
  static void Write(Slot& slot, const Entry& entry);

  Verify verify_;
  int64_t ttlMs_;
  size_t capacity_;
  unsigned char key_[32];
  size_t mask_;
  std::unique_ptr<Slot[]> slots_;
  mutable std::mutex writeLock_;  // over changes, `entries_` and `verifications_`
  size_t entries_ = 0;
  std::atomic<uint64_t> verifications_{0};
};

}  // namespace quirn
