// An unattended installation of the distribution into a fresh prefix, file
// by file, and its removal by the uninstaller.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/announce.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "setupkit/inf.h"
#include "tests/distribution/installed.h"

namespace {

using disttest::Native;
using testsupport::RunProgram;

constexpr char kServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\Vantoria";

bool KeyExists(const char* path) {
  platform::ScopedRegKey key;
  return platform::RegOpenKey(platform::kHkeyLocalMachine, path, key.out()) == platform::kOk;
}

bool ValueExists(const char* path, const char* name) {
  platform::ScopedRegKey key;
  if (platform::RegOpenKey(platform::kHkeyLocalMachine, path, key.out()) != platform::kOk)
    return false;
  uint32_t size = 0;
  return platform::RegQueryValue(key.get(), name, nullptr, nullptr, &size) == platform::kOk;
}

std::string AddOn() {
  char value[260];
  platform::GetProfileString("winfile.ini", "AddOns", "QUIRN File Manager Extension", "", value,
                             sizeof value);
  return value;
}

class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::RunResult r = disttest::Install();
    ASSERT_EQ(r.status, 0) << r.err;
    disttest::OpenDistInf();
  }
  std::string System(const std::string& name) const { return prefix_.DriveC("WINNT/system32/" + name); }

  testsupport::TempPrefix prefix_;
};

