// Single values below ParametersKey: defaults, reading rules, reloads.
#include <cstring>
#include <string>

#include "tests/configload/configload_fixture.h"

namespace configload {
namespace {

using LoadValuesTest = ConfigLoadTest;

TEST_F(LoadValuesTest, EmptyRegistryGivesTheBuiltInConfiguration) {
  ConfigLoadTrace trace;
  EXPECT_EQ(LoadServerConfig(&trace), 1);
  EXPECT_FALSE(trace.parametersKeyOpened);
  const ServerConfig& s = g_serverConfig;
  EXPECT_EQ(s.port, 80);
  EXPECT_STREQ(s.portText, "80");
  EXPECT_EQ(s.listenBacklog, 50);
  EXPECT_TRUE(s.loggingEnabled);
  EXPECT_STREQ(s.logDirectory, "C:\\WINNT");
  EXPECT_STREQ(s.documentDirectory, "C:\\WIN32APP\\ZEL\\Vantoria");
  EXPECT_STREQ(s.logTemplate, "%R %i %u [%d/%b/%Y:%H:%M:%S %O] \"%q\" %s %n");
  EXPECT_TRUE(s.templateUsesR);
  EXPECT_STREQ(s.extensionTable[0].extension, "(Default)");
  EXPECT_STREQ(s.extensionTable[19].extension, "MPEG");
  EXPECT_STREQ(s.extensionTable[20].extension, "");
  EXPECT_STREQ(s.iconTable[8].mimeType, "video/*");
  EXPECT_STREQ(s.iconTable[9].mimeType, "");
  EXPECT_TRUE(s.gopherTypes.builtIn);
  EXPECT_FALSE(s.logTypeList.strings);
  EXPECT_STREQ(s.proxyCamHttp, "*");
  EXPECT_EQ(s.proxyCachePurgeTime, 10800u);
}

TEST_F(LoadValuesTest, PortNumber) {
  struct Case {
    const char* value;
    uint16_t port;
    const char* text;
  } cases[] = {
      {"dword:00001f90", 8080, "8080"},
      {"dword:00000000", 80, "80"},
      {"dword:00010050", 80, "80"},    // 65616: only the low 16 bits count
      {"dword:0001ffff", 65535, "65535"},
      {"hex:90,1f", 8080, "8080"},     // two bytes fill the low half
      {"hex:90,1f,00,00,00", 80, "80"},  // five bytes do not fit: a failed read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    g_serverConfig.port = 1;
    Reg(std::string("[PARAMS]\n\"PortNo\"=") + c.value + "\n");
    LoadServerConfig();
    EXPECT_EQ(g_serverConfig.port, c.port);
    EXPECT_STREQ(g_serverConfig.portText, c.text);
  }
}

TEST_F(LoadValuesTest, ListenBacklogOfZeroOrLessIsFifty) {
  struct Case {
    const char* value;
    int32_t backlog;
  } cases[] = {{"dword:fffffffb", 50}, {"dword:00000000", 50}, {"dword:00000200", 512}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Reg(std::string("[PARAMS]\n\"MaxListenBacklog\"=") + c.value + "\n");
    LoadServerConfig();
    EXPECT_EQ(g_serverConfig.listenBacklog, c.backlog);
  }
}

// Ours: the ACL cache's limit, 100 unless set, and 100 again once removed.
TEST_F(LoadValuesTest, AclCacheLimitIsAHundredUnlessSet) {
  struct Case {
    const char* value;
    int32_t limit;
  } cases[] = {{"dword:00008000", 32768}, {"dword:00000000", 100}, {"dword:ffffffff", 100}, {nullptr, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "missing");
    Reg(std::string("[PARAMS]\n\"ACLCacheLimit\"=") + (c.value ? c.value : "-") + "\n");
    LoadServerConfig();
    EXPECT_EQ(g_serverConfig.aclCacheLimit, c.limit);
  }
}

TEST_F(LoadValuesTest, TextIsTakenOnlyWhenShorterThanItsField) {
  struct Case {
    const char* name;
    size_t length;
    bool taken;
  } cases[] = {
      {"Directory", 259, true},      {"Directory", 260, false},  // read, but too long
      {"Directory", 261, false},     // does not fit the read buffer
      {"Directory", 0, false},       // empty keeps the current text
      {"DefaultFileName", 259, true}, {"DefaultFileName", 260, false},
      {"LogDirectory", 259, true},   {"LogDirectory", 260, false},
      {"LogDirectory", 1100, false}, {"LogTemplate", 255, true},
      {"LogTemplate", 256, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.length));
    ResetAll();
    std::string text(c.length, 'd');
    Reg(std::string("[PARAMS]\n\"") + c.name + "\"=\"" + text + "\"\n");
    ConfigLoadTrace trace;
    LoadServerConfig(&trace);
    const ServerConfig& s = g_serverConfig;
    const char* field = !strcmp(c.name, "Directory")         ? s.documentDirectory
                        : !strcmp(c.name, "DefaultFileName") ? s.defaultFileName
                        : !strcmp(c.name, "LogDirectory")    ? s.logDirectory
                                                             : s.logTemplate;
    EXPECT_EQ(std::string(field) == text, c.taken);
    EXPECT_GT(strlen(field), 0u);  // never emptied
    const ValueTrace* t = trace.Find(c.name);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->outcome, c.taken ? ValueOutcome::kRead : ValueOutcome::kKept);
  }
}

