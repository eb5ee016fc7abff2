// The load trace and the vantconfig report on a fixture that makes the
// loader skip something of every kind.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/configload/configload_fixture.h"

namespace configload {
namespace {

std::string Fixture(const char* name) {
  std::string path = std::string(CONFIGLOAD_FIXTURES) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ExpectedSkip {
  std::string where;
  std::string why;  // a part of the sentence
};

const std::vector<ExpectedSkip>& EverySkip() {
  static const std::vector<ExpectedSkip> skips = {
      {"PortNo", "0 is not a port; its fallback is used"},
      {"MaxListenBacklog", "0 or negative"},
      {"Directory", "too long: 260 characters, at most 259 are taken"},
      {"DefaultFileName", "empty; the setting keeps its value"},
      {"LogTemplate", "too large: 1101 bytes, the buffer holds 1024"},
      {"LogEntries\\LogTypes", "entry 1 (\"/scripts\") has no \"=\""},
      {"LogEntries\\LogTypes", "entry 3 (\"/private=\") has an empty pattern or value, which "
                               "ends the list there; 1 later entry is not used"},
      {"ExtensionMapping", "stopped at value 1 (\"ABCDEFGHIJ\"): its name has 10 characters, "
                           "at most 9 fit; 2 values from there on not read"},
      {"MIMEIconMap", "stopped at value 1 (\"image/big\"): its data has 1112 bytes, the buffer "
                      "holds 1024; 1 value from there on not read"},
      {"ProxyGopherTypeMap\\abc", "gopher type 0, which ends the table"},
      {"ProxyGopherTypeMap", "stopped at value 2 (\"104\"): its data has"},
      {"ProxyCacheURLsUnused", "emptied because its paired list could not be read"},
      {"ProxyChain", "too large: 257 bytes, the buffer holds 256; its fallback is used"},
      {"VirtualServerMap\\Alpha", "left out: it has no \"Directory\" value"},
      {"VirtualServerMap\\Beta", "left out: its \"Directory\" has 304 bytes"},
      {"VirtualServerMap\\Default\\RealmName", "too long: 41 bytes, the buffer holds 33; "
                                               "\"Default\" is used"},
      {"VirtualServerMap\\Default\\Scripts", "empty; \"scripts\" is used"},
      {"VirtualServerMap", "stopped at subkey 3 (\"Yyyy"},
      {"VirtualPathMap", "stopped at value 1 (\"~nnnn"},
      {"Realms\\NoGroups", "realm left out, its users too: it has no \"Groups\" key"},
      {"Realms\\Staff\\Users\\bob", "user left out: it has no \"Pass\" value"},
      {"Realms\\Staff\\Users\\carl", "its \"Pass\" has 71 bytes"},
      {"Realms\\Staff\\Groups\\admins\\Members", "\"dave\" is not a user of the realm"},
      {"Realms", "stopped at realm 2 (\"ZZzzz"},
  };
  return skips;
}

using ReportTest = ConfigLoadTest;

TEST_F(ReportTest, TraceListsEverySkipAndNothingElse) {
  prefix_.Reg(Fixture("every_skip.reg"));
  ConfigLoadTrace trace;
  LoadServerConfig(&trace);
  for (const ExpectedSkip& e : EverySkip()) {
    bool found = false;
    for (const ConfigSkip& s : trace.skips) {
      found = found || (s.where == e.where && s.why.find(e.why) != std::string::npos);
    }
    EXPECT_TRUE(found) << e.where << ": " << e.why;
  }
  if (trace.skips.size() != EverySkip().size()) {
    for (const ConfigSkip& s : trace.skips) ADD_FAILURE() << "skip: " << s.where << ": " << s.why;
  }
  // The tracing load loaded what the plain one does.
  EXPECT_EQ(g_serverConfig.port, 80);
  EXPECT_STREQ(g_virtualServerTable.servers[0].name, "Default");
  EXPECT_STREQ(g_virtualServerTable.servers[1].name, "");
  EXPECT_STREQ(g_virtualPathTable.paths[0].directory, "D:\\docs");
  EXPECT_STREQ(g_virtualPathTable.paths[1].name, "");
  EXPECT_EQ(trace.realms.read, 1);
  ASSERT_NE(bauth::FindRealm("Staff"), nullptr);
  EXPECT_EQ(bauth::FindRealm("Staff")->users.numEntries, 1);
}

TEST_F(ReportTest, ReportMarksEachSettingAndListsTheSkips) {
  prefix_.Reg(Fixture("every_skip.reg"));
  testsupport::RunResult r = testsupport::RunProgram("vantconfig", {});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string& out = r.out;
  for (const char* line : {
           "  [default]  PortNo                     80 (\"80\")  (ignored: 0 is not a port)\n",
           "  [registry] LoggingEnabled             yes\n",
           "  [default]  LogPeriod                  1\n",
           "  [registry] LogEntries\\LogTypes        6 strings\n",
           "  [registry] PDF                        application/pdf\n",
           "  [default]  (Default)                  application/octet-string\n",
           "  [registry] image/png                  \"/icons/png.gif\"\n",
           "  [registry] pl                         \"perl\"\n",
           "  [registry] 'g' (103)                  image/gif  icon \"/icons/image.gif\"\n",
           // "abc" gives type 0: the table ends there, with its icon.
           "  [registry] (any other)                icon \"/icons/text.gif\"\n",
           "  [registry] ~docs                      \"D:\\docs\"\n",
           "  [registry] Staff                      1 users, 1 groups\n",
           "  [default]  ProxyCAMHTTP               \"*\"\n",
           "\nSkipped\n",
       }) {
    EXPECT_NE(out.find(line), std::string::npos) << "missing: " << line;
  }
  for (const ExpectedSkip& e : EverySkip()) {
    EXPECT_NE(out.find("\n  " + e.where + ": "), std::string::npos) << e.where;
    EXPECT_NE(out.find(e.why), std::string::npos) << e.why;
  }
  // A value that was not in the registry at all is no skip.
  EXPECT_EQ(out.find("LogPeriod: "), std::string::npos);
}

TEST_F(ReportTest, SkippedOnlyAndStrict) {
  prefix_.Reg(Fixture("every_skip.reg"));
  testsupport::RunResult r = testsupport::RunProgram("vantconfig", {"--skipped", "--strict"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out.rfind("  PortNo: 0 is not a port", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("Extensions"), std::string::npos);

  Reg("[-PARAMS]\n[PARAMS]\n\"PortNo\"=dword:00000050\n");
  r = testsupport::RunProgram("vantconfig", {"--skipped", "--strict"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "  nothing\n");
}

TEST_F(ReportTest, CommandLine) {
  testsupport::RunResult r = testsupport::RunProgram("vantconfig", {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: vantconfig", 0), 0u);

  r = testsupport::RunProgram("vantconfig", {"--verbose"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("unknown option --verbose"), std::string::npos);

  // No Parameters key: the defaults are shown, and the status says so.
  r = testsupport::RunProgram("vantconfig", {});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("does not exist: every setting is at its default"), std::string::npos);
  EXPECT_NE(r.out.find("  [default]  HTM                        text/html\n"), std::string::npos);
  EXPECT_NE(r.err.find("it does not exist"), std::string::npos);
}

TEST_F(ReportTest, RegistryTextCannotDriveTheTerminal) {
  Reg("[PARAMS]\n\"DefaultFileName\"=\"a\x1b[2Jb\"\n");
  testsupport::RunResult r = testsupport::RunProgram("vantconfig", {});
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_NE(r.out.find("\"a\\x1b[2Jb\""), std::string::npos);
}

}  // namespace
}  // namespace configload
