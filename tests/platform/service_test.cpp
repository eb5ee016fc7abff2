// Service control over the registry and the service's socket, with a
// service served in this process and with the service stand-in vantsvc.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/prefix.h"
#include "platform/registry.h"
#include "platform/service.h"
#include "tests/support/test_prefix.h"

namespace {

using ::testing::HasSubstr;

constexpr char kRegistration[] =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria]\n"
    "\"Type\"=dword:00000010\n"
    "\"Start\"=dword:00000003\n"
    "\"DisplayName\"=\"Vantoria Server\"\n";

// A service answered by a thread of this process.
class InProcessService {
 public:
  explicit InProcessService(platform::Status refuse = 0) : refuse_(refuse) {}
  ~InProcessService() { Stop(); }

  platform::Status Start(const char* name = "Vantoria") {
    platform::Status s = endpoint_.Open(name);
    if (s != platform::kOk) return s;
    thread_ = std::thread([this] {
      platform::ServiceEndpoint::Handler handler;
      handler.context = this;
      handler.control = [](void* context, uint32_t control, platform::ServiceStatus* status) {
        auto* self = static_cast<InProcessService*>(context);
        self->lastControl_ = control;
        ++self->controls_;
        *status = self->Status();
        return self->refuse_;
      };
      handler.query = [](void* context, platform::ServiceStatus* status) {
        *status = static_cast<InProcessService*>(context)->Status();
      };
      while (!stop_) endpoint_.Serve(20, handler);
    });
    return platform::kOk;
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    endpoint_.Close();
  }
  platform::ServiceStatus Status() const {
    platform::ServiceStatus status;
    status.serviceType = platform::kServiceWin32OwnProcess;
    status.currentState = platform::kServiceRunning;
    status.checkPoint = 7;
    status.waitHint = 123;
    return status;
  }
  int controls() const { return controls_; }
  uint32_t lastControl() const { return lastControl_; }
  const platform::ServiceEndpoint& endpoint() const { return endpoint_; }

 private:
  platform::ServiceEndpoint endpoint_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> controls_{0};
  std::atomic<uint32_t> lastControl_{0};
  platform::Status refuse_;
};

class ServiceControl : public ::testing::Test {
 protected:
  void SetUp() override { platform::EnsurePrefixLayout(); }

  platform::ServiceHandle Open(uint32_t rights, const char* name = "Vantoria") {
    manager_ = platform::OpenSCManager(nullptr, nullptr, platform::kScManagerConnect);
    EXPECT_NE(manager_, nullptr);
    return platform::OpenService(manager_, name, rights);
  }
  void TearDown() override {
    if (manager_) {
      EXPECT_TRUE(platform::CloseServiceHandle(manager_));
    }
  }

  testsupport::TempPrefix prefix_;
  platform::ServiceHandle manager_ = nullptr;
};

constexpr uint32_t kFlushRights = platform::kServiceUserDefinedControl | platform::kServiceQueryStatus;

TEST_F(ServiceControl, AServiceIsWhatTheRegistrySays) {
  EXPECT_EQ(Open(kFlushRights), nullptr);
  EXPECT_EQ(platform::LastError(), platform::kServiceDoesNotExist);
  // Parameters alone make no service.
  prefix_.Reg("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters]\n"
              "\"Port\"=\"80\"\n");
  EXPECT_EQ(platform::OpenService(manager_, "Vantoria", kFlushRights), nullptr);
  EXPECT_EQ(platform::LastError(), platform::kServiceDoesNotExist);

  prefix_.Reg(kRegistration);
  platform::ServiceHandle service = platform::OpenService(manager_, "VANTORIA", kFlushRights);
  ASSERT_NE(service, nullptr);
  // Registered but not running: a control finds nobody, a query reads stopped.
  platform::ServiceStatus status;
  EXPECT_FALSE(platform::ControlService(service, 128, &status));
  EXPECT_EQ(platform::LastError(), platform::kServiceNotActive);
  EXPECT_EQ(status.currentState, platform::kServiceStopped);
  ASSERT_TRUE(platform::QueryServiceStatus(service, &status));
  EXPECT_EQ(status.currentState, platform::kServiceStopped);
  EXPECT_EQ(status.serviceType, platform::kServiceWin32OwnProcess);
  EXPECT_TRUE(platform::CloseServiceHandle(service));

  for (const char* bad : {"", "a/b", "..\\x"}) {
    EXPECT_EQ(platform::OpenService(manager_, bad, kFlushRights), nullptr) << bad;
    EXPECT_EQ(platform::LastError(), platform::kInvalidName);
  }
  EXPECT_EQ(platform::OpenSCManager("\\\\elsewhere", nullptr, platform::kScManagerConnect), nullptr);
  EXPECT_EQ(platform::OpenSCManager(nullptr, "Other", platform::kScManagerConnect), nullptr);
  EXPECT_EQ(platform::LastError(), platform::kServiceDatabaseDoesNotExist);
  EXPECT_FALSE(platform::CloseServiceHandle(nullptr));
  EXPECT_EQ(platform::LastError(), platform::kInvalidHandle);
}

