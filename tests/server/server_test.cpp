// The server as a client sees it: documents, listings, virtual servers and
// paths, and the ACLs and realms the tools administer, with curl.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "platform/files.h"
#include "tests/server/server_fixture.h"

namespace servertest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::RunProgram;

// A metric's value as perfmon --prometheus gives it, -1 when it has none.
long Metric(const std::string& name) {
  testsupport::RunResult r = RunProgram("perfmon", {"--prometheus"});
  const std::string key = "\n" + name + " ";
  size_t at = r.out.find(key);
  return at == std::string::npos ? -1L : atol(r.out.c_str() + at + key.size());
}

class Server : public ServerTest {};

TEST_F(Server, ServesDocumentsWithTheirTypesAndAnswersMethodsItDoesNotCarryOut) {
  Document("www\\docs\\a.txt", "plain text\n");
  ASSERT_TRUE(StartServer());
  Reply home = Get("/");
  EXPECT_EQ(home.status, 200);
  EXPECT_EQ(home.body, "<p>home</p>\n");
  EXPECT_EQ(home.Header("Content-Type"), "text/html");
  Reply text = Get("/DOCS/A.TXT");  // names resolve without regard to case
  EXPECT_EQ(text.status, 200);
  EXPECT_EQ(text.body, "plain text\n");
  EXPECT_EQ(text.Header("Content-Type"), "text/plain");
  Reply head = Get("/docs/a.txt", {"-I"});
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.Header("Content-Length"), "11");
  EXPECT_EQ(Get("/docs/a.txt", {"-X", "POST", "-d", "x=1"}).status, 405);
  EXPECT_EQ(Get("/docs/a.txt", {"-X", "DELETE"}).status, 501);
  EXPECT_EQ(Get("/docs").Header("Location"), "/docs/");
  EXPECT_EQ(Get("/nothing.htm").status, 404);
  // Two requests on one connection.
  Reply both = Get("/", {"-o", "/dev/null", "-w", "%{num_connects}", "http://127.0.0.1:" + std::to_string(port_) + "/"});
  EXPECT_EQ(both.body.substr(both.body.size() - 1), "0") << "the second request reused the connection";
  EXPECT_EQ(StopServer(), 0);
}

// Types come from the configuration's table; what it does not name gets
// its default type.
TEST_F(Server, TypesComeFromTheExtensionTableElseTheDefaultType) {
  prefix_.Reg(
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters]\n"
      "\"DefaultMIMEType\"=\"text/x-site-default\"\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\ExtensionMapping]\n"
      "\"dat\"=\"application/x-site-data\"\n");
  for (const char* name : {"a.dat", "b.qqq", "noextension", "c.DAT"}) Document(std::string("www\\") + name, "x");
  ASSERT_TRUE(StartServer());
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/a.dat", "application/x-site-data"},
      {"/c.DAT", "application/x-site-data"},
      {"/b.qqq", "text/x-site-default"},
      {"/noextension", "text/x-site-default"},
  };
  for (const Case& c : cases) {
    Reply reply = Get(c.path);
    EXPECT_EQ(reply.status, 200) << c.path;
    EXPECT_EQ(reply.Header("Content-Type"), c.type) << c.path;
  }
}

TEST_F(Server, AFileAclAllowingOneUserAsksForHisPassword) {
  AddUser("Default", "alice", "wonder");
  Document("www\\secret.htm", "for alice\n");
  Document("www\\$QUIRN$.ACL\\secret.htm", "Allow-user: GET, alice, *, Default\n");
  ASSERT_TRUE(StartServer());
  Reply none = Get("/secret.htm");
  EXPECT_EQ(none.status, 401);
  EXPECT_EQ(none.Header("WWW-Authenticate"), "Basic realm=\"Default\"");
  EXPECT_THAT(none.body, Not(HasSubstr("for alice")));
  Reply right = GetAs("/secret.htm", "alice", "wonder");
  EXPECT_EQ(right.status, 200);
  EXPECT_EQ(right.body, "for alice\n");
  EXPECT_EQ(GetAs("/secret.htm", "ALICE", "wonder").status, 200) << "user names ignore case";
  EXPECT_EQ(GetAs("/secret.htm", "alice", "wrong").status, 401);
  EXPECT_EQ(GetAs("/secret.htm", "alice", "Wonder").status, 401);
  EXPECT_EQ(GetAs("/secret.htm", "bob", "wonder").status, 401);
  EXPECT_EQ(Get("/secret.htm", {"-H", "Authorization: Digest x"}).status, 401);
}

