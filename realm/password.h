// The built-in stored form of a password: a salted bcrypt hash ("$2b$",
// 60 characters, within the 64 characters of a "Pass" value). The cost is
// part of the stored form, so verifying needs no setting.
//
// Rules kept from the original stored form: the empty password's stored form
// is empty, and an empty stored password matches only the empty password; a
// password of more than 48 characters is never stored and never matches.
#pragma once
#include <cstddef>

// Basic authentication verifies on every request: cost 8 is about 16 ms of
// one core per check; each step up doubles it (realmtool --cost).
constexpr int kDefaultPasswordCost = 8;
constexpr int kMinPasswordCost = 4;
constexpr int kMaxPasswordCost = 31;
constexpr size_t kMaxPasswordLength = 48;
constexpr size_t kStoredPasswordSize = 65;  // "Pass": 64 characters and terminator

// Writes the stored form of `password` with a fresh random salt at `cost`
// into `out` (at least kStoredPasswordSize bytes). False, with `out` empty,
// for a password over 48 characters, a cost outside 4..31 or a failure of the
// hashing library.
bool EncodePassword(const char* password, int cost, char* out, size_t size);

// Whether `password` matches `stored` (a built-in stored form). Only bcrypt
// forms ($2a$, $2b$, $2y$) and the empty form are recognised; anything else
// never matches. The hash is compared in constant time.
bool PasswordMatchesStored(const char* password, const char* stored);

// The cost of a bcrypt stored form ("$2b$08$..." gives 8); 0 for any other.
int StoredPasswordCost(const char* stored);

// The work of one verification at `cost` (4..31, else the default) against a
// form no password matches; always false. Refusing a user who does not
// exist costs what refusing a wrong password does, so the time of an answer
// does not tell which names exist.
bool VerifyAgainstNoUser(const char* password, int cost);

// How many bcrypt verifications this process has run (both calls above).
unsigned long PasswordVerificationCount();
// The bcrypt cost of the last of them.
int LastVerificationCost();

// Constant-time equality of two terminated strings (time depends on the
// lengths only).
bool StoredFormsEqual(const char* a, const char* b);