TEST_F(Installed, EveryFileOfTheCopyListIsInPlace) {
  int checked = 0;
  for (const setup::CopyStep& step : disttest::FirstInstallationPlan()) {
    if (step.kind != setup::CopyStep::kSection) continue;
    for (const setupkit::InfFile& f : *setupkit::InfSection(step.section.c_str())) {
      std::string to = step.path + f.name;
      std::string source = prefix_.ReadFile(disttest::DistFile(f.source));
      // Setup renames the uninstaller and deletes the counter files once
      // the counters are loaded.
      if (f.name == "uninst.exe" && step.section == "files") {
        EXPECT_FALSE(platform::FileExists(to.c_str())) << to;
        to = step.path + "uninstall.exe";
      } else if (f.name == "vantoria.ini" || f.name == "vantcnum.h") {
        EXPECT_FALSE(platform::FileExists(to.c_str())) << to;
        continue;
      }
      ASSERT_TRUE(platform::FileExists(to.c_str())) << "[" << step.section << "] " << to;
      EXPECT_TRUE(prefix_.ReadFile(Native(to)) == source) << to << " differs from " << f.source;
      if (access(disttest::DistFile(f.source).c_str(), X_OK) == 0) {
        EXPECT_EQ(access(Native(to).c_str(), X_OK), 0) << to;
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 50);
  const char* vac = "C:\\WINNT\\system32\\RSM\\$QUIRN$.VAC";
  ASSERT_TRUE(platform::FileExists(vac));
  EXPECT_NE(platform::GetFileAttributes(vac) & platform::kAttrHidden, 0u);
  EXPECT_EQ(prefix_.ReadFile(Native(vac)), "");

  EXPECT_TRUE(ValueExists(kServiceKey, "ImagePath"));
  EXPECT_TRUE(ValueExists("SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Performance", "First Counter"));
  EXPECT_EQ(AddOn(), "C:\\WINNT\\system32\\aclfm.dll");
  EXPECT_EQ(access((prefix_.dir() + "/applications/Vantoria/Vantoria.desktop").c_str(), R_OK), 0);
}

TEST_F(Installed, ProgramsRunFromTheFoldersTheyWereCopiedTo) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {System("vantconfig.exe"), {}, "[registry] PortNo"},
      {System("quirn.cpl"), {"--print"}, "Effective configuration"},
      {System("winfile.exe"), {"--help"}, "Usage: winfile"},
      {System("QUIRN.EXE"), {"--help"}, "Usage: QUIRN.EXE"},
      {System("regtool.exe"), {"list", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Vantoria"}, "QUIRN.EXE"},
      {prefix_.DriveC("www/uninstall.exe"), {"--help"}, "Usage: uninstall.exe"},
  };
  for (const Case& c : cases) {
    testsupport::RunResult r = RunProgram(c.program, c.args);
    EXPECT_EQ(r.status, 0) << c.program << ": " << r.err;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.program << ": " << r.out;
  }
  // The libraries come from the system directory, not from the build.
  testsupport::RunResult ldd = RunProgram("/usr/bin/ldd", {System("winfile.exe")});
  EXPECT_NE(ldd.out.find(System("libplatform.so")), std::string::npos) << ldd.out;
  EXPECT_EQ(ldd.out.find("not found"), std::string::npos) << ldd.out;
}

class Uninstalled : public Installed {
 protected:
  void SetUp() override {
    Installed::SetUp();
    prefix_.WriteFile(prefix_.DriveC("www/index.htm"), "<html>mine</html>\r\n");
    prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.ACL/index.htm"), "Allow-user:\tGET, *, *, Default\r\n");
  }
  testsupport::RunResult Uninstall(const std::vector<std::string>& args) {
    return RunProgram(prefix_.DriveC("www/uninstall.exe"), args);
  }
};

TEST_F(Uninstalled, WhatSetupInstalledGoesAndTheAdministratorsFilesStay) {
  testsupport::RunResult r = Uninstall({"--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* section : {"control", "tools"}) {
    for (const setupkit::InfFile& f : *setupkit::InfSection(section)) {
      EXPECT_FALSE(platform::FileExists(("C:\\WINNT\\system32\\" + f.name).c_str())) << f.name;
    }
  }
  for (const char* gone : {"C:\\www\\README.TXT", "C:\\www\\README.ICO", "C:\\www\\uninstall.exe",
                           "C:\\www\\SETUP", "C:\\WINNT\\system32\\RSM\\default.htm"})
    EXPECT_FALSE(platform::FileExists(gone)) << gone;
  EXPECT_FALSE(ValueExists(kServiceKey, "Type"));
  EXPECT_FALSE(ValueExists(kServiceKey, "ImagePath"));
  EXPECT_FALSE(KeyExists("SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Performance"));
  EXPECT_FALSE(KeyExists("SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Vantoria"));
  EXPECT_EQ(AddOn(), "");
  // The section came with the extension and goes with it.
  EXPECT_EQ(prefix_.ReadFile(prefix_.DriveC("WINNT/winfile.ini")).find("[AddOns]"), std::string::npos);
  EXPECT_NE(access((prefix_.dir() + "/applications/Vantoria").c_str(), F_OK), 0);

  for (const char* kept : {"C:\\www\\index.htm", "C:\\www\\$QUIRN$.ACL\\index.htm", "C:\\www\\default.htm",
                           "C:\\www\\SCRIPTS\\EG1\\hello.pl", "C:\\www\\ICONS\\folder.gif",
                           "C:\\WINNT\\system32\\RSM\\$QUIRN$.VAC"}) {
    EXPECT_TRUE(platform::FileExists(kept)) << kept;
  }
  EXPECT_EQ(prefix_.ReadFile(prefix_.DriveC("www/index.htm")), "<html>mine</html>\r\n");
  EXPECT_TRUE(ValueExists("SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters", "Version"));

  // A second run finds nothing to remove.
  testsupport::RunResult again = RunProgram(disttest::DistFile("uninst.exe"), {"--yes"});
  EXPECT_EQ(again.status, 3) << again.err;
}

// The menu's item runs the destination's uninstaller; the system
// directory's copy finds the destination where Setup recorded it. Neither
// depends on the default server's documents staying there.
TEST_F(Uninstalled, TheMenuItemRemovesItAfterTheDocumentsMoved) {
  prefix_.Reg("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\"
              "VirtualServerMap\\Default]\n\"Directory\"=\"C:\\\\docs\\\\\"\n");
  std::string entry = prefix_.ReadFile(prefix_.dir() + "/applications/Vantoria/Uninstall Vantoria.desktop");
  EXPECT_NE(entry.find("X-Vantoria-CommandLine=C:\\\\www\\\\uninstall.exe\n"), std::string::npos) << entry;
  testsupport::RunResult dry = RunProgram(System("uninst.exe"), {"--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.out.find("would remove C:\\www\\uninstall.exe"), std::string::npos) << dry.out;
  testsupport::RunResult r = Uninstall({"--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(platform::FileExists("C:\\WINNT\\system32\\QUIRN.EXE"));
}

// The export Setup keeps of the configuration before its last run holds
// the realms' password hashes: named when it stays, removed with the
// configuration.
TEST_F(Uninstalled, SetupsExportOfTheConfigurationGoesWithIt) {
  ASSERT_EQ(RunProgram(disttest::DistFile("SETUP.EXE"), {"--mode", "keep"}).status, 0);
  std::string previous = prefix_.dir() + "/setup-previous.reg";
  ASSERT_EQ(access(previous.c_str(), F_OK), 0);
  testsupport::RunResult dry = Uninstall({"--dry-run", "--remove-configuration"});
  EXPECT_NE(dry.out.find("would remove " + previous + "\n"), std::string::npos) << dry.out;
  EXPECT_EQ(access(previous.c_str(), F_OK), 0);

  testsupport::RunResult r = Uninstall({"--yes", "--remove-configuration"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("removed " + previous + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Your documents, samples and ACL files were left in place.\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("configuration were left"), std::string::npos) << r.out;
  EXPECT_NE(access(previous.c_str(), F_OK), 0);
  EXPECT_FALSE(KeyExists(kServiceKey));
}

TEST_F(Uninstalled, AnExportThatStaysIsNamed) {
  ASSERT_EQ(RunProgram(disttest::DistFile("SETUP.EXE"), {"--mode", "keep"}).status, 0);
  testsupport::RunResult r = Uninstall({"--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(prefix_.dir() + "/setup-previous.reg still holds the configuration"),
            std::string::npos)
      << r.out;
}

TEST_F(Uninstalled, ADryRunListsAndChangesNothing) {
  testsupport::RunResult r = Uninstall({"--dry-run"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("would remove C:\\WINNT\\system32\\QUIRN.EXE\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("index.htm"), std::string::npos) << r.out;
  EXPECT_TRUE(platform::FileExists("C:\\WINNT\\system32\\QUIRN.EXE"));
  EXPECT_TRUE(ValueExists(kServiceKey, "ImagePath"));
  EXPECT_NE(AddOn(), "");
}

TEST_F(Uninstalled, RefusedWhileFileManagerRunsOrUnconfirmed) {
  ASSERT_EQ(platform::AnnounceWindow("WFS_Frame", "File Manager"), platform::kOk);
  testsupport::RunResult running = Uninstall({"--yes"});
  platform::WithdrawWindow("WFS_Frame", "File Manager");
  EXPECT_EQ(running.status, 4);
  EXPECT_NE(running.err.find("File Manager is running"), std::string::npos) << running.err;

  // Standard input is no terminal here: without --yes nothing is asked or removed.
  testsupport::RunResult unconfirmed = Uninstall({});
  EXPECT_EQ(unconfirmed.status, 2);
  EXPECT_TRUE(platform::FileExists("C:\\WINNT\\system32\\QUIRN.EXE"));
  EXPECT_TRUE(ValueExists(kServiceKey, "ImagePath"));
}

TEST(Uninstaller, WithoutAnInstallationItSaysSo) {
  testsupport::TempPrefix prefix;
  testsupport::RunResult r = RunProgram(disttest::DistFile("uninst.exe"), {"--yes"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("no installation found"), std::string::npos) << r.err;
}

}  // namespace
