// The service, event-log source, performance key, File Manager add-on and
// counter reload of an installation.
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <fstream>

#include "platform/errors.h"
#include "platform/profile.h"
#include "platform/service.h"
#include "platform/service_config.h"
#include "tests/setup_config/setup_fixture.h"

namespace setup_test {
namespace {

using InstallVantoriaTest = SetupTest;

constexpr char kEventKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Vantoria";

platform::ServiceConfig QueryConfig() {
  platform::ServiceConfig config;
  platform::ServiceHandle manager = platform::OpenSCManager(nullptr, nullptr, platform::kScManagerConnect);
  EXPECT_NE(manager, nullptr);
  platform::ServiceHandle service =
      platform::OpenService(manager, "Vantoria", platform::kServiceQueryConfig);
  EXPECT_NE(service, nullptr);
  if (service) {
    EXPECT_TRUE(platform::QueryServiceConfig(service, &config));
  }
  platform::CloseServiceHandle(service);
  platform::CloseServiceHandle(manager);
  return config;
}

std::string Dependencies(const platform::ServiceConfig& c) {
  std::string out;
  for (const char* p = c.dependencies; *p; p += strlen(p) + 1) out += std::string(p) + ";";
  return out;
}

TEST_F(InstallVantoriaTest, FirstInstallationRegistersTheService) {
  ASSERT_EQ(Install(setup::kFreshInstall), 0);
  platform::ServiceConfig c = QueryConfig();
  EXPECT_EQ(c.serviceType, platform::kServiceWin32OwnProcess);
  EXPECT_EQ(c.startType, platform::kServiceAutoStart);
  EXPECT_EQ(c.errorControl, platform::kServiceErrorNormal);
  EXPECT_STREQ(c.binaryPath, "C:\\WINNT\\system32\\QUIRN.EXE");
  EXPECT_STREQ(c.displayName, "Vantoria Server");
  EXPECT_EQ(Dependencies(c), "Tcpip;Afd;");
  EXPECT_EQ(ExportKey(kEventKey),
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\"
            "Application\\Vantoria]\r\n\"EventMessageFile\"=hex(2):43,3a,5c,57,49,4e,4e,54,5c,73,"
            "79,73,74,65,6d,33,32,\\\r\n  5c,51,55,49,52,4e,2e,45,58,45,00\r\n"
            "\"TypesSupported\"=dword:00000007\r\n\r\n");
  EXPECT_EQ(ExportKey("SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Performance"),
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\"
            "Performance]\r\n\"Close\"=\"CloseVantoriaPerformanceData\"\r\n"
            "\"Collect\"=\"CollectVantoriaPerformanceData\"\r\n\"Library\"=\"vantctrs.dll\"\r\n"
            "\"Open\"=\"OpenVantoriaPerformanceData\"\r\n\r\n");
  EXPECT_TRUE(driver_.MessageBoxes().empty());
}

TEST_F(InstallVantoriaTest, ReinstallationKeepsTheStartTypeAndPointsAtTheNewProgram) {
  RegisterService(platform::kServiceDemandStart);
  ASSERT_EQ(Install(setup::kKeepAll), 0);
  platform::ServiceConfig c = QueryConfig();
  EXPECT_EQ(c.startType, platform::kServiceDemandStart);
  EXPECT_STREQ(c.binaryPath, "C:\\WINNT\\system32\\QUIRN.EXE");
  EXPECT_EQ(Dependencies(c), "Tcpip;Afd;");
}

TEST_F(InstallVantoriaTest, ServiceFailuresAreShownOnceAndReturned) {
  struct Case {
    bool registered;
    int mode;
    long result;
    const char* caption;
    const char* text;
  } cases[] = {
      // Created by someone else between the installer's check and this step.
      {true, setup::kFreshInstall, 1073, "InstallVantoria - Create Service",
       "Service already installed"},
      {false, setup::kKeepAll, 1060, "InstallVantoria - Open Service", "Service is not installed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    platform::RegDeleteTree(platform::kHkeyLocalMachine, "SYSTEM");
    if (c.registered) RegisterService(platform::kServiceDemandStart);
    size_t before = driver_.MessageBoxes().size();
    EXPECT_EQ(Install(c.mode), c.result);
    auto boxes = driver_.MessageBoxes();
    ASSERT_EQ(boxes.size(), before + 1);
    EXPECT_EQ(boxes[before].title, c.caption);
    EXPECT_EQ(boxes[before].text, c.text);
    EXPECT_FALSE(KeyExists(ParametersKey));
  }
}

TEST_F(InstallVantoriaTest, ShowServiceErrorWordsEachCode) {
  struct Case {
    platform::Status code;
    const char* text;
  } cases[] = {
      {5, "Access denied. You must have administrator rights to perform this operation"},
      {52, "Duplicate service name"},
      {87, "Invalid parameter"},
      {1060, "Service is not installed"},
      {1065, "Active Services database does not exist"},
      {1073, "Service already installed"},
      {1078, "Duplicate service name"},
      {1234, "Unknown error type 1234"},
  };
  for (const Case& c : cases) {
    platform::SetLastError(c.code);
    EXPECT_EQ(setup::ShowServiceError(ui::Hwnd::None, nullptr), static_cast<long>(c.code));
    auto boxes = driver_.MessageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, c.text);
    EXPECT_EQ(boxes.back().title, "Setup can't complete installation");
  }
  size_t shown = driver_.MessageBoxes().size();
  platform::SetLastError(0);
  EXPECT_EQ(setup::ShowServiceError(ui::Hwnd::None, "x"), 0);
  EXPECT_EQ(driver_.MessageBoxes().size(), shown);
}

TEST_F(InstallVantoriaTest, AFailedTypesSupportedLeavesNoEventLogSource) {
  platform::registry_testing::FailValueWrites("TypesSupported", 1016);
  EXPECT_EQ(Install(setup::kFreshInstall), 1016);
  EXPECT_FALSE(KeyExists(kEventKey));
  auto boxes = driver_.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "InstallVantoria - Create Registry Info");
  EXPECT_EQ(boxes[0].text, "Error 1016: Unable to create the registry entry for the Eventlog");
  EXPECT_FALSE(KeyExists(ParametersKey));
}

TEST_F(InstallVantoriaTest, CreationIsOneTransaction) {
  // Two creations of one service: the second is told it exists.
  platform::ServiceHandle manager =
      platform::OpenSCManager(nullptr, nullptr, platform::kScManagerAllAccess);
  ASSERT_NE(manager, nullptr);
  auto create = [&] {
    return platform::CreateService(manager, "Vantoria", "Vantoria Server", platform::kServiceAllAccess,
                                   platform::kServiceWin32OwnProcess, platform::kServiceAutoStart,
                                   platform::kServiceErrorNormal, "C:\\x\\QUIRN.EXE", "Tcpip\0",
                                   nullptr, nullptr);
  };
  platform::ServiceHandle first = create();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(create(), nullptr);
  EXPECT_EQ(platform::LastError(), platform::kServiceExists);
  // A write that fails leaves nothing half-registered.
  platform::registry_testing::FailValueWrites("ObjectName", 1016);
  EXPECT_EQ(platform::CreateService(manager, "Other", nullptr, platform::kServiceAllAccess,
                                    platform::kServiceWin32OwnProcess, platform::kServiceAutoStart,
                                    platform::kServiceErrorNormal, "C:\\x\\o.exe", nullptr, nullptr,
                                    nullptr),
            nullptr);
  EXPECT_FALSE(KeyExists("SYSTEM\\CurrentControlSet\\Services\\Other"));
  platform::CloseServiceHandle(first);
  platform::CloseServiceHandle(manager);
}

TEST_F(InstallVantoriaTest, FullAccessNeedsAWritableRegistry) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  ASSERT_EQ(Install(setup::kFreshInstall), 0);
  std::string db = prefix_.dir() + "/registry.db";
  chmod(db.c_str(), 0400);
  EXPECT_EQ(platform::OpenSCManager(nullptr, nullptr, platform::kScManagerAllAccess), nullptr);
  EXPECT_EQ(platform::LastError(), platform::kAccessDenied);
  platform::ServiceHandle reader =
      platform::OpenSCManager(nullptr, nullptr, platform::kScManagerConnect);
  EXPECT_NE(reader, nullptr);
  platform::CloseServiceHandle(reader);
  chmod(db.c_str(), 0600);
}