TEST_F(Server, AnAddressPatternRefusesOtherClients) {
  Document("www\\lan.htm", "lan only\n");
  Document("www\\$QUIRN$.ACL\\lan.htm", "Allow-user: *, *, 10.*.*.*, *\n");
  Document("www\\local.htm", "local\n");
  Document("www\\$QUIRN$.ACL\\local.htm", "Allow-user: *, *, 127.0.0.*, *\n");
  ASSERT_TRUE(StartServer());
  Reply lan = Get("/lan.htm");
  EXPECT_EQ(lan.status, 403);
  EXPECT_THAT(lan.body, HasSubstr("403 Forbidden"));
  EXPECT_EQ(Get("/local.htm").status, 200);
}

TEST_F(Server, TheGlobalAclOfTheDocumentRootCoversEveryRequestOfItsVirtualServer) {
  // A second virtual server, chosen by the Host header, whose realm name
  // holds quotes; its document root carries a Global ACL.
  prefix_.Reg(
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap\\staff.test]\n"
      "\"Directory\"=\"C:\\\\staff\"\n"
      "\"RealmName\"=\"Staff \\\"only\\\"\"\n"
      "\"BrowsingEnabled\"=dword:00000001\n");
  Document("staff\\index.htm", "staff pages\n");
  Document("staff\\$QUIRN$.GAC", "Allow-user: *, +, *, *\n");
  AddUser("Staff \"only\"", "carol", "pw-carol");
  ASSERT_TRUE(StartServer());
  Reply challenge = Get("/", {"-H", "Host: STAFF.test:8080"});
  EXPECT_EQ(challenge.status, 401);
  EXPECT_EQ(challenge.Header("WWW-Authenticate"), "Basic realm=\"Staff \\\"only\\\"\"");
  EXPECT_EQ(GetAs("/index.htm", "carol", "pw-carol", {"-H", "Host: staff.test"}).body, "staff pages\n");
  EXPECT_EQ(GetAs("/missing/", "carol", "pw-carol", {"-H", "Host: staff.test"}).status, 404);
  // Any other host name is the Default server, without that ACL.
  EXPECT_EQ(Get("/", {"-H", "Host: elsewhere.test"}).body, "<p>home</p>\n");
}

TEST_F(Server, ListingsShowNoHiddenFileAndObeyTheBrowseAclAndTheMark) {
  Document("www\\docs\\a.txt", "a\n");
  Document("www\\docs\\b & c.txt", "b\n");
  Document("www\\docs\\sub\\x.txt", "x\n");
  Document("www\\docs\\hidden.txt", "hidden\n");
  ASSERT_TRUE(platform::SetFileAttributes("C:\\www\\docs\\hidden.txt", platform::kAttrHidden));
  Document("www\\docs\\$QUIRN$.ACL\\a.txt", "Allow-user: *, *, *, *\n");
  Document("www\\closed\\c.txt", "c\n");
  Document("www\\closed\\NOBROWSE", "");
  ASSERT_TRUE(platform::SetFileAttributes("C:\\www\\closed\\NOBROWSE", platform::kAttrHidden));
  Document("www\\guarded\\g.txt", "g\n");
  Document("www\\guarded\\$QUIRN$.DAC", "Reject-user: *, *, *, *\n");
  ASSERT_TRUE(StartServer());
  Reply listing = Get("/docs/");
  EXPECT_EQ(listing.status, 200);
  EXPECT_THAT(listing.body, HasSubstr("<a href=\"a.txt\">a.txt</a>"));
  EXPECT_THAT(listing.body, HasSubstr("<a href=\"b%20%26%20c.txt\">b &amp; c.txt</a>"));
  EXPECT_THAT(listing.body, HasSubstr("<a href=\"sub/\">sub/</a>"));
  for (const char* absent : {"hidden", "QUIRN", "NOBROWSE"}) EXPECT_THAT(listing.body, Not(HasSubstr(absent)));
  EXPECT_EQ(Get("/closed/").status, 403);
  EXPECT_EQ(Get("/closed/c.txt").status, 200) << "the mark stops the listing, not the documents";
  EXPECT_EQ(Get("/guarded/").status, 403);
  EXPECT_EQ(Get("/guarded/g.txt").status, 200);
}

