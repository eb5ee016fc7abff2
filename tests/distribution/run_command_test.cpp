// The run command's installation: make-demo.sh installs through SETUP.EXE
// and adds the demonstration, with-server.sh serves it with the installed
// server, and a later build refreshes the programs and keeps the rest.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "tests/distribution/installed.h"
#include "tests/terminal/tmux_session.h"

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

// The run command asks before it installs into a prefix other than the
// default one that holds no installation: refused without a terminal,
// taken with --yes; the default prefix and an installation are used.
TEST_F(RunCommand, AMistypedPrefixIsAskedAboutFirst) {
  std::string typo = prefix_.dir() + "/prefx";
  std::string bin = testsupport::BinPath("");
  std::string env = "VANTORIA_PREFIX=" + termtest::Quote(typo) + " ";
  auto confirm = [&](const std::string& prefix, const std::string& args) {
    return RunProgram("/bin/sh", {"-c", "VANTORIA_PREFIX=" + termtest::Quote(prefix) + " bash " +
                                            termtest::Quote(Script("confirm-prefix.sh")) + " " +
                                            termtest::Quote(bin) + " " + args + " </dev/null"});
  };
  RunResult refused = confirm(typo, "");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("no Vantoria installation at " + typo), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--yes"), std::string::npos) << refused.err;
  EXPECT_EQ(confirm(typo, "--yes").status, 0);
  EXPECT_EQ(confirm(prefix_.dir(), "").status, 0);  // an installation
  struct stat st {};
  EXPECT_NE(stat(typo.c_str(), &st), 0) << "nothing is made there";

  // On a terminal the question is asked; only yes goes on.
  if (!termtest::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  for (const char* answer : {"n", "y"}) {
    termtest::TmuxSession session(env + "bash " + termtest::Quote(Script("confirm-prefix.sh")) + " " +
                                      termtest::Quote(bin),
                                  120, 10);
    ASSERT_TRUE(session.WaitFor("Install one there? [y/N]")) << session.Screen();
    session.Keys({answer, "Enter"});
    EXPECT_TRUE(session.WaitFor(std::string("exited with ") + (answer[0] == 'y' ? "0" : "1"))) << session.Screen();
  }
}

// The server keeps its port from run to run while it is free, says where
// it is in vantsvc --status, and takes another port when its own is taken.
TEST_F(RunCommand, TheServerKeepsItsPortWhileItIsFree) {
  ASSERT_EQ(MakeDemo().status, 0);
  auto serve = [&] {
    return RunProgram("/bin/bash", {Script("with-server.sh"), System(), "/bin/sh", "-c",
                                    "echo \"$VANTORIA_SERVER_URL\"; " + termtest::Quote(System("vantsvc.exe")) +
                                        " --status"});
  };
  // The command's own line, among the script's.
  auto said = [](const std::string& out) {
    size_t at = out.find("\nhttp://");
    return at == std::string::npos ? std::string() : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
  };
  RunResult first = serve();
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  std::string url = said(first.out);
  ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << first.out;
  EXPECT_NE(first.out.find("Vantoria: running\nAddress: " + url + "\n"), std::string::npos) << first.out;
  RunResult second = serve();
  EXPECT_EQ(said(second.out), url) << second.out;

  // Another program has the port now.
  int port = atoi(url.c_str() + strlen("http://127.0.0.1:"));
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  RunResult moved = serve();
  close(fd);
  EXPECT_EQ(moved.status, 0) << moved.err;
  std::string other = said(moved.out);
  EXPECT_EQ(other.rfind("http://127.0.0.1:", 0), 0u) << moved.out << moved.err;
  EXPECT_NE(other, url);
}

}  // namespace
