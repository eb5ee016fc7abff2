// An upgrade killed by the kernel in the middle of the registry's writes to
// disk (strace injects SIGKILL at one pwrite64), then the same command run
// again: the configuration and the documents are those one uninterrupted
// run leaves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "platform/regfile.h"
#include "platform/registry.h"
#include "tests/distribution/installed.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunProgram;
using testsupport::RunResult;

constexpr char kStrace[] = "/usr/bin/strace";
const std::vector<std::string> kUpgrade = {"--mode", "keep"};

// An installation of "Version 1.1" whose administrator added a file type,
// edited a sample and gave the remote-management ACL a line.
void Prepare(const testsupport::TempPrefix& p) {
  ASSERT_EQ(disttest::Install().status, 0);
  const std::string params =
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters";
  p.Reg(params + "]\n\"Version\"=\"Version 1.1\"\n\"PortNo\"=dword:00001f90\n" + params +
        "\\ExtensionMapping]\n\"XYZ\"=\"text/x-mine\"\n");
  p.WriteFile(p.DriveC("www/SCRIPTS/EG1/hello.pl"), "# mine\n");
  p.WriteFile(p.DriveC("WINNT/system32/RSM/$QUIRN$.VAC"), "Allow-user:\tGET, admin, *, Default\r\n");
}

// The service's keys and the destination's files (a digest of each), one
// line each.
std::vector<std::string> State(const testsupport::TempPrefix& p) {
  std::string reg, error;
  EXPECT_TRUE(platform::ExportRegText(platform::kHkeyLocalMachine,
                                      "SYSTEM\\CurrentControlSet\\Services\\Vantoria", &reg, &error));
  std::vector<std::string> lines;
  std::istringstream in(reg);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::map<std::string, size_t> files;
  for (const std::string& root : {p.DriveC("www"), p.DriveC("WINNT/system32/RSM")}) {
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
      if (e.is_regular_file())
        files[e.path().string().substr(p.dir().size())] = std::hash<std::string>()(p.ReadFile(e.path()));
    }
  }
  for (const auto& [path, digest] : files) lines.push_back(path + ": " + std::to_string(digest));
  return lines;
}

// The first line where two states part, or "".
std::string FirstDifference(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  for (size_t i = 0; i < got.size() || i < want.size(); ++i) {
    std::string g = i < got.size() ? got[i] : "(nothing)";
    std::string w = i < want.size() ? want[i] : "(nothing)";
    if (g != w) return "got:  " + g + "\nwant: " + w;
  }
  return "";
}

TEST(StraceKill, AnUpgradeKilledInTheRegistrysWritesIsFinishedByTheSameCommand) {
  if (access(kStrace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  std::vector<std::string> reference;
  {
    testsupport::TempPrefix p;
    Prepare(p);
    ASSERT_EQ(RunProgram(disttest::DistFile("SETUP.EXE"), kUpgrade).status, 0);
    reference = State(p);
  }
  testsupport::TempPrefix p;
  Prepare(p);
  // Where the registry writes fall: the calls to the file of the last one.
  std::string trace = p.dir() + "/trace.txt";
  std::vector<std::string> args = {"-o", trace, "-e", "trace=pwrite64", disttest::DistFile("SETUP.EXE")};
  args.insert(args.end(), kUpgrade.begin(), kUpgrade.end());
  RunResult traced = RunProgram(kStrace, args);
  if (traced.status != 0 && traced.err.find("ptrace") != std::string::npos)
    GTEST_SKIP() << "strace cannot trace here: " << traced.err;
  ASSERT_EQ(traced.status, 0) << traced.err;
  std::vector<std::string> calls;
  std::istringstream in(p.ReadFile(trace));
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 9, "pwrite64(") == 0) calls.push_back(line.substr(9, line.find(',') - 9));
  }
  ASSERT_FALSE(calls.empty());
  std::vector<size_t> registry;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i] == calls.back()) registry.push_back(i + 1);
  }
  // The traced run changed what the next one sees: start again.
  testsupport::TempPrefix again;
  Prepare(again);
  size_t kill = registry[registry.size() / 2];
  args = {"-o", "/dev/null", "-e", "trace=pwrite64",
          "-e", "inject=pwrite64:signal=SIGKILL:when=" + std::to_string(kill),
          disttest::DistFile("SETUP.EXE")};
  args.insert(args.end(), kUpgrade.begin(), kUpgrade.end());
  RunResult killed = RunProgram(kStrace, args);
  ASSERT_EQ(killed.status, 128 + 9) << "write " << kill << " of " << calls.size() << ": " << killed.err;
  RunResult finished = RunProgram(disttest::DistFile("SETUP.EXE"), kUpgrade);
  ASSERT_EQ(finished.status, 0) << finished.err;
  EXPECT_NE(finished.err.find("did not finish: this run finishes it"), std::string::npos) << finished.err;
  EXPECT_EQ(FirstDifference(State(again), reference), "")
      << "killed at pwrite64 " << kill << " of " << calls.size();
}

}  // namespace
