// SETUP.EXE unattended: it ends in bounded time with a status that says what
// happened, never waits for a person, and runs one at a time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/announce.h"
#include "platform/files.h"
#include "platform/named_mutex.h"
#include "platform/registry.h"
#include "setup/configure_internal.h"
#include "setup/sequence.h"
#include "tests/distribution/installed.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunProgram;
using testsupport::RunResult;

std::string SetupExe() { return disttest::DistFile("SETUP.EXE"); }

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class Unattended : public testing::Test {
 protected:
  testsupport::TempPrefix prefix_;
};

TEST_F(Unattended, ADialogTheAnswersDoNotCoverEndsTheRunWithItsText) {
  std::string script = prefix_.dir() + "/answers.txt";
  prefix_.WriteFile(script, "timeout 200\ndialog #100\n  click 1\n");
  struct Case {
    std::vector<std::string> args;
    const char* title;
    const char* says;
  } cases[] = {
      {{"--destination", "relative\\dir"}, "Invalid Directory", "\"relative\\dir\" is not a drive path."},
      {{"--answers", script}, "Destination Directory", "Type another directory as a drive path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto start = std::chrono::steady_clock::now();
    RunResult r = RunProgram(SetupExe(), c.args);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(r.status, setup::kSetupUnanswered) << r.err;
    EXPECT_TRUE(Has(r.err, std::string("the dialog \"") + c.title + "\"")) << r.err;
    EXPECT_TRUE(Has(r.err, c.says)) << r.err;
    EXPECT_FALSE(platform::FileExists("C:\\www")) << "nothing is installed";
  }
}

// A destination that is the distribution, named with another drive letter
// case and folder case than the file system holds it.
TEST_F(Unattended, TheSourceDirectoryInAnotherCaseIsRefused) {
  std::string copy = prefix_.dir() + "/drives/d/DIST";
  fs::create_directories(copy);
  fs::copy(disttest::DistDir(), copy, fs::copy_options::recursive | fs::copy_options::create_hard_links);
  RunResult r = RunProgram(copy + "/SETUP.EXE", {"--destination", "d:\\dist"});
  EXPECT_EQ(r.status, setup::kSetupUnanswered) << r.err;
  EXPECT_TRUE(Has(r.err, "d:\\dist is the directory Setup runs from.")) << r.err;
  EXPECT_TRUE(fs::exists(copy + "/uninst.exe"));
  EXPECT_FALSE(fs::exists(copy + "/uninstall.exe"));
}

TEST_F(Unattended, RunningProgramsEndTheRunUnlessTheyCloseInTime) {
  ASSERT_EQ(platform::AnnounceWindow("WFS_Frame", "File Manager"), platform::kOk);
  ASSERT_EQ(platform::AnnounceWindow("PerfmonMainClass", "Performance Monitor"), platform::kOk);
  RunResult refused = RunProgram(SetupExe(), {"--destination", "C:\\www"});
  EXPECT_EQ(refused.status, setup::kSetupProgramsRunning) << refused.err;
  EXPECT_TRUE(Has(refused.err, "File Manager, Performance Monitor")) << refused.err;
  EXPECT_FALSE(platform::FileExists("C:\\www\\README.TXT"));

  std::thread closing([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    platform::WithdrawWindow("WFS_Frame", "File Manager");
    platform::WithdrawWindow("PerfmonMainClass", "Performance Monitor");
  });
  RunResult waited = RunProgram(SetupExe(), {"--destination", "C:\\www", "--wait-for-programs", "20"});
  closing.join();
  EXPECT_EQ(waited.status, setup::kSetupCompleted) << waited.err;
  EXPECT_TRUE(platform::FileExists("C:\\www\\README.TXT"));
}

TEST_F(Unattended, KeepWithoutADestinationInstallsWhereVantoriaIs) {
  RunResult first = RunProgram(SetupExe(), {"--destination", "C:\\site"});
  ASSERT_EQ(first.status, 0) << first.err;
  RunResult again = RunProgram(SetupExe(), {"--mode", "keep"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(Has(again.err, "installing into C:\\site\\, where Vantoria is installed")) << again.err;
  EXPECT_FALSE(platform::FileExists("C:\\WIN32APP"));
}

// The log of a first installation and of an upgrade.
TEST_F(Unattended, SetupLogTellsWhatEachRunDid) {
  prefix_.WriteFile(prefix_.DriveC("www/default.htm"), "<html>mine</html>");
  ASSERT_EQ(RunProgram(SetupExe(), {"--destination", "C:\\www"}).status, 0);
  ASSERT_EQ(RunProgram(SetupExe(), {"--mode", "samples", "--destination", "C:\\www"}).status, 0);
  std::string path = prefix_.dir() + "/setup.log";
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string log = prefix_.ReadFile(path);
  for (const char* line : {
           "== Setup started (",
           "dialog 100 \"Welcome\": Continue",
           "mode: first installation",
           "destination: C:\\www\\",
           "kept C:\\www\\default.htm as C:\\www\\default.htm_old",
           "copied C:\\www\\README.TXT",
           "copied C:\\WINNT\\system32\\QUIRN.EXE",
           "registry: + HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters",
           "end: installed (exit status 0)",
           "dialog 112 \"Upgrade Options\": Continue",
           "mode: reinstall the samples",
           "registry: ~ HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters: ",
       }) {
    EXPECT_TRUE(Has(log, line)) << line << "\n" << log.substr(0, 4000);
  }
  // The sample page of the first run is the distribution's: kept once only.
  EXPECT_FALSE(Has(log, "default.htm_old2"));
  EXPECT_FALSE(Has(log, "Pass")) << "no value's data goes into the log";
}

bool CountersLoaded() {
  platform::ScopedRegKey key;
  if (platform::RegOpenKey(platform::kHkeyLocalMachine,
                           "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib\\009",
                           key.out()) != platform::kOk)
    return false;
  std::string counters(1 << 16, '\0');
  uint32_t size = static_cast<uint32_t>(counters.size());
  if (platform::RegQueryValue(key.get(), "Counter", nullptr, counters.data(), &size) != platform::kOk)
    return false;
  counters.resize(size);
  return Has(counters, std::string("Vantoria Server"));
}

TEST_F(Unattended, OneSetupAtATime) {
  ASSERT_EQ(RunProgram(SetupExe(), {"--destination", "C:\\www"}).status, 0);
  ASSERT_TRUE(CountersLoaded());

  // Another Setup holds the installation: refused, or waited for.
  platform::NamedMutexHandle lock = nullptr;
  ASSERT_EQ(platform::CreateNamedMutex("VantoriaSetup", &lock), platform::kOk);
  ASSERT_EQ(platform::WaitForNamedMutex(lock, 0), platform::kWaitObject0);
  RunResult refused = RunProgram(SetupExe(), {"--mode", "keep", "--wait-for-setup", "0"});
  EXPECT_EQ(refused.status, setup::kSetupFailed);
  EXPECT_TRUE(Has(refused.err, "another Setup is still running on this installation")) << refused.err;
  RunResult waited;
  std::thread waiting([&] { waited = RunProgram(SetupExe(), {"--mode", "keep", "--wait-for-setup", "60"}); });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(platform::ReleaseNamedMutex(lock), platform::kOk);
  waiting.join();
  platform::CloseNamedMutex(lock);
  EXPECT_EQ(waited.status, 0) << waited.err;
  EXPECT_TRUE(Has(waited.err, "another Setup is running on this installation; waiting for it to end"))
      << waited.err;

  // Two upgrades at once: both finish, one after the other, and the
  // counters stay loaded.
  RunResult runs[2];
  std::thread second([&] { runs[1] = RunProgram(SetupExe(), {"--mode", "keep"}); });
  runs[0] = RunProgram(SetupExe(), {"--mode", "keep"});
  second.join();
  for (const RunResult& r : runs) EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(CountersLoaded());
}

}  // namespace