TEST_F(InstallVantoriaTest, WinfileIniGainsExactlyOneKey) {
  std::string ini = prefix_.DriveC("WINNT\\winfile.ini");
  prefix_.WriteFile(ini, "[Settings]\r\nLowerCase=1\r\n\r\n[AddOns]\r\nOther=C:\\x\\other.dll\r\n");
  ASSERT_EQ(Install(setup::kFreshInstall), 0);
  ASSERT_EQ(Install(setup::kKeepAll), 0);
  EXPECT_EQ(prefix_.ReadFile(ini),
            "[Settings]\r\nLowerCase=1\r\n\r\n[AddOns]\r\nOther=C:\\x\\other.dll\r\n"
            "QUIRN File Manager Extension=C:\\WINNT\\system32\\aclfm.dll\r\n");
}

TEST_F(InstallVantoriaTest, TwoProcessesWritingProfileKeysLoseNothing) {
  constexpr int kKeysEach = 40;
  platform::RegResetConnection();
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    children[child] = fork();
    ASSERT_GE(children[child], 0);
    if (children[child] == 0) {
      for (int i = 0; i < kKeysEach; ++i) {
        std::string key = "k" + std::to_string(child) + "_" + std::to_string(i);
        if (!platform::WriteProfileString("winfile.ini", "AddOns", key.c_str(), "v")) _exit(1);
      }
      _exit(0);
    }
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int child = 0; child < 2; ++child) {
    for (int i = 0; i < kKeysEach; ++i) {
      std::string key = "k" + std::to_string(child) + "_" + std::to_string(i);
      char value[8];
      platform::GetProfileString("winfile.ini", "AddOns", key.c_str(), "", value, sizeof value);
      EXPECT_STREQ(value, "v") << key;
    }
  }
}

