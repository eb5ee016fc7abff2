// The counter loader and unloader as the installer's reload batch runs them:
// "unlodctr vantoria", then "lodctr C:\WINNT\system32\vantoria.ini".
#include <gtest/gtest.h>

#include <string>

#include "hosts/lodctr/perflib.h"
#include "tests/counters/registry_helpers.h"
#include "tests/support/test_prefix.h"

namespace {

using countertest::Dword;
using countertest::kPerflibKey;
using countertest::kPerformanceKey;
using countertest::MultiSzHex;
using countertest::RawValue;
using testsupport::RunProgram;

constexpr char kIni[] = "C:\\WINNT\\system32\\vantoria.ini";

class CounterLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service's Performance key as the installer writes it, and a
    // Perflib that already holds the system's own titles up to 998.
    prefix_.Reg(
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Performance]\n"
        "\"Close\"=\"CloseVantoriaPerformanceData\"\n"
        "\"Collect\"=\"CollectVantoriaPerformanceData\"\n"
        "\"Library\"=\"vantctrs.dll\"\n"
        "\"Open\"=\"OpenVantoriaPerformanceData\"\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib]\n"
        "\"Last Counter\"=dword:000003e6\n"
        "\"Last Help\"=dword:000003e7\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib\\009]\n"
        "\"Counter\"=" +
        MultiSzHex({"2", "System", "998", "Paging File"}) +
        "\n"
        "\"Help\"=" +
        MultiSzHex({"3", "The system as a whole.", "999", "The paging file."}) + "\n");
    for (const char* file : {"vantoria.ini", "vantcnum.h"}) {
      prefix_.WriteFile(SystemFile(file), prefix_.ReadFile(testsupport::BinPath(file)));
    }
  }

  std::string SystemFile(const std::string& name) const {
    return prefix_.DriveC("WINNT\\system32\\" + name);
  }
  static std::string English() { return std::string(kPerflibKey) + "\\009"; }

  static perflib::TitleTable Titles(const char* value) {
    perflib::TitleTable table;
    EXPECT_EQ(perflib::ReadTitles("009", value, &table), 0u);
    return table;
  }

  testsupport::TempPrefix prefix_;
};

TEST_F(CounterLoaderTest, LoadGivesTheTitlesIndicesAfterTheLastOnes) {
  auto r = RunProgram("lodctr", {kIni});
  ASSERT_EQ(r.status, 0) << r.err;

  EXPECT_EQ(Dword(kPerformanceKey, "First Counter"), 1000);
  EXPECT_EQ(Dword(kPerformanceKey, "Last Counter"), 1042);
  EXPECT_EQ(Dword(kPerformanceKey, "First Help"), 1001);
  EXPECT_EQ(Dword(kPerformanceKey, "Last Help"), 1043);
  EXPECT_EQ(Dword(kPerflibKey, "Last Counter"), 1042);
  EXPECT_EQ(Dword(kPerflibKey, "Last Help"), 1043);

  perflib::TitleTable names = Titles("Counter");
  perflib::TitleTable helps = Titles("Help");
  // The object and its 21 counters at every even offset 0 to 42, each with
  // a help text; what was there stays.
  for (uint32_t offset = 0; offset <= 42; offset += 2) {
    EXPECT_TRUE(names.count(1000 + offset)) << offset;
    EXPECT_TRUE(helps.count(1001 + offset)) << offset;
  }
  EXPECT_EQ(names.size(), 2u + 22u);
  EXPECT_EQ(helps.size(), 2u + 22u);
  EXPECT_EQ(names[2], "System");
  EXPECT_EQ(helps[999], "The paging file.");
  EXPECT_EQ(names[1000], "Vantoria Server");
  // The field published twice: as a rate and as a total.
  EXPECT_EQ(names[1008], "Connections/sec");
  EXPECT_EQ(names[1010], "Total Connections");
  EXPECT_EQ(names[1042], "ACL Cache Flushes");
  EXPECT_NE(helps[1043].find("cache"), std::string::npos);
  // The installer's four values are untouched.
  EXPECT_EQ(RawValue(kPerformanceKey, "Library"), std::string("vantctrs.dll", 13));
}

