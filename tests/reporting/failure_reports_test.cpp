// Failures the tools once reported as success, or without saying what
// failed: each run as the administrator would run it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_testing.h"
#include "tests/support/test_prefix.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using testsupport::RunProgram;
using testsupport::RunResult;

constexpr char kRealm[] =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\Realms\\Staff\\Users\\ann]\n"
    "\"Pass\"=\"\"\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\Realms\\Staff\\Groups]\n";

class FailureReports : public testing::Test {
 protected:
  testsupport::TempPrefix prefix;
};

TEST_F(FailureReports, ADamagedRegistryIsNeverReadAsAnEmptyOne) {
  prefix.Reg(kRealm);
  ASSERT_TRUE(platform::registry_testing::DamageDatabase());
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string message;  // on standard error
  } cases[] = {
      {"vantconfig", {}, "The registry database is damaged (error 1015)"},
      {"realmtool", {"realms"}, "the realms cannot be read: The registry database is damaged"},
      {"realmtool", {"users", "Staff"}, "the realms cannot be read: The registry database is damaged"},
      {"regtool", {"list", "HKEY_LOCAL_MACHINE\\SYSTEM"}, "The registry database is damaged (error 1015)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + (c.args.empty() ? "" : c.args[0]));
    RunResult r = RunProgram(c.program, c.args);
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_THAT(r.err, Not(HasSubstr("no realm")));
    EXPECT_THAT(r.out, Not(HasSubstr("does not exist")));
  }
}

// Runs a built program whose files may not grow (a real write failure),
// giving its exit status and standard error.
RunResult RunWithoutRoomToWrite(const std::string& name, const std::vector<std::string>& args,
                                const std::string& input) {
  RunResult result;
  int in[2], err[2];
  if (pipe(in) != 0 || pipe(err) != 0) return result;
  std::string program = testsupport::BinPath(name);
  pid_t child = fork();
  if (child == 0) {
    dup2(in[0], 0);
    dup2(err[1], 2);
    close(in[1]);
    close(err[0]);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit none = {1, 1};
    setrlimit(RLIMIT_FSIZE, &none);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(err[1]);
  ssize_t written = write(in[1], input.data(), input.size());
  (void)written;
  close(in[1]);
  char buffer[512];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) result.err.append(buffer, n);
  close(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

TEST_F(FailureReports, AFailedPasswordChangeSaysWhy) {
  prefix.Reg(kRealm);  // this process keeps the database open, its -shm sized
  RunResult r = RunWithoutRoomToWrite(
      "realmtool", {"passwd", "Staff", "ann", "--password-stdin", "--cost", "4"}, "secret\n");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("User \"ann\" could not be changed: "));
  EXPECT_THAT(r.err, Not(HasSubstr("succeeded")));
}

TEST_F(FailureReports, TheServiceSaysItsLogCannotBeWrittenAndRefusesNamesItCannotRun) {
  ASSERT_EQ(RunProgram("vantsvc", {"--register"}).status, 0);
  for (const std::string& log : {prefix.dir(), std::string("/dev/full")}) {
    SCOPED_TRACE(log);
    RunResult r = RunProgram("vantsvc", {"--start", "--log", log});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("vantsvc: cannot write the log " + log + ": "));
    // Nothing is left running.
    EXPECT_NE(RunProgram("vantsvc", {"--flush"}).status, 0);
  }

  for (const char* name : {"web\\one", "web/one", ""}) {
    SCOPED_TRACE(name);
    RunResult r = RunProgram("vantsvc", {"--register", "--name", name});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(RunProgram("regtool", {"list",
                                     std::string("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\"
                                                 "Services\\web")})
                  .status,
              1);
  }
}

}  // namespace
