// A fresh prefix with every process-wide table of the loader empty, and
// registry fixtures written as an administrator sees an export:
// "[PARAMS\ExtensionMapping]" stands for the full path of ParametersKey's
// sub-key.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/server_config_load.h"
#include "config/virtual_paths.h"
#include "config/virtual_servers.h"
#include "include/server_config.h"
#include "platform/registry.h"
#include "realm/bauth.h"
#include "tests/support/test_prefix.h"

namespace configload {

inline std::string ExpandParams(const std::string& text) {
  const std::string from = "PARAMS";
  const std::string to =
      "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters";
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    // Only at the start of a key line: "[PARAMS..." or "[-PARAMS...".
    bool key = (hit >= 1 && text[hit - 1] == '[') ||
               (hit >= 2 && text[hit - 1] == '-' && text[hit - 2] == '[');
    out += text.substr(pos, hit - pos) + (key ? to : from);
    pos = hit + from.size();
  }
  return out + text.substr(pos);
}

// Bytes as a .reg export shows them: hex(N):xx,xx,...
inline std::string Hex(int type, const std::string& bytes) {
  std::string out = "hex(" + std::to_string(type) + "):";
  char two[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(bytes[i]));
    if (i) out += ",";
    out += two;
  }
  return out;
}

// A REG_MULTI_SZ of `strings`, as the export shows it.
inline std::string MultiSz(const std::vector<std::string>& strings) {
  std::string bytes;
  for (const std::string& s : strings) bytes += s + '\0';
  bytes += '\0';
  return Hex(7, bytes);
}

// The strings of a block ended by an empty string.
inline std::vector<std::string> Strings(const char* block, size_t size) {
  std::vector<std::string> out;
  for (size_t pos = 0; block && pos < size && block[pos];) {
    size_t n = strnlen(block + pos, size - pos);
    out.emplace_back(block + pos, n);
    pos += n + 1;
  }
  return out;
}

class ConfigLoadTest : public ::testing::Test {
 protected:
  ConfigLoadTest() { ResetAll(); }
  ~ConfigLoadTest() override { ResetAll(); }

  static void ResetAll() {
    g_serverConfig = {};
    g_virtualServerTable = {};
    g_virtualPathTable = {};
    bauth::FreeRealms();
  }

  void Reg(const std::string& snippet) { prefix_.Reg(ExpandParams(snippet)); }

  // Deletes a value or key of the fixture between two loads.
  void Remove(const std::string& below, const char* value = nullptr) {
    std::string path = std::string(ParametersKey) + (below.empty() ? "" : "\\" + below);
    if (!value) {
      ASSERT_EQ(platform::RegDeleteTree(platform::kHkeyLocalMachine, path.c_str()), platform::kOk);
      return;
    }
    platform::ScopedRegKey key;
    ASSERT_EQ(platform::RegOpenKey(platform::kHkeyLocalMachine, path.c_str(), key.out()),
              platform::kOk);
    EXPECT_EQ(platform::RegDeleteValue(key.get(), value), platform::kOk);
  }

  testsupport::TempPrefix prefix_;
};

}  // namespace configload