TEST_F(Server, AVirtualPathAclGuardsWhatTheVirtualPathServes) {
  AddUser("Default", "alice", "wonder");
  Document("vdir\\f.txt", "virtual\n");
  Document("vdir\\$QUIRN$.VAC", "Allow-user: *, alice, *, Default\n");
  ASSERT_TRUE(StartServer());
  EXPECT_EQ(Get("/~v/f.txt").status, 401);
  EXPECT_EQ(GetAs("/~v/f.txt", "alice", "wonder").body, "virtual\n");
  EXPECT_EQ(GetAs("/~V/F.TXT", "alice", "wonder").status, 200);
  EXPECT_EQ(Get("/~unknown/f.txt").status, 404);
}

TEST_F(Server, RedirectToSendsTheClientElsewhere) {
  Document("www\\moved.htm", "old\n");
  Document("www\\$QUIRN$.ACL\\moved.htm", "Redirect-to: http://mirror.test/new.htm\nAllow-user: *, *, *, *\n");
  ASSERT_TRUE(StartServer());
  Reply moved = Get("/moved.htm");
  EXPECT_EQ(moved.status, 302);
  EXPECT_EQ(moved.Header("Location"), "http://mirror.test/new.htm");
  EXPECT_THAT(moved.body, Not(HasSubstr("old")));
}

TEST_F(Server, AclAndPasswordChangesTakeEffectAtTheFlush) {
  AddUser("Default", "alice", "first");
  Document("www\\news.htm", "news\n");
  Document("www\\$QUIRN$.ACL\\news.htm", "Allow-user: *, *, *, *\n");
  Document("www\\member.htm", "members\n");
  Document("www\\$QUIRN$.ACL\\member.htm", "Allow-user: *, alice, *, Default\n");
  ASSERT_TRUE(StartServer());
  EXPECT_EQ(Get("/news.htm").status, 200);
  EXPECT_EQ(GetAs("/member.htm", "alice", "first").status, 200);

  Document("www\\$QUIRN$.ACL\\news.htm", "Reject-user: *, *, *, *\n");
  ASSERT_EQ(RunProgram("realmtool", {"passwd", "Default", "alice", "--password-stdin", "--cost", "4"}, "second\n").status, 0);
  EXPECT_EQ(Get("/news.htm").status, 200) << "a cached ACL is not read again";
  EXPECT_EQ(GetAs("/member.htm", "alice", "first").status, 200) << "the verified password is still taken";

  testsupport::RunResult flush = RunProgram("vantsvc", {"--flush"});
  ASSERT_EQ(flush.status, 0) << flush.out << flush.err;
  EXPECT_THAT(flush.out, HasSubstr("ACL cache flushed"));
  EXPECT_EQ(Get("/news.htm").status, 403);
  EXPECT_EQ(GetAs("/member.htm", "alice", "first").status, 401);
  EXPECT_EQ(GetAs("/member.htm", "alice", "second").status, 200);
  // A cached ACL removed restricts nothing from the next request on: a
  // missing ACL file is looked for before the cache is asked.
  ASSERT_EQ(unlink(prefix_.DriveC("www/$QUIRN$.ACL/member.htm").c_str()), 0);
  int status = 0;
  for (int i = 0; i < 20 && status != 200; ++i) {
    status = Get("/member.htm").status;
    if (status != 200) usleep(5000);  // the notice of the removal is read by a thread of the server
  }
  EXPECT_EQ(status, 200);
  Document("www\\$QUIRN$.ACL\\member.htm", "Allow-user: *, alice, *, Default\n");
  for (int i = 0; i < 20 && status != 401; ++i) {
    status = Get("/member.htm").status;
    if (status != 401) usleep(5000);
  }
  EXPECT_EQ(status, 401) << "a new ACL counts without a flush";

  // The configuration is read again on SIGHUP: a new virtual path.
  prefix_.Reg("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualPathMap]\n"
              "\"~w\"=\"C:\\\\wdir\"\n");
  Document("wdir\\w.txt", "w\n");
  EXPECT_EQ(Get("/~w/w.txt").status, 404);
  kill(pid_, SIGHUP);
  status = 0;
  for (int i = 0; i < 100 && status != 200; ++i) {
    status = Get("/~w/w.txt").status;
    if (status != 200) usleep(50000);
  }
  EXPECT_EQ(status, 200);
}

