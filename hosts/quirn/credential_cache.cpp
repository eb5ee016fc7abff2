// Verified Basic credentials kept for a while, so a password is checked once.
#include "hosts/quirn/credential_cache.h"

#include <nettle/hmac.h>
#include <nettle/memops.h>
#include <sys/random.h>
#include <time.h>

#include <cctype>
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

}  // namespace

CredentialCache::CredentialCache(Verify verify, uint32_t ttlSeconds, size_t capacity)
    : verify_(verify), ttlMs_(static_cast<int64_t>(ttlSeconds) * 1000), capacity_(capacity) {
  size_t got = 0;
  while (got < sizeof key_) {
    ssize_t n = getrandom(key_ + got, sizeof key_ - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
    else if (errno != EINTR) abort();  // no key, no cache worth having
  }
}

void CredentialCache::Digest(const char* realm, const char* user, const char* password,
                             unsigned char out[32]) const {
  hmac_sha256_ctx ctx;
  hmac_sha256_set_key(&ctx, sizeof key_, key_);
  std::string key = Key(realm, user);
  hmac_sha256_update(&ctx, key.size() + 1, reinterpret_cast<const uint8_t*>(key.c_str()));
  hmac_sha256_update(&ctx, strlen(password), reinterpret_cast<const uint8_t*>(password));
  hmac_sha256_digest(&ctx, SHA256_DIGEST_SIZE, out);
}

bool CredentialCache::Check(const char* realm, const char* user, const char* password) {
  if (!realm || !user || !password || !*user) return verify_(realm, user, password);
  unsigned char digest[32];
  Digest(realm, user, password, digest);
  std::string key = Key(realm, user);
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = entries_.find(key);
    if (found != entries_.end() && found->second.expiresMs > NowMs() &&
        memeql_sec(found->second.digest, digest, sizeof digest)) {
      return true;
    }
    ++verifications_;
  }
  if (!verify_(realm, user, password)) return false;
  std::lock_guard<std::mutex> guard(lock_);
  if (entries_.size() >= capacity_) entries_.clear();
  Entry& entry = entries_[key];
  memcpy(entry.digest, digest, sizeof digest);
  entry.expiresMs = NowMs() + ttlMs_;
  return true;
}

void CredentialCache::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  entries_.clear();
}

uint64_t CredentialCache::verifications() const {
  std::lock_guard<std::mutex> guard(lock_);
  return verifications_;
}

}  // namespace quirn
