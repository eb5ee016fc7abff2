// Where ACL files lie and how they are recognised and marked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "aclcore/placement.h"
#include "platform/files.h"
#include "tests/support/test_prefix.h"

namespace {

struct PathCase {
  AclKind kind;
  const char* object;
  const char* expected;  // null: no ACL file name
};

TEST(AclFilePath, FourKinds) {
  const std::string long247 = "C:\\" + std::string(244, 'd');  // 247 characters: the result has 259
  const std::string long247Acl = long247 + "\\$QUIRN$.DAC";
  const std::string tooLong = long247 + "\\xx";  // its ACL file would pass 259 characters
  const PathCase cases[] = {
      {kAclFile, "C:\\www\\index.htm", "C:\\www\\$QUIRN$.ACL\\index.htm"},
      {kAclFile, "C:\\a.htm", "C:\\$QUIRN$.ACL\\a.htm"},
      {kAclBrowse, "C:\\www", "C:\\www\\$QUIRN$.DAC"},
      {kAclBrowse, "C:\\www\\", "C:\\www\\$QUIRN$.DAC"},
      {kAclBrowse, "C:\\", "C:\\$QUIRN$.DAC"},
      {kAclGlobal, "C:\\www", "C:\\www\\$QUIRN$.GAC"},
      {kAclVirtualPath, "D:\\docs\\", "D:\\docs\\$QUIRN$.VAC"},
      {kAclFile, "index.htm", nullptr},
      {kAclFile, "C:\\www\\", nullptr},
      {kAclBrowse, "", nullptr},
      {kAclBrowse, long247.c_str(), long247Acl.c_str()},
      {kAclBrowse, tooLong.c_str(), nullptr},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.object);
    char out[kAclPathSize] = "junk";
    bool ok = AclFilePath(c.kind, c.object, out);
    if (!c.expected) {
      EXPECT_FALSE(ok);
      EXPECT_STREQ(out, "");
      continue;
    }
    EXPECT_TRUE(ok);
    EXPECT_STREQ(out, c.expected);
  }
}

TEST(AclFilePath, NeverWritesPastTheGivenSize) {
  char out[16];
  memset(out, 'z', sizeof out);
  EXPECT_FALSE(AclFilePath(kAclFile, "C:\\www\\index.htm", out, 12));
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(out[12], 'z');
}

