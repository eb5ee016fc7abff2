// The doorkeeper's count of one client's connections.
#include "hosts/quirn/connection_guard.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

namespace {

// Drives a connection guard by hand, without real sockets, from addresses given as text. A client
// is first asked for with Admit, then entered with Opened, whose result is later handed to Closed
// to give the place back. With a limit of two per address, the test shows that the IPv4-mapped
// form shares the count of the plain IPv4 address.
sockaddr_in Inet(const char* text) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  inet_pton(AF_INET, text, &address.sin_addr);
  return address;
}

sockaddr_in6 Inet6(const char* text) {
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  inet_pton(AF_INET6, text, &address.sin6_addr);
  return address;
}

const sockaddr* Any(const void* address) { return static_cast<const sockaddr*>(address); }

// A client reaching an IPv4 socket and a dual-stack one is one client.
TEST(ConnectionGuard, AnIpv4MappedClientCountsAsItsIpv4Address) {
  quirn::ConnectionGuard::Limits limits;
  limits.perAddress = 2;
  quirn::ConnectionGuard guard(limits, {});
  sockaddr_in v4 = Inet("10.0.0.1");
  sockaddr_in6 mapped = Inet6("::ffff:10.0.0.1");
  sockaddr_in6 other = Inet6("2001:db8::1");
  ASSERT_TRUE(guard.Admit(Any(&v4), sizeof v4));
  auto* first = guard.Opened(-1, Any(&v4), sizeof v4);
  ASSERT_TRUE(guard.Admit(Any(&mapped), sizeof mapped));
  auto* second = guard.Opened(-1, Any(&mapped), sizeof mapped);
  // One place is held under each spelling, which makes two, so both spellings are now refused.
  EXPECT_FALSE(guard.Admit(Any(&v4), sizeof v4));
  EXPECT_FALSE(guard.Admit(Any(&mapped), sizeof mapped));
  EXPECT_TRUE(guard.Admit(Any(&other), sizeof other));
  guard.Closed(first);
  // The place freed was taken under the IPv4 spelling, yet the mapped one can use it.
  EXPECT_TRUE(guard.Admit(Any(&mapped), sizeof mapped));
  guard.Closed(second);
}

}  // namespace
