// A farm: two QUIRN.EXE on two prefixes whose registry is one PostgreSQL
// database, over one document tree (drive D: of both). One Flush on one
// node reaches the other; a node keeps serving while the database is away
// and catches up once it is back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/prefix.h"
#include "tests/server/server_fixture.h"
#include "tests/support/test_prefix.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::RunResult;

constexpr char kFarm[] =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria]\n"
    "\"Type\"=dword:00000010\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters]\n"
    "\"LoggingEnabled\"=dword:00000000\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap\\Default]\n"
    "\"Directory\"=\"D:\\\\www\"\n";

int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// One node: a prefix whose drive D: is the farm's shared tree, and the
// server running on it.
struct Node {
  std::string prefix;
  pid_t pid = -1;
  int port = 0;
  std::string errors;  // the server's standard error, a file
};

class Farm : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_REGISTRY(first_);
    shared_ = first_.dir() + "/shared";
    mkdir(shared_.c_str(), 0755);
    one_.prefix = first_.dir();
    char second[] = "/tmp/vantoria-node-XXXXXX";
    ASSERT_NE(mkdtemp(second), nullptr);
    two_.prefix = second;
    platform::SetPrefix(two_.prefix);
    ASSERT_TRUE(platform::EnsurePrefixLayout());
    JoinFarm(first_.conninfo());
    platform::SetPrefix(one_.prefix);
    for (Node* node : {&one_, &two_}) {
      ASSERT_EQ(symlink(shared_.c_str(), (node->prefix + "/drives/d").c_str()), 0);
      node->errors = node->prefix + "/server.err";
    }
    first_.Reg(kFarm);
    first_.WriteFile(shared_ + "/www/index.htm", "<p>home</p>\n");
    ASSERT_EQ(On(one_, "realmtool", {"add-realm", "Default"}).status, 0);
    RunResult added = On(one_, "realmtool", {"add-user", "Default", "ann", "--password-stdin", "--cost", "4"}, "first\n");
    ASSERT_EQ(added.status, 0) << added.err;
  }

  void TearDown() override {
    for (Node* node : {&one_, &two_}) Stop(node);
    platform::SetPrefix(one_.prefix);
    if (!two_.prefix.empty() && two_.prefix.rfind("/tmp/vantoria-node-", 0) == 0) {
      std::string rm = "rm -rf -- '" + two_.prefix + "'";
      if (std::system(rm.c_str()) != 0) ADD_FAILURE() << rm;
    }
  }

  // Node two names the same database as node one.
  void JoinFarm(const std::string& conninfo) {
    std::string conf = two_.prefix + "/registry.conf";
    int fd = open(conf.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    std::string line = conninfo + "\n";
    ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    close(fd);
  }

  // Runs a tool on a node's installation.
  RunResult On(const Node& node, const std::string& program, const std::vector<std::string>& args,
               const std::string& input = "") {
    platform::SetPrefix(node.prefix);
    RunResult r = testsupport::RunProgram(program, args, input);
    platform::SetPrefix(one_.prefix);
    return r;
  }

  bool Start(Node* node) {
    platform::SetPrefix(node->prefix);
    bool started = servertest::SpawnServer({"--threads", "2"}, node->errors, &node->pid, &node->port);
    platform::SetPrefix(one_.prefix);
    return started;
  }

  void Stop(Node* node) { servertest::EndServer(&node->pid); }

  // The status of a GET, as ann with `password` when one is given.
  int Status(const Node& node, const std::string& path, const std::string& password = "") {
    std::vector<std::string> args = {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "10"};
    if (!password.empty()) {
      args.push_back("-u");
      args.push_back("ann:" + password);
    }
    args.push_back("http://127.0.0.1:" + std::to_string(node.port) + path);
    return atoi(testsupport::RunProgram("/usr/bin/curl", args).out.c_str());
  }

  // Asks until the answer is `expected` or ten seconds have passed; the last answer.
  int Eventually(int expected, const std::function<int()>& ask) {
    int got = ask();
    for (int64_t deadline = NowMs() + 10000; got != expected && NowMs() < deadline; got = ask()) {
      usleep(100000);
    }
    return got;
  }

  void SetAcl(const std::string& line) {
    std::string file = first_.dir() + "/acl.txt";
    first_.WriteFile(file, line + "\n");
    RunResult set = On(one_, "aclset", {"D:\\www\\index.htm", "--set-from", file});
    ASSERT_EQ(set.status, 0) << set.out << set.err;
  }

  testsupport::TempPrefix first_{testsupport::Registry::kPostgres};
  std::string shared_;
  Node one_, two_;
};

