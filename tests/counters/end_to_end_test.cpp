// From the server's counter block to the administrator's screen: the writer
// stands for the server, lodctr loads the titles, perfmon loads vantctrs.dll
// through the Performance key and prints the counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/shm.h"
#include "tests/support/test_prefix.h"

namespace {

using testsupport::RunProgram;

class CountersEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::StageCounterLoad(prefix_); }
  void TearDown() override { platform::DeleteSharedMemory("VANTORIA_COUNTER_BLOCK"); }

  testsupport::TempPrefix prefix_;
};

// The value printed after a counter's path, or "" when the path is absent.
std::string ValueOf(const std::string& out, const std::string& path) {
  size_t at = out.find(path + " ");
  if (at == std::string::npos) return "";
  size_t start = out.find_first_not_of(' ', at + path.size());
  size_t end = out.find('\n', start);
  return out.substr(start, end - start);
}

TEST_F(CountersEndToEndTest, WriterLoaderConsumer) {
  auto w = RunProgram("ctrwriter", {"--set", "connections=5", "--set", "requests=42", "--set",
                                    "bytes-sent=1000", "--add", "requests=1", "--set", "72=3"});
  ASSERT_EQ(w.status, 0) << w.err;
  auto l = RunProgram("lodctr", {"C:\\WINNT\\system32\\vantoria.ini"});
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_NE(l.out.find("first counter 1848"), std::string::npos) << l.out;

  auto r = RunProgram("perfmon", {});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 21) << r.out;
  EXPECT_EQ(ValueOf(r.out, "\\Vantoria Server\\Bytes Sent (total)"), "1000") << r.out;
  EXPECT_EQ(ValueOf(r.out, "\\Vantoria Server\\Connections (total)"), "5");
  EXPECT_EQ(ValueOf(r.out, "\\Vantoria Server\\Total Connections"), "5");
  EXPECT_EQ(ValueOf(r.out, "\\Vantoria Server\\Total Requests"), "43");
  EXPECT_EQ(ValueOf(r.out, "\\Vantoria Server\\ACL Cache Flushes"), "3");
  EXPECT_EQ(ValueOf(r.out, "\\Vantoria Server\\Current Connections"), "0");

  auto p = RunProgram("perfmon", {"--prometheus"});
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_NE(p.out.find("# TYPE vantoria_server_requests_total counter\n"
                       "vantoria_server_requests_total 43\n"),
            std::string::npos)
      << p.out;
  EXPECT_EQ(p.out.find("total_requests"), std::string::npos) << "one name for one count";
  EXPECT_NE(p.out.find("# HELP vantoria_server_acl_cache_flushes_total The number of times"),
            std::string::npos);
  EXPECT_NE(p.out.find("# TYPE vantoria_server_acl_cache_flushes_total counter\n"
                       "vantoria_server_acl_cache_flushes_total 3\n"),
            std::string::npos)
      << p.out;
  EXPECT_NE(p.out.find("# TYPE vantoria_server_current_connections gauge\n"), std::string::npos);
  // Prometheus's own checker, where it is installed (Debian's prometheus).
  if (system("command -v promtool >/dev/null 2>&1") == 0) {
    std::string file = prefix_.dir() + "/metrics.txt";
    prefix_.WriteFile(file, p.out);
    auto checked = RunProgram("/bin/sh", {"-c", "promtool check metrics < '" + file + "'"});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    EXPECT_EQ(checked.out + checked.err, "");
  }

  // The performance library's other requests reach the provider unchanged.
  struct Case {
    const char* query;
    bool data;
  };
  for (Case k : {Case{"Costly", true}, Case{"1848", true}, Case{"2 1848", true},
                 Case{"18480", false}, Case{"Foreign", false}}) {
    auto q = RunProgram("perfmon", {"--query", k.query});
    EXPECT_EQ(q.status, 0) << k.query << ": " << q.err;
    EXPECT_EQ(q.out.empty(), !k.data) << k.query << ": " << q.out;
  }
}

TEST_F(CountersEndToEndTest, ConsumerReportsAServerThatDoesNotRun) {
  ASSERT_EQ(RunProgram("lodctr", {"C:\\WINNT\\system32\\vantoria.ini"}).status, 0);
  ASSERT_EQ(RunProgram("ctrwriter", {}).status, 0);
  ASSERT_EQ(RunProgram("ctrwriter", {"--remove"}).status, 0);
  auto r = RunProgram("perfmon", {});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Open entry point of vantctrs.dll failed (error 2"), std::string::npos)
      << r.err;
}

TEST_F(CountersEndToEndTest, ConsumerWithoutLoadedCountersNamesNothing) {
  // No lodctr: the provider cannot open without First Counter.
  ASSERT_EQ(RunProgram("ctrwriter", {}).status, 0);
  auto r = RunProgram("perfmon", {});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("error 2"), std::string::npos) << r.err;
}

TEST_F(CountersEndToEndTest, CommandLines) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int status;
    const char* text;  // in standard output for 0, standard error otherwise
  };
  const Case cases[] = {
      {"perfmon", {"--help"}, 0, "Usage: perfmon"},
      {"perfmon", {"--interval", "0"}, 2, "--interval needs"},
      {"perfmon", {"--count", "3"}, 2, "--count goes with --interval"},
      {"perfmon", {"--bogus"}, 2, "unknown option"},
      {"perfmon", {"--service", "NoSuchService"}, 1, "cannot open"},
      {"ctrwriter", {"--help"}, 0, "acl-cache-flushes"},
      {"ctrwriter", {"--set", "76=1"}, 2, "bad field or value"},
      {"ctrwriter", {"--set", "requests=4294967296"}, 2, "bad field or value"},
      {"ctrwriter", {"--remove", "--show"}, 2, "--remove takes no other option"},
      {"ctrwriter", {"--remove"}, 1, "cannot remove"},
  };
  for (const Case& k : cases) {
    auto r = RunProgram(k.program, k.args);
    EXPECT_EQ(r.status, k.status) << k.program << " " << r.err;
    const std::string& text = k.status == 0 ? r.out : r.err;
    EXPECT_NE(text.find(k.text), std::string::npos) << k.program << ": " << text;
  }
}

}  // namespace
