// control runs the applet and waits for it; the applet and NOTEPAD show
// text only in a terminal and say so without one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/announce.h"
#include "platform/process.h"
#include "tests/support/test_prefix.h"

namespace {

using testsupport::RunProgram;

class Control : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("TMUX");
    record_ = prefix_.dir() + "/control-record";
    setenv("VANTORIA_CONTROL_RECORD", record_.c_str(), 1);
  }
  void TearDown() override { unsetenv("VANTORIA_CONTROL_RECORD"); }
  // An applet in the system directory, made runnable or not.
  void Applet(const std::string& content, bool runnable) {
    std::string path = prefix_.DriveC("WINNT/system32/quirn.cpl");
    prefix_.WriteFile(path, content);
    chmod(path.c_str(), runnable ? 0755 : 0644);
  }
  testsupport::TempPrefix prefix_;
  std::string record_;
};

TEST_F(Control, RunsTheAppletWaitsAndReportsHowItEnded) {
  struct Case {
    const char* applet;  // null: none
    bool runnable;
    int status;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {"#!/bin/sh\necho applet ran\n", true, 0, "applet ran\n", ""},
      {"#!/bin/sh\nexit 5\n", true, 3, "", "ended with status 5"},
      {"not a program", false, 3, "", "cannot start the applet"},
      {nullptr, false, 1, "", "there is no applet"},
  };
  for (const Case& c : cases) {
    unlink(prefix_.DriveC("WINNT/system32/quirn.cpl").c_str());
    unlink(record_.c_str());
    if (c.applet) Applet(c.applet, c.runnable);
    testsupport::RunResult r = RunProgram("control", {"quirn.cpl"});
    EXPECT_EQ(r.status, c.status) << (c.applet ? c.applet : "(no applet)") << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.applet) {
      EXPECT_EQ(prefix_.ReadFile(record_), "quirn.cpl C:\\WINNT\\system32\\quirn.cpl\n");
    }
  }
}

TEST_F(Control, ControlPanelIsAnnouncedWhileTheAppletRuns) {
  std::string go = prefix_.dir() + "/go";
  Applet("#!/bin/sh\nwhile [ ! -e '" + go + "' ]; do sleep 0.05; done\n", true);
  platform::StartupInfo startup;
  platform::ProcessInformation info;
  std::string control = testsupport::BinPath("control");
  ASSERT_TRUE(platform::CreateProcess(control.c_str(), "control quirn.cpl", false, nullptr, &startup, &info));
  bool seen = false;
  for (int i = 0; i < 400 && !seen; ++i) {
    seen = platform::FindAnnouncedWindow("CtlPanelClass", "Control Panel");
    if (!seen) usleep(10000);
  }
  EXPECT_TRUE(seen);
  uint32_t code = 0;
  EXPECT_EQ(platform::WaitForProcess(info.process, 200, &code), platform::kWaitTimeout);
  prefix_.WriteFile(go, "");
  EXPECT_EQ(platform::WaitForProcess(info.process, 10000, &code), platform::kOk);
  platform::CloseProcessHandle(info.process);
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(platform::FindAnnouncedWindow("CtlPanelClass", "Control Panel"));
}

TEST(Viewers, WithoutATerminalOrTmuxTheySayWhyAndShowNothing) {
  testsupport::TempPrefix prefix;
  unsetenv("TMUX");
  prefix.WriteFile(prefix.DriveC("README.TXT"), "Read me.\r\n");
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int status;
    const char* err;
  };
  const Case cases[] = {
      {"quirn.cpl", {}, 3, "no terminal"},
      {"NOTEPAD", {"C:\\README.TXT"}, 3, "no terminal"},
      {"NOTEPAD", {"C:\\MISSING.TXT"}, 1, "MISSING.TXT"},
      {"NOTEPAD", {}, 2, "one file"},
      {"quirn.cpl", {"--bogus"}, 2, "unknown option --bogus"},
  };
  for (const Case& c : cases) {
    testsupport::RunResult r = RunProgram(c.program, c.args);
    EXPECT_EQ(r.status, c.status) << c.program << " " << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(Viewers, TheAppletPrintsTheConfigurationAsTheServerLoadsIt) {
  testsupport::TempPrefix prefix;
  prefix.Reg(
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters]\n"
      "\"PortNo\"=dword:00001f90\n");
  testsupport::RunResult r = RunProgram("quirn.cpl", {"--print"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("[registry] PortNo                     8080"), std::string::npos) << r.out;
  testsupport::RunResult report = RunProgram("vantconfig", {});
  EXPECT_EQ(r.out, report.out);
}

}  // namespace
