// realmtool's passwords: read through the shared secret prompt, checked
// against what the stored form can carry.
#include <string>

#include "aclcore/request_auth.h"
#include "realm/password.h"
#include "realm/realm_store.h"
#include "tools/cli/secret_prompt.h"
#include "tools/realmtool/realmtool.h"

namespace realmtool {

bool ReadPassword(const Options& options, std::string* password, bool existing) {
  cli::SecretSource source{options.passwordStdin, existing ? "Password: " : "New password: ",
                           existing ? nullptr : "Retype new password: "};
  switch (cli::ReadSecret(source, password)) {
    case cli::SecretRead::kOk: break;
    case cli::SecretRead::kNoInput: Error("no password on standard input"); return false;
    case cli::SecretRead::kTooLong:
      Error("the password line on standard input is longer than %s characters",
            std::to_string(cli::kMaxSecretLine));
      return false;
    case cli::SecretRead::kNoTerminal:
      Error("standard input is no terminal to ask for the password; use --password-stdin");
      return false;
    case cli::SecretRead::kNotEntered: Error("no password was entered"); return false;
    case cli::SecretRead::kMismatch: Error("the passwords do not match"); return false;
  }
  if (password->find('\0') != std::string::npos) {
    cli::WipeSecret(password);
    Error("a password cannot hold a NUL byte");
    return false;
  }
  if (existing) return true;  // a long one simply does not match
  static_assert(server_host::kBasicPasswordLimit <= kMaxPasswordLength);
  if (!server_host::BasicPasswordFits(password->size())) {
    cli::WipeSecret(password);
    Error("a password has at most %s characters, the most Basic authentication hands to the server",
          std::to_string(server_host::kBasicPasswordLimit));
    return false;
  }
  if (password->empty()) {
    Error("empty password refused; use --no-password to store an empty one");
    return false;
  }
  return true;
}

// The stored form of a new password for `user`, or false after a message.
bool NewStoredPassword(const Options& options, const std::string& realm, const std::string& user,
                       char* stored, size_t size) {
  std::string password;
  if (!options.noPassword && !ReadPassword(options, &password)) return false;
  bool ok = MakeRealmStoredPassword(realm.c_str(), user.c_str(), password.c_str(), options.cost,
                                    stored, static_cast<uint32_t>(size));
  cli::WipeSecret(&password);
  if (!ok) Error("the stored form of the password could not be made");
  return ok;
}

}  // namespace realmtool
