// Validators, conditional requests, ranges and OPTIONS as browsers and
// caches use them, with and without a File ACL: a 304 or a 206 only for a
// client the ACLs let have the document.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include "tests/server/server_fixture.h"

namespace servertest {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Every test starts the server on the documents written here, sends requests whose options set
// ranges, credentials and headers, and compares the replies with a table or an earlier reply. The
// open and the secret document hold the same ten bytes, so where their answers differ the ACL,
// which lets in alice alone, is the reason. Tags and dates are first read from live replies and
// then put into the conditional headers, so those first requests must come before the tables that
// use them.
class Conditional : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    AddUser("Default", "alice", "wonder");
    Document("www\\open.txt", "0123456789");
    Document("www\\secret.txt", "0123456789");
    Document("www\\$QUIRN$.ACL\\secret.txt", "Allow-user: *, alice, *, Default\n");
    // Larger than what goes from memory: the parts go from the descriptor.
    for (int i = 0; i < 20000; ++i) large_ += "line " + std::to_string(i) + "\n";
    Document("www\\large.txt", large_);
    // Modified a minute ago, so that its date is a strong validator.
    time_t then = time(nullptr) - 60;
    // Access and modification times are set to a whole second, the same for all three files. The
    // open and the secret document therefore share one Last-Modified date, and a test can use the
    // date of one for requests to the other.
    struct timespec times[2] = {{then, 0}, {then, 0}};
    for (const char* name : {"open.txt", "secret.txt", "large.txt"}) {
      utimensat(AT_FDCWD, prefix_.DriveC(std::string("www\\") + name).c_str(), times, 0);
    }
  }
  // Kept so that tests can cut the expected parts out of it. Its 20000 lines make 208890 bytes:
  // 120000 for the word, space and newline, 88890 for the digits. A range at 100000 thus lies well
  // inside.
  std::string large_;
};

TEST_F(Conditional, DocumentsCarryValidatorsAndHeadGivesTheSameHeaders) {
  ASSERT_TRUE(StartServer());
  Reply get = Get("/open.txt");
  EXPECT_EQ(get.status, 200);
  // The third field must be "a", hexadecimal for the document's ten bytes. The other fields are
  // only held to be hexadecimal.
  EXPECT_THAT(get.Header("ETag"), MatchesRegex("\"[0-9a-f]+-[0-9a-f]+-a-[0-9a-f]+\""));
  // Only the form of the date is checked here, with eight characters for the time, as in 08:49:37.
  EXPECT_THAT(get.Header("Last-Modified"), MatchesRegex("[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9:]{8} GMT"));
  EXPECT_EQ(get.Header("Accept-Ranges"), "bytes");
  Reply head = Get("/open.txt", {"-I"});
  for (const char* name : {"ETag", "Last-Modified", "Accept-Ranges", "Content-Length", "Content-Type"}) {
    EXPECT_EQ(head.Header(name), get.Header(name)) << name;
  }
  // A changed document has another tag, though its size stays.
  Document("www\\open.txt", "9876543210");
  // The new text is ten bytes again, so the size field stays "a" and the difference has to come
  // from another field.
  EXPECT_NE(Get("/open.txt").Header("ETag"), get.Header("ETag"));
}

TEST_F(Conditional, NotModifiedOnlyAfterTheAclLetsTheClientIn) {
  ASSERT_TRUE(StartServer());
  std::string open = Get("/open.txt").Header("ETag");
  // Only alice gets a 200 here, and with it the tag and date. The assertion stops the test if she
  // is refused, since the rows below would otherwise be built from empty validators.
  Reply secretReply = GetAs("/secret.txt", "alice", "wonder");
  ASSERT_EQ(secretReply.status, 200);
  std::string secret = secretReply.Header("ETag");
  std::string modified = secretReply.Header("Last-Modified");
  std::vector<std::string> alice = {"-u", "alice:wonder"};
  // The list is taken by value, so adding a header for one row leaves alice's credentials
  // unchanged for the next.
  auto with = [](std::vector<std::string> a, const std::string& header) {
    a.push_back("-H");
    a.push_back(header);
    return a;
  };
  // Rows for the open document show how each condition is judged. Rows for the secret one repeat
  // conditions without a password, where 401 has to win over both 304 and 412, and then with
  // alice's.
  struct Case {
    const char* name;
    const char* path;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"If-None-Match of the tag", "/open.txt", with({}, "If-None-Match: " + open), 304},
      {"a weak copy of the tag", "/open.txt", with({}, "If-None-Match: W/" + open), 304},
      {"another tag", "/open.txt", with({}, "If-None-Match: \"other\""), 200},
      {"If-Modified-Since its date", "/open.txt", with({}, "If-Modified-Since: " + modified), 304},
      {"If-Modified-Since long ago", "/open.txt", with({}, "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT"), 200},
      {"If-Match another tag", "/open.txt", with({}, "If-Match: \"other\""), 412},
      {"If-Match the tag", "/open.txt", with({}, "If-Match: " + open), 200},
      {"a HEAD", "/open.txt", with({"-I", "-o", "/dev/null"}, "If-None-Match: " + open), 304},
      {"no password: the challenge, not 304", "/secret.txt", with({}, "If-None-Match: " + secret), 401},
      {"no password, by date", "/secret.txt", with({}, "If-Modified-Since: " + modified), 401},
      {"no password, If-Match", "/secret.txt", with({}, "If-Match: \"other\""), 401},
      {"alice: 304", "/secret.txt", with(alice, "If-None-Match: " + secret), 304},
      {"alice, by date", "/secret.txt", with(alice, "If-Modified-Since: " + modified), 304},
  };
  for (const Case& c : cases) {
    Reply reply = Get(c.path, c.args);
    EXPECT_EQ(reply.status, c.status) << c.name;
    if (c.status == 304) {
      EXPECT_EQ(reply.body, "") << c.name;
      EXPECT_EQ(reply.Header("ETag"), std::string(c.path) == "/open.txt" ? open : secret) << c.name;
      EXPECT_EQ(reply.Header("Content-Length"), "10") << c.name << ": a 304 tells the document's own length";
    }
    // A refused client must not learn the tag or date either, as they would tell it when the
    // document changes.
    if (c.status == 401) {
      EXPECT_EQ(reply.Header("ETag"), "") << c.name;
      EXPECT_EQ(reply.Header("Last-Modified"), "") << c.name;
    }
  }
}

