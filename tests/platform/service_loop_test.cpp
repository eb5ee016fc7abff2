// The service's control loop with callers that connect and say nothing:
// they hold up nobody and are dropped after their time-out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/prefix.h"
#include "platform/service.h"
#include "tests/support/test_prefix.h"

namespace {

// A caller that connects to the service's socket and sends nothing.
int IdleCaller(const std::string& socketPath) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EAGAIN) {
    close(fd);
    return -1;
  }
  return fd;
}

class ServiceLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_.Reg("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria]\n"
                "\"Type\"=dword:00000010\n");
    ASSERT_EQ(endpoint_.Open("Vantoria"), platform::kOk);
    ASSERT_LT(endpoint_.SocketPath().size(), sizeof(sockaddr_un{}.sun_path));
    thread_ = std::thread([this] {
      platform::ServiceEndpoint::Handler handler;
      handler.context = this;
      handler.control = [](void* context, uint32_t, platform::ServiceStatus* status) {
        ++static_cast<ServiceLoop*>(context)->controls_;
        status->currentState = platform::kServiceRunning;
        return platform::kOk;
      };
      handler.query = [](void*, platform::ServiceStatus* status) { status->currentState = platform::kServiceRunning; };
      platform::RunServiceLoop(&endpoint_, handler, [this] { return !stop_.load(); }, 20);
    });
  }
  void TearDown() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : idle_) close(fd);
    platform::service_testing::SetReplyTimeout(0);
    platform::service_testing::SetCallerTimeout(0);
  }

  bool Flush() {
    platform::ServiceHandle manager = platform::OpenSCManager(nullptr, nullptr, platform::kScManagerConnect);
    platform::ServiceHandle service = platform::OpenService(manager, "Vantoria", platform::kServiceUserDefinedControl);
    platform::ServiceStatus status;
    bool ok = platform::ControlService(service, 128, &status);
    error_ = platform::LastError();
    platform::CloseServiceHandle(service);
    platform::CloseServiceHandle(manager);
    return ok;
  }

  testsupport::TempPrefix prefix_;
  platform::ServiceEndpoint endpoint_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> controls_{0};
  std::vector<int> idle_;
  platform::Status error_ = 0;
};

TEST_F(ServiceLoop, CallersThatSayNothingHoldUpNobody) {
  // Well within what one silent caller may take, and more silent callers
  // than the service keeps.
  platform::service_testing::SetReplyTimeout(1500);
  for (size_t i = 0; i < platform::kMaxServiceCallers + 8; ++i) {
    int fd = IdleCaller(endpoint_.SocketPath());
    ASSERT_GE(fd, 0) << i;
    idle_.push_back(fd);
  }
  for (int round = 0; round < 3; ++round) EXPECT_TRUE(Flush()) << "error " << error_;
  EXPECT_EQ(controls_.load(), 3);
}

TEST_F(ServiceLoop, ASilentCallerIsDroppedAfterItsTimeOut) {
  platform::service_testing::SetCallerTimeout(100);
  int fd = IdleCaller(endpoint_.SocketPath());
  ASSERT_GE(fd, 0);
  idle_.push_back(fd);
  ASSERT_EQ(fcntl(fd, F_SETFL, 0), 0);  // blocking again, with a bound
  timeval bound{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  char byte = 0;
  EXPECT_EQ(recv(fd, &byte, 1, 0), 0) << "the service closes the connection";
  EXPECT_TRUE(Flush()) << "error " << error_;
}

}  // namespace
