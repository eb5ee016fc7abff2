// server_scale — QUIRN.EXE on a realm of 1,000, 10,000 and 100,000 users,
// asked over keep-alive connections on loopback, each figure beside its
// plain baseline in the same run:
//
//  (1) Group ACLs. Requests for a document behind "Allow-group: GET, crew"
//      (31 members) against the same requests for one behind "Allow-user:
//      GET, <member>", both with the member's Basic credentials.
//      Goal: the group figure at least 0.8 times the user figure.
//  (2) A flush never stops requests. One prober asks for a public document
//      back to back while others load the server, first without a flush
//      (the baseline), then while flushes follow each other (vantsvc
//      --flush, each reading every user again), then across a reload
//      (SIGHUP). Goal: at 100,000 users no request that overlaps a flush
//      or a reload takes longer than 10 ms.
//
// Usage: server_scale [--users N,N,...] [--seconds S] [--connections C]
//                     [--flushes F] [--postgres]
// --postgres keeps the registry in a PostgreSQL database (a throwaway
// cluster of scripts/pg-cluster.sh unless VANTORIA_TEST_POSTGRES names one).
// Run it from a normal (not sanitizer) build: build-normal/tests-bin/server_scale.
#include <arpa/inet.h>
#include <limits.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/regfile.h"
#include "realm/password.h"
#include "tests/server/server_fixture.h"
#include "tests/support/test_prefix.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Options {
  std::vector<int> users = {1000, 10000, 100000};
  double seconds = 3;
  int connections = 32;
  int flushes = 5;
  bool postgres = false;
};

std::string UserName(int i) {
  char name[16];
  snprintf(name, sizeof name, "u%06d", i);
  return name;
}

// The member the clients log in as: the group's last, so that a check
// that walks the list walks all of it.
std::string Member(int users) { return UserName(30 * (users / 31)); }

std::string Base64(const std::string& in) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t n = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) n |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) n |= static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// The site: N users sharing one stored password (bcrypt cost 4), a group of
// 31 of them, and three 512-byte documents: public, user ACL, group ACL.
bool BuildSite(const testsupport::TempPrefix& prefix, int users) {
  char stored[kStoredPasswordSize];
  if (!EncodePassword("pw", 4, stored, sizeof stored)) return false;
  const std::string params = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters";
  std::string reg = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria]\r\n"
                    "\"Type\"=dword:00000010\r\n\r\n[" + params + "]\r\n\"LoggingEnabled\"=dword:00000000\r\n\r\n[" +
                    params + "\\VirtualServerMap\\Default]\r\n\"Directory\"=\"C:\\\\www\"\r\n";
  for (int i = 0; i < users; ++i) {
    reg += "\r\n[" + params + "\\Realms\\Default\\Users\\" + UserName(i) + "]\r\n\"Pass\"=\"" + stored + "\"\r\n";
  }
  std::string members;
  for (int i = 0; i < 31; ++i) members += UserName(i * (users / 31)) + '\0';
  members += '\0';
  reg += "\r\n[" + params + "\\Realms\\Default\\Groups\\crew]\r\n\"Members\"=hex(7):";
  for (size_t i = 0; i < members.size(); ++i) {
    char hex[4];
    snprintf(hex, sizeof hex, "%s%02x", i ? "," : "", static_cast<unsigned char>(members[i]));
    reg += hex;
  }
  reg += "\r\n";
  std::string error;
  if (!platform::ImportRegText(reg, "site.reg", &error)) {
    fprintf(stderr, "server_scale: %s\n", error.c_str());
    return false;
  }
  std::string body = "<p>" + std::string(500, 'x') + "</p>\n";
  prefix.WriteFile(prefix.DriveC("www\\pub.htm"), body);
  prefix.WriteFile(prefix.DriveC("www\\user.htm"), body);
  prefix.WriteFile(prefix.DriveC("www\\group.htm"), body);
  prefix.WriteFile(prefix.DriveC("www\\$QUIRN$.ACL\\user.htm"), "Allow-user: GET, " + Member(users) + ", *, Default\r\n");
  prefix.WriteFile(prefix.DriveC("www\\$QUIRN$.ACL\\group.htm"), "Allow-group: GET, crew, *, Default\r\n");
  return true;
}

// QUIRN.EXE on the prefix, with a request thread per core, as the tests
// start it; ended with the object.
struct Server {
  pid_t pid = -1;
  int port = 0;
  ~Server() { servertest::EndServer(&pid); }
};

