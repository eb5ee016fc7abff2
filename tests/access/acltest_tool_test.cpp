// The acltest tool end to end: the Test dialog's result lines and the exit
// status that tells them apart. Host lookups come from a hosts file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/access/access_fixture.h"

namespace {

using accesstest::AccessTest;
using testsupport::RunProgram;

class AclTestTool : public AccessTest {
 protected:
  void SetUp() override {
    hosts = prefix.dir() + "/hosts";
    prefix.WriteFile(hosts, "10.0.0.7 client.example.com\n");
    Reg(R"(
[PARAMS\VirtualPathMap]
"~docs"="C:\\www\\docs"
[PARAMS\Realms\Staff\Groups\Editors]
"Members"=hex(7):6a,6f,65,00,00
[PARAMS\Realms\Gone]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="nosuch.dll"
)");
    Write("C:\\www\\$QUIRN$.ACL\\open.htm", "Allow-user: *, *, *, *\n");
    Write("C:\\www\\$QUIRN$.ACL\\editors.htm", "Allow-group: GET, Editors, *, Staff\n");
    Write("C:\\www\\$QUIRN$.ACL\\named.htm", "Allow-user: *, *, *.example.com, *\n");
    MakeDirectory("C:\\www\\$QUIRN$.ACL\\broken.htm");
    Write("C:\\www\\docs\\$QUIRN$.VAC", "Reject-user: POST, *, *, *\nAllow-user: *, *, *, *\n");
    Write("C:\\WINNT\\system32\\RSM\\$QUIRN$.VAC", "");
    for (const char* name : {"open.htm", "editors.htm", "named.htm", "broken.htm", "plain.htm"}) {
      Write(std::string("C:\\www\\") + name, "<html>");
    }
    Write("C:\\www\\docs\\d.htm", "<html>");
    Write("C:\\WINNT\\system32\\RSM\\admin.htm", "<html>");
  }
  testsupport::RunResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--hosts", hosts});
    return RunProgram("acltest", args);
  }
  std::string hosts;
};

TEST_F(AclTestTool, PrintsTheDialogsLineAndTellsResultsApart) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string line;
  } cases[] = {
      {{"-u", "ann", "-H", "10.0.0.1", "C:\\www\\open.htm"}, 0,
       "ann using GET on host 10.0.0.1 of Default accessing C:\\www\\open.htm:\tAllowed.\n"},
      {{"-u", "joe", "-r", "Staff", "-H", "10.0.0.1", "C:\\www\\editors.htm"}, 0,
       "joe using GET on host 10.0.0.1 of Staff accessing C:\\www\\editors.htm:\tAllowed.\n"},
      {{"-u", "ann", "-r", "Staff", "-m", "get", "-H", "10.0.0.1", "C:\\www\\editors.htm"}, 1,
       "ann using GET on host 10.0.0.1 of Staff accessing C:\\www\\editors.htm:\t"
       "Denied. (in File Access Control)\n"},
      // What cannot be read gives no verdict.
      {{"-u", "ann", "-H", "10.0.0.1", "C:\\www\\broken.htm"}, 3,
       "ann using GET on host 10.0.0.1 of Default accessing C:\\www\\broken.htm:\t"
       "Not tested. (the File Access Control file C:\\www\\$QUIRN$.ACL\\broken.htm cannot be read)\n"},
      {{"-u", "ann", "-r", "Gone", "-H", "10.0.0.1", "C:\\www\\open.htm"}, 3,
       "ann using GET on host 10.0.0.1 of Gone accessing C:\\www\\open.htm:\t"
       "Not tested. (the module nosuch.dll of realm Gone cannot be loaded: No module of that name was found)\n"},
      // A file named as a directory is neither allowed nor judged as one.
      {{"-u", "ann", "-H", "10.0.0.1", "C:\\www\\open.htm\\"}, 3,
       "ann using GET on host 10.0.0.1 of Default accessing C:\\www\\open.htm\\:\t"
       "Not tested. (C:\\www\\open.htm\\ names a file as a directory; the server answers 404 to it)\n"},
      {{"-u", "ann", "-H", "10.0.0.1", "C:\\www\\plain.htm"}, 0,
       "ann using GET on host 10.0.0.1 of Default accessing C:\\www\\plain.htm:\tAllowed.\n"},
      // Name patterns see the name the tool resolved.
      {{"-u", "ann", "-H", "client.example.com", "C:\\www\\named.htm"}, 0,
       "ann using GET on host 10.0.0.7 of Default accessing C:\\www\\named.htm:\tAllowed.\n"},
      {{"-u", "ann", "-H", "10.0.0.7", "C:\\www\\named.htm"}, 0,
       "ann using GET on host 10.0.0.7 of Default accessing C:\\www\\named.htm:\tAllowed.\n"},
      {{"-u", "ann", "-H", "10.0.0.8", "C:\\www\\named.htm"}, 1,
       "ann using GET on host 10.0.0.8 of Default accessing C:\\www\\named.htm:\t"
       "Denied. (in File Access Control)\n"},
      // Virtual paths, named or found.
      {{"-u", "ann", "-m", "POST", "-H", "10.0.0.1", "-v", "~docs", "C:\\www\\docs\\d.htm"}, 1,
       "ann using POST on host 10.0.0.1 of Default accessing C:\\www\\docs\\d.htm "
       "(as virtual path ~docs):\tDenied. (in Virtual Path Access Control)\n"},
      {{"-u", "ann", "-m", "POST", "-H", "10.0.0.1", "C:\\www\\docs\\d.htm"}, 0,
       "ann using POST on host 10.0.0.1 of Default accessing C:\\www\\docs\\d.htm:\tAllowed.\n"},
      {{"-u", "ann", "-m", "POST", "-H", "10.0.0.1", "-f", "c:\\WWW\\docs\\d.htm"}, 1,
       "ann using POST on host 10.0.0.1 of Default accessing c:\\WWW\\docs\\d.htm "
       "(as virtual path ~docs):\tDenied. (in Virtual Path Access Control)\n"},
      {{"-u", "ann", "-H", "10.0.0.1", "C:\\WINNT\\system32\\RSM\\admin.htm"}, 1,
       "ann using GET on host 10.0.0.1 of Default accessing C:\\WINNT\\system32\\RSM\\admin.htm "
       "(as virtual path ~rsm):\tDenied. (in Virtual Path Access Control)\n"},
      // Forward slashes and folded components name the same file and its ACL.
      {{"-u", "ann", "-r", "Staff", "-H", "10.0.0.1", "C:/www/editors.htm"}, 1,
       "ann using GET on host 10.0.0.1 of Staff accessing C:\\www\\editors.htm:\t"
       "Denied. (in File Access Control)\n"},
      {{"-u", "ann", "-r", "Staff", "-H", "10.0.0.1", "C:\\www\\docs\\..\\editors.htm"}, 1,
       "ann using GET on host 10.0.0.1 of Staff accessing C:\\www\\editors.htm:\t"
       "Denied. (in File Access Control)\n"},
  };
  for (const Case& c : cases) {
    testsupport::RunResult run = Run(c.args);
    EXPECT_EQ(run.status, c.status) << c.line << run.err;
    EXPECT_EQ(run.out, c.line);
  }
}

