// acltest tests what it is asked, and says on standard error when the
// server would not know a name it was given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_prefix.h"

namespace {

using testsupport::RunProgram;
using testsupport::RunResult;

class AcltestWarningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hosts = prefix.dir() + "/hosts";
    prefix.WriteFile(hosts, "10.0.0.7 client.example.com\n");
    prefix.WriteFile(prefix.DriveC("www\\index.htm"), "<html>");
    prefix.Reg(
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\"
        "VirtualPathMap]\n\"~docs\"=\"C:\\\\www\"\n"
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\Realms\\"
        "Staff\\Users\\ann]\n"
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\Realms\\"
        "Staff\\Groups]\n");
  }
  RunResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--hosts", hosts, "-H", "10.0.0.7"});
    return RunProgram("acltest", args);
  }
  testsupport::TempPrefix prefix;
  std::string hosts;
};

TEST_F(AcltestWarningTest, NamesTheServerWouldNotFindAreWarnedAbout) {
  struct Case {
    std::vector<std::string> args;
    std::string warnings;
  } cases[] = {
      {{"-r", "Staff", "-u", "ann", "C:\\www\\index.htm"}, ""},
      {{"-r", "Staff", "-u", "ANN", "-v", "~DOCS", "C:\\www\\index.htm"}, ""},
      {{"-r", "Staff", "-u", "bob", "C:\\www\\index.htm"},
       "acltest: warning: the realm Staff has no user bob\n"},
      {{"-r", "Nowhere", "-u", "ann", "C:\\www\\index.htm"},
       "acltest: warning: there is no realm Nowhere\n"},
      {{"-r", "Staff", "-u", "ann", "C:\\www\\missing.htm"},
       "acltest: warning: C:\\www\\missing.htm does not exist\n"},
      {{"-r", "Staff", "-u", "ann", "-v", "~nope", "C:\\www\\index.htm"},
       "acltest: warning: there is no virtual path ~nope\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.args);
    // The test is made all the same: no ACL applies, so it is allowed.
    EXPECT_EQ(r.status, 0) << c.warnings;
    EXPECT_NE(r.out.find("Allowed."), std::string::npos) << r.out;
    EXPECT_EQ(r.err, c.warnings);
  }
}

TEST_F(AcltestWarningTest, ResolverErrorsAndMethodsInCommandLineWords) {
  RunResult unknown = RunProgram("acltest", {"--hosts", hosts, "-u", "ann", "-H",
                                             "nobody.example.com", "C:\\www\\index.htm"});
  EXPECT_EQ(unknown.status, 3);
  EXPECT_EQ(unknown.err,
            "acltest: nobody.example.com is not a valid address or host name, error is 11001 "
            "(unknown host)\n");
  RunResult put = Run({"-u", "ann", "-m", "PUT", "C:\\www\\index.htm"});
  EXPECT_EQ(put.status, 3);
  EXPECT_EQ(put.out, "");
  EXPECT_EQ(put.err,
            "acltest: unknown method \"PUT\" (GET, HEAD or POST)\nTry 'acltest --help'.\n");
}

}  // namespace
