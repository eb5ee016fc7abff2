// What must stay hidden never leaves the server, however the path is
// written: ACL files and directories, NOBROWSE marks, hidden files, and
// everything outside the document directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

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

}  // namespace
}  // namespace servertest
