// The resolver's table and the dotted-address conversions. The system
// resolver itself is never asked: tests do not use the network.
#include <gtest/gtest.h>

#include <string>

#include "platform/resolver.h"
#include "tests/support/test_prefix.h"

namespace {

using namespace platform;

TEST(DottedAddress, OnlyFourDecimalPartsOfAtMost255) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"10.1.2.3", true},   {"0.0.0.0", true},     {"255.255.255.255", true},
      {"010.1.2.3", true},  {"256.1.2.3", false},  {"1.2.3", false},
      {"1.2.3.4.5", false}, {"1.2.3.4 ", false},   {" 1.2.3.4", false},
      {"1..2.3", false},    {"1.2.3.", false},     {"a.b.c.d", false},
      {"1234.1.1.1", false}, {"", false},          {"www.example.com", false},
  };
  for (const Case& c : cases) {
    uint8_t bytes[4] = {9, 9, 9, 9};
    EXPECT_EQ(ParseDottedAddress(c.text, bytes), c.ok) << '"' << c.text << '"';
  }
  uint8_t bytes[4];
  ASSERT_TRUE(ParseDottedAddress("192.168.0.254", bytes));
  char text[16];
  FormatDottedAddress(bytes, text, sizeof text);
  EXPECT_STREQ(text, "192.168.0.254");
}

TEST(ResolverTable, AnswersBothWaysWhileInstalled) {
  ResolverTable table;
  ASSERT_TRUE(table.Add("www.example.com", {"10.0.0.7", "10.0.0.8"}, {"web", "w3"}));
  ASSERT_TRUE(table.Add("nameonly.example.com", {}));
  EXPECT_FALSE(table.Add("bad", {"10.0.0"}));
  table.Install();

  HostEntry host;
  const uint8_t second[4] = {10, 0, 0, 8};
  ASSERT_EQ(LookupHostByAddress(second, 4, kAddressFamilyInet, &host), kOk);
  EXPECT_EQ(host.name, "www.example.com");
  EXPECT_EQ(host.aliases, (std::vector<std::string>{"web", "w3"}));
  const uint8_t unknown[4] = {10, 0, 0, 9};
  EXPECT_EQ(LookupHostByAddress(unknown, 4, kAddressFamilyInet, &host), kWsaHostNotFound);
  EXPECT_EQ(LookupHostByAddress(second, 16, kAddressFamilyInet, &host), kInvalidParameter);
  EXPECT_EQ(LookupHostByAddress(second, 4, 23, &host), kInvalidParameter);
  EXPECT_EQ(table.addressLookups(), 2);

  ASSERT_EQ(LookupHostByName("W3", &host), kOk);
  EXPECT_EQ(host.addresses.size(), 2u);
  EXPECT_EQ(host.addresses[0], (InetAddress{10, 0, 0, 7}));
  EXPECT_EQ(LookupHostByName("nameonly.example.com", &host), kWsaNoData);
  EXPECT_EQ(LookupHostByName("nowhere", &host), kWsaHostNotFound);
  // A dotted address names itself without asking.
  ASSERT_EQ(LookupHostByName("10.9.8.7", &host), kOk);
  EXPECT_EQ(host.name, "10.9.8.7");
  EXPECT_EQ(table.nameLookups(), 3);
  table.Uninstall();
}

TEST(ResolverTable, ReadsAHostsFile) {
  testsupport::TempPrefix prefix;
  std::string path = prefix.dir() + "/hosts";
  prefix.WriteFile(path,
                   "# test hosts\n"
                   "10.0.0.7   www.example.com  web   # the web server\n"
                   "10.0.0.8\twww.example.com\n"
                   "::1 localhost6\n"
                   "10.0.0.9\n"
                   "10.0.0.10 mail.example.com\r\n");
  ResolverTable table;
  ASSERT_TRUE(table.LoadHostsFile(path.c_str()));
  EXPECT_FALSE(table.LoadHostsFile((prefix.dir() + "/none").c_str()));
  table.Install();
  HostEntry host;
  const uint8_t eight[4] = {10, 0, 0, 8};
  ASSERT_EQ(LookupHostByAddress(eight, 4, kAddressFamilyInet, &host), kOk);
  EXPECT_EQ(host.name, "www.example.com");
  EXPECT_EQ(host.aliases, std::vector<std::string>{"web"});
  ASSERT_EQ(LookupHostByName("mail.example.com", &host), kOk);
  EXPECT_EQ(host.addresses, (std::vector<InetAddress>{{10, 0, 0, 10}}));
  EXPECT_EQ(LookupHostByName("localhost6", &host), kWsaHostNotFound);
}

}  // namespace