TEST_F(LoadValuesTest, TemplateFlagFollowsTheTemplate) {
  Reg("[PARAMS]\n\"LogTemplate\"=\"%h %r %s\"\n");
  LoadServerConfig();
  EXPECT_FALSE(g_serverConfig.templateUsesR);
  Reg("[PARAMS]\n\"LogTemplate\"=\"%h %r [%R]\"\n");
  LoadServerConfig();
  EXPECT_TRUE(g_serverConfig.templateUsesR);
}

// The registry type is not examined: a flag written as the text "0" is the
// bytes 30 00, which is non-zero.
TEST_F(LoadValuesTest, ValueTypesAreNotChecked) {
  Reg(R"([PARAMS]
"LoggingEnabled"="0"
"BrowsingEnabled"=hex:01
"LogPeriod"="7"
"LogFormatFlags"="12345"
"DefaultFileName"=hex:69,6e,64,65,78,2e,68,74,6d
)");
  g_serverConfig.logFormatFlags = 9;
  ConfigLoadTrace trace;
  LoadServerConfig(&trace);
  EXPECT_TRUE(g_serverConfig.loggingEnabled);
  EXPECT_TRUE(g_serverConfig.browsingEnabled);
  EXPECT_EQ(g_serverConfig.logPeriod, 0x37u);            // "7" and its terminator
  EXPECT_EQ(g_serverConfig.logFormatFlags, 9u);          // six bytes do not fit
  EXPECT_STREQ(g_serverConfig.defaultFileName, "index.htm");  // binary, unterminated
  ASSERT_NE(trace.Find("LogFormatFlags"), nullptr);
  EXPECT_EQ(trace.Find("LogFormatFlags")->problem, ValueProblem::kTooLarge);
}

TEST_F(LoadValuesTest, ReloadKeepsWhatDisappearedButResetsWhatAFailedReadSets) {
  Reg(R"([PARAMS]
"PortNo"=dword:00001f90
"MaxListenBacklog"=dword:00000064
"LogPeriod"=dword:00000005
"LoggingEnabled"=dword:00000000
"DefaultFileName"="index.htm"
"LogDirectory"="D:\\logs"
"ProxyCAMHTTP"="10.*"
"ProxyCacheMaxSize"=dword:00000400
"ProxyChain"="upstream:8080"
)");
  LoadServerConfig();
  ASSERT_EQ(g_serverConfig.port, 8080);
  ASSERT_STREQ(g_serverConfig.logDirectory, "D:\\logs");

  Remove("");
  Reg("[PARAMS]\n\"Version\"=\"Version 1.2\"\n");
  LoadServerConfig();
  const ServerConfig& s = g_serverConfig;
  // Kept from the first load:
  EXPECT_EQ(s.logPeriod, 5u);
  EXPECT_FALSE(s.loggingEnabled);
  EXPECT_STREQ(s.defaultFileName, "index.htm");
  EXPECT_EQ(s.proxyCacheMaxSize, 1024u);
  // Set again by their failed reads:
  EXPECT_EQ(s.port, 80);
  EXPECT_EQ(s.listenBacklog, 50);
  EXPECT_STREQ(s.logDirectory, "C:\\WINNT");
  EXPECT_STREQ(s.proxyCamHttp, "*");
  EXPECT_STREQ(s.proxyChain, "");
  EXPECT_STREQ(s.proxyCacheDirectory, "C:\\WINNT");
}

