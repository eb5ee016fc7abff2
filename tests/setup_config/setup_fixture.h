// A fresh installation's registry, the headless driver for the boxes the
// installer shows, and the installer's steps run in-process.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "include/server_config.h"
#include "platform/regfile.h"
#include "platform/registry.h"
#include "platform/registry_testing.h"
#include "setup/configure_internal.h"
#include "tests/support/test_prefix.h"
#include "ui/headless.h"

namespace setup_test {

constexpr char kInstallDirectory[] = "C:\\WIN32APP\\ZEL\\VANTORIA\\";

class SetupTest : public testing::Test {
 protected:
  SetupTest() : use_(&driver_) { setup::RegisterSetupStrings(); }
  ~SetupTest() override { platform::registry_testing::FailValueWrites(nullptr, 0); }

  // A registered service, as an earlier installation leaves it.
  void RegisterService(uint32_t start = 2) {
    prefix_.Reg("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria]\n"
                "\"Type\"=dword:00000010\n\"Start\"=dword:0000000" +
                std::to_string(start) +
                "\n\"ErrorControl\"=dword:00000001\n"
                "\"ImagePath\"=\"C:\\\\OLD\\\\QUIRN.EXE\"\n");
  }

  // ParametersKey's settings as REGEDIT4 text, for a fixture.
  static std::string ExportKey(const char* subkey) {
    std::string text, error;
    EXPECT_TRUE(platform::ExportRegText(platform::kHkeyLocalMachine, subkey, &text, &error))
        << error;
    return text;
  }

  static std::string Text(const std::string& subkey, const char* name) {
    std::string path = std::string(ParametersKey) + (subkey.empty() ? "" : "\\" + subkey);
    platform::RegKey key = 0;
    if (platform::RegOpenKey(platform::kHkeyLocalMachine, path.c_str(), &key) != 0) return "<no key>";
    platform::ScopedRegKey closer(key);
    setup::WholeValue value;
    bool ok = setup::ReadWholeValue(key, name, &value);
    return ok ? value.Text() : "<missing>";
  }

  static uint32_t Number(const char* name, const std::string& subkey = "") {
    std::string path = std::string(ParametersKey) + (subkey.empty() ? "" : "\\" + subkey);
    platform::RegKey key = 0;
    if (platform::RegOpenKey(platform::kHkeyLocalMachine, path.c_str(), &key) != 0) return 0xDEAD;
    platform::ScopedRegKey closer(key);
    uint32_t value = 0xBAD, size = sizeof value;
    platform::RegQueryValue(key, name, nullptr, &value, &size);
    return value;
  }

  static bool KeyExists(const std::string& path) {
    platform::RegKey key = 0;
    if (platform::RegOpenKey(platform::kHkeyLocalMachine, path.c_str(), &key) != 0) return false;
    platform::ScopedRegKey closer(key);
    return true;
  }

  long Install(int mode, const char* directory = kInstallDirectory) {
    return setup::InstallVantoria(ui::Hwnd::None, directory, mode);
  }

  testsupport::TempPrefix prefix_;
  ui::HeadlessDriver driver_;
  ui::ScopedRenderer use_;
};

}  // namespace setup_test
