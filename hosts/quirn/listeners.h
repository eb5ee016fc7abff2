// The server's listening sockets: bound here on IPv4, IPv6 or both, or
// handed over by the service manager (see systemd.h), each for plain HTTP
// or for HTTPS.
#pragma once
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace quirn {

struct Listener {
  int fd = -1;
  bool secure = false;        // HTTPS
  uint16_t port = 0;
  std::string host;           // as a URL writes it: "127.0.0.1", "[::1]"; "0.0.0.0" or "[::]" for every address
  bool everyAddress = false;  // bound to every address of its family (or of both)
  bool bothFamilies = false;  // an IPv6 socket that takes IPv4 clients too
};

// Binds and listens on `address` (dotted IPv4, IPv6 with or without
// brackets; empty: every address of both families, or every IPv4 address
// where the system has no IPv6) and `port` (0: any free one). "::" takes
// IPv4 clients too, "0.0.0.0" IPv4 only, any other IPv6 address IPv6 only.
// False with a message for the administrator (with the --port hint when
// the port cannot be had).
bool BindListener(const std::string& address, int port, int backlog, Listener* out, std::string* error);

// Fills port, host, everyAddress and bothFamilies from what `fd` is bound
// to; false when it is not a TCP socket of either family.
bool DescribeListener(int fd, Listener* out);

// "http://127.0.0.1:8080/", "https://[::1]:8443/"; every address is shown
// as the loopback address of its family, both families as both
// ("http://127.0.0.1:80/ and http://[::1]:80/").
std::string ListenerUrls(const Listener& listener);

// A client's address as the ACLs and the logs take it: dotted for IPv4 and
// for an IPv4 client of a dual-stack socket, else IPv6 text. Empty for
// anything else.
void ClientAddressText(const sockaddr* address, char* out, size_t size);

}  // namespace quirn
