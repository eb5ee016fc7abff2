// The installer's main sequence on a small distribution, answered as a
// person would answer it.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/announce.h"
#include "platform/registry.h"
#include "platform/service.h"
#include "ui/messages.h"
#include "ui/window.h"
#include "tests/setup/setup_run_fixture.h"

namespace setup_run_test {
namespace {

using SequenceTest = SetupRunTest;

TEST_F(SequenceTest, FirstInstallationIntoAnEmptyPrefix) {
  AnswerPlainRun("C:\\www");
  EXPECT_EQ(Run(), setup::kSetupCompleted);
  for (const char* path : {"C:\\www\\README.TXT", "C:\\www\\README.ICO", "C:\\www\\uninstall.exe",
                           "C:\\www\\default.htm", "C:\\www\\SCRIPTS\\ACCESS\\acl.pl",
                           "C:\\www\\SCRIPTS\\EXT_AUTH\\auth.c",
                           "C:\\www\\SCRIPTS\\VERITY\\search.htm", "C:\\WINNT\\system32\\QUIRN.EXE"}) {
    EXPECT_TRUE(Exists(path)) << path;
  }
  EXPECT_FALSE(Exists("C:\\www\\uninst.exe"));  // renamed
  for (const char* dir : {"C:\\www\\SCRIPTS\\WAIS", "C:\\www\\SCRIPTS\\ODBC", "C:\\www\\ICONS",
                          "C:\\www\\APPS", "C:\\www\\SCRIPTS\\VERITY\\COMMON\\ENGLISH"}) {
    EXPECT_TRUE(platform::IsDirectory(dir)) << dir;
  }
  uint32_t attributes = platform::GetFileAttributes("C:\\WINNT\\system32\\RSM\\$QUIRN$.VAC");
  ASSERT_NE(attributes, platform::kInvalidAttributes);
  EXPECT_TRUE(attributes & platform::kAttrHidden);
  // Registered and configured: the document root is the destination.
  platform::ScopedRegKey key;
  ASSERT_EQ(platform::RegOpenKey(platform::kHkeyLocalMachine,
                                 "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\"
                                 "VirtualServerMap\\Default",
                                 key.out()),
            0u);
  char directory[64] = {};
  uint32_t size = sizeof directory;
  EXPECT_EQ(platform::RegQueryValue(key.get(), "Directory", nullptr, directory, &size), 0u);
  key.Reset();
  EXPECT_STREQ(directory, "C:\\www\\");
  EXPECT_TRUE(platform::FileExists(
      (setupkit::ProgramGroupFolder("Vantoria") + "/Readme.desktop").c_str()));
  EXPECT_EQ(DialogsShown(), (std::vector<std::string>{"#100", "#300", "#500", "#105"}));
  EXPECT_TRUE(driver_.Problems().empty()) << driver_.Problems()[0];
}

// Files an older release left are kept under "%s_old": the default page
// before set A replaces it, and the listed shared files of the Windows
// directory's system folder, read-only ones included. An "_old" file that
// is there already is the administrator's and stays: the next name is
// "_old2", "_old3", ... A file that holds what the copy brings is the
// distribution's own and is not kept again. Files the list does not name
// stay as they are.
TEST_F(SequenceTest, OlderFilesAreKeptUnderNamesNotYetTaken) {
  prefix_.WriteFile(DriveC("www/default.htm"), "<html>mine</html>");
  prefix_.WriteFile(DriveC("WINNT/system/vbrun300.dll"), "runtime");
  prefix_.WriteFile(DriveC("WINNT/system/vbrun300.dll_old"), "older runtime");
  prefix_.WriteFile(DriveC("WINNT/system/ctl3d.dll"), "not listed");
  prefix_.WriteFile(DriveC("WINNT/system/msajt112.dll"), "jet");
  ASSERT_TRUE(platform::SetFileAttributes("C:\\WINNT\\system\\msajt112.dll", platform::kAttrReadOnly));
  AnswerPlainRun("C:\\www");
  ASSERT_EQ(Run(), setup::kSetupCompleted);
  EXPECT_EQ(prefix_.ReadFile(DriveC("www/default.htm_old")), "<html>mine</html>");
  EXPECT_EQ(prefix_.ReadFile(DriveC("www/default.htm")), "<html>new</html>\n");
  EXPECT_FALSE(Exists("C:\\WINNT\\system\\vbrun300.dll"));
  EXPECT_EQ(prefix_.ReadFile(DriveC("WINNT/system/vbrun300.dll_old")), "older runtime");
  EXPECT_EQ(prefix_.ReadFile(DriveC("WINNT/system/vbrun300.dll_old2")), "runtime");
  EXPECT_FALSE(Exists("C:\\WINNT\\system\\msajt112.dll"));
  EXPECT_EQ(prefix_.ReadFile(DriveC("WINNT/system/msajt112.dll_old")), "jet");
  EXPECT_EQ(prefix_.ReadFile(DriveC("WINNT/system/ctl3d.dll")), "not listed");
  EXPECT_FALSE(Exists("C:\\WINNT\\system\\ctl3d.dll_old"));
  EXPECT_TRUE(driver_.Problems().empty()) << driver_.Problems()[0];

  // The samples reinstalled twice over the page the administrator edited
  // since: the first keeps it beside the older one, the second finds the
  // distribution's page and keeps nothing.
  prefix_.WriteFile(DriveC("www/default.htm"), "<html>mine, edited</html>");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ui::HeadlessDriver again;
    ui::ScopedRenderer use(&again);
    again.Expect("#100").Click(1);
    again.Expect("#112").Check(202, 1).Click(1);
    again.Expect("#300").Type(301, "C:\\www").Click(1);
    again.Expect("#500").Wait();
    again.Expect("#105").Click(4);
    ASSERT_EQ(Run(), setup::kSetupCompleted);
    EXPECT_TRUE(again.Problems().empty()) << again.Problems()[0];
  }
  EXPECT_EQ(prefix_.ReadFile(DriveC("www/default.htm_old")), "<html>mine</html>");
  EXPECT_EQ(prefix_.ReadFile(DriveC("www/default.htm_old2")), "<html>mine, edited</html>");
  EXPECT_FALSE(Exists("C:\\www\\default.htm_old3"));
  EXPECT_EQ(prefix_.ReadFile(DriveC("www/default.htm")), "<html>new</html>\n");
}

TEST_F(SequenceTest, RefusedDestinationsShowWhyAndAskAgain) {
  driver_.Expect("#100").Click(1);
  driver_.Expect("#300").Type(301, "").Click(1);
  driver_.Expect("#6400").Click(1);
  driver_.Expect("#300").Type(301, "www").Click(1);
  driver_.Expect("#6400").Click(1);
  driver_.Expect("#300").Type(301, "C:\\a|b").Click(1);
  driver_.Expect("#6400").Click(1);
  driver_.Expect("#300").Type(301, "C:\\site").Click(1);
  driver_.Expect("#500").Wait();
  driver_.Expect("#105").Click(4);
  EXPECT_EQ(Run(), setup::kSetupCompleted);
  EXPECT_TRUE(Exists("C:\\site\\README.TXT"));
  EXPECT_TRUE(driver_.Problems().empty()) << driver_.Problems()[0];
}

TEST_F(SequenceTest, TheSourceDirectoryIsRefusedAsTheDestination) {
  // A distribution on drive C: itself.
  source_ = DriveC("SETUPSRC") + "/";
  File("README.TXT", "r");
  File("README.ICO", "i");
  File("uninst.exe", "u");
  File("QUIRN.EXE", "q");
  File("default.htm", "d");
  std::string inf = "[files]\nREADME.TXT\nREADME.ICO\nuninst.exe\n[control]\nQUIRN.EXE\n[custom]\ndefault.htm\n";
  for (const char* s : kSections) inf += std::string("[") + s + "]\n";
  File("setup.inf", inf);
  setup::SetupOptions options;
  options.sourceDirectory = "C:\\SETUPSRC\\";
  driver_.Expect("#100").Click(1);
  driver_.Expect("#300").Type(301, "C:\\SETUPSRC").Click(1);
  driver_.Expect("#6400").Click(1);
  driver_.Expect("#300").Type(301, "C:\\www").Click(1);
  driver_.Expect("#500").Wait();
  driver_.Expect("#105").Click(4);
  EXPECT_EQ(setup::RunSetup(options), setup::kSetupCompleted);
  EXPECT_TRUE(driver_.Problems().empty()) << driver_.Problems()[0];
}

// On a first installation no NOTEPAD is installed yet: the distribution's
// shows the readme.
TEST_F(SequenceTest, ReadMeStartsTheDistributionsEditorOnTheReadme) {
  // A NOTEPAD that records what it was asked to show.
  std::string record = prefix_.dir() + "/notepad.txt";
  std::string notepad = source_ + "NOTEPAD";
  prefix_.WriteFile(notepad, "#!/bin/sh\necho \"$@\" > '" + record + "'\n");
  chmod(notepad.c_str(), 0755);
  ASSERT_FALSE(Exists("C:\\WINNT\\system32\\NOTEPAD.EXE"));
  driver_.Expect("#100").Click(3);
  driver_.Expect("#100").Click(4);
  driver_.Expect("#200").Click(4);
  EXPECT_EQ(Run(), setup::kSetupCompleted);
  // NOTEPAD runs on its own: its record exists before its line is written,
  // so the line is waited for, not the file.
  std::string shown;
  for (int i = 0; i < 500; ++i) {
    shown = platform::FileExists(record.c_str()) ? prefix_.ReadFile(record) : "";
    if (!shown.empty() && shown.back() == '\n') break;
    usleep(10000);
  }
  EXPECT_EQ(shown, source_ + "README.TXT\n");
}

TEST_F(SequenceTest, ExitConfirmedInAMiddleDialogKeepsWhatWasDone) {
  AnswerPlainRun("C:\\www");
  ASSERT_EQ(Run(), setup::kSetupCompleted);
  // A second run over the installation: Exit at the upgrade options.
  ui::HeadlessDriver again;
  ui::ScopedRenderer use(&again);
  again.Expect("#100").Click(1);
  again.Expect("#112").Click(4);
  again.Expect("#200").Click(4);
  EXPECT_EQ(Run(), setup::kSetupCompleted);
  EXPECT_TRUE(Exists("C:\\www\\README.TXT"));
  EXPECT_TRUE(again.Problems().empty()) << again.Problems()[0];
}

TEST_F(SequenceTest, AStoppedCopyIsAFailure) {
  driver_.Expect("#100").Click(1);
  driver_.Expect("#300").Type(301, "C:\\www").Click(1);
  driver_.Expect("#500").Click(2);
  driver_.Expect("#400").Click(1);
  EXPECT_EQ(Run(), setup::kSetupFailed);
  EXPECT_FALSE(Exists("C:\\www\\uninstall.exe"));  // nothing after the copy ran
  EXPECT_TRUE(driver_.Problems().empty()) << driver_.Problems()[0];
}

// A quit message that arrives while a dialog is up ends the run as a
// failure once the dialog has closed.
TEST_F(SequenceTest, AQuitMessageDuringADialogIsAFailure) {
  driver_.Expect("#100").Do([](ui::Hwnd) { ui::PostQuitMessage(0); }).Click(1);
  driver_.Expect("#400").Click(1);
  EXPECT_EQ(Run(), setup::kSetupFailed);
  EXPECT_EQ(DialogsShown(), (std::vector<std::string>{"#100", "#400"}));
  EXPECT_TRUE(driver_.Problems().empty()) << driver_.Problems()[0];
}

TEST_F(SequenceTest, AMissingSectionFileIsAFailure) {
  File("setup.inf", "[files]\nREADME.TXT\nmissing.txt\n");
  driver_.Expect("#100").Click(1);
  driver_.Expect("#300").Type(301, "C:\\www").Click(1);
  driver_.Expect("#400").Click(1);
  EXPECT_EQ(Run(), setup::kSetupFailed);
}

TEST_F(SequenceTest, RunningProgramsHoldTheInstallationUntilTheyEnd) {
  // A "File Manager" of another process that ends while dialog 119 shows.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  platform::RegResetConnection();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::AnnounceWindow("WFS_Frame", "File Manager");
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  driver_.Expect("#100").Click(1);
  driver_.Expect("#300").Type(301, "C:\\www").Click(1);
  std::string detail;
  driver_.Expect("#119")
      .Do([&](ui::Hwnd dialog) {
        char text[256] = {};
        ui::GetDlgItemText(dialog, 102, text, sizeof text);
        detail = text;
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
      })
      .Click(1);
  driver_.Expect("#500").Wait();
  driver_.Expect("#105").Click(4);
  EXPECT_EQ(Run(), setup::kSetupCompleted);
  EXPECT_EQ(detail, "Still running: File Manager.");
  EXPECT_EQ(DialogsShown(), (std::vector<std::string>{"#100", "#300", "#119", "#500", "#105"}));
  close(ready[0]);
  close(ready[1]);
}

// A running service that will not stop: the installer may not copy over it.
TEST_F(SequenceTest, AServiceThatRefusesToStopIsAFailure) {
  AnswerPlainRun("C:\\www");
  ASSERT_EQ(Run(), setup::kSetupCompleted);
  platform::ServiceEndpoint endpoint;
  ASSERT_EQ(endpoint.Open("Vantoria"), 0u);
  std::atomic<bool> done{false};
  std::thread service([&] {
    platform::ServiceEndpoint::Handler handler;
    handler.query = [](void*, platform::ServiceStatus* s) {
      s->serviceType = platform::kServiceWin32OwnProcess;
      s->currentState = platform::kServiceRunning;
    };
    handler.control = [](void*, uint32_t, platform::ServiceStatus* s) -> platform::Status {
      s->serviceType = platform::kServiceWin32OwnProcess;
      s->currentState = platform::kServiceRunning;
      return 1061;
    };
    while (!done) endpoint.Serve(50, handler);
  });
  ui::HeadlessDriver again;
  ui::ScopedRenderer use(&again);
  again.Expect("#100").Click(1);
  again.Expect("#112").Click(1);
  again.Expect("#400").Click(1);
  EXPECT_EQ(Run(), setup::kSetupFailed);
  done = true;
  service.join();
  EXPECT_TRUE(again.Problems().empty()) << again.Problems()[0];
}

}  // namespace
}  // namespace setup_run_test
