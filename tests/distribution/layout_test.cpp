// The distribution holds what the installer copies: every section the copy
// list names, in every mode and from every earlier version, with each file
// it lists, and the files the later steps expect in the right sections.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <set>
#include <string>

#include "setup/install.h"
#include "setupkit/inf.h"
#include "platform/files.h"
#include "tests/distribution/installed.h"
#include "tests/support/test_prefix.h"

namespace {

using disttest::DistFile;

TEST(Distribution, EverySectionOfTheCopyListIsThereWithItsFiles) {
  disttest::OpenDistInf();
  std::set<std::string> sections;
  for (int mode = setup::kFreshInstall; mode <= setup::kKeepAll; ++mode) {
    for (int version : {0, 1, 2, 3, 10, 11, 20}) {
      setup::CopyPlanInput in;
      in.installMode = mode;
      in.previousVersionCode = version;
      in.installDirectory = "C:\\www\\";
      in.systemDirectory = "C:\\WINNT\\system32";
      in.windowsDirectory = "C:\\WINNT";
      for (const setup::CopyStep& step : setup::PlanCopyList(in)) {
        if (step.kind == setup::CopyStep::kSection) sections.insert(step.section);
      }
    }
  }
  EXPECT_GE(sections.size(), 30u);
  for (const std::string& section : sections) {
    const auto* files = setupkit::InfSection(section.c_str());
    ASSERT_NE(files, nullptr) << "setup.inf has no [" << section << "]";
    for (const setupkit::InfFile& f : *files) {
      EXPECT_EQ(access(DistFile(f.source).c_str(), R_OK), 0) << "[" << section << "] " << f.source;
    }
  }
}

TEST(Distribution, TheFilesTheLaterStepsNeedAreInTheirSections) {
  disttest::OpenDistInf();
  struct Case {
    const char* section;
    const char* name;
    bool program;
  };
  const Case cases[] = {
      {"control", "QUIRN.EXE", true},    {"control", "quirn.cpl", true},
      {"control", "CONTROL.EXE", true},  {"control", "aclfm.dll", false},
      {"control", "vantctrs.dll", false}, {"control", "vantoria.ini", false},
      {"control", "vantcnum.h", false},  {"control", "lodctr", true},
      {"control", "unlodctr", true},     {"control", "cmd.exe", true},
      {"control", "NOTEPAD", true},      {"control", "WEBMAIN.HLP", false},
      {"control", "libplatform.so", false},
      {"control", "vantoria.service", false}, {"control", "vantoria.socket", false},
      {"control", "vantoria.logrotate", false},
      {"files", "uninst.exe", true},     {"files", "README.TXT", false},
      {"files", "README.ICO", false},    {"setupfiles", "setup.inf", false},
      {"custom", "default.htm", false},
      // The program group's items.
      {"tools", "winfile.exe", true},    {"tools", "perfmon.exe", true},
      {"tools", "vantconfig.exe", true}, {"tools", "realmtool.exe", true},
      {"tools", "uninst.exe", true},
  };
  for (const Case& c : cases) {
    const auto* files = setupkit::InfSection(c.section);
    ASSERT_NE(files, nullptr) << c.section;
    const setupkit::InfFile* found = nullptr;
    for (const setupkit::InfFile& f : *files) {
      if (f.name == c.name) found = &f;
    }
    ASSERT_NE(found, nullptr) << c.name << " is not in [" << c.section << "]";
    if (c.program) {
      EXPECT_EQ(access(DistFile(found->source).c_str(), X_OK), 0) << c.name;
    }
  }
}

// The units as shipped are ones systemd takes (their program put where
// this build has it).
TEST(Distribution, TheSystemdUnitsAreValid) {
  if (access("/usr/bin/systemd-analyze", X_OK) != 0) GTEST_SKIP() << "no systemd-analyze here";
  testsupport::TempPrefix prefix;
  std::string service;
  ASSERT_TRUE(platform::ReadWholeFile(DistFile("vantoria.service").c_str(), &service));
  const std::string shipped = "ExecStart=/var/lib/vantoria/drives/c/WINNT/system32/QUIRN.EXE";
  size_t at = service.find(shipped);
  ASSERT_NE(at, std::string::npos);
  service.replace(at, shipped.size(), "ExecStart=" + DistFile("QUIRN.EXE"));
  EXPECT_NE(service.find("\nType=notify\n"), std::string::npos);
  prefix.WriteFile(prefix.dir() + "/units/vantoria.service", service);
  std::string socket;
  ASSERT_TRUE(platform::ReadWholeFile(DistFile("vantoria.socket").c_str(), &socket));
  prefix.WriteFile(prefix.dir() + "/units/vantoria.socket", socket);
  testsupport::RunResult r = testsupport::RunProgram(
      "/usr/bin/systemd-analyze", {"verify", prefix.dir() + "/units/vantoria.service", prefix.dir() + "/units/vantoria.socket"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out + r.err, "");
}

// A manual page without its program would document a tool that is not
// installed: every page's name is a program the copy list installs.
TEST(Distribution, EveryManualPageHasItsProgram) {
  disttest::OpenDistInf();
  const auto* manuals = setupkit::InfSection("manuals");
  ASSERT_NE(manuals, nullptr);
  std::set<std::string> programs;
  // Names compare as the file system of the drives does: without case.
  auto program = [](std::string name) {
    for (char& ch : name) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
    return name;
  };
  for (const char* section : {"control", "files", "tools", "setupfiles"}) {
    const auto* files = setupkit::InfSection(section);
    ASSERT_NE(files, nullptr) << section;
    for (const setupkit::InfFile& f : *files) programs.insert(program(f.name));
  }
  programs.insert("setup");  // run from the distribution itself, not copied
  for (const setupkit::InfFile& page : *manuals) {
    EXPECT_EQ(programs.count(program(page.name.substr(0, page.name.rfind('.')))), 1u)
        << page.name << " has no program in the distribution";
  }
}

}  // namespace
