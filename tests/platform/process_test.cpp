// Starting programs by their Windows command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/modules.h"  // kBadExeFormat
#include "platform/process.h"
#include "tests/support/test_prefix.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(CommandLine, SplitsByTheWindowsRules) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"CONTROL quirn.cpl", {"CONTROL", "quirn.cpl"}},
      {"  CONTROL\t quirn.cpl  ", {"CONTROL", "quirn.cpl"}},
      {"", {}},
      {"   ", {}},
      // The program keeps its backslashes, quotes only group it.
      {"\"C:\\Program Files\\x.exe\" a", {"C:\\Program Files\\x.exe", "a"}},
      {"C:\\bin\\x.exe \"a b\" c", {"C:\\bin\\x.exe", "a b", "c"}},
      {"x a\\\\b \\\"q\\\" \"in \"\"side\"", {"x", "a\\\\b", "\"q\"", "in \"side"}},
      {"x \"trailing\\\\\" next", {"x", "trailing\\", "next"}},
      {"x \"\" end", {"x", "", "end"}},
      {"x a\"b c\"d", {"x", "ab cd"}},
      {"x $(rm -rf /);echo", {"x", "$(rm", "-rf", "/);echo"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_THAT(platform::SplitCommandLine(c.line), ElementsAreArray(c.args));
  }
}

class Programs : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = getenv("PATH");
    oldPath_ = path ? path : "";
    bin_ = prefix_.dir() + "/bin";
    // Only the test's own folder, and a relative entry that must never count.
    setenv("PATH", (bin_ + "::.").c_str(), 1);
  }
  void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }

  void Script(const std::string& native, const std::string& body, mode_t mode = 0755) {
    prefix_.WriteFile(native, "#!/bin/sh\n" + body);
    chmod(native.c_str(), mode);
  }
  std::string System(const std::string& name) { return prefix_.DriveC("WINNT/system32/" + name); }

  testsupport::TempPrefix prefix_;
  std::string oldPath_;
  std::string bin_;
};

TEST_F(Programs, BareNamesComeFromTheSystemDirectoryThenPath) {
  Script(System("CONTROL.EXE"), "exit 0\n");
  Script(bin_ + "/control", "exit 0\n");
  Script(bin_ + "/tool", "exit 0\n");
  Script(System("notes.txt"), "exit 0\n", 0644);

  std::string native;
  // ".EXE" is added to a name without extension, and the case is the file system's.
  ASSERT_EQ(platform::FindProgram("control", &native), platform::kOk);
  EXPECT_EQ(native, System("CONTROL.EXE"));
  ASSERT_EQ(platform::FindProgram("Control.Exe", &native), platform::kOk);
  EXPECT_EQ(native, System("CONTROL.EXE"));
  // PATH, as given and in lower case.
  ASSERT_EQ(platform::FindProgram("TOOL", &native), platform::kOk);
  EXPECT_EQ(native, bin_ + "/tool");
  ASSERT_EQ(platform::FindProgram("C:\\WINNT\\system32\\control", &native), platform::kOk);
  EXPECT_EQ(native, System("CONTROL.EXE"));

  EXPECT_EQ(platform::FindProgram("notes.txt", &native), platform::kAccessDenied);
  EXPECT_EQ(platform::FindProgram("missing", &native), platform::kFileNotFound);
  EXPECT_EQ(platform::FindProgram("", &native), platform::kInvalidParameter);

  // Never from the current directory, whatever PATH says.
  prefix_.WriteFile(prefix_.dir() + "/here/sneaky", "#!/bin/sh\nexit 0\n");
  chmod((prefix_.dir() + "/here/sneaky").c_str(), 0755);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir((prefix_.dir() + "/here").c_str()), 0);
  EXPECT_EQ(platform::FindProgram("sneaky", &native), platform::kFileNotFound);
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(Programs, TheArgumentsArriveWithoutAShell) {
  std::string record = prefix_.dir() + "/record";
  Script(System("ECHOARGS.EXE"),
         "for a in \"$0\" \"$@\"; do printf '[%s]\\n' \"$a\"; done > " + record +
             "\nout=$(/usr/bin/readlink /proc/$$/fd/1)\necho \"$out\" >> " + record + "\nexit 3\n");
  platform::StartupInfo startup{platform::kStartfUseShowWindow, platform::kSwShowDefault};
  platform::ProcessInformation info;
  ASSERT_TRUE(platform::CreateProcess(nullptr, "echoargs \"a b\" $(id);true x\\\"y", false, nullptr,
                                      &startup, &info))
      << platform::LastError();
  EXPECT_GT(info.processId, 0u);
  uint32_t code = 0;
  ASSERT_EQ(platform::WaitForProcess(info.process, 10000, &code), platform::kOk);
  EXPECT_EQ(code, 3u);
  platform::CloseProcessHandle(info.process);
  // Each argument as written, none seen by a shell; no handle of ours
  // crossed over (standard output is the null device).
  EXPECT_EQ(prefix_.ReadFile(record), "[" + System("ECHOARGS.EXE") + "]\n[a b]\n[$(id);true]\n[x\"y]\n/dev/null\n");
}