// The installer unloads and loads on every run: the indices stay the same,
// and an unload gives back exactly what was there before.
TEST_F(CounterLoaderTest, UnloadRestoresPerflibAndAReloadGetsTheSameIndices) {
  std::string counterBefore = RawValue(English(), "Counter");
  std::string helpBefore = RawValue(English(), "Help");
  ASSERT_EQ(RunProgram("lodctr", {kIni}).status, 0);

  auto r = RunProgram("unlodctr", {"vantoria"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(RawValue(English(), "Counter"), counterBefore);
  EXPECT_EQ(RawValue(English(), "Help"), helpBefore);
  EXPECT_EQ(Dword(kPerflibKey, "Last Counter"), 998);
  EXPECT_EQ(Dword(kPerflibKey, "Last Help"), 999);
  for (const char* name : {"First Counter", "Last Counter", "First Help", "Last Help"}) {
    EXPECT_EQ(RawValue(kPerformanceKey, name), "<absent>") << name;
  }
  EXPECT_EQ(RawValue(kPerformanceKey, "Open"), std::string("OpenVantoriaPerformanceData", 28));

  ASSERT_EQ(RunProgram("lodctr", {kIni}).status, 0);
  EXPECT_EQ(Dword(kPerformanceKey, "First Counter"), 1000);
  EXPECT_EQ(Dword(kPerformanceKey, "First Help"), 1001);
}

TEST_F(CounterLoaderTest, UnloadWithNothingLoadedChangesNothing) {
  std::string before = RawValue(English(), "Counter");
  auto r = RunProgram("unlodctr", {"vantoria"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("nothing to unload"), std::string::npos) << r.out;
  EXPECT_EQ(RawValue(English(), "Counter"), before);
  EXPECT_EQ(Dword(kPerflibKey, "Last Counter"), 998);
}

TEST_F(CounterLoaderTest, LoadingTwiceIsRefusedAndChangesNothing) {
  ASSERT_EQ(RunProgram("lodctr", {kIni}).status, 0);
  std::string before = RawValue(English(), "Counter");
  auto r = RunProgram("lodctr", {kIni});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("loaded already"), std::string::npos) << r.err;
  EXPECT_EQ(RawValue(English(), "Counter"), before);
  EXPECT_EQ(Dword(kPerformanceKey, "First Counter"), 1000);
  EXPECT_EQ(Dword(kPerflibKey, "Last Counter"), 1042);
}

// A broken definition is reported with where it is broken, and nothing of
// it reaches the registry.
TEST_F(CounterLoaderTest, BrokenDefinitionsAreRefused) {
  struct Case {
    const char* ini;
    const char* header;
    const char* message;
  };
  const Case cases[] = {
      {"[info]\nsymbolfile=bad.h\n[languages]\n009=English\n", "#define OBJ 0\n",
       "no drivername"},
      {"[info]\ndrivername=Vantoria\nsymbolfile=bad.h\n[languages]\n009=English\n[text]\n"
       "OBJ_009_NAME=X\nOBJ_009_HELP=Y\n",
       "#define OBJ 3\n", "is odd"},
      {"[info]\ndrivername=Vantoria\nsymbolfile=bad.h\n[languages]\n009=English\n[text]\n"
       "OBJ_009_NAME=X\nOBJ_009_HELP=Y\nOTHER_009_NAME=Z\n",
       "#define OBJ 0\n", "OTHER is not defined"},
      {"[info]\ndrivername=Vantoria\nsymbolfile=bad.h\n[languages]\n009=English\n[text]\n"
       "OBJ_009_NAME=X\n",
       "#define OBJ 0\n", "no help text for OBJ"},
      {"[info]\ndrivername=Vantoria\nsymbolfile=missing.h\n", nullptr, "cannot read"},
      {"[info]\ndrivername=NoSuchService\nsymbolfile=bad.h\n[languages]\n009=English\n[text]\n"
       "OBJ_009_NAME=X\nOBJ_009_HELP=Y\n",
       "#define OBJ 0\n", "NoSuchService\\Performance"},
  };
  std::string before = RawValue(English(), "Counter");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    prefix_.WriteFile(SystemFile("bad.ini"), k.ini);
    if (k.header) prefix_.WriteFile(SystemFile("bad.h"), k.header);
    auto r = RunProgram("lodctr", {"C:\\WINNT\\system32\\bad.ini"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
    EXPECT_EQ(RawValue(English(), "Counter"), before);
    EXPECT_EQ(Dword(kPerflibKey, "Last Counter"), 998);
  }
  auto r = RunProgram("lodctr", {"C:\\WINNT\\system32\\absent.ini"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;
}

TEST_F(CounterLoaderTest, CommandLines) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int status;
    const char* text;  // in standard output for 0, standard error otherwise
  };
  const Case cases[] = {
      {"lodctr", {"--help"}, 0, "Usage: lodctr FILE"},
      {"lodctr", {}, 2, "no definition file"},
      {"lodctr", {"a.ini", "b.ini"}, 2, "one definition file"},
      {"lodctr", {"--bogus"}, 2, "unknown option"},
      {"unlodctr", {"--help"}, 0, "Usage: unlodctr SERVICE"},
      {"unlodctr", {}, 2, "no service given"},
      {"unlodctr", {"nosuchservice"}, 1, "cannot open"},
  };
  for (const Case& k : cases) {
    auto r = RunProgram(k.program, k.args);
    EXPECT_EQ(r.status, k.status) << k.program << " " << r.err;
    const std::string& text = k.status == 0 ? r.out : r.err;
    EXPECT_NE(text.find(k.text), std::string::npos) << k.program << ": " << text;
  }
}

}  // namespace
