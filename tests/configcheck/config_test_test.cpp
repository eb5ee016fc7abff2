// vantconfig --test on an installation with one of each problem planted,
// and aclinfo --check on a file the two readers see differently.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "tests/support/test_prefix.h"

using testing::HasSubstr;
using testing::Not;
using testsupport::RunProgram;

namespace {

constexpr char kParams[] = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters";

std::string Params(const std::string& below = "") {
  return std::string(kParams) + (below.empty() ? "" : "\\" + below);
}

class ConfigTest : public testing::Test {
 protected:
  // One virtual server on C:\www and a virtual path inside it, so that the
  // ACL files of C:\www\docs are met twice and must be reported once.
  void Install(const std::string& parameters) {
    prefix.Reg("[" + Params() + "]\n" + parameters + "\n[" + Params("VirtualServerMap\\Default") +
               "]\n\"Directory\"=\"C:\\\\www\"\n[" + Params("VirtualPathMap") +
               "]\n\"~docs\"=\"C:\\\\www\\\\docs\"\n[" +
               Params("Realms\\Default\\Users") + "]\n[" + Params("Realms\\Default\\Groups") + "]\n");
    prefix.WriteFile(prefix.DriveC("www\\index.htm"), "<html/>");
    prefix.WriteFile(prefix.DriveC("www\\docs\\a.htm"), "<html/>");
  }
  testsupport::TempPrefix prefix;
};

TEST_F(ConfigTest, FindsEveryPlantedProblemOnceAndNothingElse) {
  Install("\"PortNo\"=dword:00011170\n\"LogFileEnabled\"=dword:00000001\n"
          "\"LogPeriod\"=\"7\"\n[" + Params("VirtualServerMapp") + "]\n");
  prefix.Reg("[" + Params("VirtualPathMap") + "]\n\"~gone\"=\"C:\\\\missing\"\n");
  prefix.Reg("[" + Params("ExtensionMapping") + "]\n\"HTM\"=\"text/html\"\n\"PDF\"=dword:00000001\n");
  prefix.WriteFile(prefix.DriveC("www\\$QUIRN$.GAC"),
                   "Allow-user:\tGET, *, *, Default\r\nAllow-user :\tHEAD, *, *, Default\r\n");
  prefix.WriteFile(prefix.DriveC("www\\docs\\$QUIRN$.ACL\\a.htm"),
                   "; kept for the record\r\n Allow-user: GET, *, *, Default\r\n"
                   "Allow-user: GET, *, *, *;note\r\n");
  prefix.WriteFile(prefix.DriveC("www\\docs\\$QUIRN$.VAC"),
                   "Allow-user: GET, *, *, " + std::string(40, 'r') + "\r\n");
  // Names no realm has, the typos a hand-typed line makes; "*" and "+"
  // name no one and pass.
  prefix.WriteFile(prefix.DriveC("www\\docs\\$QUIRN$.DAC"),
                   "Allow-user: GET, +, *, Default\r\nAllow-user: GET, alcie, *, Default\r\n"
                   "Allow-group: GET, staf, *, Default\r\nAllow-user: GET, ann, *, Defualt\r\n");
  // A temporary of an interrupted save is no ACL file.
  prefix.WriteFile(prefix.DriveC("www\\docs\\$QUIRN$.ACL\\.vtmp-a.htm.x1"), "Allow-user :bad\r\n");

  auto r = RunProgram("vantconfig", {"--test"});
  EXPECT_EQ(r.status, 5) << r.err;
  const std::string expected[] = {
      Params("PortNo") + ": 70000 is outside 1-65535; the server would listen on port 4464",
      Params("LogFileEnabled") + ": no part of the system reads this value (did you mean "
                                 "\"LoggingEnabled\"?)",
      Params("VirtualServerMapp") + ": no part of the system reads this key (did you mean "
                                    "\"VirtualServerMap\"?)",
      Params("LogPeriod") + ": is REG_SZ, but the server reads it as REG_DWORD",
      Params("ExtensionMapping\\PDF") + ": is REG_DWORD, but the server reads the entries of "
                                          "ExtensionMapping as REG_SZ",
      "C:\\missing: virtual path ~gone: the directory cannot be opened",
      "C:\\www\\$QUIRN$.GAC:2: the server ignores it (a blank stands before the colon); the "
      "editor reads \"Allow-user: HEAD, *, *, Default\"",
      "C:\\www\\docs\\$QUIRN$.ACL\\a.htm:2: the server ignores it (it begins with a blank)",
      "C:\\www\\docs\\$QUIRN$.ACL\\a.htm:3: the server reads \"Allow-user: GET, *, *, *;note\"; "
      "the editor reads \"Allow-user: GET, *, *, *\"",
      "C:\\www\\docs\\$QUIRN$.VAC:1: the editor rejects it (Malformed ACL entry; realm",
      "C:\\www\\docs\\$QUIRN$.DAC:2: realm \"Default\" has no user \"alcie\": the line matches no one",
      "C:\\www\\docs\\$QUIRN$.DAC:3: realm \"Default\" has no group \"staf\": the line matches no one",
      "C:\\www\\docs\\$QUIRN$.DAC:4: there is no realm \"Defualt\": the line matches no one",
  };
  size_t lines = 0;
  for (char c : r.out) lines += c == '\n';
  for (const std::string& finding : expected) {
    EXPECT_THAT(r.out, HasSubstr(finding));
    EXPECT_EQ(r.out.find(finding), r.out.rfind(finding)) << "twice: " << finding;
  }
  EXPECT_EQ(lines, std::size(expected)) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr(".vtmp-")));
  EXPECT_THAT(r.err, HasSubstr("13 problems found (the registry and 4 ACL files checked)"));
}

