// A departure, as a package upgrade does it: the server that ran before an
// upgrade runs after it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/service.h"
#include "tests/distribution/installed.h"
#include "tests/support/ports.h"

namespace {

using testsupport::RunProgram;
using testsupport::RunResult;

std::string SetupExe() { return disttest::DistFile("SETUP.EXE"); }

platform::ServiceStatus ServiceState(uint32_t access, platform::ServiceHandle* out = nullptr) {
  platform::ServiceStatus status;
  platform::ServiceHandle manager = platform::OpenSCManager(nullptr, nullptr, platform::kScManagerConnect);
  platform::ServiceHandle service = platform::OpenService(manager, "Vantoria", access);
  EXPECT_NE(service, nullptr);
  if (service) {
    EXPECT_TRUE(platform::QueryServiceStatus(service, &status));
  }
  if (out) {
    *out = service;
  } else if (service) {
    platform::CloseServiceHandle(service);
  }
  platform::CloseServiceHandle(manager);
  return status;
}

// Stops the service when the test ends, however it ends.
struct Stopper {
  platform::ServiceHandle service = nullptr;
  ~Stopper() {
    if (!service) return;
    platform::ServiceStatus status;
    platform::ControlService(service, platform::kControlStop, &status);
    for (int i = 0; i < 200; ++i) {
      if (platform::QueryServiceStatus(service, &status) && status.currentState == platform::kServiceStopped)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    platform::CloseServiceHandle(service);
  }
};

TEST(ServiceRestart, AnUpgradeStartsTheServiceItStoppedAgain) {
  testsupport::TempPrefix prefix;
  ASSERT_EQ(RunProgram(SetupExe(), {"--destination", "C:\\www"}).status, 0);
  int port = testsupport::UnusedPort();
  ASSERT_GT(port, 0);
  char value[16];
  snprintf(value, sizeof value, "%08x", port);
  prefix.Reg("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters]\n"
             "\"PortNo\"=dword:" + std::string(value) + "\n");
  Stopper stopper;
  platform::ServiceHandle& service = stopper.service;
  ServiceState(platform::kServiceStart | platform::kServiceQueryStatus | platform::kServiceStop, &service);
  ASSERT_TRUE(platform::StartService(service)) << platform::LastError();
  ASSERT_EQ(ServiceState(platform::kServiceQueryStatus).currentState, platform::kServiceRunning);

  RunResult upgrade = RunProgram(SetupExe(), {"--mode", "keep"});
  EXPECT_EQ(upgrade.status, 0) << upgrade.err;
  EXPECT_EQ(ServiceState(platform::kServiceQueryStatus).currentState, platform::kServiceRunning);
  EXPECT_NE(prefix.ReadFile(prefix.dir() + "/setup.log")
                .find("the service Vantoria was started again, as it was running before"),
            std::string::npos);

  // Stopped, an upgrade leaves it stopped.
  { Stopper stop{service}; }
  service = nullptr;
  ASSERT_EQ(RunProgram(SetupExe(), {"--mode", "keep"}).status, 0);
  EXPECT_EQ(ServiceState(platform::kServiceQueryStatus).currentState, platform::kServiceStopped);
}

}  // namespace
