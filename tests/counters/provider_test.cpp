// The counter provider as the performance library drives it: Open, Collect
// with each kind of request, Close.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "counters/vantctrs.h"
#include "tests/counters/fake_server.h"
#include "tests/support/test_prefix.h"

namespace {

using countertest::FakeServer;

// The object definition as the performance data format lays it out, written
// out field by field from the counter table (relative index, type, default
// scale, offset into the counter block).
struct Row {
  uint32_t relativeIndex;
  uint32_t type;
  int32_t scale;
  uint32_t offset;
};
constexpr uint32_t kRate = 0x10410400;  // PERF_COUNTER_COUNTER
constexpr uint32_t kRaw = 0x00010000;   // PERF_COUNTER_RAWCOUNT
const Row kTable[21] = {
    {2, kRate, -1, 4},  {4, kRate, -1, 8},  {6, kRate, -1, 12}, {8, kRate, 0, 20},
    {10, kRaw, 0, 20},  {12, kRaw, 0, 16},  {14, kRate, 0, 28}, {16, kRaw, 0, 28},
    {18, kRaw, 0, 24},  {20, kRate, 0, 36}, {22, kRaw, 0, 36},  {24, kRaw, 0, 32},
    {26, kRate, 0, 40}, {28, kRate, 0, 44}, {30, kRate, 0, 48}, {32, kRate, 0, 52},
    {34, kRaw, 0, 56},  {36, kRaw, 0, 60},  {38, kRaw, 0, 64},  {40, kRaw, 0, 68},
    {42, kRaw, 0, 72},
};

std::vector<uint8_t> ExpectedDefinition(uint32_t firstCounter, uint32_t firstHelp) {
  std::vector<uint8_t> d;
  auto put = [&d](uint32_t v) {
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(980);               // TotalByteLength
  put(904);               // DefinitionLength
  put(64);                // HeaderLength
  put(0 + firstCounter);  // ObjectNameTitleIndex
  put(0);                 // ObjectNameTitle
  put(0 + firstHelp);     // ObjectHelpTitleIndex
  put(0);                 // ObjectHelpTitle
  put(100);               // DetailLevel: novice
  put(21);                // NumCounters
  put(0);                 // DefaultCounter
  put(0xFFFFFFFFu);       // NumInstances: none
  put(0);                 // CodePage
  put(0), put(0);         // PerfTime
  put(0), put(0);         // PerfFreq
  for (const Row& r : kTable) {
    put(40);                               // ByteLength
    put(r.relativeIndex + firstCounter);   // CounterNameTitleIndex
    put(0);                                // CounterNameTitle
    put(r.relativeIndex + firstHelp);      // CounterHelpTitleIndex
    put(0);                                // CounterHelpTitle
    put(static_cast<uint32_t>(r.scale));   // DefaultScale
    put(100);                              // DetailLevel
    put(r.type);                           // CounterType
    put(4);                                // CounterSize
    put(r.offset);                         // CounterOffset
  }
  return d;
}

// The first differing byte, with its record and field, or "" when equal.
std::string FirstDifference(const std::vector<uint8_t>& want, const uint8_t* got, size_t size) {
  if (want.size() != size) return "sizes differ";
  for (size_t i = 0; i < size; ++i) {
    if (want[i] == got[i]) continue;
    std::string where = i < 64 ? "object record, byte " + std::to_string(i)
                        : i < 904 ? "counter " + std::to_string((i - 64) / 40) + ", byte " +
                                        std::to_string((i - 64) % 40)
                                  : "counter block, byte " + std::to_string(i - 904);
    return "offset " + std::to_string(i) + " (" + where + "): want " + std::to_string(want[i]) +
           ", got " + std::to_string(got[i]);
  }
  return "";
}

class ProviderTest : public ::testing::Test {
 protected:
  void SetUp() override { SetIndices(1000, 1001); }

  void TearDown() override {
    while (opens_ > 0) Close();
    server_.Stop();
  }

  void SetIndices(uint32_t firstCounter, uint32_t firstHelp) {
    char text[512];
    snprintf(text, sizeof text,
             "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Performance]\n"
             "\"Close\"=\"CloseVantoriaPerformanceData\"\n"
             "\"Collect\"=\"CollectVantoriaPerformanceData\"\n"
             "\"Library\"=\"vantctrs.dll\"\n"
             "\"Open\"=\"OpenVantoriaPerformanceData\"\n"
             "\"First Counter\"=dword:%08x\n"
             "\"First Help\"=dword:%08x\n",
             firstCounter, firstHelp);
    prefix_.Reg(text);
  }

  uint32_t Open() {
    uint32_t s = OpenVantoriaPerformanceData(nullptr);
    if (s == 0) ++opens_;
    return s;
  }
  void Close() {
    CloseVantoriaPerformanceData();
    --opens_;
  }

  struct Collected {
    uint32_t status;
    uint32_t bytes;
    uint32_t objects;
    size_t moved;  // how far the data pointer went
    std::vector<uint8_t> buffer;
  };
  // Collects into a buffer of `room` bytes filled with 0xAA beforehand.
  Collected Collect(const char16_t* valueName, uint32_t room = 4096) {
    Collected c{};
    c.buffer.assign(room + 16, 0xAA);
    void* data = c.buffer.data();
    c.bytes = room;
    c.objects = 77;
    c.status = CollectVantoriaPerformanceData(valueName, &data, &c.bytes, &c.objects);
    c.moved = static_cast<size_t>(static_cast<uint8_t*>(data) - c.buffer.data());
    return c;
  }

  static void ExpectNoData(const Collected& c) {
    EXPECT_EQ(c.status, 0u);
    EXPECT_EQ(c.bytes, 0u);
    EXPECT_EQ(c.objects, 0u);
    EXPECT_EQ(c.moved, 0u);
  }

  testsupport::TempPrefix prefix_;
  FakeServer server_;
  int opens_ = 0;
};

TEST_F(ProviderTest, CollectBeforeAnyOpenGivesNothing) {
  ExpectNoData(Collect(u"Global"));
}

// The whole 980 bytes, byte for byte: the definition with the indices
// shifted by First Counter and First Help, the block right after it.
TEST_F(ProviderTest, DefinitionAndBlockMatchTheTableByteForByte) {
  struct Case {
    uint32_t firstCounter, firstHelp;
  };
  for (Case k : {Case{1000, 1001}, Case{0, 0}, Case{1848, 1849}}) {
    SCOPED_TRACE("First Counter " + std::to_string(k.firstCounter));
    SetIndices(k.firstCounter, k.firstHelp);
    server_.Start();
    ASSERT_EQ(Open(), 0u);
    Collected c = Collect(u"Global");
    ASSERT_EQ(c.status, 0u);
    ASSERT_EQ(c.bytes, 980u);
    std::vector<uint8_t> want = ExpectedDefinition(k.firstCounter, k.firstHelp);
    ASSERT_EQ(want.size(), 904u);
    want.insert(want.end(), server_.bytes(), server_.bytes() + 76);
    EXPECT_EQ(FirstDifference(want, c.buffer.data(), 980), "");
    EXPECT_EQ(memcmp(vantctrs::ObjectDefinition(), c.buffer.data(), 904), 0);
    Close();
    server_.Stop();
  }
}

TEST_F(ProviderTest, BufferRoomDecidesBetweenDataAndMoreData) {
  server_.Start();
  ASSERT_EQ(Open(), 0u);
  struct Case {
    uint32_t room, status, bytes, objects;
    size_t moved;
  };
  for (Case k : {Case{979, 234, 0, 0, 0}, Case{980, 0, 980, 1, 980}, Case{4096, 0, 980, 1, 980},
                 Case{0, 234, 0, 0, 0}}) {
    SCOPED_TRACE("room " + std::to_string(k.room));
    Collected c = Collect(u"Global", k.room);
    EXPECT_EQ(c.status, k.status);
    EXPECT_EQ(c.bytes, k.bytes);
    EXPECT_EQ(c.objects, k.objects);
    EXPECT_EQ(c.moved, k.moved);
    // Nothing is written past what is returned.
    for (size_t i = k.bytes; i < c.buffer.size(); ++i) ASSERT_EQ(c.buffer[i], 0xAA) << i;
  }
}

TEST_F(ProviderTest, EachKindOfRequest) {
  server_.Start();
  ASSERT_EQ(Open(), 0u);  // the object's name index is 1000
  std::vector<uint8_t> global = Collect(u"Global").buffer;
  struct Case {
    const char16_t* valueName;
    bool data;
  };
  const Case cases[] = {
      {nullptr, true},     {u"", true},         {u"Global", true},     {u"Glob", true},
      {u"GlobalX", true},  {u"Costly", true},   {u"Foreign", false},   {u"Foreign 1000", false},
      {u"998 1000", true}, {u"1000", true},     {u"1000 998", true},   {u"x1000", true},
      {u"10000", false},   {u"1000x", false},   {u"10x00", false},     {u"998", false},
      {u"global", false},  {u"4294968296", false},
  };
  for (const Case& k : cases) {
    std::u16string name = k.valueName ? k.valueName : u"(null)";
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    Collected c = Collect(k.valueName);
    if (k.data) {
      EXPECT_EQ(c.status, 0u);
      EXPECT_EQ(c.bytes, 980u);
      EXPECT_EQ(c.objects, 1u);
      EXPECT_EQ(memcmp(c.buffer.data(), global.data(), 980), 0);
    } else {
      ExpectNoData(c);
    }
  }
}

TEST_F(ProviderTest, ClassifyQuery) {
  using vantctrs::QueryKind;
  struct Case {
    const char16_t* valueName;
    QueryKind kind;
  };
  const Case cases[] = {
      {nullptr, QueryKind::Global},    {u"", QueryKind::Global},
      {u"Global", QueryKind::Global},  {u"G", QueryKind::Global},
      {u"GlobalX", QueryKind::Global}, {u"Foreign", QueryKind::Foreign},
      {u"Fo", QueryKind::Foreign},     {u"Foreign x", QueryKind::Foreign},
      {u"Costly", QueryKind::Costly},  {u"C", QueryKind::Costly},
      {u"Costs", QueryKind::Items},    {u"global", QueryKind::Items},
      {u"1000", QueryKind::Items},     {u" Global", QueryKind::Items},
  };
  for (const Case& k : cases) {
    std::u16string name = k.valueName ? k.valueName : u"(null)";
    EXPECT_EQ(vantctrs::ClassifyQuery(k.valueName), k.kind) << std::string(name.begin(), name.end());
  }
}

TEST_F(ProviderTest, ListContainsIndex) {
  struct Case {
    uint32_t index;
    const char16_t* list;
    bool found;
  };
  const Case cases[] = {
      {1000, u"998 1000", true},    {1000, u"1000 998", true},   {1000, u"  1000  ", true},
      {1000, u"x1000", true},       {1000, u"ab1000 2", true},   {1000, u"10000", false},
      {1000, u"1000x", false},      {1000, u"10x00", false},     {1000, u"100", false},
      {1000, u"", false},           {1000, nullptr, false},      {0, u"abc", false},
      {0, u" ", false},             {0, u"0", true},             {4294967295u, u"4294967295", true},
      // Past 32 bits is no number, rather than one that wrapped onto 1000.
      {1000, u"4294968296", false}, {1000, u"99999999999999999999 1000", true},
  };
  for (const Case& k : cases) {
    std::u16string list = k.list ? k.list : u"(null)";
    EXPECT_EQ(vantctrs::ListContainsIndex(k.index, k.list), k.found)
        << k.index << " in \"" << std::string(list.begin(), list.end()) << "\"";
  }
}

// The performance library may open the provider before the server runs.
TEST_F(ProviderTest, OpenFailsWithoutTheServerAndSucceedsOnceItRuns) {
  EXPECT_EQ(Open(), 2u);
  ExpectNoData(Collect(u"Global"));

  server_.Start();
  ASSERT_EQ(Open(), 0u);
  Collected c = Collect(u"Global");
  ASSERT_EQ(c.bytes, 980u);
  EXPECT_EQ(memcmp(c.buffer.data() + 904, server_.bytes(), 76), 0);

  // The view is live: the next collection sees what the server wrote since.
  server_.Set(28, 12345);
  c = Collect(u"Global");
  uint32_t requests;
  memcpy(&requests, c.buffer.data() + 904 + 28, 4);
  EXPECT_EQ(requests, 12345u);
}

TEST_F(ProviderTest, OpenReportsMissingOrBadPerformanceValues) {
  server_.Start();
  struct Case {
    const char* fixture;
    uint32_t status;
  };
  const Case cases[] = {
      {"\"First Help\"=-\n", 2},
      {"\"First Counter\"=-\n", 2},
      {"\"First Counter\"=\"100\"\n", 13},        // a string of four bytes
      {"\"First Counter\"=\"1000\"\n", 234},      // larger than a number
      {"\"First Help\"=hex:e9,03\n", 13},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.fixture);
    SetIndices(1000, 1001);
    prefix_.Reg(std::string("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\"
                            "Performance]\n") +
                k.fixture);
    EXPECT_EQ(Open(), k.status);
    ExpectNoData(Collect(u"Global"));
  }
  prefix_.Reg("[-HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Performance]\n");
  EXPECT_EQ(Open(), 2u);
  // Once the values are back, the failed opens left nothing behind.
  SetIndices(1000, 1001);
  ASSERT_EQ(Open(), 0u);
  EXPECT_EQ(Collect(u"Global").bytes, 980u);
  Close();
  ExpectNoData(Collect(u"Global"));
}

// A block smaller than its layout would be read past its end.
TEST_F(ProviderTest, OpenRefusesABlockSmallerThanItsLayout) {
  server_.Start(40);
  EXPECT_EQ(Open(), 13u);
  ExpectNoData(Collect(u"Global"));
}

TEST_F(ProviderTest, OpensAreCountedAndEveryFirstOpenRecomputesTheIndices) {
  server_.Start();
  ASSERT_EQ(Open(), 0u);
  ASSERT_EQ(Open(), 0u);
  Close();
  EXPECT_EQ(Collect(u"Global").bytes, 980u);  // one open is left
  Close();
  ExpectNoData(Collect(u"Global"));

  // Reopened with the same indices: shifted once, not twice.
  ASSERT_EQ(Open(), 0u);
  Collected c = Collect(u"1000");
  ASSERT_EQ(c.bytes, 980u);
  EXPECT_EQ(FirstDifference(ExpectedDefinition(1000, 1001), c.buffer.data(), 904), "");
  Close();

  // Reloaded counters: the next first Open takes the new indices.
  SetIndices(2000, 2001);
  ASSERT_EQ(Open(), 0u);
  ExpectNoData(Collect(u"1000"));
  c = Collect(u"2000");
  ASSERT_EQ(c.bytes, 980u);
  EXPECT_EQ(FirstDifference(ExpectedDefinition(2000, 2001), c.buffer.data(), 904), "");
}

// A Close without its Open must not leave the count below zero, where the
// next Open/Close pair would never release the block.
TEST_F(ProviderTest, StrayCloseDoesNotUnbalanceTheCount) {
  server_.Start();
  EXPECT_EQ(CloseVantoriaPerformanceData(), 0u);
  ASSERT_EQ(Open(), 0u);
  Close();
  ExpectNoData(Collect(u"Global"));
}

}  // namespace
