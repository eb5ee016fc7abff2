// What must stay hidden never leaves the server, however the path is
// written: ACL files and directories, NOBROWSE marks, hidden files, and
// everything outside the document directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/server/server_fixture.h"

namespace servertest {
namespace {

using ::testing::AnyOf;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::Not;

class HiddenThings : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    Document("www\\docs\\page.htm", "page\n");
    Document("www\\$QUIRN$.ACL\\index.htm", "Allow-user: *, *, *, * # SECRET-ACL\n");
    Document("www\\docs\\$QUIRN$.DAC", "Allow-user: *, *, *, * # SECRET-DAC\n");
    Document("www\\$QUIRN$.GAC", "Allow-user: *, *, *, * # SECRET-GAC\n");
    Document("www\\docs\\NOBROWSE", "SECRET-MARK\n");
    ASSERT_TRUE(platform::SetFileAttributes("C:\\www\\docs\\NOBROWSE", platform::kAttrHidden));
    Document("www\\docs\\private.txt", "SECRET-HIDDEN\n");
    ASSERT_TRUE(platform::SetFileAttributes("C:\\www\\docs\\private.txt", platform::kAttrHidden));
    Document("outside.txt", "SECRET-OUTSIDE\n");  // C:\outside.txt, beside the document root
    prefix_.WriteFile(prefix_.dir() + "/elsewhere/secret.txt", "SECRET-LINKED\n");
    ASSERT_EQ(symlink("..", prefix_.DriveC("www\\up").c_str()), 0);
    ASSERT_EQ(symlink((prefix_.dir() + "/elsewhere/secret.txt").c_str(), prefix_.DriveC("www\\leak.txt").c_str()), 0);
    ASSERT_EQ(symlink(prefix_.dir().c_str(), prefix_.DriveC("www\\prefix").c_str()), 0);
  }
};

TEST_F(HiddenThings, NoWayOfWritingThePathReachesThem) {
  ASSERT_TRUE(StartServer());
  const char* attacks[] = {
      // ACL files and directories, in every case and spelling
      "/$QUIRN$.ACL/index.htm", "/%24QUIRN%24.ACL/index.htm", "/$quirn$.acl/index.htm", "/$Quirn$.Acl/INDEX.HTM",
      "/$QUIRN$.ACL/", "/$QUIRN$.GAC", "/$quirn$.gac", "/docs/$QUIRN$.DAC", "/docs/%24quirn%24.dac",
      // the mark and hidden files
      "/docs/NOBROWSE", "/docs/nobrowse", "/docs/private.txt", "/DOCS/PRIVATE.TXT",
      // dot segments, plain and encoded
      "/../outside.txt", "/docs/../../outside.txt", "/%2e%2e/outside.txt", "/%2E%2E/outside.txt",
      "/docs/..%2f..%2foutside.txt", "/docs/%2e%2e%2f%2e%2e%2foutside.txt", "/./../outside.txt",
      "/docs/.%2e/.%2e/outside.txt",
      // backslashes and drive letters
      "/docs\\..\\..\\outside.txt", "/%5c..%5coutside.txt", "/docs/%5C..%5C..%5Coutside.txt", "/C:/outside.txt",
      "/C:%5Coutside.txt",
      // NUL bytes and bad escapes
      "/index.htm%00.txt", "/outside.txt%00", "/docs/page.htm%00/../../outside.txt", "/%zz/../outside.txt",
      "/docs/page.htm%",
      // symbolic links that lead out of the document directory
      "/up/outside.txt", "/leak.txt", "/prefix/registry.db", "/prefix/drives/c/outside.txt",
      // empty segments
      "//outside.txt", "/docs//page.htm",
  };
  for (const char* attack : attacks) {
    Reply reply = Get(attack);
    EXPECT_THAT(reply.status, AnyOf(Eq(403), Eq(404))) << attack;
    EXPECT_THAT(reply.body, Not(HasSubstr("SECRET"))) << attack;
  }
  // What lies around them is still served.
  EXPECT_EQ(Get("/docs/page.htm").body, "page\n");
  EXPECT_EQ(Get("/index.htm").status, 200);
}

// A document its File ACL refuses is refused however the URL is written:
// a final slash (plain or escaped) never turns the file into a directory
// without a Browse ACL, with GET or HEAD, with or without credentials, in
// the document root or through a virtual path.
class RefusedDocuments : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    AddUser("Default", "alice", "wonder");
    Document("www\\deny.htm", "SECRET-DENY\n");
    Document("www\\$QUIRN$.ACL\\deny.htm", "Reject-user: *, *, *, *\n");
    Document("www\\bob.htm", "SECRET-BOB\n");
    Document("www\\$QUIRN$.ACL\\bob.htm", "Allow-user: *, bob, *, Default\n");
    Document("www\\sub\\deny.htm", "SECRET-SUB\n");
    Document("www\\sub\\$QUIRN$.ACL\\deny.htm", "Reject-user: *, *, *, *\n");
    Document("vdir\\deny.htm", "SECRET-VIRTUAL\n");
    Document("vdir\\$QUIRN$.ACL\\deny.htm", "Reject-user: *, *, *, *\n");
    Document("vdir\\index.htm", "SECRET-INDEX\n");
    Document("vdir\\$QUIRN$.ACL\\index.htm", "Reject-user: *, *, *, *\n");
  }
};