TEST_F(LoadValuesTest, MissingParametersKeyOnReloadChangesOnlyTheLogDirectory) {
  Reg(R"([PARAMS]
"PortNo"=dword:00001f90
"LogDirectory"="D:\\logs"
"ProxyCAMHTTP"="10.*"
)");
  LoadServerConfig();
  Remove("");
  EXPECT_EQ(LoadServerConfig(), 1);
  EXPECT_EQ(g_serverConfig.port, 8080);
  EXPECT_STREQ(g_serverConfig.proxyCamHttp, "10.*");
  EXPECT_STREQ(g_serverConfig.logDirectory, "C:\\WINNT");
}

TEST_F(LoadValuesTest, ProxyTextsTakeEmptyTextsAndFallBackOnFailedReads) {
  std::string longChain(256, 'c');
  Reg(R"([PARAMS]
"ProxyServerEnabled"=dword:00000001
"ProxyCAMHTTP"=""
"ProxyDefaultGopherIcon"="/icons/none.gif"
"ProxyCacheDirectory"=""
"ProxyChain"=")" + longChain + R"("
"ProxyCachePurgeTime"=dword:00000e10
)");
  g_serverConfig.proxyCamGopher[0] = 'x';
  LoadServerConfig();
  const ServerConfig& s = g_serverConfig;
  EXPECT_TRUE(s.proxyServerEnabled);
  EXPECT_STREQ(s.proxyCamHttp, "");          // empty is accepted
  EXPECT_STREQ(s.proxyCamGopher, "*");       // missing becomes "*"
  EXPECT_STREQ(s.proxyDefaultGopherIcon, "/icons/none.gif");
  EXPECT_STREQ(s.proxyCacheDirectory, "");   // empty is accepted
  EXPECT_STREQ(s.proxyChain, "");            // 256 characters do not fit
  EXPECT_EQ(s.proxyCachePurgeTime, 3600u);
}

TEST_F(LoadValuesTest, ProxyListsAndTheirPairs) {
  Reg("[PARAMS]\n"
      "\"ProxyExcludeURLs\"=" + MultiSz({"http://intranet/*", "ftp://*"}) + "\n"
      "\"ProxyCacheURLsUnused\"=" + MultiSz({"http://a/*"}) + "\n"
      "\"ProxyCacheURLsLifetime\"=" + MultiSz({"http://b/*"}) + "\n"
      "\"ProxyCacheTimesLifetime\"=" + MultiSz({"3600"}) + "\n"
      // A block without its final terminator stays ended within the field.
      "\"ProxyCacheExcludeURLs\"=" + Hex(7, "http://c/*") + "\n");
  LoadServerConfig();
  const ServerConfig& s = g_serverConfig;
  EXPECT_EQ(Strings(s.proxyExcludeUrls, sizeof s.proxyExcludeUrls),
            (std::vector<std::string>{"http://intranet/*", "ftp://*"}));
  EXPECT_EQ(Strings(s.proxyCacheExcludeUrls, sizeof s.proxyCacheExcludeUrls),
            (std::vector<std::string>{"http://c/*"}));
  // ProxyCacheTimesUnused is missing, so its URLs are dropped too.
  EXPECT_EQ(s.proxyCacheUrlsUnused[0], '\0');
  EXPECT_EQ(s.proxyCacheTimesUnused[0], '\0');
  EXPECT_EQ(Strings(s.proxyCacheUrlsLifetime, sizeof s.proxyCacheUrlsLifetime),
            (std::vector<std::string>{"http://b/*"}));
  EXPECT_EQ(Strings(s.proxyCacheTimesLifetime, sizeof s.proxyCacheTimesLifetime),
            (std::vector<std::string>{"3600"}));
}

TEST_F(LoadValuesTest, ListFillingItsFieldStaysEnded) {
  std::string full(kProxyExcludeListSize, 'u');  // no terminator at all
  Reg("[PARAMS]\n\"ProxyExcludeURLs\"=" + Hex(7, full) + "\n");
  LoadServerConfig();
  const ServerConfig& s = g_serverConfig;
  auto strings = Strings(s.proxyExcludeUrls, sizeof s.proxyExcludeUrls);
  ASSERT_EQ(strings.size(), 1u);
  EXPECT_EQ(strings[0].size(), kProxyExcludeListSize - 2);
}

}  // namespace
}  // namespace configload