TEST_F(ServiceControl, EachCallNeedsTheRightItUses) {
  prefix_.Reg(kRegistration);
  InProcessService running;
  ASSERT_EQ(running.Start(), platform::kOk);

  platform::ServiceHandle service = Open(kFlushRights);
  ASSERT_NE(service, nullptr);
  platform::ServiceStatus status;
  ASSERT_TRUE(platform::ControlService(service, 128, &status)) << platform::LastError();
  EXPECT_EQ(status.currentState, platform::kServiceRunning);
  EXPECT_EQ(status.checkPoint, 7u);
  EXPECT_EQ(status.waitHint, 123u);
  EXPECT_EQ(running.lastControl(), 128u);
  // Nothing but the flush and the status: no stop, no other control.
  EXPECT_FALSE(platform::ControlService(service, platform::kControlStop, &status));
  EXPECT_EQ(platform::LastError(), platform::kAccessDenied);
  EXPECT_FALSE(platform::ControlService(service, 5, &status));
  EXPECT_EQ(platform::LastError(), platform::kInvalidParameter);
  EXPECT_FALSE(platform::ControlService(service, 256, &status));
  EXPECT_EQ(platform::LastError(), platform::kInvalidParameter);
  platform::CloseServiceHandle(service);

  service = platform::OpenService(manager_, "Vantoria", platform::kServiceQueryStatus);
  EXPECT_FALSE(platform::ControlService(service, 128, &status));
  EXPECT_EQ(platform::LastError(), platform::kAccessDenied);
  EXPECT_TRUE(platform::QueryServiceStatus(service, &status));
  platform::CloseServiceHandle(service);

  service = platform::OpenService(manager_, "Vantoria", platform::kServiceUserDefinedControl);
  EXPECT_FALSE(platform::QueryServiceStatus(service, &status));
  EXPECT_EQ(platform::LastError(), platform::kAccessDenied);
  platform::CloseServiceHandle(service);
  EXPECT_EQ(running.controls(), 1);

  // A manager opened without connect access opens no service.
  platform::ServiceHandle blind = platform::OpenSCManager(nullptr, nullptr, platform::kScManagerEnumerateService);
  EXPECT_EQ(platform::OpenService(blind, "Vantoria", kFlushRights), nullptr);
  EXPECT_EQ(platform::LastError(), platform::kAccessDenied);
  platform::CloseServiceHandle(blind);
}

TEST_F(ServiceControl, ARefusedControlStillReportsTheStatus) {
  prefix_.Reg(kRegistration);
  InProcessService refusing(platform::kServiceCannotAcceptControl);
  ASSERT_EQ(refusing.Start(), platform::kOk);
  platform::ServiceHandle service = Open(kFlushRights);
  platform::ServiceStatus status;
  EXPECT_FALSE(platform::ControlService(service, 128, &status));
  EXPECT_EQ(platform::LastError(), platform::kServiceCannotAcceptControl);
  EXPECT_EQ(status.currentState, platform::kServiceRunning);
  platform::CloseServiceHandle(service);
}

