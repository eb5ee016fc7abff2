// Registry fixtures for realm tests, written as an administrator sees an
// export: "[REALMS\Staff\Users\alice]" stands for the realm root's full
// path below HKEY_LOCAL_MACHINE.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/support/test_prefix.h"

namespace realmtest {

constexpr const char* kParametersPath = "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters";

inline std::string ExpandRealms(const std::string& text) {
  const std::string from = "[REALMS";
  const std::string to =
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\Realms";
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    out += text.substr(pos, hit - pos) + to;
    pos = hit + from.size();
  }
  return out + text.substr(pos);
}

// A "Members" value as the .reg export shows a REG_MULTI_SZ.
inline std::string MultiSz(const std::vector<std::string>& names) {
  std::string bytes;
  for (const std::string& n : names) bytes += n + '\0';
  bytes += '\0';
  std::string out = "hex(7):";
  char hex[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[i]));
    if (i) out += ",";
    out += hex;
  }
  return out;
}

inline void RealmReg(const testsupport::TempPrefix& prefix, const std::string& text) {
  prefix.Reg(ExpandRealms(text));
}

// The parameters key, opened for a cache load; closed by the caller.
inline platform::RegKey OpenParameters() {
  platform::RegKey key = 0;
  platform::RegCreateKey(platform::kHkeyLocalMachine, kParametersPath, &key);
  return key;
}

}  // namespace realmtest
