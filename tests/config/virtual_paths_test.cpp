// VirtualPathMap: what is loaded, what ends the table, and the look-ups.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/config/config_fixture.h"

namespace {

using VirtualPathsTest = ConfigTest;

// "hex(1):41,41,..." of `count` bytes 'A' (0x41), without a terminator.
std::string HexLetters(size_t count) {
  std::string hex = "hex(1):";
  for (size_t i = 0; i < count; ++i) hex += i ? ",41" : "41";
  return hex;
}

TEST_F(VirtualPathsTest, ValueThatCannotBeReadEndsTheTable) {
  prefix_.Reg(ParamsSection("VirtualPathMap") + R"("~docs"="D:\\docs"
")" + std::string(200, 'n') +
              R"("="D:\\long"
"~img"="D:\\img"
)");
  ASSERT_TRUE(LoadVirtualPaths(Params()));
  EXPECT_TRUE(g_virtualPathTable.loaded);
  EXPECT_STREQ(g_virtualPathTable.paths[0].name, "~docs");
  EXPECT_STREQ(g_virtualPathTable.paths[0].directory, "D:\\docs");
  EXPECT_STREQ(g_virtualPathTable.paths[1].name, "");
  EXPECT_EQ(FindVirtualPath("~img"), -1);
}

TEST_F(VirtualPathsTest, EmptyMapLoadsAnEmptyTable) {
  prefix_.Reg(ParamsSection("VirtualPathMap"));
  ASSERT_TRUE(LoadVirtualPaths(Params()));
  EXPECT_TRUE(g_virtualPathTable.loaded);
  EXPECT_STREQ(g_virtualPathTable.paths[0].name, "");
  EXPECT_EQ(FindVirtualPathForPath("C:\\www\\a.htm", nullptr), nullptr);
}

TEST_F(VirtualPathsTest, MissingMapLeavesTheTableAsItWas) {
  EXPECT_FALSE(LoadVirtualPaths(Params()));
  EXPECT_FALSE(g_virtualPathTable.loaded);

  prefix_.Reg(ParamsSection("VirtualPathMap") + "\"~rsm\"=\"C:\\\\WINNT\\\\system32\\\\RSM\"\n");
  ASSERT_TRUE(LoadVirtualPaths(Params()));
  prefix_.Reg(
      "[-HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\"
      "VirtualPathMap]\n");
  EXPECT_FALSE(LoadVirtualPaths(Params()));
  EXPECT_TRUE(g_virtualPathTable.loaded);
  EXPECT_STREQ(VirtualPathDirectory("~RSM"), "C:\\WINNT\\system32\\RSM");
}

// Directory data as stored: the terminator may be missing; what is taken is
// always a terminated text of at most 259 characters.
TEST_F(VirtualPathsTest, DirectoryDataIsAlwaysATerminatedText) {
  struct Case {
    std::string data;      // .reg data of "~x"
    bool loaded;           // ~x is in the table
    std::string expected;  // its directory
  };
  const Case cases[] = {
      {"\"D:\\\\web\"", true, "D:\\web"},
      {"hex(1):41,42", true, "AB"},                         // no terminator, short
      {HexLetters(259) + ",00", true, std::string(259, 'A')},  // the longest text
      {HexLetters(260), true, std::string(259, 'A')},       // fills 260 bytes: cut
      {HexLetters(260) + ",00", false, ""},                 // 261 bytes: too long
      {"hex(1):41,00,42,00", true, "A"},                    // text ends at the terminator
      {"\"\"", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data.substr(0, 40));
    testsupport::TempPrefix prefix;
    g_virtualPathTable = {};
    prefix.Reg(ParamsSection("VirtualPathMap") + "\"~x\"=" + c.data + "\n");
    platform::ScopedRegKey params;
    ASSERT_EQ(platform::RegOpenKey(platform::kHkeyLocalMachine, ParametersKey, params.out()),
              platform::kOk);
    ASSERT_TRUE(LoadVirtualPaths(params.get()));
    params.Reset();
    const char* directory = VirtualPathDirectory("~x");
    ASSERT_EQ(directory != nullptr, c.loaded);
    if (directory) {
      EXPECT_EQ(std::string(directory), c.expected);
    }
  }
}

TEST_F(VirtualPathsTest, LoadsAtMost128InValueOrder) {
  std::string fixture = ParamsSection("VirtualPathMap");
  for (int i = 129; i >= 0; --i) {
    fixture += "\"~p" + std::to_string(i) + "\"=\"D:\\\\p" + std::to_string(i) + "\"\n";
  }
  prefix_.Reg(fixture);
  ASSERT_TRUE(LoadVirtualPaths(Params()));
  EXPECT_STREQ(g_virtualPathTable.paths[0].name, "~p129");
  EXPECT_STREQ(g_virtualPathTable.paths[127].name, "~p2");
  EXPECT_STREQ(g_virtualPathTable.paths[128].name, "");
  EXPECT_EQ(FindVirtualPath("~p1"), -1);
}

TEST_F(VirtualPathsTest, FindsByNameIgnoringCase) {
  prefix_.Reg(ParamsSection("VirtualPathMap") + R"("~Docs"="D:\\docs"
"~img"="D:\\img\\"
)");
  ASSERT_TRUE(LoadVirtualPaths(Params()));
  EXPECT_EQ(FindVirtualPath("~docs"), 0);
  EXPECT_STREQ(VirtualPathDirectory("~DoCs"), "D:\\docs");
  EXPECT_EQ(FindVirtualPath("~IMG"), 1);
  EXPECT_STREQ(VirtualPathDirectory("~img"), "D:\\img\\");
  EXPECT_EQ(FindVirtualPath("~none"), -1);
  EXPECT_EQ(VirtualPathDirectory("~none"), nullptr);
  EXPECT_EQ(FindVirtualPath(""), -1);
}

TEST_F(VirtualPathsTest, PathForObjectIsTheFirstDirectoryContained) {
  prefix_.Reg(ParamsSection("VirtualPathMap") + R"("~a"="D:\\WEB"
"~b"="D:\\WEB\\SUB"
"~share"="\\\\srv\\Pub"
)");
  ASSERT_TRUE(LoadVirtualPaths(Params()));
  struct Case {
    const char* objectPath;
    const char* universalName;
    const char* expected;
  };
  const Case cases[] = {
      {"d:\\web\\sub\\x.htm", nullptr, "~a"},  // first in table order, not the longest
      {"E:\\d:\\web", nullptr, "~a"},            // a substring anywhere
      {"E:\\docs\\a.htm", nullptr, nullptr},
      {"E:\\docs\\a.htm", "\\\\SRV\\pub\\docs\\a.htm", "~share"},
      {"E:\\docs\\a.htm", "\\\\other\\pub", nullptr},
      {"D:\\WE", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.objectPath);
    const char* found = FindVirtualPathForPath(c.objectPath, c.universalName);
    if (!c.expected) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_STREQ(found, c.expected);
    }
  }
}

