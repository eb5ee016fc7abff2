// The run command's installation: make-demo.sh installs through SETUP.EXE
// and adds the demonstration, with-server.sh serves it with the installed
// server, and a later build refreshes the programs and keeps the rest.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>

#include "platform/files.h"
#include "tests/distribution/installed.h"

namespace {

using testsupport::RunProgram;
using testsupport::RunResult;

std::string Script(const char* name) { return std::string(VANTORIA_SOURCE_DIR) + "/scripts/" + name; }

class RunCommand : public ::testing::Test {
 protected:
  RunResult MakeDemo() { return RunProgram("/bin/bash", {Script("make-demo.sh"), testsupport::BinPath("..")}); }
  std::string System(const std::string& name = "") const { return prefix_.DriveC("WINNT/system32/" + name); }
  time_t Modified(const std::string& native) const {
    struct stat st {};
    return stat(native.c_str(), &st) == 0 ? st.st_mtime : 0;
  }

  testsupport::TempPrefix prefix_;
};

TEST_F(RunCommand, InstallsThroughSetupAndServesTheDemonstration) {
  RunResult made = MakeDemo();
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  for (const char* path : {"C:\\www\\README.TXT", "C:\\www\\uninstall.exe", "C:\\www\\default.htm",
                           "C:\\www\\index.htm", "C:\\www\\docs\\readme.htm",
                           "C:\\www\\$QUIRN$.ACL\\index.htm", "C:\\WINNT\\system32\\QUIRN.EXE"}) {
    EXPECT_TRUE(platform::FileExists(path)) << path;
  }
  RunResult users = RunProgram(System("realmtool.exe"), {"members", "Default", "webmasters"});
  EXPECT_EQ(users.status, 0) << users.err;
  EXPECT_NE(users.out.find("alice"), std::string::npos) << users.out;

  // The installed server, under the registration setup made, over HTTP
  // and over HTTPS with the demonstration's certificate.
  RunResult certificate = RunProgram("/bin/bash", {Script("demo-certificate.sh"), System()});
  ASSERT_EQ(certificate.status, 0) << certificate.err;
  EXPECT_EQ(certificate.out, System("demo-localhost.crt") + "\n");
  RunResult served = RunProgram(
      "/bin/bash", {Script("with-server.sh"), System(), "/bin/sh", "-c",
                    "curl -s \"${VANTORIA_SERVER_URL}index.htm\" && echo && curl -s --cacert " +
                        System("demo-localhost.crt") + " \"${VANTORIA_SERVER_HTTPS_URL}index.htm\""});
  EXPECT_EQ(served.status, 0) << served.out << served.err;
  size_t first = served.out.find("It works.");
  EXPECT_NE(first, std::string::npos) << served.out << served.err;
  EXPECT_NE(served.out.find("It works.", first + 1), std::string::npos) << "over HTTPS: " << served.out << served.err;
  EXPECT_NE(served.out.find("It listens for HTTPS on https://localhost:"), std::string::npos) << served.out;
  RunResult image = RunProgram(System("regtool.exe"), {"list", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Vantoria"});
  EXPECT_NE(image.out.find("\"ImagePath\" = REG_EXPAND_SZ: \"C:\\\\WINNT\\\\system32\\\\QUIRN.EXE\""),
            std::string::npos)
      << image.out;
}

TEST_F(RunCommand, ALaterBuildRefreshesTheProgramsAndKeepsTheRest) {
  ASSERT_EQ(MakeDemo().status, 0);
  // An installation made before the distribution was last laid out.
  const utimbuf old{946684800, 946684800};
  ASSERT_EQ(utime(System("QUIRN.EXE").c_str(), &old), 0);
  prefix_.WriteFile(prefix_.DriveC("www/index.htm"), "<p>mine</p>\r\n");

  RunResult refreshed = MakeDemo();
  ASSERT_EQ(refreshed.status, 0) << refreshed.out << refreshed.err;
  EXPECT_NE(refreshed.out.find("Refreshing the installed programs"), std::string::npos) << refreshed.out;
  EXPECT_GT(Modified(System("QUIRN.EXE")), old.modtime);
  EXPECT_EQ(prefix_.ReadFile(prefix_.DriveC("www/index.htm")), "<p>mine</p>\r\n");
  EXPECT_TRUE(platform::FileExists("C:\\www\\$QUIRN$.ACL\\index.htm"));
  RunResult users = RunProgram(System("realmtool.exe"), {"users", "Default"});
  EXPECT_NE(users.out.find("bob"), std::string::npos) << users.out;

  // Up to date: nothing to do.
  RunResult again = MakeDemo();
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "");
}

}  // namespace
