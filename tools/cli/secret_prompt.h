// Reading a secret (a password) for a command-line program: from the first
// line of standard input (--password-stdin) or asked at the terminal with
// echo off. The terminal is put back on every way out, a signal included.
#pragma once
#include <cstddef>
#include <string>

namespace cli {

// A secret line is read up to this many characters, so an endless input
// such as /dev/zero stops.
constexpr size_t kMaxSecretLine = 1024;

enum class SecretRead {
  kOk,
  kNoInput,     // standard input ended before a line
  kTooLong,     // the line on standard input is over kMaxSecretLine
  kNoTerminal,  // asked at the terminal, but standard input is none
  kNotEntered,  // the terminal gave no line
  kMismatch,    // the retyped line differs
};

struct SecretSource {
  bool fromStdin;       // the first line of standard input
  const char* prompt;   // at the terminal: "Password: "
  const char* confirm;  // asked again when not null: "Retype new password: "
};

// Reads one secret into *secret (wiped on every failure but kNoInput).
SecretRead ReadSecret(const SecretSource& source, std::string* secret);

// Overwrites a secret before its memory is given back.
void WipeSecret(std::string* secret);

}  // namespace cli
