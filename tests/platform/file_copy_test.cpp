// The installer's file operations: copy, move and whole directory paths.
#include "platform/file_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "tests/support/test_prefix.h"

namespace {

using namespace platform;

class FileCopyTest : public ::testing::Test {
 protected:
  std::string C(const std::string& below) { return prefix_.DriveC(below); }
  testsupport::TempPrefix prefix_;
};

TEST_F(FileCopyTest, ANewCopyTakesTheSourcesPermissionsAndAnExistingTargetCanBeRefused) {
  prefix_.WriteFile(C("src/prog"), "#!/bin/sh\n");
  ASSERT_EQ(chmod(C("src/prog").c_str(), 0755), 0);
  ASSERT_TRUE(CopyFile("C:\\src\\prog", "C:\\prog", false));
  struct stat st {};
  ASSERT_EQ(stat(C("prog").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(prefix_.ReadFile(C("prog")), "#!/bin/sh\n");

  EXPECT_FALSE(CopyFile("C:\\src\\prog", "C:\\prog", true));
  EXPECT_EQ(LastError(), kFileExists);
  EXPECT_FALSE(CopyFile("C:\\src\\missing", "C:\\other", false));
  EXPECT_EQ(LastError(), kFileNotFound);
}

TEST_F(FileCopyTest, AMoveReplacesOnlyWhenAsked) {
  prefix_.WriteFile(C("a"), "new");
  prefix_.WriteFile(C("b"), "old");
  EXPECT_FALSE(MoveFile("C:\\a", "C:\\b", false));
  EXPECT_EQ(LastError(), kAlreadyExists);
  ASSERT_TRUE(MoveFile("C:\\a", "C:\\b", true));
  EXPECT_EQ(prefix_.ReadFile(C("b")), "new");
  EXPECT_FALSE(FileExists("C:\\a"));
}

TEST_F(FileCopyTest, ADirectoryPathIsMadeInsideTheFoldersThatExistWhateverTheirCase) {
  ASSERT_TRUE(CreateDirectory("C:\\www"));
  ASSERT_TRUE(CreateDirectory("C:\\www\\SCRIPTS"));
  ASSERT_TRUE(CreateDirectoryPath("C:\\www\\scripts\\EXTN_DLL\\"));
  EXPECT_TRUE(std::filesystem::is_directory(C("www/SCRIPTS/EXTN_DLL")));
  EXPECT_FALSE(std::filesystem::exists(C("www/scripts")));
  EXPECT_TRUE(CreateDirectoryPath("C:\\www\\SCRIPTS\\EXTN_DLL"));  // there already
  // Native paths too, and a file on the way stops it.
  ASSERT_TRUE(CreateDirectoryPath((prefix_.dir() + "/n/o/p/").c_str()));
  EXPECT_TRUE(std::filesystem::is_directory(prefix_.dir() + "/n/o/p"));
  prefix_.WriteFile(C("file"), "x");
  EXPECT_FALSE(CreateDirectoryPath("C:\\file\\sub"));
}

}  // namespace
