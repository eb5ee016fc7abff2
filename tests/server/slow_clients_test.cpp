// One address cannot take the server from the others: clients that trickle
// their request heads, idle sockets by the thousand and a full house of
// keep-alive connections, on loopback (every 127.x.y.z is this machine, so
// each crowd comes from an address of its own), while a fresh client is
// still served.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "tests/server/server_fixture.h"

namespace servertest {
namespace {

using testsupport::RunProgram;

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

class Crowds : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // This process holds every crowd's sockets.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
    files_ = limit.rlim_cur;
    prefix_.Reg("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters]\n"
                "\"RequestHeadTimeout\"=dword:00000002\n"
                "\"MaxListenBacklog\"=dword:00001000\n");  // no crowd waits in the kernel
    testsupport::StageCounterLoad(prefix_);
    ASSERT_EQ(RunProgram("lodctr", {"C:\\WINNT\\system32\\vantoria.ini"}).status, 0);
  }
  void TearDown() override {
    for (int fd : sockets_) close(fd);
    ServerTest::TearDown();
  }

  // A connection from `source` to the server, non-blocking; -1 when it
  // could not be made. With `wait` false it is only begun, as a crowd
  // begins thousands at once.
  int ConnectFrom(const char* source, bool wait = true) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port_));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && !wait) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
      if (fd >= 0) close(fd);
      return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    sockets_.push_back(fd);
    return fd;
  }

  // Whether the server has ended the connection (what it sent before is read).
  static bool Ended(int fd) {
    char buffer[4096];
    for (;;) {
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) continue;
      return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
  }

  // A counter as perfmon shows it in the Prometheus format; -1 when absent.
  static long Counter(const std::string& metric) {
    testsupport::RunResult r = RunProgram("perfmon", {"--prometheus"});
    std::string key = "\n" + metric + " ";
    size_t at = r.out.find(key);
    return at == std::string::npos ? -1L : atol(r.out.c_str() + at + key.size());
  }

  rlim_t files_ = 0;
  std::vector<int> sockets_;
};

// 300 clients from one address send their heads a byte at a time, 2,000
// idle sockets come from another: a fresh client is served at once all the
// while, the address over its limit is refused, and the heads not in
// within RequestHeadTimeout (2 s here) are dropped.
TEST_F(Crowds, TricklingAndIdleClientsLeaveRoomForAFreshOne) {
  if (files_ < 2600) GTEST_SKIP() << "the open-file limit (" << files_ << ") is too low for the crowds";
  ASSERT_TRUE(StartServer());
  std::vector<int> tricklers, idle;
  for (int i = 0; i < 300; ++i) {
    int fd = ConnectFrom("127.0.0.2");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, "G", 1, MSG_NOSIGNAL), 1);
    tricklers.push_back(fd);
  }
  for (int i = 0; i < 2000; ++i) {
    int fd = ConnectFrom("127.0.0.3", false);
    if (fd >= 0) idle.push_back(fd);
  }
  const char* head = "ET /index.htm HTTP/1.1\r\nHost: x\r\n";
  double start = Now();
  for (int round = 0; Now() - start < 4; ++round) {
    for (int fd : tricklers) send(fd, head + round % 30, 1, MSG_NOSIGNAL);
    double asked = Now();
    Reply fresh = Get("/index.htm", {"--max-time", "2"});
    EXPECT_EQ(fresh.status, 200) << "round " << round;
    EXPECT_LT(Now() - asked, 2.0) << "round " << round;
    usleep(500000);
  }
  int ended = 0;
  for (int fd : tricklers) ended += Ended(fd) ? 1 : 0;
  EXPECT_EQ(ended, 300) << "every trickling head is dropped after its 2 s";
  // Threads admitting at the same moment may each let one more in.
  EXPECT_GE(Counter("vantoria_server_connections_refused_total"), 2000 - 512 - 3);
  EXPECT_GE(Counter("vantoria_server_connections_dropped_total"), 300 + 512);
  EXPECT_EQ(Get("/index.htm").status, 200);
}

// With the file limit at 160 the server has 80 slots (its own files and 4
// threads keep the rest). A house full of idle keep-alive connections makes
// room for a newcomer, longest idle first; a house full of unfinished heads
// turns the newcomer away until their deadline passes.
TEST_F(Crowds, AFullHouseGivesUpItsLongestIdleConnection) {
  ASSERT_TRUE(StartServer({}, {"/usr/bin/prlimit", "--nofile=160:160", "--"}));
  std::vector<int> kept;
  for (int i = 0; i < 100; ++i) {
    // Connections given up but not yet closed by their threads still hold
    // descriptors: past a few of those a newcomer is turned away, and on a
    // busy machine it comes back a moment later, as a browser would.
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
      if (attempt) usleep(20000);
      fd = ConnectFrom("127.0.0.4");
      ASSERT_GE(fd, 0);
      const char request[] = "GET /index.htm HTTP/1.1\r\nHost: x\r\n\r\n";
      ASSERT_EQ(send(fd, request, sizeof request - 1, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof request - 1));
      pollfd answer{fd, POLLIN, 0};
      ASSERT_EQ(poll(&answer, 1, 5000), 1) << "connection " << i << " is answered";
      char buffer[1024];
      if (recv(fd, buffer, sizeof buffer, 0) <= 0) {
        close(fd);
        sockets_.erase(std::find(sockets_.begin(), sockets_.end(), fd));
        fd = -1;
      }
    }
    ASSERT_GE(fd, 0) << "connection " << i << " is let in";
    kept.push_back(fd);
  }
  usleep(300000);
  // Idle since each was answered: the server may count one a moment after
  // its client has the answer and opened the next (on a busy machine, a
  // few connections later), so neighbours can swap.
  int ended = 0, endedEarly = 0;
  std::string which;
  for (size_t i = 0; i < kept.size(); ++i) {
    bool gone = Ended(kept[i]);
    ended += gone ? 1 : 0;
    endedEarly += gone && i < 40 ? 1 : 0;
    which += gone ? "x" : ".";
  }
  EXPECT_EQ(ended, 20) << "one slot given up for each of the 20 past the 80: " << which;
  EXPECT_EQ(endedEarly, 20) << "the longest idle gave theirs: " << which;
  EXPECT_FALSE(Ended(kept.back()));
  EXPECT_EQ(Get("/index.htm").status, 200);
  EXPECT_GE(Counter("vantoria_server_connections_dropped_total"), 20);

  for (int fd : kept) close(fd);
  for (int fd : kept) sockets_.erase(std::find(sockets_.begin(), sockets_.end(), fd));
  usleep(300000);
  std::vector<int> heads;
  for (int i = 0; i < 90; ++i) {
    int fd = ConnectFrom("127.0.0.5");
    ASSERT_GE(fd, 0);
    heads.push_back(fd);
  }
  usleep(300000);
  long refused = Counter("vantoria_server_connections_refused_total");
  // Past the 80 slots unfinished heads cannot be given up; threads admitting
  // at the same moment may each let one more in (4 threads here).
  EXPECT_GE(refused, 10 - 3) << "past the 80 slots, unfinished heads cannot be given up";
  Reply turnedAway = Get("/index.htm", {"--max-time", "1"});
  EXPECT_NE(turnedAway.status, 200);
  usleep(2600000);  // the heads' 2 s
  EXPECT_EQ(Get("/index.htm").status, 200);
}

}  // namespace
}  // namespace servertest
