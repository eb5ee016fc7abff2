// Opening with the kernel's word that no link lies on the path: a link
// anywhere on it, the last component's included, is refused and told apart
// from a missing name.
#include "platform/open_no_links.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/test_prefix.h"

namespace {

using platform::NoLinksOpen;

TEST(OpenWithoutLinks, RefusesEveryLinkOnTheWayAndTellsMissingNames) {
  testsupport::TempPrefix prefix;
  std::string www = prefix.DriveC("www");
  prefix.WriteFile(www + "/docs/a.htm", "a");
  ASSERT_EQ(symlink("docs", (www + "/linked").c_str()), 0);
  ASSERT_EQ(symlink("a.htm", (www + "/docs/b.htm").c_str()), 0);
  ASSERT_EQ(symlink("/proc/self/root", (www + "/root").c_str()), 0);
  struct Case {
    std::string path;
    NoLinksOpen expected;
  } cases[] = {
      {www + "/docs/a.htm", NoLinksOpen::kOpened},
      {www + "/docs", NoLinksOpen::kOpened},
      {www + "/linked/a.htm", NoLinksOpen::kLink},
      {www + "/docs/b.htm", NoLinksOpen::kLink},
      {www + "/root/etc/passwd", NoLinksOpen::kLink},
      {www + "/docs/none.htm", NoLinksOpen::kMissing},
      {www + "/docs/a.htm/x", NoLinksOpen::kMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int fd = -1;
    NoLinksOpen got = platform::OpenWithoutLinks(c.path.c_str(), O_RDONLY, &fd);
    if (got == NoLinksOpen::kUnsupported) GTEST_SKIP() << "no openat2 on this kernel";
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(fd >= 0, c.expected == NoLinksOpen::kOpened);
    if (fd >= 0) {
      EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
      close(fd);
    }
  }
}

}  // namespace
