// The server as administrators deploy it: on IPv6 and both families,
// behind systemd's socket activation with readiness told, and with logs
// that logrotate can move away.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/server/server_fixture.h"
#include "tests/support/ports.h"

// Runs the real server the way a deployment would and watches it from outside: through requests,
// its log files, its output and a notification socket. The tests point the fixture's host and
// ports at the listener they want to reach. Log lines can come later than the answers they belong
// to, so a test either polls the log or stops the server before reading it. The environment
// declared here is handed to the process that one test spawns itself.
extern char** environ;

namespace servertest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Binding is the real test, since a system may create IPv6 sockets and still have no ::1 address.
// The port stays zero, so the system picks a free one and no running server can get in the way.
bool HasIpv6Loopback() {
  int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

class Deploy : public ServerTest {
 protected:
  // The two ACLs differ in the host field alone, 127.0.0.* against *, so a 403 for one beside a
  // 200 for the other shows how the server saw the client's address.
  void SetUp() override {
    ServerTest::SetUp();
    Document("www\\lan.htm", "lan\n");
    Document("www\\$QUIRN$.ACL\\lan.htm", "Allow-user: *, *, 127.0.0.*, *\n");
    Document("www\\all.htm", "all\n");
    Document("www\\$QUIRN$.ACL\\all.htm", "Allow-user: *, *, *, *\n");
  }
  std::string Log(const char* name) { return prefix_.ReadFile(prefix_.DriveC(std::string("logs\\") + name)); }
  // Reads the whole log again up to 100 times, 50 ms apart, so it gives up after about five
  // seconds. Text that was there before the call counts too.
  bool LogSays(const char* name, const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      if (Log(name).find(text) != std::string::npos) return true;
      usleep(50000);
    }
    return false;
  }
};

// Host patterns are dotted IPv4: an IPv6 client passes "*" alone and is
// logged as it is; an IPv4 client of a dual-stack socket is its IPv4 address.
TEST_F(Deploy, Ipv6ClientsAndIpv4OnesOfADualStackSocket) {
  if (!HasIpv6Loopback()) GTEST_SKIP() << "this system has no IPv6 loopback";
  ASSERT_TRUE(StartServer({"--listen", "::1"}));
  // An IPv6 address needs brackets in a URL, or its colons would be taken for the port's.
  host_ = "[::1]";
  EXPECT_EQ(Get("/index.htm").body, "<p>home</p>\n");
  EXPECT_EQ(Get("/lan.htm").status, 403);
  EXPECT_EQ(Get("/all.htm").status, 200);
  host_ = "127.0.0.1";
  // A status of 0 means that no answer came at all.
  EXPECT_EQ(Get("/index.htm").status, 0) << "::1 is not an IPv4 address";
  EXPECT_EQ(StopServer(), 0);
  EXPECT_THAT(Log("ACCESS.LOG"), HasSubstr("::1 - - ["));

  ASSERT_TRUE(StartServer({"--listen", "::"}));
  for (const char* host : {"127.0.0.1", "[::1]"}) {
    host_ = host;
    bool v4 = host_[0] != '[';
    EXPECT_EQ(Get("/lan.htm").status, v4 ? 200 : 403) << host;
    EXPECT_EQ(Get("/all.htm").status, 200) << host;
  }
  EXPECT_EQ(StopServer(), 0);
  std::string log = Log("ACCESS.LOG");
  EXPECT_THAT(log, HasSubstr("\n127.0.0.1 - - ["));
  EXPECT_THAT(log, Not(HasSubstr("::ffff:")));
}

