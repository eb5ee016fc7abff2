// Setup into a destination that cannot be written: the reason the folder
// could not be made is the one it reports.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/errors.h"
#include "tests/filesafety/disk.h"
#include "tests/support/test_prefix.h"

namespace {

TEST(UnwritableDestination, SetupSaysWhyItsFolderCannotBeMade) {
  testsupport::TempPrefix prefix;
  std::string drive = prefix.dir() + "/drives/d";
  ASSERT_EQ(mkdir(drive.c_str(), 0700), 0);
  std::string why;
  if (!filesafety::MountPrivateTmpfs(drive, 64 * 1024, &why)) GTEST_SKIP() << why;
  ASSERT_EQ(mount(nullptr, drive.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << strerror(errno);
  testsupport::RunResult r =
      testsupport::RunProgram(testsupport::BinPath("../dist/SETUP.EXE"), {"--destination", "D:\\www"});
  filesafety::Unmount(drive);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("D:\\www\\SCRIPTS\\: " + platform::ErrorText(platform::kAccessDenied)),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find(platform::ErrorText(platform::kFileNotFound)), std::string::npos) << r.err;
}

}  // namespace