// The mark in any case: the file system finds "$quirn$.acl" when asked for
// "$QUIRN$.ACL".
TEST(IsAclArtifactPath, TheMarkInAnyCase) {
  EXPECT_TRUE(IsAclArtifactPath("C:\\www\\$QUIRN$.ACL\\index.htm"));
  EXPECT_TRUE(IsAclArtifactPath("C:\\www\\$QUIRN$.DAC"));
  EXPECT_TRUE(IsAclArtifactPath("C:\\www\\$QUIRN$.ACL"));
  EXPECT_TRUE(IsAclArtifactPath("C:\\www\\$quirn$.acl\\index.htm"));
  EXPECT_TRUE(IsAclArtifactPath("$QuIrN$.gac"));
  EXPECT_TRUE(IsAclArtifactPath("$$QUIRN$."));
  EXPECT_FALSE(IsAclArtifactPath("C:\\www\\index.htm"));
  EXPECT_FALSE(IsAclArtifactPath("C:\\www\\$QUIRN$ACL"));
  EXPECT_FALSE(IsAclArtifactPath("$QUIRN$"));
  EXPECT_FALSE(IsAclArtifactPath(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(IsAclArtifactPath(std::string_view("$QUIRN$.ACL", 7)));
}

TEST(IsNoBrowseMarkName, TheWholeNameInAnyCase) {
  EXPECT_TRUE(IsNoBrowseMarkName("NOBROWSE"));
  EXPECT_TRUE(IsNoBrowseMarkName("NoBrowse"));
  EXPECT_FALSE(IsNoBrowseMarkName("NOBROWSE.htm"));
  EXPECT_FALSE(IsNoBrowseMarkName("C:\\www\\NOBROWSE"));
}

// The one name builder, which AclFilePath builds on.
TEST(AclFileName, TheNameADirectoryHoldsForEachKind) {
  EXPECT_STREQ(AclFileName(kAclGlobal), "$QUIRN$.GAC");
  EXPECT_STREQ(AclFileName(kAclVirtualPath), "$QUIRN$.VAC");
  EXPECT_STREQ(AclFileName(kAclBrowse), "$QUIRN$.DAC");
  EXPECT_STREQ(AclFileName(kAclFile), "$QUIRN$.ACL");
  EXPECT_EQ(AclFileName(4), nullptr);
  EXPECT_EQ(AclFileName(-1), nullptr);
}

TEST(AclFolderPath, TheFolderTheAclFileLiesIn) {
  const PathCase cases[] = {
      {kAclFile, "C:\\www\\index.htm", "C:\\www\\$QUIRN$.ACL"},
      {kAclFile, "C:\\a.htm", "C:\\$QUIRN$.ACL"},
      {kAclBrowse, "C:\\www", "C:\\www"},
      {kAclGlobal, "C:\\", "C:\\"},
      {kAclFile, "index.htm", nullptr},
      {kAclFile, "C:\\www\\", nullptr},
      {kAclVirtualPath, "", nullptr},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.object);
    char out[kAclPathSize] = "junk";
    bool ok = AclFolderPath(c.kind, c.object, out);
    EXPECT_EQ(ok, c.expected != nullptr);
    EXPECT_STREQ(out, c.expected ? c.expected : "");
  }
}

TEST(NoBrowseMarkPath, InsideTheDirectory) {
  char out[kAclPathSize];
  ASSERT_TRUE(NoBrowseMarkPath("C:\\www", out));
  EXPECT_STREQ(out, "C:\\www\\NOBROWSE");
  ASSERT_TRUE(NoBrowseMarkPath("C:\\", out));
  EXPECT_STREQ(out, "C:\\NOBROWSE");
}

TEST(AclAttributes, HiddenAndBackToNormal) {
  testsupport::TempPrefix prefix;
  prefix.WriteFile(prefix.DriveC("www\\$QUIRN$.ACL\\index.htm"), "Allow-user: GET\r\n");
  const char* file = "C:\\www\\$QUIRN$.ACL\\index.htm";
  const char* directory = "C:\\www\\$QUIRN$.ACL";
  ASSERT_EQ(MarkAclHidden(file), 0u);
  ASSERT_EQ(MarkAclHidden(directory), 0u);
  EXPECT_EQ(platform::GetFileAttributes(file), platform::kAttrHidden);
  EXPECT_EQ(platform::GetFileAttributes(directory), platform::kAttrHidden | platform::kAttrDirectory);
  ASSERT_EQ(MarkAclNormal(file), 0u);
  EXPECT_EQ(platform::GetFileAttributes(file), platform::kAttrNormal);
  EXPECT_EQ(MarkAclHidden("C:\\www\\$QUIRN$.ACL\\none.htm"), platform::kFileNotFound);
}

TEST(RemoveAclFile, AHiddenReadOnlyFileGoesAndNoneIsAbsent) {
  testsupport::TempPrefix prefix;
  prefix.WriteFile(prefix.DriveC("www\\$QUIRN$.ACL\\index.htm"), "Allow-user: GET\r\n");
  const char* file = "C:\\www\\$QUIRN$.ACL\\index.htm";
  ASSERT_TRUE(platform::SetFileAttributes(file, platform::kAttrHidden | platform::kAttrReadOnly));
  EXPECT_EQ(RemoveAclFile(file), AclRemoval::kRemoved);
  EXPECT_FALSE(platform::FileExists(file));
  EXPECT_EQ(RemoveAclFile(file), AclRemoval::kAbsent);
  EXPECT_EQ(RemoveAclFile("C:\\www\\docs\\$QUIRN$.ACL\\a.htm"), AclRemoval::kAbsent);
  prefix.WriteFile(prefix.DriveC("www\\$QUIRN$.DAC\\inside"), "");  // a folder in the ACL file's place
  platform::Status error = 0;
  EXPECT_EQ(RemoveAclFile("C:\\www\\$QUIRN$.DAC", &error), AclRemoval::kNotDeleted);
  EXPECT_EQ(error, platform::kAccessDenied);
}

TEST(DirectoryAclKindsPresent, ExistingFilesInOrder) {
  testsupport::TempPrefix prefix;
  prefix.WriteFile(prefix.DriveC("www\\$QUIRN$.GAC"), "");
  prefix.WriteFile(prefix.DriveC("www\\$quirn$.dac"), "");  // names ignore case
  bool present[kAclKindCount];
  ASSERT_EQ(DirectoryAclKindsPresent("C:\\www\\", present), 0u);
  EXPECT_TRUE(present[kAclGlobal]);
  EXPECT_FALSE(present[kAclVirtualPath]);
  EXPECT_TRUE(present[kAclBrowse]);
  EXPECT_FALSE(present[kAclFile]);

  ASSERT_EQ(DirectoryAclKindsPresent("C:\\missing", present), 0u);
  EXPECT_FALSE(present[kAclGlobal] || present[kAclVirtualPath] || present[kAclBrowse]);
}

// Runs in a child: ends with 0 when the test of C:\www\locked stops with
// "access denied" before finding anything.
void TestLockedDirectoryAsNobody() {
  // Root may look anywhere, so the child gives up its rights first.
  if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
  bool present[kAclKindCount] = {true, true, true, true};
  platform::Status status = DirectoryAclKindsPresent("C:\\www\\locked", present);
  bool none = !present[0] && !present[1] && !present[2] && !present[3];
  _exit(status == platform::kAccessDenied && none ? 0 : 1);
}

TEST(DirectoryAclKindsPresentDeathTest, FailureOtherThanAbsenceStops) {
  testsupport::TempPrefix prefix;
  prefix.WriteFile(prefix.DriveC("www\\locked\\$QUIRN$.GAC"), "");
  ASSERT_EQ(chmod(prefix.dir().c_str(), 0755), 0);
  ASSERT_EQ(chmod(prefix.DriveC("www\\locked").c_str(), 0), 0);
  EXPECT_EXIT(TestLockedDirectoryAsNobody(), testing::ExitedWithCode(0), "");
  chmod(prefix.DriveC("www\\locked").c_str(), 0755);
}

}  // namespace
