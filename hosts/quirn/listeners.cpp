/*
 * Turns an address and port into a listening TCP socket, and socket addresses back into text for
 * people. BindListener parses the address, opens the socket and then has DescribeListener ask the
 * kernel what was really bound, so a port of 0 comes back as the port chosen. DescribeListener
 * needs only a descriptor, so it also works on a socket bound elsewhere. What it fills in is what
 * ListenerUrls later reads. No state is kept between calls.
 */
#include "hosts/quirn/listeners.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quirn {

namespace {

std::string Unbracketed(const std::string& address) {
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
    return address.substr(1, address.size() - 2);
  }
  return address;
}

// One address to bind, of either family.
struct Place {
  // Large enough for either family; PlaceOf fills it through a sockaddr_in or sockaddr_in6 view,
  // and length says how much of it counts.
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = AF_UNSPEC;
  // Set only for the IPv6 address ::, the one case where Listen lets the socket take IPv4 clients
  // too.
  bool dualStack = false;
};

// Takes numeric addresses only, since inet_pton looks up no names. IPv4 is tried first; false
// means the text is neither family.
bool PlaceOf(const std::string& address, int port, Place* place) {
  std::string text = Unbracketed(address);
  auto* in = reinterpret_cast<sockaddr_in*>(&place->storage);
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&place->storage);
  if (inet_pton(AF_INET, text.c_str(), &in->sin_addr) == 1) {
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<uint16_t>(port));
    place->family = AF_INET;
    place->length = sizeof *in;
    return true;
  }
  // The IPv4 view overlaps the IPv6 flow label field, so the storage is zeroed before it is filled
  // as IPv6.
  place->storage = {};
  if (inet_pton(AF_INET6, text.c_str(), &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    place->family = AF_INET6;
    place->length = sizeof *in6;
    place->dualStack = IN6_IS_ADDR_UNSPECIFIED(&in6->sin6_addr);
    return true;
  }
  return false;
}

// Returns a descriptor the caller must close, or -1 with the errno of the failed call in err.
int Listen(const Place& place, int backlog, int* err) {
  int fd = socket(place.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *err = errno;
    return -1;
  }
  int on = 1;
  // Lets a restarted server bind while old connections on the port are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (place.family == AF_INET6) {
    // Set explicitly, and before bind, because the system default for IPV6_V6ONLY is configurable.
    int only = place.dualStack ? 0 : 1;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
  }
  if (bind(fd, reinterpret_cast<const sockaddr*>(&place.storage), place.length) != 0 ||
      listen(fd, backlog > 0 ? backlog : 50) != 0) {
    *err = errno;
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool BindListener(const std::string& address, int port, int backlog, Listener* out, std::string* error) {
  Place place;
  std::string shown = address.empty() ? "::" : address;
  if (!PlaceOf(shown, port, &place)) {
    *error = "'" + address + "' is not an IPv4 or IPv6 address to listen on";
    return false;
  }
  int err = 0;
  int fd = Listen(place, backlog, &err);
  // Only an empty address falls back; an explicit :: fails with its error, and so does a port
  // already in use.
  if (fd < 0 && address.empty() && (err == EAFNOSUPPORT || err == EADDRNOTAVAIL)) {
    // No IPv6 on this system: every IPv4 address, then.
    shown = "0.0.0.0";
    PlaceOf(shown, port, &place);
    fd = Listen(place, backlog, &err);
  }
  if (fd < 0) {
    std::string where = place.family == AF_INET6 ? "[" + Unbracketed(shown) + "]" : shown;
    *error = "cannot listen on " + where + ":" + std::to_string(port) + ": " + strerror(err);
    if (err == EACCES) *error += " (ports below 1024 need privileges; give another with --port, say --port 8080)";
    else if (err == EADDRINUSE) *error += " (another program has it; give another with --port)";
    return false;
  }
  if (!DescribeListener(fd, out)) {
    close(fd);
    *error = "cannot tell where the listening socket is bound";
    return false;
  }
  // From here the caller owns the descriptor; on every failure path it has been closed or was
  // never opened.
  out->fd = fd;
  return true;
}

bool DescribeListener(int fd, Listener* out) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return false;
  char text[INET6_ADDRSTRLEN] = "";
  if (storage.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&storage);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    out->port = ntohs(in->sin_port);
    out->host = text;
    out->everyAddress = in->sin_addr.s_addr == htonl(INADDR_ANY);
    return true;
  }
  if (storage.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&storage);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    out->port = ntohs(in6->sin6_port);
    out->host = std::string("[") + text + "]";
    out->everyAddress = IN6_IS_ADDR_UNSPECIFIED(&in6->sin6_addr);
    // Starts at 1 so that both families are claimed only when the kernel reports 0.
    int only = 1;
    socklen_t size = sizeof only;
    out->bothFamilies = out->everyAddress &&
                        getsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, &size) == 0 && only == 0;
    return true;
  }
  return false;
}

std::string ListenerUrls(const Listener& listener) {
  std::string scheme = listener.secure ? "https://" : "http://";
  std::string port = ":" + std::to_string(listener.port) + "/";
  std::string host = listener.host;
  if (host == "0.0.0.0") host = "127.0.0.1";
  if (host != "[::]") return scheme + host + port;
  std::string v6 = scheme + "[::1]" + port;
  return listener.bothFamilies ? scheme + "127.0.0.1" + port + " and " + v6 : v6;
}

void ClientAddressText(const sockaddr* address, char* out, size_t size) {
  if (size == 0) return;
  // A null address or another family leaves this empty text.
  out[0] = '\0';
  if (!address) return;
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, out, static_cast<socklen_t>(size));
  } else if (address->sa_family == AF_INET6) {
    const in6_addr& in6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&in6)) {
      inet_ntop(AF_INET, in6.s6_addr + 12, out, static_cast<socklen_t>(size));
    } else {
      inet_ntop(AF_INET6, &in6, out, static_cast<socklen_t>(size));
    }
  }
}

}  // namespace quirn
