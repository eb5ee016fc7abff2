// The consumer's reading of collected data and its two ways of showing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "counters/vantctrs.h"
#include "hosts/perfmon/perf_reader.h"
#include "tests/counters/fake_server.h"
#include "tests/support/test_prefix.h"

namespace {

using perfmon::ObjectSample;

// One real collection from the provider, with indices 1000 and 1001.
class PerfReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_.Reg(
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Performance]\n"
        "\"First Counter\"=dword:000003e8\n"
        "\"First Help\"=dword:000003e9\n");
    server_.Start();
    ASSERT_EQ(OpenVantoriaPerformanceData(nullptr), 0u);
    data_.assign(980, 0);
    void* p = data_.data();
    uint32_t bytes = 980, count = 0;
    ASSERT_EQ(CollectVantoriaPerformanceData(u"Global", &p, &bytes, &count), 0u);
    CloseVantoriaPerformanceData();
    titles_.names = {{1000, "Vantoria Server"}, {1002, "Bytes Sent/sec"},
                     {1010, "Total Connections"}, {1008, "Connections/sec"}};
    titles_.helps = {{1003, "Bytes sent, per second.\nA \\ line."}};
  }

  std::vector<ObjectSample> Parse(uint32_t size, uint32_t count = 1) {
    std::vector<ObjectSample> objects;
    std::string error;
    EXPECT_TRUE(perfmon::ParseObjects(data_.data(), size, count, &objects, &error)) << error;
    return objects;
  }

  testsupport::TempPrefix prefix_;
  countertest::FakeServer server_;
  std::vector<uint8_t> data_;
  perfmon::Titles titles_;
};

TEST_F(PerfReaderTest, ReadsTheObjectAndItsCounters) {
  std::vector<ObjectSample> objects = Parse(980);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].nameIndex, 1000u);
  EXPECT_EQ(objects[0].helpIndex, 1001u);
  ASSERT_EQ(objects[0].counters.size(), 21u);
  EXPECT_EQ(objects[0].counters[0].nameIndex, 1002u);
  EXPECT_EQ(objects[0].counters[0].value, 0x01000000u + 4);
  // Counters 3 and 4 read the same field.
  EXPECT_EQ(objects[0].counters[3].value, 0x01000000u + 20);
  EXPECT_EQ(objects[0].counters[4].value, 0x01000000u + 20);
  EXPECT_EQ(objects[0].counters[20].value, 0x01000000u + 72);
}

TEST_F(PerfReaderTest, RefusesDataThatDoesNotHoldTogether) {
  struct Case {
    const char* what;
    uint32_t at, value;  // a field to spoil
    uint32_t size, count;
  };
  const Case cases[] = {
      {"cut short", 0, 980, 979, 1},
      {"two objects announced", 0, 980, 980, 2},
      {"definition longer than the object", 4, 981, 980, 1},
      {"header shorter than its record", 8, 16, 980, 1},
      {"more counters than definitions", 32, 22, 980, 1},
      {"counter record length 0", 64, 0, 980, 1},
      {"value past the block", 64 + 36, 73, 980, 1},
      {"counter size 3", 64 + 32, 3, 980, 1},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> spoiled = data_;
    uint32_t v = k.value;
    memcpy(spoiled.data() + k.at, &v, 4);
    std::vector<ObjectSample> objects;
    std::string error;
    EXPECT_FALSE(perfmon::ParseObjects(spoiled.data(), k.size, k.count, &objects, &error))
        << k.what;
    EXPECT_FALSE(error.empty()) << k.what;
  }
}

TEST_F(PerfReaderTest, RatesOverAnIntervalWrapAt32Bits) {
  EXPECT_DOUBLE_EQ(perfmon::RatePerSecond(100, 400, 4, 2.0), 150.0);
  EXPECT_DOUBLE_EQ(perfmon::RatePerSecond(0xFFFFFFF0u, 0x10, 4, 2.0), 16.0);
  EXPECT_DOUBLE_EQ(perfmon::RatePerSecond(5, 5, 4, 0.0), 0.0);

  std::vector<ObjectSample> before = Parse(980);
  std::vector<ObjectSample> after = before;
  after[0].counters[3].value += 50;  // Connections/sec
  after[0].counters[4].value += 50;  // Total Connections
  std::string text = perfmon::FormatText(after, titles_, &before, 5.0);
  EXPECT_NE(text.find("\\Vantoria Server\\Connections/sec"), std::string::npos) << text;
  EXPECT_NE(text.find(" 10.00\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" " + std::to_string(0x01000000u + 20 + 50) + "\n"), std::string::npos)
      << text;
}

TEST_F(PerfReaderTest, TextShowsRawValuesByName) {
  std::string text = perfmon::FormatText(Parse(980), titles_, nullptr, 0);
  // One sample has no rate: a rate counter shows the total it counts.
  EXPECT_NE(text.find("\\Vantoria Server\\Bytes Sent (total)"), std::string::npos) << text;
  EXPECT_EQ(text.find("/sec"), std::string::npos) << text;
  EXPECT_NE(text.find(std::to_string(0x01000000u + 4) + "\n"), std::string::npos);
  // Titles that the loader does not know show their index.
  EXPECT_NE(text.find("\\Vantoria Server\\#1042"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21);
}

TEST_F(PerfReaderTest, PrometheusExposition) {
  titles_.names[1012] = "Current Connections";
  titles_.names[1034] = "Not Found Errors";
  std::string text = perfmon::FormatPrometheus(Parse(980), titles_);
  // The help of a counter metric says what it counts, then the rate's own help.
  EXPECT_NE(text.find("# HELP vantoria_server_bytes_sent_total Count since the server started; its "
                      "rate is Bytes Sent/sec: Bytes sent, per second.\\nA \\\\ line.\n"
                      "# TYPE vantoria_server_bytes_sent_total counter\n"
                      "vantoria_server_bytes_sent_total 16777220\n"),
            std::string::npos)
      << text;
  // A count is a counter with "_total", each value once: Total
  // Connections is the count behind Connections/sec.
  EXPECT_NE(text.find("# TYPE vantoria_server_connections_total counter\n"
                      "vantoria_server_connections_total 16777236\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("total_connections"), std::string::npos) << text;
  EXPECT_NE(text.find("# TYPE vantoria_server_not_found_errors_total counter\n"), std::string::npos) << text;
  // A level is a gauge.
  EXPECT_NE(text.find("# TYPE vantoria_server_current_connections gauge\n"), std::string::npos) << text;
  // 21 counters, three of them raw totals of rate counters.
  size_t types = 0;
  for (size_t at = text.find("# TYPE "); at != std::string::npos; at = text.find("# TYPE ", at + 1)) ++types;
  EXPECT_EQ(types, 18u) << text;
}

TEST(MetricNameTest, FromObjectAndCounterNames) {
  struct Case {
    const char *object, *counter, *metric;
  };
  const Case cases[] = {
      {"Vantoria Server", "Bytes Sent/sec", "vantoria_server_bytes_sent"},
      {"Vantoria Server", "Other Request Methods/sec", "vantoria_server_other_request_methods"},
      {"Vantoria Server", "ACL Cache Flushes", "vantoria_server_acl_cache_flushes"},
      {"Vantoria Server", "% Busy (total)", "vantoria_server_busy_total"},
      {"9 Lives", "#1002", "_9_lives_1002"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(perfmon::MetricName(k.object, k.counter), k.metric);
  }
}

}  // namespace