// Under systemd: the sockets of the unit (plain and HTTPS by their names),
// and READY=1 told once the server listens.
TEST_F(Deploy, SocketActivationAndReadinessThroughSystemd) {
  MakeCertificate("localhost");
  UseCertificate("localhost");
  std::string notifyPath = prefix_.dir() + "/notify";
  int notify = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  snprintf(address.sun_path, sizeof address.sun_path, "%s", notifyPath.c_str());
  // Bound before anything is started, so that a datagram sent at any time finds its receiver and
  // waits in the queue until it is read below.
  ASSERT_EQ(bind(notify, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  int plain = testsupport::UnusedPort();
  int secure = testsupport::UnusedPort();
  std::string out = prefix_.dir() + "/activated.out";
  std::vector<std::string> args = {"/usr/bin/systemd-socket-activate", "-E", "VANTORIA_PREFIX",
                                    "-E", "NOTIFY_SOCKET=" + notifyPath,
                                    "-l", "127.0.0.1:" + std::to_string(plain),
                                    "-l", "127.0.0.1:" + std::to_string(secure),
                                    "--fdname=http:https", testsupport::BinPath("QUIRN.EXE")};
  // The pointers lead into the strings of args, which must therefore stay unchanged until the
  // spawn. The null pointer at the end is required.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, stderrFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Keeping the process id in the fixture's member lets StopServer end this process, though
  // StartServer did not start it.
  ASSERT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // It starts the server at the first connection, which then waits for it.
  port_ = plain;
  Reply first;
  // The activator may not be listening yet, so an unanswered request is tried again after 100 ms,
  // up to 50 times. Any answer ends the loop, even an error, and the body is judged afterwards.
  for (int i = 0; i < 50 && first.status == 0; ++i) {
    first = Get("/index.htm");
    if (first.status == 0) usleep(100000);
  }
  EXPECT_EQ(first.body, "<p>home</p>\n") << prefix_.ReadFile(stderrFile_);
  tlsPort_ = secure;
  // Plain and secure sockets are handed over alike; only the name given to the second makes it
  // speak TLS.
  EXPECT_EQ(GetSecure("/index.htm").body, "<p>home</p>\n");

  std::string told;
  pollfd wait{notify, POLLIN, 0};
  // Messages may come in several datagrams, so they are gathered until READY=1 is seen, with up to
  // five seconds of waiting for each. The status checked below has to come by then, as nothing is
  // read afterwards.
  while (told.find("READY=1") == std::string::npos && poll(&wait, 1, 5000) > 0) {
    char datagram[512];
    ssize_t n = recv(notify, datagram, sizeof datagram, 0);
    if (n <= 0) break;
    // A datagram has no terminating zero, so its length is passed along. The newline added after
    // it keeps two messages from running together.
    told.append(datagram, static_cast<size_t>(n));
    told += '\n';
  }
  close(notify);
  EXPECT_THAT(told, HasSubstr("READY=1"));
  EXPECT_THAT(told, HasSubstr("STATUS=Listening on http://127.0.0.1:" + std::to_string(plain) +
                              "/, https://127.0.0.1:" + std::to_string(secure) + "/"));
  std::string said = prefix_.ReadFile(out);
  EXPECT_THAT(said, HasSubstr("Listening on http://127.0.0.1:" + std::to_string(plain) + "/\n"));
  EXPECT_THAT(said, HasSubstr("Listening on https://127.0.0.1:" + std::to_string(secure) + "/\n"));
  EXPECT_EQ(StopServer(), 0);
}

// logrotate's way: move the logs away, SIGUSR1, and the server writes
// new files by the old names.
TEST_F(Deploy, Sigusr1OpensTheLogsAgainAfterTheyWereMovedAway) {
  ASSERT_TRUE(StartServer());
  ASSERT_EQ(Get("/index.htm").status, 200);
  // A request is logged once its answer is out, a moment after the client has it.
  ASSERT_TRUE(LogSays("ACCESS.LOG", "GET /index.htm "));
  for (const char* name : {"ACCESS.LOG", "ERROR.LOG"}) {
    std::string path = prefix_.DriveC(std::string("logs\\") + name);
    // Renaming does not touch an open descriptor: until the signal is handled, the server goes on
    // writing to the moved file.
    ASSERT_EQ(rename(path.c_str(), (path + ".1").c_str()), 0);
  }
  kill(pid_, SIGUSR1);
  // This has to be seen before the next request, whose line could otherwise still land in the
  // moved log.
  ASSERT_TRUE(LogSays("ERROR.LOG", "opened the logs again (SIGUSR1)"));
  ASSERT_EQ(Get("/all.htm").status, 200);
  EXPECT_EQ(StopServer(), 0);
  std::string now = Log("ACCESS.LOG");
  std::string moved = Log("ACCESS.LOG.1");
  EXPECT_THAT(now, HasSubstr("GET /all.htm "));
  EXPECT_THAT(now, Not(HasSubstr("/index.htm")));
  EXPECT_THAT(moved, HasSubstr("GET /index.htm "));
  EXPECT_THAT(moved, Not(HasSubstr("/all.htm")));
  // The start was logged before the move and the stop after it, so each must be in its own file.
  EXPECT_THAT(Log("ERROR.LOG.1"), HasSubstr("started, listening on"));
  EXPECT_THAT(Log("ERROR.LOG"), HasSubstr("] stopped\n"));
}

TEST_F(Deploy, TheErrorLogTellsReloadsAndRefusedConnections) {
  prefix_.Reg("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters]\n"
              "\"MaxConnectionsPerAddress\"=dword:00000001\n");
  ASSERT_TRUE(StartServer());
  // This connection sends nothing and just takes the one place that the limit allows.
  int held = Connect();
  ASSERT_GE(held, 0);
  usleep(200000);  // the server has taken it
  // Only success is ruled out, as the refused client may get an error or no answer.
  EXPECT_NE(Get("/index.htm").status, 200);
  EXPECT_TRUE(LogSays("ERROR.LOG", "refused a connection from 127.0.0.1: the address holds as many connections as "
                                   "MaxConnectionsPerAddress allows"))
      << Log("ERROR.LOG");
  close(held);
  kill(pid_, SIGHUP);
  EXPECT_TRUE(LogSays("ERROR.LOG", "read the configuration again (SIGHUP)"));
}

}  // namespace
}  // namespace servertest
