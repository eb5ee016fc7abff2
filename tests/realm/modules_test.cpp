// The module loader: where a name is looked for, and what a failure says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/modules.h"
#include "tests/support/test_prefix.h"

namespace {
namespace fs = std::filesystem;
using platform::ModuleHandle;
using platform::ModuleProc;
using platform::ScopedModule;

void CopyModule(const std::string& module, const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(testsupport::BinPath(module), to, fs::copy_options::overwrite_existing);
}

class ModulesTest : public ::testing::Test {
 protected:
  testsupport::TempPrefix prefix;
  std::string SystemDir() const { return prefix.DriveC("WINNT\\system32"); }
};

TEST_F(ModulesTest, BareNameIsFoundBesideTheProgramWithoutRegardToCase) {
  for (const char* name : {"vt_full.dll", "VT_FULL.DLL", "vt_full", "Vt_Full"}) {
    ScopedModule module;
    EXPECT_EQ(module.Load(name), platform::kOk) << name;
    ModuleProc proc = nullptr;
    EXPECT_EQ(platform::GetModuleProc(module.get(), "EnumReadUserInfoEntry", &proc),
              platform::kOk)
        << name;
    EXPECT_NE(proc, nullptr);
  }
}

TEST_F(ModulesTest, BareNameIsFoundInTheSystemDirectory) {
  CopyModule("vt_encrypt_only.dll", SystemDir() + "/SysOnly.dll");
  ScopedModule module;
  ASSERT_EQ(module.Load("sysonly"), platform::kOk);
  ModuleProc proc = nullptr;
  EXPECT_EQ(platform::GetModuleProc(module.get(), "EncryptionMethod", &proc), platform::kOk);
  std::string native;
  ASSERT_EQ(platform::FindModuleFile("SYSONLY.DLL", &native), platform::kOk);
  EXPECT_EQ(native, SystemDir() + "/SysOnly.dll");
}

TEST_F(ModulesTest, CurrentDirectoryIsNeverSearched) {
  std::string here = prefix.dir() + "/cwd";
  CopyModule("vt_two.dll", here + "/cwdonly.dll");
  fs::path previous = fs::current_path();
  fs::current_path(here);
  ModuleHandle module = nullptr;
  EXPECT_EQ(platform::LoadModule("cwdonly.dll", &module), platform::kModNotFound);
  EXPECT_EQ(module, nullptr);
  EXPECT_EQ(platform::LoadModule(".\\cwdonly.dll", &module), platform::kModNotFound);
  EXPECT_EQ(platform::LoadModule("./cwdonly.dll", &module), platform::kModNotFound);
  fs::current_path(previous);
}

TEST_F(ModulesTest, AbsolutePathsLoadAsTheyAre) {
  CopyModule("vt_two.dll", prefix.DriveC("auth\\two.dll"));
  ScopedModule drive;
  EXPECT_EQ(drive.Load("C:\\AUTH\\two.dll"), platform::kOk);
  ScopedModule native;
  EXPECT_EQ(native.Load(prefix.DriveC("auth/two.dll").c_str()), platform::kOk);
  ScopedModule missing;
  EXPECT_EQ(missing.Load("C:\\auth\\none.dll"), platform::kModNotFound);
}

TEST_F(ModulesTest, FailuresGiveWin32Codes) {
  prefix.WriteFile(SystemDir() + "/notelf.dll", "MZ this is no shared object\n");
  prefix.WriteFile(SystemDir() + "/short.dll", "\x7f" "EL");
  struct Case {
    const char* name;
    platform::Status status;
  } cases[] = {
      {"nosuch.dll", platform::kModNotFound},
      {"vt_full.", platform::kModNotFound},  // a trailing dot: the file "vt_full", no ".dll"
      {"notelf.dll", platform::kBadExeFormat},
      {"short.dll", platform::kBadExeFormat},
      {"sub\\vt_full.dll", platform::kModNotFound},
      {"\\\\server\\share\\vt_full.dll", platform::kModNotFound},
      {"", platform::kInvalidParameter},
  };
  for (const Case& c : cases) {
    ModuleHandle module = reinterpret_cast<ModuleHandle>(1);
    EXPECT_EQ(platform::LoadModule(c.name, &module), c.status) << c.name;
    EXPECT_EQ(platform::LastError(), c.status) << c.name;
    EXPECT_EQ(module, nullptr) << c.name;
  }
  std::string longName(300, 'a');
  ModuleHandle module = nullptr;
  EXPECT_EQ(platform::LoadModule(longName.c_str(), &module), platform::kFilenameTooLong);
}

TEST_F(ModulesTest, OnlyTheModulesOwnExportsAreFound) {
  ScopedModule module;
  ASSERT_EQ(module.Load("vt_verify_only.dll"), platform::kOk);
  ModuleProc proc = reinterpret_cast<ModuleProc>(1);
  EXPECT_EQ(platform::GetModuleProc(module.get(), "IsGroupMember", &proc), platform::kProcNotFound);
  EXPECT_EQ(proc, nullptr);
  // Exported by the C library the module links, not by the module.
  EXPECT_EQ(platform::GetModuleProc(module.get(), "malloc", &proc), platform::kProcNotFound);
  // Hidden inside the module.
  EXPECT_EQ(platform::GetModuleProc(module.get(), "Note", &proc), platform::kProcNotFound);
  EXPECT_EQ(platform::GetModuleProc(module.get(), "verifyuserpassword", &proc),
            platform::kProcNotFound);
  EXPECT_EQ(platform::GetModuleProc(module.get(), "VerifyUserPassword", &proc), platform::kOk);
}

TEST_F(ModulesTest, HandlesAreCountedAndChecked) {
  ModuleHandle first = nullptr;
  ModuleHandle second = nullptr;
  ASSERT_EQ(platform::LoadModule("vt_full.dll", &first), platform::kOk);
  ASSERT_EQ(platform::LoadModule("vt_full.dll", &second), platform::kOk);
  using Reset = void (*)();
  using Log = const char* (*)();
  ModuleProc reset = nullptr;
  ModuleProc log = nullptr;
  ASSERT_EQ(platform::GetModuleProc(first, "VtResetLog", &reset), platform::kOk);
  ASSERT_EQ(platform::GetModuleProc(second, "VtCallLog", &log), platform::kOk);
  reinterpret_cast<Reset>(reset)();
  ModuleProc init = nullptr;
  ASSERT_EQ(platform::GetModuleProc(first, "InitCache", &init), platform::kOk);
  reinterpret_cast<int (*)()>(init)();
  // One loaded copy behind both handles.
  EXPECT_STREQ(reinterpret_cast<Log>(log)(), "InitCache;");
  EXPECT_EQ(platform::FreeModule(first), platform::kOk);
  EXPECT_STREQ(reinterpret_cast<Log>(log)(), "InitCache;");
  EXPECT_EQ(platform::FreeModule(second), platform::kOk);
  EXPECT_EQ(platform::FreeModule(second), platform::kInvalidHandle);
  ModuleProc proc = nullptr;
  EXPECT_EQ(platform::GetModuleProc(second, "InitCache", &proc), platform::kInvalidHandle);
  EXPECT_EQ(platform::FreeModule(nullptr), platform::kOk);
}

}  // namespace
