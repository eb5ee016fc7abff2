// Every tool keeps the same conventions: --version and --help touch
// nothing, a usage error reads "PROGRAM: message" and "Try 'PROGRAM --help'."
// with the tool's documented status, "--" ends the options, and a relative
// path is taken from the working directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/conventions/cwd.h"
#include "tests/support/test_prefix.h"

namespace {

using testsupport::RunProgram;
using testsupport::RunResult;
using conventions::Exists;

struct Tool {
  const char* name;
  int usageStatus;
  // A run with a relative path from C:\www (none for a tool that takes no
  // path), what it gives, and a text its output or error must hold.
  std::vector<std::string> relative;
  int relativeStatus = 0;
  std::string shown = "";
  std::string creates = "";  // a file below C:\www the run makes
};

const Tool kTools[] = {
    {"aclinfo", 2, {"index.htm"}, 0, "# object: C:\\www\\index.htm (file)"},
    {"aclfind", 2, {"--file", "."}, 1},  // nothing found: 1, a path it cannot take: 2
    {"aclset", 2, {"--dry-run", "--add", "Allow-user: GET, *, *, *", "index.htm"}, 0,
     "# would write C:\\www\\$QUIRN$.ACL\\index.htm (File Access Control)"},
    {"acltest", 3, {"--hosts", "hosts", "-u", "ann", "-H", "10.0.0.1", "index.htm"}, 0,
     "accessing C:\\www\\index.htm:\tAllowed."},
    {"attrib", 2, {"+R", "index.htm"}, 0, "R           C:\\www\\index.htm\n"},
    {"cmd.exe", 2, {"/c", "run.bat"}, 0},
    {"control", 2, {"./quirn.cpl"}, 0},
    {"ctrwriter", 2, {}},
    {"docmap", 1, {"map.txt"}, 0, "", "map.txt"},
    {"fmhost", 2, {"--menu", "nothere.htm"}, 2, "C:\\www\\nothere.htm: no such file"},
    {"inifile", 2, {"./t.ini", "S", "K", "V"}, 0, "", "t.ini"},
    {"lodctr", 2, {"vantoria.ini"}, 0, "Loaded the counters of Vantoria"},
    {"NOTEPAD", 2, {"nothere.txt"}, 1, "NOTEPAD: C:\\www\\nothere.txt: "},
    {"perfmon", 2, {}},
    {"QUIRN.EXE", 2, {}},
    {"quirn.cpl", 2, {}},
    {"realmtool", 2, {}},
    {"SETUP.EXE", 2, {"--answers", "nothere.txt"}, 2, "C:\\www\\nothere.txt"},
    {"regtool", 1, {"export", "HKLM\\SOFTWARE", "out.reg"}, 0, "", "out.reg"},
    {"uninst.exe", 2, {"--install-dir", "nothere"}, 3, "C:\\www\\nothere has no SETUP"},
    {"unlodctr", 2, {}},
    {"vantconfig", 2, {"--diff", "before.reg"}, 4,
     "+ [HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Performance]"},
    {"vantsvc", 2, {}},
    {"winfile", 2, {"--one-shot", "view", "nothere.htm"}, 2, "C:\\www\\nothere.htm: no such file"},
};

class ConventionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix.WriteFile(prefix.DriveC("www\\index.htm"), "<html>");
    prefix.WriteFile(prefix.DriveC("www\\hosts"), "10.0.0.1 client.example.com\n");
    prefix.WriteFile(prefix.DriveC("www\\run.bat"), "rem nothing to run\r\n");
    // An applet is a program control starts and waits for.
    prefix.WriteFile(prefix.DriveC("www\\quirn.cpl"), "#!/bin/sh\n");
    chmod(prefix.DriveC("www\\quirn.cpl").c_str(), 0755);
    prefix.WriteFile(prefix.DriveC("www\\before.reg"), "REGEDIT4\r\n");
    for (const char* file : {"vantoria.ini", "vantcnum.h"}) {
      prefix.WriteFile(prefix.DriveC(std::string("www\\") + file),
                       prefix.ReadFile(testsupport::BinPath(file)));
    }
    prefix.Reg("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Demo]\n\"v\"=\"1\"\n"
               "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Performance]\n");
  }
  testsupport::TempPrefix prefix;
};

// --help, --version and usage errors never need an installation: they leave
// a mistyped prefix as they found it (absent).
TEST_F(ConventionsTest, HelpVersionAndUsageErrorsAreAlike) {
  std::string typo = prefix.dir() + "/typo";
  setenv("VANTORIA_PREFIX", typo.c_str(), 1);
  for (const Tool& tool : kTools) {
    std::string name = tool.name;
    RunResult version = RunProgram(name, {"--version"});
    EXPECT_EQ(version.status, 0) << name;
    EXPECT_EQ(version.out, name + " (Vantoria) " VANTORIA_VERSION "\n") << name;
    EXPECT_EQ(version.err, "") << name;

    RunResult help = RunProgram(name, {"--help"});
    EXPECT_EQ(help.status, 0) << name;
    EXPECT_EQ(help.out.rfind("Usage: " + name, 0), 0u) << name << ": " << help.out;
    EXPECT_EQ(help.err, "") << name;

    RunResult unknown = RunProgram(name, {"--no-such-option"});
    EXPECT_EQ(unknown.status, tool.usageStatus) << name;
    EXPECT_EQ(unknown.out, "") << name;
    EXPECT_EQ(unknown.err,
              name + ": unknown option --no-such-option\nTry '" + name + " --help'.\n")
        << name;
  }
  EXPECT_FALSE(Exists(typo));
  setenv("VANTORIA_PREFIX", prefix.dir().c_str(), 1);
}

