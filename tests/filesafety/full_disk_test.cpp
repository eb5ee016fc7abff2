// The registry on a disk with no room left: still readable by every tool,
// with its log kept from the last close or without it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/test_prefix.h"
#include "tests/filesafety/disk.h"

namespace {

using testsupport::RunProgram;

TEST(FullDiskTest, TheRegistryStaysReadable) {
  testsupport::TempPrefix outside;  // fixtures and outputs, with room
  std::string prefix = outside.dir() + "/full";
  ASSERT_EQ(mkdir(prefix.c_str(), 0700), 0);
  std::string why;
  if (!filesafety::MountPrivateTmpfs(prefix, 256 * 1024, &why)) {
    GTEST_SKIP() << "full disk: " << why;
  }
  const char* saved = getenv("VANTORIA_PREFIX");
  std::string previous = saved ? saved : "";
  setenv("VANTORIA_PREFIX", prefix.c_str(), 1);
  std::string fixture = outside.dir() + "/fixture.reg";
  outside.WriteFile(fixture,
                    "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\"
                    "Parameters\\VirtualServerMap\\Default]\n\"Directory\"=\"C:\\\\www\"\n");
  auto run = RunProgram("regtool", {"import", fixture});
  ASSERT_EQ(run.status, 0) << run.err;
  filesafety::FillUp(prefix);

  struct Case {
    const char* what;
    bool dropLog;  // as an installation whose log was removed at its last close
  } cases[] = {{"log kept across closes", false}, {"log and index gone", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.dropLog) {
      unlink((prefix + "/registry.db-wal").c_str());
      unlink((prefix + "/registry.db-shm").c_str());
      filesafety::FillUp(prefix);  // what they took is taken again
    }
    run = RunProgram("regtool", {"list", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Vantoria"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"Directory\" = REG_SZ: \"C:\\\\www\""), std::string::npos) << run.out;
    std::string out = outside.dir() + "/docmap.txt";
    run = RunProgram("docmap", {out});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(outside.ReadFile(out), "Directory=C:\\www\r\n");
  }
  // A write has no room, and says so.
  run = RunProgram("regtool", {"import", fixture});
  EXPECT_NE(run.status, 0);

  setenv("VANTORIA_PREFIX", previous.c_str(), 1);
  filesafety::Unmount(prefix);
}

}  // namespace
