// aclfind end to end: the lines, the paths for scripts, the exit status.
#include <fcntl.h>
#include <sys/stat.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"
#include "tests/support/test_prefix.h"

namespace {

using ::testing::HasSubstr;
using testsupport::RunProgram;

// Runs aclfind with standard error on a terminal and standard output into
// a file; what each received.
struct TerminalRun {
  int status = -1;
  std::string out;
  std::string terminal;
};

TerminalRun RunOnTerminal(const std::vector<std::string>& args) {
  TerminalRun run;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
  char outName[] = "/tmp/aclfind-out-XXXXXX";
  int out = mkstemp(outName);
  std::string program = testsupport::BinPath("aclfind");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(slave);
  char buffer[4096];
  // The terminal is read while the program runs, so that it never blocks
  // on a full one; EIO once the last writer has gone.
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) run.terminal.append(buffer, n);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  lseek(out, 0, SEEK_SET);
  for (ssize_t n; (n = read(out, buffer, sizeof buffer)) > 0;) run.out.append(buffer, n);
  close(out);
  close(master);
  unlink(outName);
  return run;
}

class AclFind : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.GAC"), "");
    prefix_.WriteFile(prefix_.DriveC("www/index.htm"), "");
    prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.ACL/index.htm"), "");
    prefix_.WriteFile(prefix_.DriveC("www/My Docs (old)/$QUIRN$.DAC"), "");
    prefix_.WriteFile(prefix_.DriveC("www/My Docs (old)/$QUIRN$.ACL/a b.htm"), "");
  }
  testsupport::TempPrefix prefix_;
};

TEST_F(AclFind, PrintsTheLinesAsTheResultsDialogListsThem) {
  auto result = RunProgram("aclfind", {"C:\\www"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "C:\\www (Global)\n"
            "  C:\\www\\index.htm\n"
            "C:\\www\\My Docs (old) (Browse)\n"
            "  C:\\www\\My Docs (old)\\a b.htm\n");
  EXPECT_EQ(result.err, "");  // not a terminal: no progress line
  // A native path below the drive gives the same.
  EXPECT_EQ(RunProgram("aclfind", {prefix_.DriveC("www")}).out, result.out);
}

TEST_F(AclFind, AProgressLineGoesToATerminalAndIsClearedAtTheEnd) {
  TerminalRun run = RunOnTerminal({"C:\\www"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, RunProgram("aclfind", {"C:\\www"}).out);  // no progress in the results
  EXPECT_THAT(run.terminal, HasSubstr("1 directories read, 0 objects found"));
  // Nothing of the line is left behind on the terminal.
  const std::string clear = "\r\033[K";
  ASSERT_GE(run.terminal.size(), clear.size());
  EXPECT_EQ(run.terminal.substr(run.terminal.size() - clear.size()), clear);
}

TEST_F(AclFind, OptionsChooseKindsAndDepth) {
  EXPECT_EQ(RunProgram("aclfind", {"--browse", "--global", "C:/www"}).out,
            "C:\\www (Global)\nC:\\www\\My Docs (old) (Browse)\n");
  EXPECT_EQ(RunProgram("aclfind", {"--no-subdirectories", "C:\\www"}).out,
            "C:\\www (Global)\n  C:\\www\\index.htm\n");
  EXPECT_EQ(RunProgram("aclfind", {"--file", "C:\\www\\index.htm"}).out, "C:\\www\\index.htm\n");
}

TEST_F(AclFind, Print0GivesTheObjectsForScripts) {
  auto result = RunProgram("aclfind", {"--file", "--print0", "C:\\www"});
  EXPECT_EQ(result.status, 0);
  std::string expected = "C:\\www\\index.htm";
  expected += '\0';
  expected += "C:\\www\\My Docs (old)\\a b.htm";
  expected += '\0';
  EXPECT_EQ(result.out, expected);
}

// In a child as an unprivileged user (root reads every folder): exits 0
// when aclfind names the folder it cannot read, still prints what it
// found elsewhere, and exits 2.
void FindAsNobody(const std::string& expectedOut) {
  if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
  auto result = RunProgram("aclfind", {"C:\\www"});
  bool named = result.err.find("aclfind: C:\\www\\locked: cannot be read (") != std::string::npos;
  bool acls = result.err.find("aclfind: C:\\www\\$QUIRN$.ACL: cannot be read (") != std::string::npos;
  _exit(result.status == 2 && named && acls && result.out == expectedOut ? 0 : 1);
}

TEST_F(AclFind, AFolderThatCannotBeReadIsNamedAndTheStatusIs2) {
  prefix_.WriteFile(prefix_.DriveC("www/locked/$QUIRN$.DAC"), "");
  ASSERT_EQ(chmod(prefix_.dir().c_str(), 0755), 0);
  ASSERT_EQ(chmod(prefix_.DriveC("www/locked").c_str(), 0), 0);
  ASSERT_EQ(chmod(prefix_.DriveC("www/$QUIRN$.ACL").c_str(), 0), 0);
  EXPECT_EXIT(FindAsNobody("C:\\www (Global)\nC:\\www\\My Docs (old) (Browse)\n"
                           "  C:\\www\\My Docs (old)\\a b.htm\n"),
              testing::ExitedWithCode(0), "");
  chmod(prefix_.DriveC("www/locked").c_str(), 0755);
  chmod(prefix_.DriveC("www/$QUIRN$.ACL").c_str(), 0755);
}

TEST_F(AclFind, ExitStatus) {
  prefix_.WriteFile(prefix_.DriveC("empty/a.htm"), "");
  EXPECT_EQ(RunProgram("aclfind", {"C:\\empty"}).status, 1);
  auto missing = RunProgram("aclfind", {"C:\\www\\index.htm\\x", "C:\\www"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.err, HasSubstr("aclfind: C:\\www\\index.htm\\x: "));
  EXPECT_THAT(missing.out, HasSubstr("C:\\www (Global)"));  // the next START still searched
  auto named = RunProgram("aclfind", {"--file", "C:\\www\\index.htm\\"});
  EXPECT_EQ(named.status, 2) << "a file named as a directory is not searched as one";
  EXPECT_EQ(named.err, "aclfind: C:\\www\\index.htm\\: The path names a file where a folder is needed\n");
  EXPECT_EQ(RunProgram("aclfind", {}).status, 2);
  EXPECT_EQ(RunProgram("aclfind", {"--bogus", "C:\\www"}).status, 2);
  auto help = RunProgram("aclfind", {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("--print0"));
}

}  // namespace