// After "--" an argument that looks like an option is an operand: the help
// is not shown for it.
TEST_F(ConventionsTest, DoubleDashEndsTheOptions) {
  std::string scratch = prefix.dir() + "/scratch";
  ASSERT_EQ(mkdir(scratch.c_str(), 0700), 0);
  conventions::InDirectory here(scratch);
  for (const Tool& tool : kTools) {
    if (std::string(tool.name) == "winfile") continue;  // would wait for a terminal
    RunResult r = RunProgram(tool.name, {"--", "--help"});
    EXPECT_EQ(r.out.find("Usage:"), std::string::npos) << tool.name << ": " << r.out;
  }
  // docmap writes the file whose name begins with "-" that it was given.
  EXPECT_TRUE(Exists(scratch + "/--help"));
  EXPECT_EQ(RunProgram("docmap", {"-x.txt"}).status, 1);
  EXPECT_EQ(RunProgram("docmap", {"--", "-x.txt"}).status, 0);
  EXPECT_TRUE(Exists(scratch + "/-x.txt"));
}

// An option is never an operand, whatever the tool's own syntax.
TEST_F(ConventionsTest, OptionsAreNeverOperands) {
  RunResult attrib = RunProgram("attrib", {"--version"});
  EXPECT_EQ(attrib.status, 0);
  EXPECT_EQ(attrib.out.rfind("attrib (Vantoria)", 0), 0u);
  RunResult control = RunProgram("control", {"-h"});
  EXPECT_EQ(control.status, 2);
  EXPECT_EQ(control.err, "control: unknown option -h\nTry 'control --help'.\n");
  RunResult docmap = RunProgram("docmap", {"--help"});
  EXPECT_EQ(docmap.status, 0);
  EXPECT_EQ(docmap.out.rfind("Usage: docmap", 0), 0u);
  EXPECT_FALSE(Exists("--help"));
}

TEST_F(ConventionsTest, RelativePathsAreTakenFromTheWorkingDirectory) {
  setenv("VANTORIA_CONTROL_RECORD", (prefix.dir() + "/control.log").c_str(), 1);
  conventions::InDirectory here(prefix.DriveC("www"));
  for (const Tool& tool : kTools) {
    if (tool.relative.empty()) continue;
    RunResult r = RunProgram(tool.name, tool.relative);
    EXPECT_EQ(r.status, tool.relativeStatus) << tool.name << ": " << r.err;
    EXPECT_NE((r.out + r.err).find(tool.shown), std::string::npos)
        << tool.name << ": " << r.out << r.err;
    if (!tool.creates.empty()) {
      EXPECT_TRUE(Exists(prefix.DriveC("www\\" + tool.creates))) << tool.name;
    }
  }
  // A hand-edited ACL file beside the documents, checked by its bare name.
  prefix.WriteFile(prefix.DriveC("www\\my.acl"), "no colon here\n");
  RunResult check = RunProgram("aclinfo", {"--check", "my.acl"});
  EXPECT_EQ(check.status, 1) << check.err;
  EXPECT_NE((check.out + check.err).find("my.acl:1: Malformed ACL entry"), std::string::npos)
      << check.out << check.err;
  EXPECT_EQ(prefix.ReadFile(prefix.dir() + "/control.log"), "./quirn.cpl C:\\www\\quirn.cpl\n");
  unsetenv("VANTORIA_CONTROL_RECORD");
}

// The bash completion made from the tools' --help: every tool is completed
// under its name and its installed name, with the options of its --help,
// and a tool with commands with its commands first.
TEST(Completion, EveryToolCompletesItsOptionsAndCommands) {
  std::string file = testsupport::BinPath("../completion/vantoria");
  std::ifstream in(file);
  std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(script.empty()) << file;
  for (const Tool& tool : kTools) {
    std::string name = tool.name;
    for (const char* suffix : {".exe", ".EXE"})
      if (name.size() > 4 && name.compare(name.size() - 4, 4, suffix) == 0) name.resize(name.size() - 4);
    EXPECT_NE(script.find("complete -o default -F _vantoria_complete " + name + " " + name + ".exe\n"),
              std::string::npos)
        << name;
  }
  auto complete = [&](const std::string& words, int current) {
    testsupport::RunResult r = testsupport::RunProgram(
        "/bin/bash", {"-c", "source \"$0\"; COMP_WORDS=(" + words + "); COMP_CWORD=" + std::to_string(current) +
                                "; _vantoria_complete; echo \"${COMPREPLY[*]}\"",
                      file});
    return r.out;
  };
  EXPECT_EQ(complete("realmtool add-", 1), "add-group add-member add-realm add-user\n");
  EXPECT_EQ(complete("realmtool.exe passwd Default alice --fl", 4), "--flush\n");
  EXPECT_EQ(complete("aclset --str", 1), "--strict\n");
  EXPECT_EQ(complete("regtool im", 1), "import\n");
  EXPECT_EQ(complete("vantsvc --re", 1), "--register --reload\n");
}

}  // namespace
