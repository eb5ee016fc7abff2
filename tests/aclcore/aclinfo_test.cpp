// The aclinfo tool end to end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/test_prefix.h"

using testsupport::RunProgram;
using testing::HasSubstr;

namespace {

class AclInfo : public testing::Test {
 protected:
  testsupport::TempPrefix prefix;
};

TEST_F(AclInfo, ShowsTheKindsAndFilesOfADirectory) {
  prefix.WriteFile(prefix.DriveC("www\\$QUIRN$.GAC"), "Allow-user: GET, *, *, *\r\n");
  prefix.WriteFile(prefix.DriveC("www\\$QUIRN$.DAC"),
                   "Reject-user: *, *, 10.*.*.*\r\nRedirect-to: http://example.com/\r\n"
                   "bad line\r\n");
  prefix.WriteFile(prefix.DriveC("www\\NOBROWSE"), "");
  auto result = RunProgram("aclinfo", {"C:\\WWW\\"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "# object: C:\\WWW\\ (directory)\n"
            "# browsing: disabled (NOBROWSE)\n"
            "# kinds: Global Access Control, Browse Access Control\n"
            "# file: C:\\WWW\\$QUIRN$.GAC (Global Access Control)\n"
            "Allow-user:\tGET, *, *, *\n"
            "# file: C:\\WWW\\$QUIRN$.DAC (Browse Access Control)\n"
            "Redirect-to:\thttp://example.com/\n"
            "Reject-user:\t*, *, 10.*.*.*, Default\n");
  EXPECT_EQ(result.err,
            "aclinfo: warning: C:\\WWW\\$QUIRN$.DAC:3: "
            "Malformed ACL entry (no colon found). Ignoring...\n");
}

TEST_F(AclInfo, ShowsTheFileAclOfAFileGivenAsANativePath) {
  prefix.WriteFile(prefix.DriveC("www\\index.htm"), "<html/>");
  prefix.WriteFile(prefix.DriveC("www\\plain.htm"), "<html/>");
  prefix.WriteFile(prefix.DriveC("www\\$QUIRN$.ACL\\index.htm"), "Allow-group: POST, staff, *\n");
  auto result = RunProgram("aclinfo", {prefix.DriveC("www/index.htm"), "C:\\www\\plain.htm"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "# object: C:\\www\\index.htm (file)\n"
            "# kinds: File Access Control\n"
            "# file: C:\\www\\$QUIRN$.ACL\\index.htm (File Access Control)\n"
            "Allow-group:\tPOST, staff, *, Default\n"
            "\n"
            "# object: C:\\www\\plain.htm (file)\n"
            "# kinds: none\n");
}

TEST_F(AclInfo, RefusesMissingObjectsAndAclFilesThemselves) {
  prefix.WriteFile(prefix.DriveC("www\\$QUIRN$.DAC"), "");
  auto missing = RunProgram("aclinfo", {"C:\\www\\none.htm"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.err, HasSubstr("aclinfo: C:\\www\\none.htm: "));
  EXPECT_EQ(missing.out, "");
  auto artifact = RunProgram("aclinfo", {"C:\\www\\$QUIRN$.DAC"});
  EXPECT_EQ(artifact.status, 2);
  EXPECT_THAT(artifact.err, HasSubstr("access control file"));
  auto outside = RunProgram("aclinfo", {"/"});
  EXPECT_EQ(outside.status, 2);
  EXPECT_THAT(outside.err, HasSubstr("not below a drive"));
  // A file named as a directory is neither: never "kinds: none".
  prefix.WriteFile(prefix.DriveC("www\\plain.htm"), "<html/>");
  prefix.WriteFile(prefix.DriveC("www\\$QUIRN$.ACL\\plain.htm"), "Reject-user: *, *, *, *\n");
  auto named = RunProgram("aclinfo", {"C:\\www\\plain.htm\\"});
  EXPECT_EQ(named.status, 2);
  EXPECT_EQ(named.err, "aclinfo: C:\\www\\plain.htm\\: The path names a file where a folder is needed\n");
  EXPECT_EQ(named.out, "");
}

// Runs in a child as an unprivileged user (root may search anywhere): ends
// with 0 when aclinfo reports the folder it cannot search and fails.
void ShowLockedFileAclAsNobody() {
  if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
  auto result = RunProgram("aclinfo", {"C:\\www\\index.htm"});
  bool reported = result.err.find("aclinfo: C:\\www\\$QUIRN$.ACL\\index.htm: ") == 0;
  _exit(result.status == 2 && reported && result.out.find("# kinds: none") == std::string::npos
            ? 0
            : 1);
}

TEST_F(AclInfo, AnAclFolderThatCannotBeSearchedIsAnErrorNotNoAcl) {
  prefix.WriteFile(prefix.DriveC("www\\index.htm"), "<html/>");
  prefix.WriteFile(prefix.DriveC("www\\$QUIRN$.ACL\\index.htm"), "Reject-user: *, *, *, *\n");
  ASSERT_EQ(chmod(prefix.dir().c_str(), 0755), 0);
  ASSERT_EQ(chmod(prefix.DriveC("www\\$QUIRN$.ACL").c_str(), 0), 0);
  EXPECT_EXIT(ShowLockedFileAclAsNobody(), testing::ExitedWithCode(0), "");
  chmod(prefix.DriveC("www\\$QUIRN$.ACL").c_str(), 0755);
}

TEST_F(AclInfo, CheckReportsRejectedLinesWithTheirNumbers) {
  std::string bad = prefix.DriveC("www\\bad.acl");
  prefix.WriteFile(bad,
                   "Allow-user: GET, joe, *\r\n"
                   "; remark\r\n"
                   "Allow-group: GET, *, *, Default\r\n"
                   "allow-user: get, JOE, *\r\n");
  auto result = RunProgram("aclinfo", {"--check", bad});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.out,
            bad + ":3: Malformed ACL entry (* is not a valid group name). Ignoring...\n" + bad +
                ":4: This entry (allow-user:\tget,JOE,*,Default) already exists\n");

  prefix.WriteFile(prefix.DriveC("www\\good.acl"), "Allow-user: GET, joe, *\r\n\r\n");
  auto clean = RunProgram("aclinfo", {"--check", "C:\\www\\good.acl"});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.out, "");

  auto missing = RunProgram("aclinfo", {"--check", "C:\\www\\none.acl"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.err, HasSubstr("C:\\www\\none.acl"));
}

TEST_F(AclInfo, HelpAndBadUsage) {
  auto help = RunProgram("aclinfo", {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("Usage: aclinfo"));
  auto unknown = RunProgram("aclinfo", {"--frobnicate"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_THAT(unknown.err, HasSubstr("unknown option --frobnicate"));
  auto none = RunProgram("aclinfo", {});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "");
}

}  // namespace
