// Sub-key tables, the log type list, the gopher types, and what the loader
// hands to the virtual path, virtual server and realm loaders.
#include <cstring>
#include <string>
#include <vector>

#include "tests/configload/configload_fixture.h"

namespace configload {
namespace {

using LoadTablesTest = ConfigLoadTest;

TEST_F(LoadTablesTest, ExtensionMappingReplacesTheBuiltInRows) {
  Reg(R"([PARAMS]
"DefaultMIMEType"="text/plain"

[PARAMS\ExtensionMapping]
"PDF"="application/pdf"
)");
  LoadServerConfig();
  const ExtensionMapEntry* rows = g_serverConfig.extensionTable;
  EXPECT_STREQ(rows[0].extension, "(Default)");
  EXPECT_STREQ(rows[0].mimeType, "text/plain");
  EXPECT_STREQ(rows[1].extension, "PDF");
  EXPECT_STREQ(rows[1].mimeType, "application/pdf");
  EXPECT_STREQ(rows[2].extension, "");  // HTM and the rest are gone
}

TEST_F(LoadTablesTest, EnumerationStopsAtTheFirstValueThatDoesNotFit) {
  Reg(R"([PARAMS\ExtensionMapping]
"PDF"="application/pdf"
"ABCDEFGHIJ"="text/x-ten"
"TXT"="text/plain"
)");
  ConfigLoadTrace trace;
  LoadServerConfig(&trace);
  const ExtensionMapEntry* rows = g_serverConfig.extensionTable;
  EXPECT_STREQ(rows[1].extension, "PDF");
  EXPECT_STREQ(rows[2].extension, "");
  const TableTrace& t = trace.extensionMapping;
  EXPECT_EQ(t.end, EnumEnd::kNameTooLong);
  EXPECT_EQ(t.read, 1);
  EXPECT_EQ(t.stopIndex, 1u);
  EXPECT_EQ(t.stopName, "ABCDEFGHIJ");
  EXPECT_EQ(t.notRead, 2u);
}

TEST_F(LoadTablesTest, DataTooLargeForItsBufferEndsTheTableToo) {
  std::string type64(64, 't');  // 64 characters and the terminator: 65 bytes
  std::string type63(63, 't');
  Reg("[PARAMS\\ExtensionMapping]\n\"A\"=\"" + type63 + "\"\n\"B\"=\"" + type64 +
      "\"\n\"C\"=\"text/c\"\n");
  ConfigLoadTrace trace;
  LoadServerConfig(&trace);
  EXPECT_STREQ(g_serverConfig.extensionTable[1].mimeType, type63.c_str());
  EXPECT_STREQ(g_serverConfig.extensionTable[2].extension, "");
  EXPECT_EQ(trace.extensionMapping.end, EnumEnd::kDataTooLong);
  EXPECT_EQ(trace.extensionMapping.stopName, "B");
}

TEST_F(LoadTablesTest, TablesHoldTheirCapacityAndEndWithAnEmptyRow) {
  std::string ext = "[PARAMS\\ExtensionMapping]\n";
  std::string icons = "[PARAMS\\MIMEIconMap]\n";
  std::string scripts = "[PARAMS\\ScriptExtMap]\n";
  for (int i = 0; i < 130; ++i) {
    std::string n = std::to_string(i);
    ext += "\"E" + n + "\"=\"type/" + n + "\"\n";
    icons += "\"type/" + n + "\"=\"/icons/" + n + ".gif\"\n";
    scripts += "\"s" + n + "\"=\"prog" + n + "\"\n";
  }
  Reg(ext + "\n" + icons + "\n" + scripts);
  ConfigLoadTrace trace;
  LoadServerConfig(&trace);
  const ServerConfig& s = g_serverConfig;
  EXPECT_STREQ(s.extensionTable[126].extension, "E125");
  EXPECT_STREQ(s.extensionTable[127].extension, "");
  EXPECT_STREQ(s.iconTable[125].mimeType, "type/123");
  EXPECT_STREQ(s.iconTable[126].mimeType, "");
  EXPECT_STREQ(s.scriptTable[31].extension, "s31");
  EXPECT_STREQ(s.scriptTable[32].extension, "");
  EXPECT_EQ(trace.extensionMapping.end, EnumEnd::kCapacity);
  EXPECT_EQ(trace.extensionMapping.notRead, 4u);
  EXPECT_EQ(trace.scriptExtMap.notRead, 98u);
}

TEST_F(LoadTablesTest, MissingSubKeyLeavesTheTableAsItWas) {
  Reg(R"([PARAMS\ExtensionMapping]
"PDF"="application/pdf"

[PARAMS\ScriptExtMap]
"pl"="perl"
)");
  LoadServerConfig();
  Remove("ExtensionMapping");
  Remove("ScriptExtMap");
  LoadServerConfig();
  EXPECT_STREQ(g_serverConfig.extensionTable[1].extension, "PDF");
  EXPECT_STREQ(g_serverConfig.extensionTable[2].extension, "");
  EXPECT_STREQ(g_serverConfig.scriptTable[0].program, "perl");
}

TEST_F(LoadTablesTest, FixedIconsTakeAnyTextAndPutTheirTypeBack) {
  Reg(R"([PARAMS]
"DefaultIcon"=""
"FolderIcon"="/icons/dir.gif"

[PARAMS\MIMEIconMap]
"image/png"="/icons/png.gif"
)");
  strcpy(g_serverConfig.iconTable[0].mimeType, "changed");
  LoadServerConfig();
  const IconMapEntry* rows = g_serverConfig.iconTable;
  EXPECT_STREQ(rows[0].mimeType, "x-default");
  EXPECT_STREQ(rows[0].icon, "");
  EXPECT_STREQ(rows[1].mimeType, "x-directory");
  EXPECT_STREQ(rows[1].icon, "/icons/dir.gif");
  EXPECT_STREQ(rows[2].mimeType, "image/png");
  EXPECT_STREQ(rows[3].mimeType, "");
}

struct LogCase {
  const char* name;
  std::vector<std::string> entries;
  bool urlPaths;
  std::vector<std::string> strings;
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class LogTypeListTest : public ConfigLoadTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(LogTypeListTest, EntriesBecomePatternAndValueStrings) {
  const LogCase& c = GetParam();
  Reg(std::string("[PARAMS]\n\"LogURLPath\"=dword:0000000") + (c.urlPaths ? "1" : "0") +
      "\n\n[PARAMS\\LogEntries]\n\"LogTypes\"=" + MultiSz(c.entries) + "\n");
  LoadServerConfig();
  const LogTypeList& list = g_serverConfig.logTypeList;
  ASSERT_TRUE(list.strings);
  EXPECT_EQ(Strings(list.strings.get(), list.size), c.strings);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogTypeListTest,
    ::testing::Values(
        LogCase{"Default", {"*=1"}, true, {"*", "1"}},
        LogCase{"UrlPaths", {"/docs/=2"}, true, {"DOCS/", "2"}},
        LogCase{"FilePaths", {"/docs/=2"}, false, {"\\DOCS\\", "2"}},
        LogCase{"BackslashesBecomeSlashes", {"\\img\\sub=3", "*=1"}, true,
                {"IMG/SUB", "3", "*", "1"}},
        LogCase{"EmptyValueEndsTheList", {"/a=", "*=1"}, true, {"A"}},
        LogCase{"EntryWithoutEqualsShiftsThePairs", {"/a", "*=1"}, true, {"A", "*", "1"}},
        LogCase{"OnlySlashEndsTheList", {"/=1", "*=2"}, true, {}}),
    [](const ::testing::TestParamInfo<LogCase>& c) { return std::string(c.param.name); });

TEST_F(LoadTablesTest, LogTypeListIsReplacedOrDroppedOnReload) {
  Reg("[PARAMS\\LogEntries]\n\"LogTypes\"=" + MultiSz({"*=1"}) + "\n");
  LoadServerConfig();
  ASSERT_TRUE(g_serverConfig.logTypeList.strings);
  Remove("LogEntries", "LogTypes");
  LoadServerConfig();
  EXPECT_FALSE(g_serverConfig.logTypeList.strings);

  // Data without terminators is read within its bounds.
  Reg("[PARAMS\\LogEntries]\n\"LogTypes\"=" + Hex(7, "/x=1") + "\n");
  LoadServerConfig();
  const LogTypeList& list = g_serverConfig.logTypeList;
  EXPECT_EQ(Strings(list.strings.get(), list.size), (std::vector<std::string>{"X", "1"}));
}

TEST_F(LoadTablesTest, GopherTypeMapReplacesTheBuiltInTableAndComesBackWithoutIt) {
  Reg("[PARAMS]\n\"ProxyDefaultGopherIcon\"=\"/icons/unknown.gif\"\n\n"
      "[PARAMS\\ProxyGopherTypeMap]\n"
      "\"103\"=" + MultiSz({"image/gif", "/icons/image.gif"}) + "\n"
      "\"48\"=" + MultiSz({"text/plain"}) + "\n");
  LoadServerConfig();
  const GopherTypeTable& g = g_serverConfig.gopherTypes;
  ASSERT_FALSE(g.builtIn);
  EXPECT_EQ(g.records[0].type, 'g');
  EXPECT_STREQ(g.records[0].mimeType, "image/gif");
  EXPECT_STREQ(g.records[0].icon, "/icons/image.gif");
  EXPECT_EQ(g.records[1].type, '0');
  EXPECT_STREQ(g.records[1].icon, "");  // no second string
  EXPECT_EQ(g.records[2].type, 0);
  EXPECT_EQ(g.records[2].mimeType, nullptr);
  EXPECT_STREQ(g.records[2].icon, "/icons/unknown.gif");

  // Reloading frees the strings read before and reads them anew.
  LoadServerConfig();
  EXPECT_STREQ(g_serverConfig.gopherTypes.records[0].mimeType, "image/gif");

  Remove("ProxyGopherTypeMap");
  LoadServerConfig();
  EXPECT_TRUE(g.builtIn);
  EXPECT_EQ(g.records[0].type, '0');
  EXPECT_STREQ(g.records[12].icon, "/icons/noentry.gif");
}

TEST_F(LoadTablesTest, GopherTypeMapStoresAtMostSixtyThreeRecords) {
  std::string map = "[PARAMS\\ProxyGopherTypeMap]\n";
  for (int i = 0; i < 70; ++i) {
    map += "\"" + std::to_string(33 + i) + "\"=" + MultiSz({"type/x", "/i.gif"}) + "\n";
  }
  Reg(map);
  LoadServerConfig();
  const GopherTypeTable& g = g_serverConfig.gopherTypes;
  EXPECT_EQ(g.records[62].type, 33 + 62);
  EXPECT_EQ(g.records[63].type, 0);
  EXPECT_STREQ(g.records[63].icon, "/icons/noentry.gif");
}

TEST_F(LoadTablesTest, VirtualPathsLoseOneTrailingBackslashOnce) {
  Reg(R"([PARAMS\VirtualPathMap]
"~docs"="D:\\docs\\"
"~deep"="D:\\deep\\\\"
)");
  LoadServerConfig();
  EXPECT_TRUE(g_serverConfig.virtualPathMapLoaded);
  EXPECT_STREQ(g_virtualPathTable.paths[0].directory, "D:\\docs");
  EXPECT_STREQ(g_virtualPathTable.paths[1].directory, "D:\\deep\\");

  // Without the key the table is kept, and not trimmed a second time.
  Remove("VirtualPathMap");
  LoadServerConfig();
  EXPECT_FALSE(g_serverConfig.virtualPathMapLoaded);
  EXPECT_STREQ(g_virtualPathTable.paths[1].directory, "D:\\deep\\");
}

TEST_F(LoadTablesTest, VirtualServersAndRealmsAreLoadedFromTheSameKey) {
  Reg(R"([PARAMS\VirtualServerMap\Default]
"Directory"="D:\\web"

[PARAMS\Realms\Staff\Users\ann]
"Pass"=""

[PARAMS\Realms\Staff\Groups\admins]
"Members"=hex(7):61,6e,6e,00,00
)");
  LoadServerConfig();
  EXPECT_STREQ(g_virtualServerTable.servers[0].directory, "D:\\web\\");
  bauth::RealmRecord* staff = bauth::FindRealm("staff");
  ASSERT_NE(staff, nullptr);
  EXPECT_TRUE(bauth::IsCachedGroupMember("Staff", "ANN", "admins"));
  EXPECT_TRUE(bauth::VerifyRealmPassword("Staff", "ann", ""));
}

}  // namespace
}  // namespace configload
