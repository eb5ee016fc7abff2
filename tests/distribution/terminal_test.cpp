// The programs in a terminal of their own (tmux): their window
// announcements, NOTEPAD started without a terminal, and SETUP.EXE asking
// in the terminal.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "platform/announce.h"
#include "platform/files.h"
#include "platform/prefix.h"
#include "platform/process.h"
#include "platform/shm.h"
#include "tests/distribution/installed.h"
#include "tests/terminal/tmux_session.h"

namespace {

using termtest::Quote;
using termtest::TmuxSession;
using testsupport::BinPath;
using testsupport::RunProgram;

// The process ids of the announced windows (entries are named "PID-...").
std::set<pid_t> AnnouncingProcesses() {
  std::set<pid_t> pids;
  DIR* dir = opendir((platform::RunDir() + "/windows").c_str());
  if (!dir) return pids;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] != '.') pids.insert(static_cast<pid_t>(atol(e->d_name)));
  }
  closedir(dir);
  return pids;
}

bool WaitAnnounced(const char* className, const char* title, bool wanted) {
  for (int i = 0; i < 1500; ++i) {
    if (platform::FindAnnouncedWindow(className, title) == wanted) return true;
    usleep(10000);
  }
  return false;
}

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!termtest::HaveTmux()) GTEST_SKIP() << "no tmux";
  }
  testsupport::TempPrefix prefix_;
};