// ACLCacheLimit sizes the ACL cache: with room for one file, the second
// document's ACL evicts the first's, which is then read anew.
TEST_F(Server, TheAclCacheHoldsAsManyFilesAsACLCacheLimitSays) {
  prefix_.Reg("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters]\n"
              "\"ACLCacheLimit\"=dword:00000001\n");
  for (const char* name : {"a", "b"}) {
    Document(std::string("www\\") + name + ".htm", "doc\n");
    Document(std::string("www\\$QUIRN$.ACL\\") + name + ".htm", "Allow-user: *, *, *, *\n");
  }
  ASSERT_TRUE(StartServer());
  EXPECT_EQ(Get("/a.htm").status, 200);
  Document("www\\$QUIRN$.ACL\\a.htm", "Reject-user: *, *, *, *\n");
  EXPECT_EQ(Get("/a.htm").status, 200) << "cached";
  EXPECT_EQ(Get("/b.htm").status, 200);
  EXPECT_EQ(Get("/a.htm").status, 403) << "evicted by b's, and read anew";
}

// Group entries are answered from the member lists the last flush read,
// not from the registry at each request: a membership changed in the
// realm store counts from the flush on, as a changed password does.
TEST_F(Server, GroupMembershipCountsFromTheFlush) {
  AddUser("Default", "alice", "wonder");
  AddUser("Default", "bob", "builder");
  ASSERT_EQ(RunProgram("realmtool", {"add-group", "Default", "crew"}).status, 0);
  ASSERT_EQ(RunProgram("realmtool", {"add-member", "Default", "crew", "alice"}).status, 0);
  Document("www\\crew.htm", "crew only\n");
  Document("www\\$QUIRN$.ACL\\crew.htm", "Allow-group: GET, crew, *, Default\n");
  ASSERT_TRUE(StartServer());
  EXPECT_EQ(GetAs("/crew.htm", "alice", "wonder").status, 200);
  EXPECT_EQ(GetAs("/crew.htm", "bob", "builder").status, 401);

  ASSERT_EQ(RunProgram("realmtool", {"add-member", "Default", "crew", "bob"}).status, 0);
  ASSERT_EQ(RunProgram("realmtool", {"remove-member", "Default", "crew", "alice"}).status, 0);
  EXPECT_EQ(GetAs("/crew.htm", "bob", "builder").status, 401) << "until the flush";
  ASSERT_EQ(RunProgram("vantsvc", {"--flush"}).status, 0);
  EXPECT_EQ(GetAs("/crew.htm", "bob", "builder").status, 200);
  EXPECT_EQ(GetAs("/crew.htm", "alice", "wonder").status, 401);
}