bool StartServer(const testsupport::TempPrefix& prefix, Server* server) {
  std::string threads = std::to_string(std::thread::hardware_concurrency());
  return servertest::SpawnServer({"--threads", threads}, prefix.dir() + "/server.err", &server->pid, &server->port);
}

// One keep-alive connection.
class Connection {
 public:
  Connection(int port, const std::string& path, const std::string& credentials) {
    request_ = "GET " + path + " HTTP/1.1\r\nHost: bench\r\n";
    if (!credentials.empty()) request_ += "Authorization: Basic " + Base64(credentials) + "\r\n";
    request_ += "\r\n";
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Connection() {
    if (fd_ >= 0) close(fd_);
  }
  // The answer's status, 0 when the connection failed.
  int Ask() {
    if (fd_ < 0 || send(fd_, request_.data(), request_.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request_.size())) {
      return 0;
    }
    for (;;) {
      size_t end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        int status = atoi(buffer_.c_str() + 9);
        size_t length = 0;
        const char* field = strcasestr(buffer_.c_str(), "\r\nContent-Length:");
        if (field && field < buffer_.c_str() + end) length = strtoul(field + 17, nullptr, 10);
        if (buffer_.size() >= end + 4 + length) {
          buffer_.erase(0, end + 4 + length);
          return status;
        }
      }
      char chunk[16384];
      ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return 0;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  std::string request_;
  std::string buffer_;
};

// Requests per second for `path` over `connections` connections.
double Throughput(int port, const std::string& path, const std::string& credentials, int connections,
                  double seconds, int* failures) {
  std::atomic<long> answered{0}, failed{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < connections; ++c) {
    threads.emplace_back([&] {
      Connection connection(port, path, credentials);
      long mine = 0;
      while (!stop) {
        int status = connection.Ask();
        if (status == 200) ++mine;
        else if (++failed > 0 && status == 0) break;
      }
      answered += mine;
    });
  }
  auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (std::thread& t : threads) t.join();
  *failures = static_cast<int>(failed.load());
  return answered.load() / std::chrono::duration<double>(Clock::now() - start).count();
}

struct Probe {
  Clock::time_point start;
  double ms;
};

struct Latencies {
  double max = 0, p999 = 0, p50 = 0;
  size_t count = 0;
};

Latencies Summarise(std::vector<double> ms) {
  Latencies l;
  l.count = ms.size();
  if (ms.empty()) return l;
  std::sort(ms.begin(), ms.end());
  l.max = ms.back();
  l.p999 = ms[std::min(ms.size() - 1, ms.size() * 999 / 1000)];
  l.p50 = ms[ms.size() / 2];
  return l;
}

// Prober and load on the server while `work` runs; the latencies of the
// prober's requests that overlap the windows `work` reports.
Latencies ProbeDuring(int port, int loaders, const std::string& member, const std::function<void(std::vector<std::pair<Clock::time_point, Clock::time_point>>*)>& work) {
  std::atomic<bool> stop{false};
  std::vector<Probe> probes;
  std::thread prober([&] {
    Connection connection(port, "/pub.htm", "");
    while (!stop) {
      Probe p{Clock::now(), 0};
      if (connection.Ask() != 200) break;
      p.ms = Ms(Clock::now() - p.start);
      probes.push_back(p);
    }
  });
  std::vector<std::thread> load;
  for (int i = 0; i < loaders; ++i) {
    load.emplace_back([&, i] {
      Connection connection(port, i % 2 ? "/group.htm" : "/user.htm", member);
      while (!stop && connection.Ask() != 0) {
      }
    });
  }
  std::vector<std::pair<Clock::time_point, Clock::time_point>> windows;
  work(&windows);
  stop = true;
  prober.join();
  for (std::thread& t : load) t.join();
  std::vector<double> inside;
  for (const Probe& p : probes) {
    Clock::time_point end = p.start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(p.ms));
    for (const auto& [from, to] : windows) {
      if (end >= from && p.start <= to) {
        inside.push_back(p.ms);
        break;
      }
    }
  }
  return Summarise(inside);
}

void RunSize(const Options& options, int users) {
  testsupport::TempPrefix prefix(options.postgres ? testsupport::Registry::kPostgres : testsupport::Registry::kSqlite);
  if (!prefix.available()) {
    fprintf(stderr, "server_scale: no PostgreSQL database\n");
    return;
  }
  auto built = Clock::now();
  if (!BuildSite(prefix, users)) return;
  printf("\n%d users (%s): site built in %.1f s\n", users, options.postgres ? "PostgreSQL" : "SQLite",
         std::chrono::duration<double>(Clock::now() - built).count());
  Server server;
  if (!StartServer(prefix, &server)) {
    fprintf(stderr, "server_scale: QUIRN.EXE did not start\n");
    return;
  }
  // (1) user against group ACL
  int failures = 0;
  std::string member = Member(users) + ":pw";
  Throughput(server.port, "/user.htm", member, options.connections, 0.5, &failures);  // warm up
  // In turns, the better of two each, so that neither gains by its place.
  double user = 0, group = 0;
  int groupFailures = 0;
  for (int round = 0; round < 2; ++round) {
    user = std::max(user, Throughput(server.port, "/user.htm", member, options.connections, options.seconds / 2, &failures));
    group = std::max(group, Throughput(server.port, "/group.htm", member, options.connections, options.seconds / 2,
                                       &groupFailures));
  }
  printf("  user ACL   %9.0f req/s%s\n", user, failures ? " (failures!)" : "");
  printf("  group ACL  %9.0f req/s  = %.2fx the user ACL (goal >= 0.8)%s\n", group, group / user,
         groupFailures ? " (failures!)" : "");

  // (2) a request during a flush
  const int loaders = 4;
  double seconds = options.seconds;
  Latencies idle = ProbeDuring(server.port, loaders, member, [&](auto* windows) {
    auto from = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    windows->emplace_back(from, Clock::now());
  });
  std::vector<double> flushMs;
  Latencies flushing = ProbeDuring(server.port, loaders, member, [&](auto* windows) {
    for (int f = 0; f < options.flushes; ++f) {
      auto from = Clock::now();
      testsupport::RunResult r = testsupport::RunProgram("vantsvc", {"--flush"});
      auto to = Clock::now();
      if (r.status != 0) fprintf(stderr, "server_scale: vantsvc --flush: %s", r.err.c_str());
      windows->emplace_back(from, to);
      flushMs.push_back(Ms(to - from));
    }
  });
  double longestFlush = flushMs.empty() ? 0 : *std::max_element(flushMs.begin(), flushMs.end());
  Latencies reloading = ProbeDuring(server.port, loaders, member, [&](auto* windows) {
    auto from = Clock::now();
    kill(server.pid, SIGHUP);
    // The reload takes about a flush and the configuration's values.
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(2 * longestFlush) + 500));
    windows->emplace_back(from, Clock::now());
  });
  printf("  requests, no flush (baseline): p50 %.3f ms, p99.9 %.3f ms, max %.3f ms (%zu requests)\n", idle.p50,
         idle.p999, idle.max, idle.count);
  printf("  requests during %d flushes:    p50 %.3f ms, p99.9 %.3f ms, max %.3f ms (%zu requests; goal max <= 10 ms)\n",
         options.flushes, flushing.p50, flushing.p999, flushing.max, flushing.count);
  printf("  requests across a reload:      p50 %.3f ms, p99.9 %.3f ms, max %.3f ms (%zu requests)\n", reloading.p50,
         reloading.p999, reloading.max, reloading.count);
  printf("  a flush (vantsvc --flush, start to end): longest %.1f ms\n", longestFlush);
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--postgres") {
      options->postgres = true;
    } else if (arg == "--users" && value) {
      options->users.clear();
      for (const char* p = value; *p;) {
        options->users.push_back(atoi(p));
        p = strchr(p, ',');
        if (!p) break;
        ++p;
      }
      ++i;
    } else if (arg == "--seconds" && value) {
      options->seconds = atof(value);
      ++i;
    } else if (arg == "--connections" && value) {
      options->connections = atoi(value);
      ++i;
    } else if (arg == "--flushes" && value) {
      options->flushes = atoi(value);
      ++i;
    } else {
      fprintf(stderr, "usage: server_scale [--users N,N,...] [--seconds S] [--connections C] [--flushes F] [--postgres]\n");
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = '\0';
    *strrchr(self, '/') = '\0';
    // The programs lie in bin beside the folder of the tests and benchmarks.
    setenv("VANTORIA_BIN", (std::string(self) + "/../bin").c_str(), 0);
  }
  signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<testsupport::OwnTestDatabase> database;
  if (options.postgres) {
    database = std::make_unique<testsupport::OwnTestDatabase>(SOURCE_DIR "/scripts/pg-cluster.sh");
    if (!database->ok()) {
      fprintf(stderr, "server_scale: no PostgreSQL cluster\n");
      return 1;
    }
  }
  printf("server_scale: QUIRN.EXE, %d connections, %.1f s per figure, loopback\n", options.connections, options.seconds);
  for (int users : options.users) RunSize(options, users);
  return 0;
}