TEST_F(Terminal, AWindowIsFoundWhileItsProgramRunsAndNotAfterItDied) {
  // An installation, for the counters perfmon reads; the applet control
  // opens is one that waits.
  testsupport::RunResult installed = disttest::Install();
  ASSERT_EQ(installed.status, 0) << installed.err;
  ASSERT_EQ(RunProgram("ctrwriter", {"--set", "connections=1"}).status, 0);
  std::string go = prefix_.dir() + "/never";
  std::string applet = prefix_.DriveC("WINNT/system32/quirn.cpl");
  prefix_.WriteFile(applet, "#!/bin/sh\nwhile [ ! -e '" + go + "' ]; do sleep 0.05; done\n");
  chmod(applet.c_str(), 0755);
  struct Case {
    std::string command;
    const char* className;
    const char* title;
  };
  const Case cases[] = {
      {Quote(BinPath("winfile")), "WFS_Frame", "File Manager"},
      {Quote(BinPath("perfmon")) + " --interval 60", "PerfmonMainClass", "Performance Monitor"},
      {Quote(BinPath("control")) + " quirn.cpl", "CtlPanelClass", "Control Panel"},
      {Quote(BinPath("quirn.cpl")), "CtlPanelClass", "Vantoria Configuration"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_FALSE(platform::FindAnnouncedWindow(c.className, c.title));
    TmuxSession session(c.command, 100, 30);
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(WaitAnnounced(c.className, c.title, true)) << session.Screen();
    // Killed outright, it leaves its entry behind; the entry is ignored.
    std::set<pid_t> pids = AnnouncingProcesses();
    ASSERT_EQ(pids.size(), 1u);
    ASSERT_EQ(kill(*pids.begin(), SIGKILL), 0);
    EXPECT_TRUE(session.WaitFor("exited with 137")) << session.Screen();
    EXPECT_FALSE(platform::FindAnnouncedWindow(c.className, c.title));
    EXPECT_TRUE(AnnouncingProcesses().empty());
  }
  prefix_.WriteFile(go, "");  // the applet control left behind
  platform::DeleteSharedMemory("VANTORIA_COUNTER_BLOCK");
}

TEST_F(Terminal, NotepadWithoutATerminalOpensInANewTmuxWindow) {
  prefix_.WriteFile(prefix_.DriveC("dist/README.TXT"), "These are the release notes.\r\n");
  std::string command = Quote(BinPath("NOTEPAD")) + " 'C:\\dist\\README.TXT' </dev/null >/dev/null 2>&1; echo notepad said $?";
  TmuxSession session(command, 100, 30);
  ASSERT_TRUE(session.started());
  EXPECT_TRUE(session.WaitFor("These are the release notes.")) << session.Screen();
  EXPECT_TRUE(session.WaitFor("README.TXT - Notepad")) << session.Screen();
  session.Keys({"q"});
  EXPECT_TRUE(session.WaitFor("notepad said 0")) << session.Screen();
}

// The distribution with many more bytes to copy, so the copy takes a while.
std::string SlowSource(const testsupport::TempPrefix& prefix) {
  namespace fs = std::filesystem;
  std::string source = prefix.dir() + "/source";
  fs::copy(disttest::DistDir(), source, fs::copy_options::recursive);
  std::string inf = prefix.ReadFile(source + "/setup.inf");
  std::string files;
  std::string block(64 * 1024, 'x');
  for (int i = 0; i < 300; ++i) {
    std::string name = "bulk" + std::to_string(i) + ".dat";
    prefix.WriteFile(source + "/bulk/" + name, block);
    files += "bulk\\" + name + "\n";
  }
  size_t at = inf.find("[apps]\n");
  EXPECT_NE(at, std::string::npos);
  inf.insert(at + 7, files);
  prefix.WriteFile(source + "/setup.inf", inf);
  return source;
}

TEST_F(Terminal, SetupDrawsItsFrameAndDialogsAndTheCopyProgresses) {
  std::string source = SlowSource(prefix_);
  TmuxSession session(Quote(source + "/SETUP.EXE"), 110, 34);
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("Welcome to Vantoria Setup")) << session.Screen();
  EXPECT_NE(session.Screen().find("Quendle Vantoria Setup"), std::string::npos) << session.Screen();
  session.Keys({"Enter"});
  ASSERT_TRUE(session.WaitFor("Destination")) << session.Screen();
  session.Keys({"Enter"});

  // The bar, read while the copy runs: "[###...] 42%".
  const std::regex bar(R"(\] (\d{1,3})%)");
  std::set<int> percents;
  std::string screen;
  for (int i = 0; i < 3000; ++i) {
    screen = session.Screen();
    if (screen.find("Vantoria is installed") != std::string::npos) break;
    std::smatch m;
    if (std::regex_search(screen, m, bar)) percents.insert(std::stoi(m[1].str()));
    usleep(5000);
  }
  ASSERT_NE(screen.find("Vantoria is installed"), std::string::npos) << screen;
  ASSERT_GE(percents.size(), 2u) << "the bar did not move";
  EXPECT_GT(*percents.rbegin(), *percents.begin());
  bool between = false;
  for (int p : percents) between = between || (p > 0 && p < 100);
  EXPECT_TRUE(between);

  EXPECT_TRUE(platform::FileExists("C:\\WIN32APP\\ZEL\\VANTORIA\\APPS\\bulk299.dat"));
  EXPECT_TRUE(platform::FileExists("C:\\WINNT\\system32\\QUIRN.EXE"));
  session.Keys({"M-f"});  // Finish
  EXPECT_TRUE(session.WaitFor("exited with 0")) << session.Screen();
}

// After a copy under the wait cursor, the terminal is taken down cleanly.
TEST_F(Terminal, SetupInTheTerminalEndsWellAfterFinish) {
  TmuxSession session(Quote(disttest::DistDir() + "/SETUP.EXE"), 110, 34);
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("Welcome to Vantoria Setup")) << session.Screen();
  session.Keys({"Enter"});
  ASSERT_TRUE(session.WaitFor("Destination")) << session.Screen();
  session.Keys({"Enter"});
  ASSERT_TRUE(session.WaitFor("Vantoria is installed")) << session.Screen();
  session.Keys({"M-f"});
  EXPECT_TRUE(session.WaitFor("exited with 0")) << session.Screen();
}

}  // namespace