// A flush reads the realms aside: while it is held half-way (a realm
// module that waits in InitCache), requests are answered as before, and
// the flush ends once the module lets it.
TEST_F(Server, RequestsAreAnsweredWhileAFlushReadsTheRealms) {
  testsupport::InstallTestModules(prefix_);
  prefix_.Reg("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\Realms\\Slow]\n"
              "\"EnableExternalDLL\"=dword:00000001\n\"UseExternalDLL\"=\"vt_hold\"\n");
  AddUser("Default", "alice", "wonder");
  Document("www\\a.htm", "a\n");
  Document("www\\$QUIRN$.ACL\\a.htm", "Allow-user: *, alice, *, Default\n");
  const std::string hold = prefix_.dir() + "/hold";
  setenv("VT_HOLD_DIR", hold.c_str(), 1);
  ASSERT_TRUE(platform::CreateDirectory(hold.c_str()));
  ASSERT_TRUE(StartServer());
  unsetenv("VT_HOLD_DIR");
  EXPECT_EQ(GetAs("/a.htm", "alice", "wonder").status, 200);

  prefix_.WriteFile(hold + "/hold", "");
  auto flush = std::async(std::launch::async, [] { return RunProgram("vantsvc", {"--flush"}); });
  for (int i = 0; i < 2000 && access((hold + "/entered").c_str(), F_OK) != 0; ++i) usleep(10000);
  ASSERT_EQ(access((hold + "/entered").c_str(), F_OK), 0) << "the flush reached the module";
  EXPECT_EQ(Get("/").status, 200);
  EXPECT_EQ(GetAs("/a.htm", "alice", "wonder").status, 200);
  EXPECT_EQ(GetAs("/a.htm", "alice", "wrong").status, 401);
  EXPECT_EQ(flush.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "still held";
  prefix_.WriteFile(hold + "/release", "");
  EXPECT_EQ(flush.get().status, 0);
  EXPECT_EQ(GetAs("/a.htm", "alice", "wonder").status, 200);
}

// The running server says where it is: vantsvc --status prints the state
// in words and the address; once stopped, neither is left.
TEST_F(Server, TheStatusSaysTheStateAndTheAddress) {
  ASSERT_TRUE(StartServer());
  testsupport::RunResult running = RunProgram("vantsvc", {"--status"});
  EXPECT_EQ(running.status, 0) << running.err;
  EXPECT_EQ(running.out, "Vantoria: running\nAddress: http://127.0.0.1:" + std::to_string(port_) + "/\n");
  // The configuration's report says it beside PortNo.
  testsupport::RunResult config = RunProgram("vantconfig", {});
  EXPECT_THAT(config.out, HasSubstr("(the running server serves at http://127.0.0.1:" + std::to_string(port_) + "/)"));
  ASSERT_EQ(StopServer(), 0);
  testsupport::RunResult stopped = RunProgram("vantsvc", {"--status"});
  EXPECT_EQ(stopped.out, "Vantoria: stopped\n");
}

// A reload applies every setting the server reads, the access log's too,
// and says which wait for a restart; vantsvc --reload sends it and prints
// that.
TEST_F(Server, AReloadAppliesLoggingAndSaysWhatWaitsForARestart) {
  const std::string parameters = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters]\n";
  prefix_.Reg(parameters + "\"LoggingEnabled\"=dword:00000000\n");
  ASSERT_TRUE(StartServer());
  const std::string log = prefix_.DriveC("logs\\ACCESS.LOG");
  // A line is written once its answer has gone: looked for a while.
  auto logged = [&](const std::string& path) {
    for (int i = 0; i < 20; ++i) {
      if (prefix_.ReadFile(log).find("GET " + path + " ") != std::string::npos) return true;
      usleep(25000);
    }
    return false;
  };
  Get("/before.htm");
  EXPECT_FALSE(logged("/before.htm"));

  prefix_.Reg(parameters + "\"LoggingEnabled\"=dword:00000001\n");
  testsupport::RunResult on = RunProgram("vantsvc", {"--reload"});
  EXPECT_EQ(on.status, 0) << on.err;
  EXPECT_EQ(on.out, "Vantoria: configuration read again: applied every setting\n");
  Get("/on.htm");
  EXPECT_TRUE(logged("/on.htm"));

  prefix_.Reg(parameters + "\"LoggingEnabled\"=dword:00000000\n\"MaxListenBacklog\"=dword:00000007\n");
  testsupport::RunResult off = RunProgram("vantsvc", {"--reload"});
  EXPECT_EQ(off.status, 0) << off.err;
  EXPECT_EQ(off.out, "Vantoria: configuration read again: applied every setting but MaxListenBacklog 7 (listening "
                     "with 50), which take effect at a restart\n");
  Get("/off.htm");
  EXPECT_FALSE(logged("/off.htm"));
  ASSERT_EQ(StopServer(), 0);
  testsupport::RunResult none = RunProgram("vantsvc", {"--reload"});
  EXPECT_EQ(none.status, 1);
  EXPECT_THAT(none.err, HasSubstr("Vantoria is not running"));
}