TEST_F(Programs, StartsInTheDirectoryAskedForAndReportsWhatCannotStart) {
  std::string record = prefix_.dir() + "/record";
  Script(bin_ + "/where", "pwd > " + record + "\n");
  platform::ProcessInformation info;
  ASSERT_TRUE(platform::CreateProcess(nullptr, "where", true, "C:\\WINNT", nullptr, &info));
  ASSERT_EQ(platform::WaitForProcess(info.process, -1, nullptr), platform::kOk);
  platform::CloseProcessHandle(info.process);
  EXPECT_EQ(prefix_.ReadFile(record), prefix_.DriveC("WINNT") + "\n");

  prefix_.WriteFile(bin_ + "/garbage", "\x7f" "ELF not really");
  chmod((bin_ + "/garbage").c_str(), 0755);
  struct Case {
    const char* line;
    const char* directory;
    platform::Status error;
  };
  const Case cases[] = {
      {"nothing-of-that-name", nullptr, platform::kFileNotFound},
      {"", nullptr, platform::kInvalidParameter},
      {"where", "C:\\no\\such", platform::kPathNotFound},
      {"garbage", nullptr, platform::kBadExeFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    platform::SetLastError(0);
    EXPECT_FALSE(platform::CreateProcess(nullptr, c.line, false, c.directory, nullptr, &info));
    EXPECT_EQ(platform::LastError(), c.error);
    EXPECT_EQ(info.process, nullptr);
  }
}

TEST_F(Programs, WaitingCanTimeOutAndAnAbandonedProcessIsReaped) {
  std::string gate = prefix_.dir() + "/gate";
  Script(bin_ + "/waiter", "while [ ! -e " + gate + " ]; do /bin/sleep 0.01; done\n");
  platform::ProcessInformation info;
  ASSERT_TRUE(platform::CreateProcess(nullptr, "waiter", false, nullptr, nullptr, &info));
  EXPECT_EQ(platform::WaitForProcess(info.process, 0, nullptr), platform::kWaitTimeout);
  pid_t pid = static_cast<pid_t>(info.processId);
  platform::CloseProcessHandle(info.process);
  prefix_.WriteFile(gate, "");
  // Reaped once it ends: it disappears from the process table.
  bool gone = false;
  for (int i = 0; i < 1000 && !gone; ++i) {
    gone = kill(pid, 0) != 0;
    if (!gone) usleep(5000);
  }
  EXPECT_TRUE(gone);
}

TEST(Sleep, TheHookStandsInForTheClock) {
  std::vector<uint32_t> slept;
  platform::process_testing::SetSleepHook(
      [](uint32_t ms, void* context) { static_cast<std::vector<uint32_t>*>(context)->push_back(ms); },
      &slept);
  platform::Sleep(250);
  platform::Sleep(0);
  platform::process_testing::SetSleepHook(nullptr, nullptr);
  platform::Sleep(1);
  EXPECT_THAT(slept, ElementsAre(250u, 0u));
}

}  // namespace
