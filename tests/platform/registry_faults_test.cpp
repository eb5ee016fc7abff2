// The registry's error paths, reached through its fault-injection hooks: a
// damaged database, an open that fails, a statement step that fails in the
// middle of a call. A failure is reported as the failure it is, never as an
// absent key or an empty registry, and a write that fails leaves the
// registry as it was.
#include <gtest/gtest.h>

#include <string>

#include "platform/regfile.h"
#include "platform/registry.h"
#include "platform/registry_testing.h"
#include "tests/support/test_prefix.h"

namespace {

using namespace platform;
namespace faults = platform::registry_testing;

constexpr char kTree[] =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Faults]\n"
    "\"Kept\"=\"old\"\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Faults\\A]\n"
    "\"One\"=dword:00000001\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Faults\\A\\B]\n"
    "\"Two\"=\"2\"\n";

class RegistryFaults : public testing::TestWithParam<testsupport::Registry> {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_REGISTRY(prefix);
    prefix.Reg(kTree);
  }
  void TearDown() override {
    faults::FailOpens(kOk);
    faults::FailSteps(kOk);
  }
  // The whole tree as REGEDIT4 text, or the reason it cannot be read.
  static std::string Tree() {
    std::string text, error;
    if (!ExportRegText(kHkeyLocalMachine, "SOFTWARE\\Faults", &text, &error)) return error;
    return text;
  }
  testsupport::TempPrefix prefix{GetParam()};
};

INSTANTIATE_FOR_EACH_REGISTRY(RegistryFaults);


// Every call a reader or writer starts with, against a registry it cannot use.
Status Calls(int which) {
  RegKey key = 0;
  char data[64];
  uint32_t size = sizeof data;
  switch (which) {
    case 0: return RegOpenKey(kHkeyLocalMachine, "SOFTWARE\\Faults", &key);
    case 1: return RegCreateKey(kHkeyLocalMachine, "SOFTWARE\\Faults\\New", &key);
    case 2: return RegQueryValue(kHkeyLocalMachine, "Absent", nullptr, data, &size);
    case 3: return RegEnumKey(kHkeyLocalMachine, 0, data, &size);
    case 4: return RegSetString(kHkeyLocalMachine, "New", "x");
    default: return RegDeleteTree(kHkeyLocalMachine, "SOFTWARE\\Faults");
  }
}
constexpr int kCallCount = 6;

TEST_P(RegistryFaults, ADamagedDatabaseIsReportedAsDamagedByEveryCall) {
  ASSERT_TRUE(faults::DamageDatabase());
  for (int call = 0; call < kCallCount; ++call) {
    SCOPED_TRACE(call);
    EXPECT_EQ(Calls(call), kRegistryCorrupt);
  }
}

TEST_P(RegistryFaults, AFailedOpenIsReportedByEveryCallAndTheNextOpenFindsTheData) {
  std::string before = Tree();
  faults::FailOpens(kRegistryIoFailed);
  for (int call = 0; call < kCallCount; ++call) {
    SCOPED_TRACE(call);
    EXPECT_EQ(Calls(call), kRegistryIoFailed);
  }
  faults::FailOpens(kOk);
  EXPECT_EQ(Tree(), before);
}

TEST_P(RegistryFaults, AReadThatFailsInTheMiddleReportsTheFailure) {
  RegKey key = 0;
  ASSERT_EQ(RegOpenKey(kHkeyLocalMachine, "SOFTWARE\\Faults", &key), kOk);
  ScopedRegKey closer(key);
  faults::FailSteps(kRegistryIoFailed);
  char data[64];
  uint32_t size = sizeof data;
  EXPECT_EQ(RegQueryValue(key, "Kept", nullptr, data, &size), kRegistryIoFailed);
  size = sizeof data;
  EXPECT_EQ(RegEnumKey(key, 0, data, &size), kRegistryIoFailed);
  size = sizeof data;
  EXPECT_EQ(RegEnumValue(key, 0, data, &size, nullptr, nullptr, nullptr), kRegistryIoFailed);
  faults::FailSteps(kOk);
  size = sizeof data;
  EXPECT_EQ(RegQueryValue(key, "Kept", nullptr, data, &size), kOk);
}

// As SQLite's own tests do: the failure is moved one step further each
// time, until the call gets through. Every failed attempt leaves the tree as
// it was.
TEST_P(RegistryFaults, AWriteThatFailsAtAnyStepLeavesTheRegistryAsItWas) {
  const std::string before = Tree();
  struct Case {
    const char* name;
    bool (*write)();
  } cases[] = {
      {"delete tree", [] { return RegDeleteTree(kHkeyLocalMachine, "SOFTWARE\\Faults") == kOk; }},
      {"import",
       [] {
         std::string error;
         return ImportRegText(
             "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Faults]\n\"Kept\"=\"new\"\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Faults\\C\\D]\n\"Three\"=\"3\"\n",
             "faults", &error);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int failures = 0;
    for (int64_t after = 0; after < 1000; ++after) {
      faults::FailSteps(kRegistryIoFailed, after);
      bool written = c.write();
      faults::FailSteps(kOk);
      if (written) break;
      ++failures;
      ASSERT_EQ(Tree(), before) << "after " << after << " steps";
    }
    EXPECT_GT(failures, 2);
    EXPECT_NE(Tree(), before);
    RegDeleteTree(kHkeyLocalMachine, "SOFTWARE\\Faults");
    prefix.Reg(kTree);
    ASSERT_EQ(Tree(), before);
  }
}

TEST_P(RegistryFaults, ATransactionWithAFailedStepKeepsNothingAndSaysWhy) {
  const std::string before = Tree();
  bool ok = RegTransaction(
      [](void*) {
        RegKey key = 0;
        if (RegCreateKey(kHkeyLocalMachine, "SOFTWARE\\Faults\\Partial", &key) != kOk) return false;
        ScopedRegKey closer(key);
        RegSetString(key, "First", "written");
        faults::FailSteps(kRegistryIoFailed);
        Status second = RegSetString(key, "Second", "lost");
        faults::FailSteps(kOk);
        return second == kOk;
      },
      nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(LastError(), kRegistryIoFailed);
  EXPECT_EQ(Tree(), before);
}

}  // namespace