TEST_F(Conditional, OneRangeIsAPartAndTheAclStillDecidesFirst) {
  ASSERT_TRUE(StartServer());
  std::string tag = Get("/open.txt").Header("ETag");
  std::string size = std::to_string(large_.size());
  // Positions count from 0, so of ten bytes "7-" gives 7 to 9 and "-2" gives 8 to 9, while "10-"
  // starts after the last byte and gets 416 with the size alone.
  struct Case {
    const char* name;
    const char* path;
    std::vector<std::string> args;
    int status;
    std::string body;
    // The expected Content-Range; empty where the reply must not carry one, as with a whole
    // document or a challenge.
    std::string range;
  } cases[] = {
      {"the first bytes", "/open.txt", {"-r", "0-3"}, 206, "0123", "bytes 0-3/10"},
      {"to the end", "/open.txt", {"-r", "7-"}, 206, "789", "bytes 7-9/10"},
      {"the last bytes", "/open.txt", {"-r", "-2"}, 206, "89", "bytes 8-9/10"},
      {"past the end", "/open.txt", {"-r", "10-"}, 416, "", "bytes */10"},
      {"two ranges: the whole", "/open.txt", {"-r", "0-1,4-5"}, 200, "0123456789", ""},
      {"If-Range of the tag", "/open.txt", {"-r", "2-3", "-H", "If-Range: " + tag}, 206, "23", "bytes 2-3/10"},
      {"If-Range of an old tag", "/open.txt", {"-r", "2-3", "-H", "If-Range: \"old\""}, 200, "0123456789", ""},
      {"a HEAD is told of the whole", "/open.txt", {"-I", "-o", "/dev/null", "-r", "0-3"}, 200, "", ""},
      {"no password: the challenge", "/secret.txt", {"-r", "0-3"}, 401, "", ""},
      {"alice: the part", "/secret.txt", {"-r", "0-3", "-u", "alice:wonder"}, 206, "0123", "bytes 0-3/10"},
      {"a large document", "/large.txt", {"-r", "100000-100019"}, 206, large_.substr(100000, 20),
       "bytes 100000-100019/" + size},
      {"a large document's end", "/large.txt", {"-r", "-5"}, 206, large_.substr(large_.size() - 5),
       "bytes " + std::to_string(large_.size() - 5) + "-" + std::to_string(large_.size() - 1) + "/" + size},
  };
  for (const Case& c : cases) {
    Reply reply = Get(c.path, c.args);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(reply.Header("Content-Range"), c.range) << c.name;
    // The empty bodies in the 416 and 401 rows are not expectations: what those replies say in
    // their body is left open.
    if (c.status == 206 || c.status == 200) {
      EXPECT_EQ(reply.body, c.body) << c.name;
    }
  }
  // The large document is also fetched whole, so that the path without a range is compared byte
  // for byte.
  EXPECT_EQ(Get("/large.txt").body, large_);
}

TEST_F(Conditional, OptionsTellsTheMethodsOtherUnknownMethodsStay501) {
  ASSERT_TRUE(StartServer());
  // Two lists are told apart: a document or directory allows no POST, the server as a whole does.
  // A 405 names the list of the document, a 501 that of the server. Where the path is missing or
  // refused, Allow must be empty, so OPTIONS tells nothing past the ACL.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* path;
    int status;
    const char* allow;
  } cases[] = {
      {"a document", {"-X", "OPTIONS"}, "/open.txt", 200, "GET, HEAD, OPTIONS"},
      {"a directory", {"-X", "OPTIONS"}, "/", 200, "GET, HEAD, OPTIONS"},
      {"the server", {"-X", "OPTIONS", "--request-target", "*"}, "/", 200, "GET, HEAD, POST, OPTIONS"},
      {"nothing there", {"-X", "OPTIONS"}, "/missing.txt", 404, ""},
      {"behind an ACL", {"-X", "OPTIONS"}, "/secret.txt", 401, ""},
      {"DELETE", {"-X", "DELETE"}, "/open.txt", 501, "GET, HEAD, POST, OPTIONS"},
      {"POST", {"-X", "POST", "-d", "x"}, "/open.txt", 405, "GET, HEAD, OPTIONS"},
  };
  for (const Case& c : cases) {
    Reply reply = Get(c.path, c.args);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(reply.Header("Allow"), c.allow) << c.name;
  }
}

}  // namespace
}  // namespace servertest
