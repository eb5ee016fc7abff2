// Verified Basic credentials kept for a while, so a password is checked once.
#include "hosts/quirn/credential_cache.h"

#include <nettle/hmac.h>
#include <nettle/memops.h>
#include <sys/random.h>
#include <time.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quirn {

namespace {

int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string Key(const char* realm, const char* user) {
  std::string key;
  for (const char* p = realm; *p; ++p) key += static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  key += '\0';
  for (const char* p = user; *p; ++p) key += static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  return key;
}

// FNV-1a, for the slot.
uint64_t Hash(const std::string& key) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : key) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

}  // namespace

CredentialCache::CredentialCache(Verify verify, uint32_t ttlSeconds, size_t capacity)
    : verify_(verify), ttlMs_(static_cast<int64_t>(ttlSeconds) * 1000), capacity_(capacity ? capacity : 1) {
  size_t got = 0;
  while (got < sizeof key_) {
    ssize_t n = getrandom(key_ + got, sizeof key_ - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
    else if (errno != EINTR) abort();  // no key, no cache worth having
  }
  // Twice the capacity in slots, so that probes stay short.
  size_t slots = 2;
  while (slots < 2 * capacity_) slots *= 2;
  mask_ = slots - 1;
  slots_.reset(new Slot[slots]);
}

void CredentialCache::Digest(const std::string& key, const char* password, unsigned char out[32]) const {
  hmac_sha256_ctx ctx;
  hmac_sha256_set_key(&ctx, sizeof key_, key_);
  hmac_sha256_update(&ctx, key.size() + 1, reinterpret_cast<const uint8_t*>(key.c_str()));
  hmac_sha256_update(&ctx, strlen(password), reinterpret_cast<const uint8_t*>(password));
  hmac_sha256_digest(&ctx, SHA256_DIGEST_SIZE, out);
}

// The words are read with acquire and written with release: a reader that
// sees any word of a change also sees the odd count before it, and its
// second look at the count cannot move before its reads of the words.
bool CredentialCache::Read(const Slot& slot, Entry* out) {
  uint32_t before = slot.sequence.load(std::memory_order_acquire);
  if (before & 1) return false;
  for (int i = 0; i < kKeyWords; ++i) out->key[i] = slot.key[i].load(std::memory_order_acquire);
  for (int i = 0; i < kDigestWords; ++i) out->digest[i] = slot.digest[i].load(std::memory_order_acquire);
  out->expiresMs = slot.expiresMs.load(std::memory_order_acquire);
  return slot.sequence.load(std::memory_order_relaxed) == before;
}

void CredentialCache::Write(Slot& slot, const Entry& entry) {
  uint32_t sequence = slot.sequence.load(std::memory_order_relaxed);
  slot.sequence.store(sequence + 1, std::memory_order_relaxed);
  for (int i = 0; i < kKeyWords; ++i) slot.key[i].store(entry.key[i], std::memory_order_release);
  for (int i = 0; i < kDigestWords; ++i) slot.digest[i].store(entry.digest[i], std::memory_order_release);
  slot.expiresMs.store(entry.expiresMs, std::memory_order_release);
  slot.sequence.store(sequence + 2, std::memory_order_release);
}

bool CredentialCache::Check(const char* realm, const char* user, const char* password) {
  if (!realm || !user || !password || !*user) return verify_(realm, user, password);
  std::string key = Key(realm, user);
  Entry wanted{};
  // A name past the entry's room is not cached: verified every time.
  if (key.size() > sizeof wanted.key) {
    verifications_.fetch_add(1, std::memory_order_relaxed);
    return verify_(realm, user, password);
  }
  memcpy(wanted.key, key.data(), key.size());
  unsigned char digest[32];
  Digest(key, password, digest);
  memcpy(wanted.digest, digest, sizeof digest);
  uint64_t home = Hash(key);
  for (int probe = 0; probe < kProbes; ++probe) {
    Entry seen;
    if (!Read(slots_[(home + probe) & mask_], &seen)) continue;
    if (seen.expiresMs == 0) break;
    if (memcmp(seen.key, wanted.key, sizeof wanted.key) != 0) continue;
    if (seen.expiresMs > NowMs() && memeql_sec(seen.digest, wanted.digest, sizeof wanted.digest)) return true;
    break;
  }
  verifications_.fetch_add(1, std::memory_order_relaxed);
  if (!verify_(realm, user, password)) return false;
  wanted.expiresMs = NowMs() + ttlMs_;
  if (wanted.expiresMs == 0) wanted.expiresMs = 1;
  std::lock_guard<std::mutex> guard(writeLock_);
  if (entries_ >= capacity_) {
    for (size_t i = 0; i <= mask_; ++i) {
      if (slots_[i].expiresMs.load(std::memory_order_relaxed)) Write(slots_[i], Entry{});
    }
    entries_ = 0;
  }
  // Its own slot again, else the first empty one; else the home slot.
  Slot* target = &slots_[home & mask_];
  bool fresh = false;
  for (int probe = 0; probe < kProbes; ++probe) {
    Slot& slot = slots_[(home + probe) & mask_];
    Entry seen;
    Read(slot, &seen);  // no other writer: always whole
    if (seen.expiresMs == 0) {
      target = &slot;
      fresh = true;
      break;
    }
    if (memcmp(seen.key, wanted.key, sizeof wanted.key) == 0) {
      target = &slot;
      break;
    }
  }
  Write(*target, wanted);
  if (fresh) ++entries_;
  return true;
}

void CredentialCache::Clear() {
  std::lock_guard<std::mutex> guard(writeLock_);
  for (size_t i = 0; i <= mask_; ++i) {
    if (slots_[i].expiresMs.load(std::memory_order_relaxed)) Write(slots_[i], Entry{});
  }
  entries_ = 0;
}

uint64_t CredentialCache::verifications() const { return verifications_.load(std::memory_order_relaxed); }

}  // namespace quirn