TEST_F(VirtualPathsTest, EmptyDirectoryMatchesEveryPath) {
  prefix_.Reg(ParamsSection("VirtualPathMap") + R"("~root"=""
"~a"="D:\\WEB"
)");
  ASSERT_TRUE(LoadVirtualPaths(Params()));
  EXPECT_STREQ(FindVirtualPathForPath("D:\\WEB\\a.htm", nullptr), "~root");
  EXPECT_STREQ(FindVirtualPathForPath("", nullptr), "~root");
}

std::vector<VirtualPath> Records(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::vector<VirtualPath> records(rows.size() + 1, VirtualPath{});
  for (size_t i = 0; i < rows.size(); ++i) {
    snprintf(records[i].name, sizeof records[i].name, "%s", rows[i].first.c_str());
    snprintf(records[i].directory, sizeof records[i].directory, "%s", rows[i].second.c_str());
  }
  return records;
}

// Everything VirtualPathMap holds, in enumeration order, as name=type:bytes.
std::vector<std::string> MapValues() {
  std::vector<std::string> values;
  platform::RegKey map;
  if (platform::RegOpenKey(platform::kHkeyLocalMachine,
                           (std::string(ParametersKey) + "\\VirtualPathMap").c_str(),
                           &map) != platform::kOk) {
    return values;
  }
  platform::ScopedRegKey closer(map);
  for (uint32_t i = 0;; ++i) {
    char name[300];
    char data[300];
    uint32_t nameSize = sizeof name, dataSize = sizeof data, type = 0;
    if (platform::RegEnumValue(map, i, name, &nameSize, &type, data, &dataSize) != platform::kOk) {
      break;
    }
    values.push_back(std::string(name) + "=" + std::to_string(type) + ":" +
                     std::string(data, dataSize));
  }
  return values;
}

TEST_F(VirtualPathsTest, SaveReplacesTheMap) {
  prefix_.Reg(ParamsSection("VirtualPathMap") + R"("~old"="D:\\old"
"~img"="D:\\img-old"
)");
  auto records = Records({{"~img", "D:\\img"}, {"~docs", "D:\\docs"}});
  ASSERT_EQ(SaveVirtualPaths(Params(), records.data()), 0u);
  using std::string_literals::operator""s;
  EXPECT_EQ(MapValues(), (std::vector<std::string>{"~img=1:D:\\img\0"s, "~docs=1:D:\\docs\0"s}));

  // What was saved loads back as it was.
  ASSERT_TRUE(LoadVirtualPaths(Params()));
  EXPECT_STREQ(VirtualPathDirectory("~docs"), "D:\\docs");
  EXPECT_EQ(FindVirtualPath("~old"), -1);
}

TEST_F(VirtualPathsTest, SaveCreatesTheMapAndStopsAtTheEndRecordOr128) {
  auto records = Records({{"~a", "A"}, {"", "ignored"}, {"~c", "C"}});
  ASSERT_EQ(SaveVirtualPaths(Params(), records.data()), 0u);
  EXPECT_EQ(MapValues().size(), 1u);

  std::vector<std::pair<std::string, std::string>> rows;
  for (int i = 0; i < 130; ++i) rows.push_back({"~p" + std::to_string(i), "D:\\p"});
  records = Records(rows);
  ASSERT_EQ(SaveVirtualPaths(Params(), records.data()), 0u);
  auto values = MapValues();
  ASSERT_EQ(values.size(), 128u);
  EXPECT_EQ(values.back().substr(0, 7), "~p127=1");

  // An empty table leaves an empty map.
  records = Records({});
  ASSERT_EQ(SaveVirtualPaths(Params(), records.data()), 0u);
  EXPECT_TRUE(MapValues().empty());
  EXPECT_TRUE(LoadVirtualPaths(Params()));
}

TEST_F(VirtualPathsTest, SaveFailureGives7AndChangesNothing) {
  prefix_.Reg(ParamsSection("VirtualPathMap") + "\"~old\"=\"D:\\\\old\"\n");
  auto records = Records({{"~new", "D:\\new"}});
  platform::RegKey closed;
  ASSERT_EQ(platform::RegOpenKey(platform::kHkeyLocalMachine, ParametersKey, &closed),
            platform::kOk);
  platform::RegCloseKey(closed);
  EXPECT_EQ(SaveVirtualPaths(closed, records.data()), 7u);
  using std::string_literals::operator""s;
  EXPECT_EQ(MapValues(), (std::vector<std::string>{"~old=1:D:\\old\0"s}));
}

}  // namespace