TEST_F(Server, CountsWhatItServesAndLogsItInTheCommonLogFormat) {
  testsupport::StageCounterLoad(prefix_);
  ASSERT_EQ(RunProgram("lodctr", {"C:\\WINNT\\system32\\vantoria.ini"}).status, 0);
  AddUser("Default", "alice", "wonder");
  ASSERT_TRUE(StartServer());
  auto total = [] { return Metric("vantoria_server_requests_total"); };
  long before = total();
  ASSERT_GE(before, 0);
  for (int i = 0; i < 5; ++i) Get("/");
  GetAs("/index.htm", "alice", "wonder");
  Get("/missing.htm");
  EXPECT_EQ(total(), before + 7);
  ASSERT_EQ(StopServer(), 0);

  std::string log = prefix_.ReadFile(prefix_.DriveC("logs\\ACCESS.LOG"));
  EXPECT_THAT(log, ::testing::ContainsRegex(
                       "127\\.0\\.0\\.1 - alice \\[[0-9]{2}/[A-Z][a-z]{2}/[0-9]{4}:[0-9:]{8} [-+][0-9]{4}\\] "
                       "\"GET /index\\.htm HTTP/1\\.1\" 200 12\n"));
  EXPECT_THAT(log, HasSubstr("127.0.0.1 - - ["));
  EXPECT_THAT(log, HasSubstr("\"GET /missing.htm HTTP/1.1\" 404 "));
}