TEST_F(ConfigTest, ACleanInstallationPassesAndAPortOfZeroIsAFinding) {
  Install("\"PortNo\"=dword:00000050\n\"LoggingEnabled\"=dword:00000001\n");
  prefix.WriteFile(prefix.DriveC("www\\$QUIRN$.GAC"), "Allow-user:\tGET, *, *, Default\r\n");
  auto r = RunProgram("vantconfig", {"--test"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  prefix.Reg("[" + Params() + "]\n\"PortNo\"=dword:00000000\n");
  r = RunProgram("vantconfig", {"--test"});
  EXPECT_EQ(r.status, 5);
  EXPECT_THAT(r.out, HasSubstr(Params("PortNo") + ": 0 is outside 1-65535; the server listens on port 80"));
}

// What a first installation writes (the installer's own test pins the
// fixture) holds values only the installer uses: they are no findings, but
// their type still counts.
TEST_F(ConfigTest, TheInstallersOwnValuesAreKnown) {
  std::string installed;
  ASSERT_TRUE(platform::ReadWholeFile(FIRST_INSTALL_REG, &installed));
  prefix.Reg(installed);
  prefix.Reg("[" + Params("Realms\\Default\\Users") + "]\n[" + Params("Realms\\Default\\Groups") + "]\n");
  prefix.WriteFile(prefix.DriveC("WIN32APP/ZEL/VANTORIA/index.htm"), "<html/>");
  auto r = RunProgram("vantconfig", {"--test"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");

  prefix.Reg("[" + Params() + "]\n\"TraceEnabled\"=\"1\"\n\"TraceEnable\"=dword:00000001\n");
  r = RunProgram("vantconfig", {"--test"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, Params("TraceEnabled") + ": is REG_SZ, but the installer keeps it as REG_DWORD\n" +
                       Params("TraceEnable") + ": no part of the system reads this value (did you mean "
                                               "\"TraceEnabled\"?)\n");
}

TEST_F(ConfigTest, WithoutParametersTheTestSaysSo) {
  auto r = RunProgram("vantconfig", {"--test"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("cannot open"));
}

TEST_F(ConfigTest, AclinfoCheckNotesWhatOnlyTheServerReadsOtherwise) {
  prefix.WriteFile(prefix.DriveC("www\\my.acl"),
                   "Allow-user: GET, *, *, *;note\r\nAllow-user: GET\r\nAllow-user: HEAD, *, *, *\r\n");
  auto r = RunProgram("aclinfo", {"--check", "C:\\www\\my.acl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "C:\\www\\my.acl:2: Malformed ACL entry (no comma found). Ignoring...\n"
            "C:\\www\\my.acl:1: note: the server reads \"Allow-user: GET, *, *, *;note\"; the "
            "editor reads \"Allow-user: GET, *, *, *\"\n");
}

// A file past the readers' 1 MiB shuts its object off (every request 404):
// both checks name it once, without a word about each line read before the
// bound.
TEST_F(ConfigTest, AnAclFileOverTheReadLimitIsNamedOnce) {
  Install("\"PortNo\"=dword:00000050\n");
  std::string big;
  for (int i = 0; big.size() <= (1u << 20); ++i) big += "Allow-user: GET, u" + std::to_string(i % 7) + ", *, Default\r\n";
  prefix.WriteFile(prefix.DriveC("www\\$QUIRN$.ACL\\index.htm"), big);
  const std::string finding =
      "C:\\www\\$QUIRN$.ACL\\index.htm: larger than 1 MiB, the most the server reads: it refuses every "
      "request this ACL guards (404)\n";
  auto r = RunProgram("vantconfig", {"--test"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, finding);

  r = RunProgram("aclinfo", {"--check", "C:\\www\\$QUIRN$.ACL\\index.htm"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "aclinfo: C:\\www\\$QUIRN$.ACL\\index.htm: The Access Control file (C:\\www\\$QUIRN$.ACL\\index.htm) "
            "is larger than 1 MiB and cannot be read\naclinfo: " + finding);
}

}  // namespace