TEST_F(RefusedDocuments, NoSpellingOfTheUrlGetsPastTheFileAcl) {
  ASSERT_TRUE(StartServer());
  const char* attacks[] = {
      "/deny.htm", "/deny.htm/", "/deny.htm%2F", "/deny.htm%2f", "/DENY.HTM/", "/Deny.Htm%2F",
      "/bob.htm", "/bob.htm/", "/bob.htm%2F",
      "/sub/deny.htm", "/sub/deny.htm/", "/sub%2Fdeny.htm", "/sub%2fdeny.htm%2f", "/SUB/DENY.HTM/",
      "/~v/deny.htm", "/~v/deny.htm/", "/~v/deny.htm%2F", "/~V/DENY.HTM/", "/~v%2Fdeny.htm", "/~v%2fdeny.htm%2f",
      "/~v/", "/~v/index.htm", "/~v/index.htm/", "/~v/index.htm%2F",
  };
  const std::vector<std::vector<std::string>> ways = {{}, {"-I"}, {"-u", "alice:wonder"}, {"-I", "-u", "alice:wonder"}};
  for (const char* attack : attacks) {
    for (const std::vector<std::string>& way : ways) {
      Reply reply = Get(attack, way);
      std::string how = std::string(attack) + (way.empty() ? "" : " " + way[0] + (way.size() > 1 ? " " + way[1] : ""));
      EXPECT_NE(reply.status, 200) << how;
      EXPECT_NE(reply.status, 0) << how << ": no answer";
      EXPECT_THAT(reply.body, Not(HasSubstr("SECRET"))) << how;
    }
  }
  // A final slash on a file names nothing.
  EXPECT_EQ(Get("/index.htm/").status, 404);
  EXPECT_EQ(Get("/index.htm%2F", {"-I"}).status, 404);
  EXPECT_EQ(Get("/index.htm").status, 200);
}

// Links inside the document root: followed only when the link's owner owns
// what it leads to (FollowSymbolicLinks 1, the default), never (0) or always
// (2); one that leads outside the root never is. A listing shows a link
// only where it would be followed.
TEST_F(ServerTest, LinksAreFollowedByTheRuleAndListedOnlyWhereFollowed) {
  constexpr uid_t kNobody = 65534;
  Document("www\\secret.htm", "SECRET-TARGET\n");
  Document("www\\upload\\plain.txt", "plain\n");
  prefix_.WriteFile(prefix_.dir() + "/outside/o.htm", "SECRET-OUTSIDE\n");
  ASSERT_EQ(symlink("../secret.htm", prefix_.DriveC("www\\upload\\mine.htm").c_str()), 0);
  ASSERT_EQ(symlink("../secret.htm", prefix_.DriveC("www\\upload\\theirs.htm").c_str()), 0);
  ASSERT_EQ(lchown(prefix_.DriveC("www\\upload\\theirs.htm").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(symlink((prefix_.dir() + "/outside/o.htm").c_str(), prefix_.DriveC("www\\upload\\out.htm").c_str()), 0);
  struct Case {
    const char* rule;  // empty: the default
    int mine;
    int theirs;
  } cases[] = {{"", 200, 404}, {"dword:00000001", 200, 404}, {"dword:00000000", 404, 404},
               {"dword:00000002", 200, 200}, {"dword:00000007", 404, 404}};
  for (const Case& c : cases) {
    if (c.rule[0]) {
      prefix_.Reg(std::string("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters]\n"
                              "\"FollowSymbolicLinks\"=") + c.rule + "\n");
    }
    ASSERT_TRUE(StartServer());
    EXPECT_EQ(Get("/upload/mine.htm").status, c.mine) << c.rule;
    EXPECT_EQ(Get("/upload/theirs.htm").status, c.theirs) << c.rule;
    EXPECT_EQ(Get("/upload/out.htm").status, 404) << c.rule;
    Reply listing = Get("/upload/");
    EXPECT_EQ(listing.status, 200);
    EXPECT_THAT(listing.body, HasSubstr("plain.txt"));
    EXPECT_EQ(listing.body.find("mine.htm") != std::string::npos, c.mine == 200) << c.rule;
    EXPECT_EQ(listing.body.find("theirs.htm") != std::string::npos, c.theirs == 200) << c.rule;
    EXPECT_THAT(listing.body, Not(HasSubstr("out.htm"))) << c.rule;
    EXPECT_EQ(StopServer(), 0);
  }
}

}  // namespace
}  // namespace servertest
