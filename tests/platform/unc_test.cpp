// Universal names of paths on network mounts.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

#include "platform/unc.h"
#include "tests/support/test_prefix.h"

namespace {

constexpr char kMounts[] =
    "/dev/sda1 / ext4 rw,relatime 0 0\n"
    "proc /proc proc rw 0 0\n"
    "//srv/web /mnt/web cifs rw,vers=3.0,username=www 0 0\n"
    "//srv/web /mnt/webx ext4 rw 0 0\n"
    "//files/Public\\040Share /mnt/public\\040share smb3 rw 0 0\n"
    "//srv/home/alice /home/alice cifs rw 0 0\n"
    "/dev/sdb1 /mnt/web/local ext4 rw 0 0\n"
    "//old/one /mnt/again cifs rw 0 0\n"
    "//new/two /mnt/again cifs rw 0 0\n";

TEST(UniversalName, FromTheMountThatHoldsThePath) {
  struct Case {
    const char* path;
    const char* name;  // null: none
  };
  const Case cases[] = {
      {"/mnt/web/docs/a.htm", "\\\\srv\\web\\docs\\a.htm"},
      {"/mnt/web", "\\\\srv\\web"},
      {"/mnt/web/", "\\\\srv\\web\\"},
      // A longer name is not below the mount point, and an ext4 source
      // that looks like a share is no share.
      {"/mnt/webx/a.htm", nullptr},
      {"/mnt/public share/x", "\\\\files\\Public Share\\x"},
      // A folder of a share mounted on its own.
      {"/home/alice/site", "\\\\srv\\home\\alice\\site"},
      // A local disk mounted inside the share hides it.
      {"/mnt/web/local/b.htm", nullptr},
      // The later of two mounts on one point is the one seen.
      {"/mnt/again/f", "\\\\new\\two\\f"},
      {"/srv/www/index.htm", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char out[264] = "stale";
    platform::Status s = platform::UniversalNameFromMounts(c.path, kMounts, out, sizeof out);
    if (c.name == nullptr) {
      EXPECT_EQ(s, platform::kNotConnected);
      EXPECT_STREQ(out, "");
    } else {
      EXPECT_EQ(s, platform::kOk);
      EXPECT_STREQ(out, c.name);
    }
  }
}

TEST(UniversalName, ANameThatDoesNotFitIsRefusedWhole) {
  char out[12] = "stale";
  EXPECT_EQ(platform::UniversalNameFromMounts("/mnt/web/docs", kMounts, out, sizeof out),
            platform::kMoreData);
  EXPECT_STREQ(out, "");
  char exact[sizeof "\\\\srv\\web\\d"];
  EXPECT_EQ(platform::UniversalNameFromMounts("/mnt/web/d", kMounts, exact, sizeof exact), platform::kOk);
  EXPECT_STREQ(exact, "\\\\srv\\web\\d");
}

TEST(UniversalName, ADriveFolderOnAShareHasTheSharesName) {
  testsupport::TempPrefix prefix;
  // Drive D: is a folder of the prefix that the mount table shows as a share.
  prefix.WriteFile(prefix.dir() + "/drives/d/docs/a.htm", "");
  char real[PATH_MAX];
  ASSERT_NE(realpath((prefix.dir() + "/drives/d").c_str(), real), nullptr);
  std::string mounts = std::string("/dev/sda1 / ext4 rw 0 0\n//srv/web ") + real + " cifs rw 0 0\n";
  platform::unc_testing::SetMountTable(mounts.c_str());

  char out[264];
  EXPECT_EQ(platform::GetUniversalName("D:\\docs", out, sizeof out), platform::kOk);
  EXPECT_STREQ(out, "\\\\srv\\web\\docs");
  // Not there yet: the name still follows the share.
  EXPECT_EQ(platform::GetUniversalName("d:\\docs\\new\\b.htm", out, sizeof out), platform::kOk);
  EXPECT_STREQ(out, "\\\\srv\\web\\docs\\new\\b.htm");
  EXPECT_EQ(platform::GetUniversalName("C:\\WINNT", out, sizeof out), platform::kNotConnected);
  EXPECT_EQ(platform::GetUniversalName("Q:\\x", out, sizeof out), platform::kPathNotFound);
  platform::unc_testing::SetMountTable(nullptr);

  // The real mount table of a test machine has no share below the prefix.
  EXPECT_EQ(platform::GetUniversalName("D:\\docs", out, sizeof out), platform::kNotConnected);
}

}  // namespace
