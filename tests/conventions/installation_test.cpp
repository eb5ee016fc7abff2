// A mistyped prefix: the tools that read an installation or change what it
// holds refuse it and create nothing; the registry tool, which writes
// registries from scratch, says that it creates a new one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/conventions/cwd.h"
#include "tests/support/test_prefix.h"

namespace {

using testsupport::RunProgram;
using testsupport::RunResult;
using conventions::Exists;

class InstallationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    typo = prefix.dir() + "/typo";
    setenv("VANTORIA_PREFIX", typo.c_str(), 1);
  }
  void TearDown() override { setenv("VANTORIA_PREFIX", prefix.dir().c_str(), 1); }
  testsupport::TempPrefix prefix;
  std::string typo;
};

TEST_F(InstallationTest, ToolsThatReadOrChangeAnInstallationRefuseAPrefixWithoutOne) {
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"acltest", {"-u", "ann", "-H", "10.0.0.1", "C:\\www\\index.htm"}, 3},
      {"aclinfo", {"C:\\www"}, 2},
      {"aclinfo", {"--check", "C:\\www\\$QUIRN$.ACL\\index.htm"}, 2},
      {"vantconfig", {}, 2},
      {"vantconfig", {"--diff", "/dev/null"}, 2},
      {"docmap", {"map.txt"}, 2},
      {"realmtool", {"realms"}, 2},
      {"realmtool", {"users", "Default"}, 2},
      {"realmtool", {"verify", "Default", "ann", "--password-stdin"}, 2},
      {"regtool", {"list"}, 2},
      {"regtool", {"export", "HKLM"}, 2},
      {"regtool", {"delete", "HKLM\\SOFTWARE\\A"}, 2},
      {"perfmon", {}, 2},
      {"unlodctr", {"vantoria"}, 2},
      // Writes, but only into a service's key that an installation has.
      {"lodctr", {"vantoria.ini"}, 2},
      {"QUIRN.EXE", {"--port", "0"}, 1},
      // Change what an installation holds: realms, the service.
      {"realmtool", {"add-realm", "Web"}, 2},
      {"realmtool", {"add-user", "Default", "ann", "--no-password"}, 2},
      {"vantsvc", {"--register"}, 1},
      {"vantsvc", {"--status"}, 1},
      {"vantsvc", {"--flush"}, 1},
  };
  for (const char* file : {"vantoria.ini", "vantcnum.h"})
    prefix.WriteFile(prefix.dir() + "/" + file, prefix.ReadFile(testsupport::BinPath(file)));
  conventions::InDirectory here(prefix.dir());
  for (const Case& c : cases) {
    RunResult r = RunProgram(c.tool, c.args, "secret\n");
    EXPECT_EQ(r.status, c.status) << c.tool;
    EXPECT_EQ(r.out, "") << c.tool;
    EXPECT_EQ(r.err, conventions::NoInstallation(c.tool, typo)) << c.tool;
    EXPECT_FALSE(Exists(typo)) << c.tool;
  }
  EXPECT_FALSE(Exists(prefix.dir() + "/map.txt"));
}

TEST_F(InstallationTest, TheRegistryToolSaysItCreatesARegistry) {
  std::string said = ": no Vantoria installation at " + typo + ": creating a new registry there\n";
  RunResult set = RunProgram("regtool", {"set", "HKLM\\SOFTWARE\\A", "v", "REG_SZ", "x"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.err, "regtool" + said);
  EXPECT_TRUE(Exists(typo + "/registry.db"));

  // Once there, it is an installation: nothing more is said, and the
  // realm tool begins there with a realm.
  RunResult again = RunProgram("regtool", {"set", "HKLM\\SOFTWARE\\A", "v", "REG_SZ", "y"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.err, "");
  RunResult list = RunProgram("regtool", {"list", "HKLM\\SOFTWARE\\A"});
  EXPECT_EQ(list.status, 0) << list.err;
  RunResult user = RunProgram("realmtool", {"add-user", "Web", "ann", "--no-password"});
  EXPECT_EQ(user.status, 1);
  EXPECT_NE(user.err.find("no realm \"Web\" (add it with: realmtool add-realm Web)"), std::string::npos)
      << user.err;
  RunResult realm = RunProgram("realmtool", {"add-realm", "Web"});
  EXPECT_EQ(realm.status, 0) << realm.err;
  EXPECT_EQ(realm.err, "");
}

}  // namespace
