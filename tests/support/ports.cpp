// Ports for servers that tests start with a fixed port.
#include "tests/support/ports.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace testsupport {

namespace {

// The first port of the kernel's ephemeral range (32768 where unread).
int FirstEphemeralPort() {
  int first = 32768, last = 0;
  if (FILE* f = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (fscanf(f, "%d %d", &first, &last) != 2) first = 32768;
    fclose(f);
  }
  return first;
}

// Whether `port` binds on every address of both families (as the server does).
bool Free(int port) {
  int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int off = 0;
  setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_any;
  address.sin6_port = htons(static_cast<uint16_t>(port));
  bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return free;
}

}  // namespace

int UnusedPort() {
  // Tests of one run start at different ports by their process id, and
  // each asks for the next, so that two rarely try the same one.
  static std::atomic<int> next{0};
  int low = 10000, high = FirstEphemeralPort();
  if (high - low < 1000) low = 1024;
  int span = high - low;
  if (span <= 0) return 0;
  int start = static_cast<int>(getpid()) * 37 % span;
  for (int i = 0; i < span; ++i) {
    int port = low + (start + next.fetch_add(1)) % span;
    if (Free(port)) return port;
  }
  return 0;
}

}  // namespace testsupport
