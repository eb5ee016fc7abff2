// Stored passwords: bcrypt hashes and their checks.
#include "realm/password.h"

#include <crypt.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>

namespace {

// Wipes a secret so that the compiler cannot drop the stores.
void Wipe(void* p, size_t n) {
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(p);
  while (n--) *bytes++ = 0;
}

struct CryptWork {
  crypt_data data{};
  ~CryptWork() { Wipe(&data, sizeof data); }
};

bool IsBcryptForm(const char* stored) {
  return stored[0] == '$' && stored[1] == '2' &&
         (stored[2] == 'a' || stored[2] == 'b' || stored[2] == 'y') && stored[3] == '$';
}

std::atomic<unsigned long> g_verifications{0};
std::atomic<int> g_lastCost{0};

// One bcrypt verification of `password` against the bcrypt form `stored`.
bool Crypted(const char* password, const char* stored) {
  ++g_verifications;
  g_lastCost = StoredPasswordCost(stored);
  auto work = std::make_unique<CryptWork>();
  const char* hash = crypt_r(password, stored, &work->data);
  if (!hash || hash[0] == '*') return false;
  return StoredFormsEqual(hash, stored);
}

}  // namespace

bool StoredFormsEqual(const char* a, const char* b) {
  size_t la = strlen(a);
  size_t lb = strlen(b);
  size_t n = la < lb ? la : lb;
  unsigned char diff = la == lb ? 0 : 1;
  for (size_t i = 0; i < n; ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

bool EncodePassword(const char* password, int cost, char* out, size_t size) {
  if (size == 0) return false;
  out[0] = '\0';
  if (!password || strlen(password) > kMaxPasswordLength) return false;
  if (cost < kMinPasswordCost || cost > kMaxPasswordCost) return false;
  if (password[0] == '\0') return true;  // the empty password's form is empty

  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // Null random bytes: the library takes them from the system's source.
  if (!crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cost), nullptr, 0, salt,
                        sizeof salt)) {
    return false;
  }
  auto work = std::make_unique<CryptWork>();
  const char* hash = crypt_r(password, salt, &work->data);
  if (!hash || hash[0] == '*' || !IsBcryptForm(hash)) return false;
  size_t length = strlen(hash);
  if (length >= size || length >= kStoredPasswordSize) return false;
  memcpy(out, hash, length + 1);
  return true;
}

bool PasswordMatchesStored(const char* password, const char* stored) {
  if (!password || !stored) return false;
  if (strlen(password) > kMaxPasswordLength) return false;
  if (stored[0] == '\0') return password[0] == '\0';
  if (!IsBcryptForm(stored)) return false;
  return Crypted(password, stored);
}

int StoredPasswordCost(const char* stored) {
  if (!stored || !IsBcryptForm(stored)) return 0;
  const char* digits = stored + 4;
  if (!isdigit(static_cast<unsigned char>(digits[0])) ||
      !isdigit(static_cast<unsigned char>(digits[1])) || digits[2] != '$') {
    return 0;
  }
  return (digits[0] - '0') * 10 + (digits[1] - '0');
}

bool VerifyAgainstNoUser(const char* password, int cost) {
  if (cost < kMinPasswordCost || cost > kMaxPasswordCost) cost = kDefaultPasswordCost;
  // A fixed salt: the form is never stored, only worked through.
  static const char kSaltBytes[16] = {'n', 'o', ' ', 'u', 's', 'e', 'r', ' ',
                                      'h', 'a', 's', ' ', 't', 'h', 'i', 's'};
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cost), kSaltBytes, sizeof kSaltBytes,
                       setting, sizeof setting)) {
    Crypted(password ? password : "", setting);
  }
  return false;
}

unsigned long PasswordVerificationCount() { return g_verifications.load(); }

int LastVerificationCost() { return g_lastCost.load(); }