// What the issue saw: a user who could not read the registry was told
// "Allowed." for what the ACL refuses him (membership of a group the
// registry holds). Now the test is not made.
TEST_F(AclTestTool, AUserWhoCannotReadTheRegistryGetsNoVerdict) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the tool as another user";
  Write("C:\\www\\$QUIRN$.ACL\\staff.htm", "Reject-group: *, Editors, *, Staff\nAllow-user: *, *, *, *\n");
  Write("C:\\www\\staff.htm", "<html>");
  std::vector<std::string> args = {"-u", "joe", "-r", "Staff", "-H", "10.0.0.1", "C:\\www\\staff.htm"};
  EXPECT_EQ(Run(args).status, 1) << "denied, as whoever can read the registry is told";
  ASSERT_EQ(chmod(prefix.dir().c_str(), 0755), 0);
  std::vector<std::string> asNobody = {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                       testsupport::BinPath("acltest"), "--hosts", hosts};
  asNobody.insert(asNobody.end(), args.begin(), args.end());
  testsupport::RunResult run = RunProgram("/usr/bin/setpriv", asNobody);
  EXPECT_EQ(run.status, 3) << run.out << run.err;
  EXPECT_EQ(run.out, "joe using GET on host 10.0.0.1 of Staff accessing C:\\www\\staff.htm:\t"
                     "Not tested. (the registry cannot be read: The registry could not be read or written)\n");
  EXPECT_EQ(run.err, "acltest: not tested: the registry cannot be read: The registry could not be read or written\n");
}

TEST_F(AclTestTool, AcceptsANativePathBelowADrive) {
  testsupport::RunResult run =
      Run({"-u", "ann", "-H", "10.0.0.1", accesstest::Native(prefix, "C:\\www\\open.htm")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "ann using GET on host 10.0.0.1 of Default accessing C:\\www\\open.htm:\tAllowed.\n");
}

TEST_F(AclTestTool, RefusesWhatTheDialogRefuses) {
  std::string odd = accesstest::Native(prefix, "C:\\www\\docs") + "/x\\..\\..\\editors.htm";
  prefix.WriteFile(odd, "<html>");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-u", "ann", "-H", "10.0.*.1", "C:\\www\\open.htm"},
       "Wildcards are not allowed in a Host name for Access Control testing"},
      {{"-u", "ann", "-H", "nobody.example.com", "C:\\www\\open.htm"},
       "nobody.example.com is not a valid address or host name, error is 11001"},
      {{"-u", "ann", "-m", "PUT", "C:\\www\\open.htm"}, "unknown method \"PUT\" (GET, HEAD or POST)"},
      {{"-H", "10.0.0.1", "C:\\www\\open.htm"}, "Please enter a valid User/Group name"},
      {{"-u", "ann", "-r", "", "-H", "10.0.0.1", "C:\\www\\open.htm"},
       "Please enter a valid Realm name"},
      {{"-u", "ann", "-H", "10.0.0.1"}, "no OBJECT given"},
      {{"-u", "ann", "-H", "10.0.0.1", "/tmp/elsewhere.htm"}, "is not on a drive"},
      {{"--bogus", "C:\\www\\open.htm"}, "unknown option --bogus"},
      // One native name; as a drive path it would climb to C:\www\editors.htm.
      {{"-u", "ann", "-H", "10.0.0.1", odd}, "The name or path is not written correctly"},
  };
  for (const Case& c : cases) {
    testsupport::RunResult run = Run(c.args);
    EXPECT_EQ(run.status, 3) << c.message;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST_F(AclTestTool, Help) {
  testsupport::RunResult run = RunProgram("acltest", {"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Usage: acltest"), std::string::npos);
  EXPECT_NE(run.out.find("Exit status"), std::string::npos);
}

}  // namespace