// Bytes Sent counts what goes to the client, headers and bodies, as curl
// receives it: answers of every kind, HEAD, and connections that close.
TEST_F(Server, BytesSentCountsHeadersAndBodies) {
  testsupport::StageCounterLoad(prefix_);
  ASSERT_EQ(RunProgram("lodctr", {"C:\\WINNT\\system32\\vantoria.ini"}).status, 0);
  AddUser("Default", "alice", "wonder");
  Document("www\\$QUIRN$.ACL\\member.htm", "Allow-user: *, alice, *, Default\n");
  Document("www\\member.htm", "for members\n");
  ASSERT_TRUE(StartServer());
  auto sent = [] { return Metric("vantoria_server_bytes_sent_total"); };
  struct Case {
    const char* path;
    std::vector<std::string> args;
  } cases[] = {
      {"/index.htm", {}},
      {"/index.htm", {"-I"}},
      {"/missing.htm", {}},
      {"/member.htm", {}},
      {"/member.htm", {"-u", "alice:wonder"}},
      {"/index.htm", {"-H", "Connection: close"}},
      {"/index.htm", {"--http1.0"}},
      {"/index.htm", {"-X", "DELETE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.args.empty() ? "" : " " + c.args[0]));
    long before = sent();
    ASSERT_GE(before, 0);
    Reply reply = Get(c.path, c.args);
    ASSERT_GT(reply.status, 0);
    // With -I curl writes the headers where the body would go.
    bool head = !c.args.empty() && c.args[0] == "-I";
    long received = static_cast<long>(reply.headers.size() + (head ? 0 : reply.body.size()));
    long counted = sent() - before;
    for (int i = 0; i < 20 && counted != received; ++i) {
      usleep(25000);
      counted = sent() - before;
    }
    EXPECT_EQ(counted, received) << reply.headers;
  }
}

TEST_F(Server, RequestsAreBoundedAndSlowClientsDropped) {
  ASSERT_TRUE(StartServer({"--timeout", "1"}));
  std::string big(40 * 1024, 'x');
  int headers = Get("/", {"-H", "X-Big: " + big}).status;
  EXPECT_TRUE(headers == 431 || headers == 413 || headers == 414) << headers;
  EXPECT_EQ(Get("/" + big).status == 200, false);
  std::string body = prefix_.dir() + "/body.bin";
  prefix_.WriteFile(body, std::string(2 * 1024 * 1024, 'b'));
  EXPECT_EQ(Get("/", {"--data-binary", "@" + body}).status, 413);

  // A client that sends half a request line and then nothing.
  int fd = Connect();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(send(fd, "GET /ind", 8, 0), 8);
  timeval bound{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  char byte;
  EXPECT_EQ(recv(fd, &byte, 1, 0), 0) << "the server closes the connection";
  close(fd);
  EXPECT_EQ(Get("/").status, 200);
}

// Framing that RFC 9112 forbids is refused before anything of the request
// is acted on, and the connection ends after the answer; a head past the
// limits, or a chunked body past the body limit, is answered, not reset.
TEST_F(Server, RequestsFramedAgainstTheRfcAreRefusedAndTheConnectionClosed) {
  Document("www\\secret.htm", "SECRET\n");
  Document("www\\$QUIRN$.ACL\\secret.htm", "Reject-user: *, *, *, *\n");
  ASSERT_TRUE(StartServer());
  const std::string host = "Host: x\r\n";
  std::string chunks;
  for (int i = 0; i < 3; ++i) chunks += "80000\r\n" + std::string(0x80000, 'c') + "\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
  } cases[] = {
      {"sound", "GET /index.htm HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 200},
      {"HTTP/1.0 without Host", "GET /index.htm HTTP/1.0\r\n\r\n", 200},
      {"two lengths", "POST /index.htm HTTP/1.1\r\n" + host + "Content-Length: 3\r\nContent-Length: 5\r\n\r\nabcde", 400},
      {"length and chunked", "POST /index.htm HTTP/1.1\r\n" + host + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"gzip only", "POST /index.htm HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip\r\n\r\nabc", 400},
      {"chunked not last", "POST /index.htm HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked, gzip\r\n\r\n0\r\n\r\n", 400},
      {"chunked twice", "POST /index.htm HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"unknown coding", "POST /index.htm HTTP/1.1\r\n" + host + "Transfer-Encoding: x-squash, chunked\r\n\r\n0\r\n\r\n", 501},
      {"chunked in HTTP/1.0", "POST /index.htm HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"blank before a colon", "GET /index.htm HTTP/1.1\r\n" + host + "Content-Length : 41\r\n\r\nGET /index.htm HTTP/1.1\r\n" + host + "\r\n", 400},
      {"tab before a colon", "POST /index.htm HTTP/1.1\r\n" + host + "Content-Length: 5\r\nTransfer-Encoding\t: chunked\r\n\r\n0\r\n\r\n", 400},
      {"no Host", "GET /index.htm HTTP/1.1\r\n\r\n", 400},
      {"two Hosts", "GET /index.htm HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"NUL in the target", std::string("GET /index.htm\0/../secret.htm HTTP/1.1\r\n", 41) + host + "\r\n", 400},
      {"control byte", "GET /index\x01.htm HTTP/1.1\r\n" + host + "\r\n", 400},
      {"tab", "GET /index.htm\tx HTTP/1.1\r\n" + host + "\r\n", 400},
      {"space", "GET /index.htm x HTTP/1.1\r\n" + host + "\r\n", 400},
      {"request line too long", "GET /" + std::string(40000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414},
      {"header too long", "GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(40000, 'b') + "\r\n\r\n", 431},
      {"announced body too large", "POST /index.htm HTTP/1.1\r\n" + host + "Content-Length: 2000000\r\n\r\nabc", 413},
      {"chunked body too large", "POST /index.htm HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n" + chunks + "0\r\n\r\n", 413},
  };
  for (const Case& c : cases) {
    RawReply reply = Raw(c.request);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.text.substr(0, 200);
    EXPECT_THAT(reply.text, Not(HasSubstr("SECRET"))) << c.name;
    bool refused = c.status == 400 || c.status == 501 || c.status == 413;
    EXPECT_TRUE(reply.closed || !refused) << c.name << ": the connection stays open";
  }
  // Refused at the head or in the body, a request is logged with its client.
  ASSERT_EQ(StopServer(), 0);
  std::string log = prefix_.ReadFile(prefix_.DriveC("logs\\ACCESS.LOG"));
  EXPECT_THAT(log, ::testing::ContainsRegex("\n127\\.0\\.0\\.1 - - \\[[^]]*\\] \"POST /index\\.htm HTTP/1\\.1\" 400 "));
  EXPECT_THAT(log, ::testing::ContainsRegex("\n127\\.0\\.0\\.1 - - \\[[^]]*\\] \"POST /index\\.htm HTTP/1\\.1\" 413 "));
  EXPECT_THAT(log, Not(HasSubstr("\n- - - [")));
}

TEST_F(Server, APortThatCannotBeHadIsSaidClearly) {
  ASSERT_TRUE(StartServer());
  testsupport::RunResult second =
      RunProgram("QUIRN.EXE", {"--listen", "127.0.0.1", "--port", std::to_string(port_)});
  EXPECT_EQ(second.status, 1);
  EXPECT_THAT(second.err, HasSubstr("cannot listen on 127.0.0.1:" + std::to_string(port_)));
  EXPECT_THAT(second.err, HasSubstr("--port"));
  EXPECT_EQ(RunProgram("QUIRN.EXE", {"--port", "http"}).status, 2);
}

}  // namespace
}  // namespace servertest
