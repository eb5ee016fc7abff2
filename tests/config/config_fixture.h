// A fresh prefix with empty process-wide tables, and the parameters key.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "config/virtual_paths.h"
#include "config/virtual_servers.h"
#include "include/server_config.h"
#include "platform/registry.h"
#include "tests/support/test_prefix.h"

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_virtualServerTable = {};
    g_virtualPathTable = {};
    g_serverConfig = {};
  }
  void TearDown() override {
    params_.Reset();
  }

  // The parameters key, created when the fixture has not.
  platform::RegKey Params() {
    if (!params_) {
      EXPECT_EQ(platform::RegCreateKey(platform::kHkeyLocalMachine, ParametersKey, params_.out()),
                platform::kOk);
    }
    return params_.get();
  }

  testsupport::TempPrefix prefix_;
  platform::ScopedRegKey params_;
};

// "[HKEY_LOCAL_MACHINE\...\Parameters\<below>]" for fixtures.
inline std::string ParamsSection(const std::string& below) {
  return "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\" +
         below + "]\n";
}