TEST_F(ServiceControl, TheSocketIsTheOwnersAloneAndOneServiceRunsAtATime) {
  EXPECT_EQ(platform::ServiceEndpoint().Open("Vantoria"), platform::kServiceDoesNotExist);
  prefix_.Reg(kRegistration);
  InProcessService first;
  ASSERT_EQ(first.Start(), platform::kOk);
  struct stat st;
  ASSERT_EQ(lstat(first.endpoint().SocketPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(platform::RunDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  platform::ServiceEndpoint second;
  EXPECT_EQ(second.Open("vantoria"), platform::kServiceAlreadyRunning);
  std::string path = first.endpoint().SocketPath();
  first.Stop();
  EXPECT_NE(lstat(path.c_str(), &st), 0);  // removed with the service

  // A run directory others may enter is refused.
  ASSERT_EQ(chmod(platform::RunDir().c_str(), 0755), 0);
  EXPECT_EQ(second.Open("Vantoria"), platform::kAccessDenied);
  ASSERT_EQ(chmod(platform::RunDir().c_str(), 0700), 0);
}

TEST_F(ServiceControl, ASocketLeftByADeadServiceIsReplaced) {
  prefix_.Reg(kRegistration);
  // A socket nobody listens on, as a killed service leaves it.
  std::string path = platform::RunDir() + "/vantoria";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);

  platform::ServiceHandle service = Open(kFlushRights);
  platform::ServiceStatus status;
  EXPECT_FALSE(platform::ControlService(service, 128, &status));
  EXPECT_EQ(platform::LastError(), platform::kServiceNotActive);

  InProcessService running;
  ASSERT_EQ(running.Start(), platform::kOk);
  EXPECT_TRUE(platform::ControlService(service, 128, &status));
  platform::CloseServiceHandle(service);
}

TEST_F(ServiceControl, AServiceThatNeverAnswersTimesOut) {
  prefix_.Reg(kRegistration);
  std::string path = platform::RunDir() + "/vantoria";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(fd, 4), 0);  // listens, never accepts

  platform::service_testing::SetReplyTimeout(50);
  platform::ServiceHandle service = Open(kFlushRights);
  platform::ServiceStatus status;
  EXPECT_FALSE(platform::ControlService(service, 128, &status));
  EXPECT_EQ(platform::LastError(), platform::kServiceRequestTimeout);
  platform::service_testing::SetReplyTimeout(0);
  platform::CloseServiceHandle(service);
  close(fd);
}

TEST_F(ServiceControl, TheServiceAnswersNoOtherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to call as another user";
  prefix_.Reg(kRegistration);
  InProcessService running;
  ASSERT_EQ(running.Start(), platform::kOk);
  // Open the way for another user, so that only the credentials check stands.
  ASSERT_EQ(chmod(prefix_.dir().c_str(), 0755), 0);
  ASSERT_EQ(chmod(platform::RunDir().c_str(), 0755), 0);
  ASSERT_EQ(chmod(running.endpoint().SocketPath().c_str(), 0666), 0);

  std::string path = running.endpoint().SocketPath();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(11);
    uint32_t request[4] = {0x56535643, 1, 1, 128};
    // The service may refuse and close before reading the request: the
    // refusal is still there to read, so a broken pipe is no failure.
    signal(SIGPIPE, SIG_IGN);
    (void)!write(fd, request, sizeof request);
    uint32_t reply[9] = {};
    ssize_t n = read(fd, reply, sizeof reply);
    _exit(n == sizeof reply && reply[1] == platform::kAccessDenied ? 0 : 13);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(running.controls(), 0);
  chmod(platform::RunDir().c_str(), 0700);
}

// The stand-in program, as an administrator runs it.
class StandIn : public ::testing::Test {
 protected:
  void TearDown() override { testsupport::RunProgram("vantsvc", {"--stop"}); }
  testsupport::TempPrefix prefix_;
};

TEST_F(StandIn, RegistersStartsAnswersAndStops) {
  testsupport::RunResult r = testsupport::RunProgram("vantsvc", {"--status"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("error 1060"));

  ASSERT_EQ(testsupport::RunProgram("vantsvc", {"--register"}).status, 0);
  platform::RegKey key = 0;
  ASSERT_EQ(platform::RegOpenKey(platform::kHkeyLocalMachine,
                                 "SYSTEM\\CurrentControlSet\\Services\\Vantoria", &key),
            platform::kOk);
  platform::ScopedRegKey closer(key);
  char text[512];
  uint32_t size = sizeof text;
  uint32_t type = 0;
  ASSERT_EQ(platform::RegQueryValue(key, "ImagePath", &type, text, &size), platform::kOk);
  EXPECT_EQ(type, platform::kRegExpandSz);
  EXPECT_EQ(std::string(text), testsupport::BinPath("vantsvc"));
  size = sizeof text;
  ASSERT_EQ(platform::RegQueryValue(key, "DisplayName", nullptr, text, &size), platform::kOk);
  EXPECT_STREQ(text, "Vantoria Server");
  for (const auto& [name, expected] : {std::pair{"Type", 0x10u}, {"Start", 3u}, {"ErrorControl", 1u}}) {
    uint32_t value = 0;
    size = sizeof value;
    ASSERT_EQ(platform::RegQueryValue(key, name, nullptr, &value, &size), platform::kOk) << name;
    EXPECT_EQ(value, expected) << name;
  }
  closer.Reset();

  std::string log = prefix_.dir() + "/service.log";
  r = testsupport::RunProgram("vantsvc", {"--start", "--lifetime", "60", "--log", log});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testsupport::RunProgram("vantsvc", {"--start"}).status, 1);  // running already
  r = testsupport::RunProgram("vantsvc", {"--flush"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Vantoria: ACL cache flushed: changed File and Browse ACLs and passwords take effect now\n");
  r = testsupport::RunProgram("vantsvc", {"--status"});
  EXPECT_EQ(r.out, "Vantoria: running\n");  // the stand-in serves no address
  r = testsupport::RunProgram("vantsvc", {"--stop"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Vantoria: stopped\n");
  r = testsupport::RunProgram("vantsvc", {"--status"});
  EXPECT_EQ(r.out, "Vantoria: stopped\n");
  EXPECT_EQ(prefix_.ReadFile(log), "running\ncontrol 128 flushed\nquery running 0\ncontrol 1 stopping\nstopped\n");
}

TEST_F(StandIn, RefusesBadArguments) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"--start", "--stop"}, {"--run", "--on-flush", "maybe"},
                                             {"--run", "--moves", "-1"}, {"--bogus"}}) {
    testsupport::RunResult r = testsupport::RunProgram("vantsvc", args);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("Try 'vantsvc --help'"));
  }
  testsupport::RunResult help = testsupport::RunProgram("vantsvc", {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("--on-flush MODE"));
}

}  // namespace