void CopyProgram(const std::string& name, const std::string& to) {
  std::ifstream in(testsupport::BinPath(name), std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  out.close();
  chmod(to.c_str(), 0755);
}

TEST_F(InstallVantoriaTest, ReloadCountersRunsTheBatchThroughTheStandIn) {
  std::string system = prefix_.DriveC("WINNT\\system32");
  CopyProgram("cmd.exe", system + "/cmd.exe");
  CopyProgram("lodctr", system + "/lodctr");
  CopyProgram("unlodctr", system + "/unlodctr");
  // Copied programs find their library beside them, as in an installation.
  CopyProgram("libplatform.so", system + "/libplatform.so");
  std::ifstream ini(COUNTERS_INI), header(COUNTERS_HEADER);
  std::stringstream a, b;
  a << ini.rdbuf();
  b << header.rdbuf();
  prefix_.WriteFile(system + "/vantoria.ini", a.str());
  prefix_.WriteFile(system + "/vantcnum.h", b.str());
  ASSERT_EQ(Install(setup::kFreshInstall), 0);
  setup::ReloadCounters();
  EXPECT_NE(access((system + "/vantrlod.bat").c_str(), F_OK), 0);
  platform::ScopedRegKey key;
  ASSERT_EQ(
      platform::RegOpenKey(platform::kHkeyLocalMachine,
                           "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Performance", key.out()),
      0u);
  uint32_t first = 0, size = sizeof first;
  EXPECT_EQ(platform::RegQueryValue(key.get(), "First Counter", nullptr, &first, &size), 0u);
  key.Reset();
  EXPECT_GT(first, 0u);
  // Loaded again on every run: the unload comes first.
  setup::ReloadCounters();
  ASSERT_EQ(
      platform::RegOpenKey(platform::kHkeyLocalMachine,
                           "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Performance", key.out()),
      0u);
  uint32_t again = 0;
  size = sizeof again;
  EXPECT_EQ(platform::RegQueryValue(key.get(), "First Counter", nullptr, &again, &size), 0u);
  key.Reset();
  EXPECT_EQ(again, first);
}

TEST_F(InstallVantoriaTest, TheBatchExistsWhileTheInterpreterRuns) {
  // A stand-in interpreter that reports whether its batch file is there.
  std::string system = prefix_.DriveC("WINNT\\system32");
  std::string seen = prefix_.dir() + "/seen";
  prefix_.WriteFile(system + "/cmd.exe",
                    "#!/bin/sh\nfor a in \"$@\"; do f=\"$a\"; done\n"
                    "test -e \"" + system + "/vantrlod.bat\" && cat \"" + system +
                        "/vantrlod.bat\" > \"" + seen + "\"\n");
  chmod((system + "/cmd.exe").c_str(), 0755);
  setup::ReloadCounters();
  EXPECT_EQ(prefix_.ReadFile(seen),
            "unlodctr vantoria\nlodctr C:\\WINNT\\system32\\vantoria.ini\nexit\n");
  EXPECT_NE(access((system + "/vantrlod.bat").c_str(), F_OK), 0);
}

TEST_F(InstallVantoriaTest, TheProgramGroupHoldsTheProductsItemsInOrder) {
  std::vector<setup::ProgramItem> items = setup::ProgramGroupItems("C:\\site\\");
  ASSERT_EQ(items.size(), 8u);
  // The fixed items of the group; two tools come between the first and the
  // Readme, three after the help.
  struct Case {
    size_t at;
    const char* name;
    const char* commandLine;
    const char* iconFile;
  } cases[] = {
      {0, "Vantoria", "C:\\WINNT\\system32\\control.exe quirn.cpl", "C:\\WINNT\\system32\\quirn.cpl"},
      {3, "Readme", "C:\\site\\README.TXT", "C:\\site\\README.ICO"},
      {4, "Vantoria Help", "C:\\WINNT\\system32\\WEBMAIN.HLP", "C:\\WINNT\\winhelp.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(items[c.at].name, c.name);
    EXPECT_EQ(items[c.at].commandLine, c.commandLine);
    EXPECT_EQ(items[c.at].iconFile, c.iconFile);
  }
}

}  // namespace
}  // namespace setup_test
