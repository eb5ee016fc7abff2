// Setup killed at every registry write and at every file it replaces, then
// run again with the same answers: the installation must be what one
// uninterrupted run leaves, and nothing the administrator made may be lost.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "platform/files.h"
#include "platform/files_testing.h"
#include "platform/regfile.h"
#include "platform/registry.h"
#include "platform/registry_testing.h"
#include "tests/setup/setup_run_fixture.h"

namespace setup_run_test {
namespace {

namespace fs = std::filesystem;

constexpr int kKilled = 99;  // the status of a run the hook ended

struct Scenario {
  const char* name;
  bool upgrade;  // over an installation the administrator has changed since
  bool reset;    // the upgrade's first box
};

void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

class InterruptedTest : public SetupRunTest, public testing::WithParamInterface<Scenario> {
 protected:
  // The same answers for every run; the upgrade options show only over an
  // installation (a first installation killed after its registration is
  // one by the time it runs again).
  int RunAnswered() {
    ui::HeadlessDriver driver;
    ui::ScopedRenderer use(&driver);
    driver.Expect("#100").Click(1);
    driver.Expect("#112").Check(201, GetParam().reset ? 1 : 0).Click(1);
    driver.Expect("#300").Type(301, "C:\\www").Click(1);
    driver.Expect("#500").Wait();
    driver.Expect("#105").Click(4);
    return Run();
  }

  // What the administrator has before the run: pages of their own and, for
  // an upgrade, an installation of "Version 1.1" whose configuration,
  // sample script and remote-management ACL they changed.
  void Prepare(const testsupport::TempPrefix& p) {
    p.WriteFile(p.DriveC("www/default.htm"), "<html>mine</html>");
    p.WriteFile(p.DriveC("www/index.htm"), "<html>index</html>");
    if (!GetParam().upgrade) return;
    ui::HeadlessDriver driver;
    ui::ScopedRenderer use(&driver);
    AnswerPlainRunOn(driver, "C:\\www");
    ASSERT_EQ(Run(), setup::kSetupCompleted);
    const std::string params = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters";
    p.Reg(params + "]\n\"PortNo\"=dword:00001f90\n\"Version\"=\"Version 1.1\"\n" + params +
          "\\ExtensionMapping]\n\"XYZ\"=\"text/x-mine\"\n");
    p.WriteFile(p.DriveC("www/default.htm"), "<html>mine, after the installation</html>");
    p.WriteFile(p.DriveC("www/SCRIPTS/ACCESS/acl.pl"), "# mine\n");
    p.WriteFile(p.DriveC("WINNT/system32/RSM/$QUIRN$.VAC"), "Allow-user:\tGET, admin, *, Default\r\n");
    ASSERT_TRUE(platform::SetFileAttributes("C:\\WINNT\\system32\\RSM\\$QUIRN$.VAC",
                                            platform::kAttrHidden));
  }

  static void AnswerPlainRunOn(ui::HeadlessDriver& d, const std::string& dir) {
    d.Expect("#100").Click(1);
    d.Expect("#300").Type(301, dir).Click(1);
    d.Expect("#500").Wait();
    d.Expect("#105").Click(4);
  }

  // The registry, the drives (file contents and DOS attributes) and what
  // Setup keeps in the prefix, one line each; its log is left out. A key's
  // values count as a set: every run over an installation writes Version,
  // MajorVersion and MinorVersion anew, after the others.
  static std::vector<std::string> State(const testsupport::TempPrefix& p) {
    std::vector<std::string> lines;
    std::string reg, error;
    EXPECT_TRUE(platform::ExportRegText(platform::kHkeyLocalMachine, "SYSTEM", &reg, &error)) << error;
    std::istringstream in(reg);
    size_t keyStart = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] != '"') {
        std::sort(lines.begin() + static_cast<long>(keyStart), lines.end());
        keyStart = lines.size() + 1;
      }
      lines.push_back(line);
    }
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(p.dir() + "/drives")) {
      std::string path = e.path().string();
      std::string what = std::to_string(platform::GetFileAttributes(path.c_str())) + " ";
      what += e.is_directory() ? "folder" : "file " + p.ReadFile(path);
      files[path.substr(p.dir().size())] = what;
    }
    for (const char* kept : {"setup-previous.reg", "setup-state"}) {
      std::string path = p.dir() + "/" + kept;
      files[kept] = fs::exists(path) ? p.ReadFile(path) : "(none)";
    }
    for (const auto& [path, what] : files) lines.push_back(path + ": " + what);
    return lines;
  }

  static std::string FirstDifference(const std::vector<std::string>& got,
                                     const std::vector<std::string>& want) {
    for (size_t i = 0; i < got.size() || i < want.size(); ++i) {
      std::string g = i < got.size() ? got[i] : "(nothing)";
      std::string w = i < want.size() ? want[i] : "(nothing)";
      if (g != w) return "line " + std::to_string(i) + ":\n  got:  " + g + "\n  want: " + w;
    }
    return "";
  }

  // One kill point: the run ended by `arm` in a child, then the same run
  // again. False once the kill point lies past the end of the run.
  bool KilledAndRunAgain(const std::function<void()>& arm, std::vector<std::string>* state,
                         std::string* problem) {
    testsupport::TempPrefix trial;
    Prepare(trial);
    platform::RegResetConnection();  // no connection crosses the fork
    pid_t child = fork();
    if (child == 0) {
      arm();
      _exit(RunAnswered());
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != kKilled) {
      if (!WIFEXITED(status) || WEXITSTATUS(status) != setup::kSetupCompleted)
        *problem = "the run that was not killed ended with " + std::to_string(status);
      return false;
    }
    int again = RunAnswered();
    if (again != setup::kSetupCompleted) *problem = "the run again ended with " + std::to_string(again);
    *state = State(trial);
    return true;
  }

  void EveryKillPoint(const char* what, const std::function<void(int64_t)>& arm) {
    platform::files_testing::SkipSyncs(true);
    std::vector<std::string> want;
    {
      testsupport::TempPrefix reference;
      Prepare(reference);
      ASSERT_EQ(RunAnswered(), setup::kSetupCompleted);
      want = State(reference);
    }
    int64_t n = 1;
    for (;; ++n) {
      std::vector<std::string> got;
      std::string problem;
      if (!KilledAndRunAgain([&] { arm(n); }, &got, &problem)) {
        ASSERT_EQ(problem, "") << what << " " << n;
        break;
      }
      ASSERT_EQ(problem, "") << "killed at " << what << " " << n;
      std::string difference = FirstDifference(got, want);
      ASSERT_EQ(difference, "") << "killed at " << what << " " << n;
    }
    EXPECT_GT(n, 10) << "too few " << what << "s: the hook does not reach the run";
    platform::files_testing::SkipSyncs(false);
  }
};

TEST_P(InterruptedTest, KilledAtAnyRegistryWriteTheSameRunFinishesIt) {
  EveryKillPoint("registry write", [](int64_t n) { platform::registry_testing::ExitAtWrite(n, kKilled); });
}

TEST_P(InterruptedTest, KilledAtAnyFileItReplacesTheSameRunFinishesIt) {
  EveryKillPoint("file replacement", [](int64_t n) { platform::files_testing::ExitAtReplace(n, kKilled); });
}

INSTANTIATE_TEST_SUITE_P(Modes, InterruptedTest,
                         testing::Values(Scenario{"FirstInstallation", false, false},
                                         Scenario{"Keep", true, false},
                                         Scenario{"Reset", true, true}),
                         [](const testing::TestParamInfo<Scenario>& p) { return p.param.name; });

}  // namespace
}  // namespace setup_run_test