TEST_F(Farm, OneFlushOnOneNodeReachesTheOtherAndLocalStaysHere) {
  SetAcl("Allow-user: *, *, *, *");
  ASSERT_TRUE(Start(&one_));
  ASSERT_TRUE(Start(&two_));
  for (const Node* node : {&one_, &two_}) ASSERT_EQ(Status(*node, "/index.htm"), 200);

  // A File ACL changed with aclset on node one: cached by both until the flush.
  SetAcl("Allow-user: GET, ann, *, Default");
  EXPECT_EQ(Status(two_, "/index.htm"), 200);
  RunResult flush = On(one_, "vantsvc", {"--flush"});
  ASSERT_EQ(flush.status, 0) << flush.out << flush.err;
  EXPECT_EQ(Status(one_, "/index.htm"), 401);
  EXPECT_EQ(Eventually(401, [&] { return Status(two_, "/index.htm"); }), 401);
  for (const Node* node : {&one_, &two_}) EXPECT_EQ(Status(*node, "/index.htm", "first"), 200);

  // A password changed with realmtool on node two counts on node one after
  // node one's flush.
  RunResult passwd =
      On(two_, "realmtool", {"passwd", "Default", "ann", "--password-stdin", "--cost", "4"}, "second\n");
  ASSERT_EQ(passwd.status, 0) << passwd.err;
  EXPECT_EQ(Status(one_, "/index.htm", "first"), 200) << "the verified password is kept until the flush";
  ASSERT_EQ(On(one_, "vantsvc", {"--flush"}).status, 0);
  EXPECT_EQ(Status(one_, "/index.htm", "first"), 401);
  EXPECT_EQ(Status(one_, "/index.htm", "second"), 200);
  EXPECT_EQ(Eventually(401, [&] { return Status(two_, "/index.htm", "first"); }), 401);
  EXPECT_EQ(Status(two_, "/index.htm", "second"), 200);

  // --local: this node only.
  SetAcl("Allow-user: *, *, *, *");
  ASSERT_EQ(On(one_, "vantsvc", {"--flush", "--local"}).status, 0);
  EXPECT_EQ(Status(one_, "/index.htm"), 200);
  usleep(1500000);
  EXPECT_EQ(Status(two_, "/index.htm"), 401);
  // And a flush sent on node two reaches node one, which had it already.
  ASSERT_EQ(On(two_, "vantsvc", {"--flush"}).status, 0);
  EXPECT_EQ(Status(two_, "/index.htm"), 200);
}

// The database goes away under a running node and comes back: the node
// serves on, says it lost the database, and once it is back does what the
// farm sent meanwhile; the tools say in one line that they cannot reach it.
TEST_F(Farm, ANodeServesOnWhileTheDatabaseIsAwayAndCatchesUpWhenItReturns) {
  // A cluster of the test's own: the suite's is shared by every test.
  std::string state = first_.dir() + "/own.state";
  std::string script = std::string(SOURCE_DIR) + "/scripts/pg-cluster.sh";
  RunResult started = testsupport::RunProgram("/bin/bash", {script, "start", state});
  ASSERT_EQ(started.status, 0) << started.err;
  std::string conninfo = first_.ReadFile(state);
  conninfo = conninfo.substr(conninfo.find("conninfo=") + 9);
  conninfo.resize(conninfo.find('\n'));
  std::string password = conninfo.substr(conninfo.find("password=") + 9);
  password.resize(password.find(' '));
  unlink((two_.prefix + "/registry.conf").c_str());
  JoinFarm(conninfo);
  platform::SetPrefix(two_.prefix);
  first_.Reg(kFarm);
  platform::SetPrefix(one_.prefix);
  ASSERT_EQ(On(two_, "realmtool", {"add-realm", "Default"}).status, 0);
  SetAcl("Allow-user: *, *, *, *");
  ASSERT_TRUE(Start(&two_));
  ASSERT_EQ(Status(two_, "/index.htm"), 200);
  ASSERT_EQ(On(two_, "vantsvc", {"--flush"}).status, 0);

  ASSERT_EQ(testsupport::RunProgram("/bin/bash", {script, "pause", state}).status, 0);
  EXPECT_EQ(Status(two_, "/index.htm"), 200);
  RunResult list = On(two_, "regtool", {"list", "HKLM\\SYSTEM"});
  EXPECT_EQ(list.status, 1);
  EXPECT_THAT(list.err, HasSubstr("The registry database cannot be reached: "));
  EXPECT_EQ(std::count(list.err.begin(), list.err.end(), '\n'), 1) << list.err;
  RunResult config = On(two_, "vantconfig", {});
  EXPECT_EQ(config.status, 1);
  EXPECT_THAT(config.err, HasSubstr("cannot be reached"));
  EXPECT_EQ(Eventually(1, [&] {
              return first_.ReadFile(two_.errors).find("lost the registry database") != std::string::npos;
            }),
            1);

  // Meanwhile the ACL changes on the shared tree; no one can send a flush.
  SetAcl("Reject-user: *, *, *, *");
  EXPECT_EQ(Status(two_, "/index.htm"), 200);
  ASSERT_EQ(testsupport::RunProgram("/bin/bash", {script, "resume", state}).status, 0);
  EXPECT_EQ(Eventually(403, [&] { return Status(two_, "/index.htm"); }), 403);
  std::string said = first_.ReadFile(two_.errors);
  EXPECT_THAT(said, HasSubstr("is back"));
  for (const std::string& text : {said, list.err, config.err, config.out}) {
    EXPECT_THAT(text, Not(HasSubstr(password)));
  }
  Stop(&two_);
  testsupport::RunProgram("/bin/bash", {script, "stop", state});
}

}  // namespace
