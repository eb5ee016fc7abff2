// VirtualServerMap: what is loaded and read, the look-up and the accessors.
#include <cstdio>
#include <string>

#include "tests/config/config_fixture.h"

namespace {

using VirtualServersTest = ConfigTest;

TEST_F(VirtualServersTest, ServerWithoutDirectoryIsLeftOutAndDefaultIsTheFallback) {
  prefix_.Reg(R"(
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Vantoria\Parameters\VirtualServerMap\Alpha]
"DefaultFileName"="alpha.htm"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Vantoria\Parameters\VirtualServerMap\Default]
"Directory"="D:\\web"
)");
  ASSERT_TRUE(LoadVirtualServers(Params()));
  EXPECT_STREQ(g_virtualServerTable.servers[0].name, "Default");
  EXPECT_STREQ(g_virtualServerTable.servers[1].name, "");

  int index = 99;
  char directory[kVirtualServerDirectorySize] = "";
  ASSERT_TRUE(FindVirtualServer("alpha", &index, directory, sizeof directory));
  EXPECT_EQ(index, 0);
  EXPECT_STREQ(directory, "D:\\web\\");
  EXPECT_STREQ(g_serverConfig.documentDirectory, "D:\\web\\");
}

TEST_F(VirtualServersTest, FindsByNameIgnoringCaseBeforeDefault) {
  prefix_.Reg(R"(
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Vantoria\Parameters\VirtualServerMap\Default]
"Directory"="C:\\www\\"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Vantoria\Parameters\VirtualServerMap\Sales]
"Directory"="D:\\sales"
"RealmName"="Buyers"
)");
  ASSERT_TRUE(LoadVirtualServers(Params()));
  int index = -1;
  char directory[kVirtualServerDirectorySize] = "";
  ASSERT_TRUE(FindVirtualServer("SALES", &index, directory, sizeof directory));
  EXPECT_EQ(index, 1);
  EXPECT_STREQ(directory, "D:\\sales\\");
  EXPECT_STREQ(VirtualServerRealmName(index), "Buyers");
  EXPECT_STREQ(g_serverConfig.documentDirectory, "D:\\sales\\");

  // The directory may be left out by a caller that wants only the index.
  ASSERT_TRUE(FindVirtualServer("nobody", &index, nullptr, 0));
  EXPECT_EQ(index, 0);
  EXPECT_STREQ(g_serverConfig.documentDirectory, "C:\\www\\");
}

TEST_F(VirtualServersTest, NoMatchAndNoDefaultSelectsNothing) {
  prefix_.Reg(R"(
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Vantoria\Parameters\VirtualServerMap\Sales]
"Directory"="D:\\sales"
"BrowsingEnabled"=dword:00000001
"BasicAuthenticationEnabled"=dword:00000000
)");
  ASSERT_TRUE(LoadVirtualServers(Params()));
  int index = 7;
  char directory[kVirtualServerDirectorySize] = "untouched";
  EXPECT_FALSE(FindVirtualServer("unknown", &index, directory, sizeof directory));
  EXPECT_EQ(index, -1);
  EXPECT_STREQ(directory, "untouched");
  EXPECT_STREQ(g_serverConfig.documentDirectory, "C:\\WIN32APP\\ZEL\\Vantoria");
}

// Index -1 means no server applies; other indexes outside the table answer
// the same, never another server's settings.
TEST_F(VirtualServersTest, AccessorsWithoutAServerGiveTheirDefaults) {
  prefix_.Reg(R"(
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Vantoria\Parameters\VirtualServerMap\Sales]
"Directory"="D:\\sales"
"BrowsingEnabled"=dword:00000001
"BasicAuthenticationEnabled"=dword:00000000
)");
  ASSERT_TRUE(LoadVirtualServers(Params()));
  for (int index : {-1, -2, 1, 126, 127, 1000}) {
    SCOPED_TRACE(index);
    EXPECT_STREQ(VirtualServerRealmName(index), "");
    EXPECT_STREQ(VirtualServerDefaultFileName(index), "");
    EXPECT_FALSE(VirtualServerBrowsingEnabled(index));
    EXPECT_FALSE(VirtualServerCgiScriptsAllowed(index));
    EXPECT_STREQ(VirtualServerScripts(index), "");
    EXPECT_TRUE(VirtualServerBasicAuthenticationEnabled(index));
  }
  EXPECT_TRUE(VirtualServerBrowsingEnabled(0));
  EXPECT_FALSE(VirtualServerBasicAuthenticationEnabled(0));
}

TEST_F(VirtualServersTest, ServerWithOnlyADirectoryGetsEveryDefault) {
  prefix_.Reg(R"(
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Vantoria\Parameters\VirtualServerMap\Default]
"Directory"="C:\\www\\"
)");
  ASSERT_TRUE(LoadVirtualServers(Params()));
  const VirtualServer& s = g_virtualServerTable.servers[0];
  EXPECT_STREQ(s.directory, "C:\\www\\");
  EXPECT_STREQ(s.defaultFileName, "default.htm");
  EXPECT_STREQ(s.realmName, "Default");
  EXPECT_STREQ(s.description, "");
  EXPECT_STREQ(s.scripts, "scripts\\");
  EXPECT_FALSE(VirtualServerBrowsingEnabled(0));
  EXPECT_TRUE(VirtualServerCgiScriptsAllowed(0));
  EXPECT_TRUE(VirtualServerBasicAuthenticationEnabled(0));
  EXPECT_STREQ(VirtualServerDefaultFileName(0), "default.htm");
  EXPECT_STREQ(VirtualServerScripts(0), "scripts\\");
}

TEST_F(VirtualServersTest, EveryValueIsRead) {
  prefix_.Reg(R"(
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Vantoria\Parameters\VirtualServerMap\Default]
"Directory"="C:\\www"
"BrowsingEnabled"=dword:00000001
"NoCgiScripts"=dword:00000002
"DefaultFileName"="index.htm"
"RealmName"="Staff"
"Description"="Main site"
"Scripts"="C:\\cgi"
"BasicAuthenticationEnabled"=dword:00000000
)");
  ASSERT_TRUE(LoadVirtualServers(Params()));
  const VirtualServer& s = g_virtualServerTable.servers[0];
  EXPECT_STREQ(s.directory, "C:\\www\\");
  EXPECT_EQ(s.browsingEnabled, 1u);
  EXPECT_EQ(s.noCgiScripts, 1u);
  EXPECT_STREQ(s.defaultFileName, "index.htm");
  EXPECT_STREQ(s.realmName, "Staff");
  EXPECT_STREQ(s.description, "Main site");
  EXPECT_STREQ(s.scripts, "C:\\cgi\\");
  EXPECT_EQ(s.basicAuthenticationEnabled, 0u);
  EXPECT_FALSE(VirtualServerCgiScriptsAllowed(0));
}

struct ValueCase {
  const char* value;     // .reg line below the server key
  const char* field;     // which record field to look at
  std::string expected;  // its text, or "1"/"0" for a flag
};

std::string FieldOf(const VirtualServer& s, const std::string& field) {
  if (field == "directory") return s.directory;
  if (field == "defaultFileName") return s.defaultFileName;
  if (field == "realmName") return s.realmName;
  if (field == "description") return s.description;
  if (field == "scripts") return s.scripts;
  if (field == "browsingEnabled") return std::to_string(s.browsingEnabled);
  if (field == "basicAuthenticationEnabled") return std::to_string(s.basicAuthenticationEnabled);
  return "?";
}

// Read limits, empty texts, appended backslashes and unexamined types.
TEST_F(VirtualServersTest, ValuesTakeTheirLimitsAndDefaults) {
  const std::string c259 = "C:\\" + std::string(256, 'd');  // 259 characters
  const std::string dirLine259 = "\"Directory\"=\"C:\\\\" + std::string(256, 'd') + "\"";
  const std::string scriptsLine259 = "\"Scripts\"=\"C:\\\\" + std::string(256, 's') + "\"";
  const std::string s259 = "C:\\" + std::string(256, 's');
  const std::string realm32 = "\"RealmName\"=\"" + std::string(32, 'r') + "\"";
  const std::string realm40 = "\"RealmName\"=\"" + std::string(40, 'r') + "\"";
  const std::string desc39 = "\"Description\"=\"" + std::string(39, 'x') + "\"";
  const std::string desc40 = "\"Description\"=\"" + std::string(40, 'x') + "\"";
  const std::string file260 = "\"DefaultFileName\"=\"" + std::string(260, 'f') + "\"";
  const ValueCase cases[] = {
      {"\"Directory\"=\"D:\\\\web\"", "directory", "D:\\web\\"},
      {"\"Directory\"=\"D:\\\\web\\\\\"", "directory", "D:\\web\\"},
      {"\"Directory\"=\"\"", "directory", "\\"},
      {dirLine259.c_str(), "directory", c259 + "\\"},
      {"\"Scripts\"=\"cgi\\\\\"", "scripts", "cgi\\\\"},
      {"\"Scripts\"=\"cgi\"", "scripts", "cgi\\"},
      {"\"Scripts\"=\"\"", "scripts", "scripts\\"},
      {scriptsLine259.c_str(), "scripts", s259 + "\\"},
      {realm32.c_str(), "realmName", std::string(32, 'r')},
      {realm40.c_str(), "realmName", "Default"},
      {"\"RealmName\"=\"\"", "realmName", "Default"},
      {desc39.c_str(), "description", std::string(39, 'x')},
      {desc40.c_str(), "description", ""},
      {"\"DefaultFileName\"=\"\"", "defaultFileName", "default.htm"},
      {file260.c_str(), "defaultFileName", "default.htm"},
      // The type is not examined: any data of at most 4 bytes is a number.
      {"\"BrowsingEnabled\"=\"1\"", "browsingEnabled", "1"},
      {"\"BrowsingEnabled\"=hex:00", "browsingEnabled", "0"},
      {"\"BrowsingEnabled\"=hex:01,00,00,00,00", "browsingEnabled", "0"},
      {"\"BasicAuthenticationEnabled\"=hex:00,00,00,00,00", "basicAuthenticationEnabled", "1"},
      {"\"BasicAuthenticationEnabled\"=dword:00010000", "basicAuthenticationEnabled", "1"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.value);
    testsupport::TempPrefix prefix;
    g_virtualServerTable = {};
    std::string fixture = ParamsSection("VirtualServerMap\\Default") + c.value + "\n";
    if (std::string(c.field) != "directory") fixture += "\"Directory\"=\"C:\\\\www\"\n";
    prefix.Reg(fixture);
    platform::ScopedRegKey params;
    ASSERT_EQ(platform::RegOpenKey(platform::kHkeyLocalMachine, ParametersKey, params.out()),
              platform::kOk);
    ASSERT_TRUE(LoadVirtualServers(params.get()));
    params.Reset();
    EXPECT_EQ(FieldOf(g_virtualServerTable.servers[0], c.field), c.expected);
  }
}

TEST_F(VirtualServersTest, DirectoryTooLongLeavesTheServerOut) {
  prefix_.Reg(ParamsSection("VirtualServerMap\\Big") + "\"Directory\"=\"C:\\\\" +
              std::string(257, 'd') + "\"\n" + ParamsSection("VirtualServerMap\\Small") +
              "\"Directory\"=\"C:\\\\small\"\n");
  ASSERT_TRUE(LoadVirtualServers(Params()));
  EXPECT_STREQ(g_virtualServerTable.servers[0].name, "Small");
  EXPECT_STREQ(g_virtualServerTable.servers[1].name, "");
}

TEST_F(VirtualServersTest, LoadsAtMost127InEnumerationOrder) {
  std::string fixture;
  for (int i = 129; i >= 0; --i) {  // created backwards: the order is the registry's
    char name[8];
    snprintf(name, sizeof name, "S%03d", i);
    fixture += ParamsSection(std::string("VirtualServerMap\\") + name) + "\"Directory\"=\"D:\\\\" +
               name + "\"\n";
  }
  prefix_.Reg(fixture);
  ASSERT_TRUE(LoadVirtualServers(Params()));
  EXPECT_STREQ(g_virtualServerTable.servers[0].name, "S000");
  EXPECT_STREQ(g_virtualServerTable.servers[126].name, "S126");
  EXPECT_STREQ(g_virtualServerTable.servers[126].directory, "D:\\S126\\");
  EXPECT_STREQ(g_virtualServerTable.servers[127].name, "");
  EXPECT_EQ(VirtualServerDirectory("s127"), nullptr);
}

TEST_F(VirtualServersTest, SubkeyNameTooLongEndsTheTable) {
  prefix_.Reg(ParamsSection("VirtualServerMap\\A") + "\"Directory\"=\"D:\\\\a\"\n" +
              ParamsSection("VirtualServerMap\\M" + std::string(199, 'm')) +
              "\"Directory\"=\"D:\\\\m\"\n" + ParamsSection("VirtualServerMap\\Z") +
              "\"Directory\"=\"D:\\\\z\"\n");
  ASSERT_TRUE(LoadVirtualServers(Params()));
  EXPECT_STREQ(g_virtualServerTable.servers[0].name, "A");
  EXPECT_STREQ(g_virtualServerTable.servers[1].name, "");
}

TEST_F(VirtualServersTest, MissingMapLeavesTheTableAsItWas) {
  prefix_.Reg(ParamsSection("VirtualServerMap\\Default") + "\"Directory\"=\"C:\\\\www\"\n");
  ASSERT_TRUE(LoadVirtualServers(Params()));
  prefix_.Reg(
      "[-HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\"
      "VirtualServerMap]\n");
  EXPECT_FALSE(LoadVirtualServers(Params()));
  EXPECT_STREQ(VirtualServerDirectory("default"), "C:\\www\\");
}

TEST_F(VirtualServersTest, MapWithoutLoadableServersGivesFalseAndAnEmptyTable) {
  prefix_.Reg(ParamsSection("VirtualServerMap\\Default") + "\"Directory\"=\"C:\\\\www\"\n");
  ASSERT_TRUE(LoadVirtualServers(Params()));
  prefix_.Reg(
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\"
      "VirtualServerMap\\Default]\n\"Directory\"=-\n");
  EXPECT_FALSE(LoadVirtualServers(Params()));
  EXPECT_STREQ(g_virtualServerTable.servers[0].name, "");
  int index = 0;
  EXPECT_FALSE(FindVirtualServer("Default", &index, nullptr, 0));
  EXPECT_EQ(index, -1);
}

TEST_F(VirtualServersTest, DirectoryByNameHasNoFallback) {
  prefix_.Reg(ParamsSection("VirtualServerMap\\Default") + "\"Directory\"=\"C:\\\\www\"\n" +
              ParamsSection("VirtualServerMap\\Sales") + "\"Directory\"=\"D:\\\\sales\\\\\"\n");
  ASSERT_TRUE(LoadVirtualServers(Params()));
  EXPECT_STREQ(VirtualServerDirectory("sALES"), "D:\\sales\\");
  EXPECT_EQ(VirtualServerDirectory("Other"), nullptr);
  EXPECT_EQ(VirtualServerDirectory(nullptr), nullptr);
  EXPECT_STREQ(g_serverConfig.documentDirectory, "C:\\WIN32APP\\ZEL\\Vantoria");
}

// The editor's dialogs read the map aside, as they list it, and the one
// look-up answers from what was read: the process's table and document
// directory stay as they were.
TEST_F(VirtualServersTest, ReadAsideByEitherRuleWithoutTouchingTheProcess) {
  prefix_.Reg(ParamsSection("VirtualServerMap\\A") + "\"Directory\"=\"D:\\\\a\"\n" +
              ParamsSection("VirtualServerMap\\M" + std::string(199, 'm')) + "\"Directory\"=\"D:\\\\m\"\n" +
              ParamsSection("VirtualServerMap\\NoRoot") + "\"BrowsingEnabled\"=dword:00000001\n" +
              ParamsSection("VirtualServerMap\\Z") + "\"Directory\"=\"D:\\\\z\"\n");
  VirtualServerTable loaded, listed;
  ASSERT_EQ(ReadVirtualServers(VirtualServerReading::kAsLoaded, &loaded), 0u);
  EXPECT_STREQ(loaded.servers[0].name, "A");
  EXPECT_STREQ(loaded.servers[1].name, "");
  ASSERT_EQ(ReadVirtualServers(Params(), VirtualServerReading::kAsListed, &listed), 0u);
  EXPECT_STREQ(listed.servers[0].name, "A");
  EXPECT_STREQ(listed.servers[1].name, "NoRoot");
  EXPECT_STREQ(listed.servers[1].directory, "");
  EXPECT_EQ(listed.servers[1].browsingEnabled, 1u);
  EXPECT_STREQ(listed.servers[2].name, "Z");
  EXPECT_STREQ(g_virtualServerTable.servers[0].name, "");
  EXPECT_STREQ(g_serverConfig.documentDirectory, "C:\\WIN32APP\\ZEL\\Vantoria");

  EXPECT_EQ(LookUpVirtualServer(listed, "z", true), 2);
  EXPECT_EQ(LookUpVirtualServer(listed, "", false), -1);
  EXPECT_EQ(LookUpVirtualServer(listed, nullptr, false), -1);
  auto onD = [](const VirtualServer& server) { return server.directory[0] == 'D'; };
  EXPECT_EQ(LookUpVirtualServer(listed, onD, false), 0);
  EXPECT_STREQ(g_serverConfig.documentDirectory, "C:\\WIN32APP\\ZEL\\Vantoria");

  prefix_.Reg("[-HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap]\n");
  EXPECT_EQ(ReadVirtualServers(VirtualServerReading::kAsListed, &listed), platform::kFileNotFound);
  EXPECT_STREQ(listed.servers[0].name, "");
}

TEST_F(VirtualServersTest, TheLookUpFallsBackToDefaultWhereverItStands) {
  VirtualServerTable table{};
  const char* names[] = {"Alpha", "DEFAULT", "Beta"};
  for (int i = 0; i < 3; ++i) snprintf(table.servers[i].name, sizeof table.servers[i].name, "%s", names[i]);
  EXPECT_EQ(LookUpVirtualServer(table, "beta", true), 2);
  EXPECT_EQ(LookUpVirtualServer(table, "gamma", true), 1);
  EXPECT_EQ(LookUpVirtualServer(table, "gamma", false), -1);
  EXPECT_EQ(LookUpVirtualServer(table, nullptr, true), 1);
  VirtualServerTable none{};
  EXPECT_EQ(LookUpVirtualServer(none, "Default", true), -1);
}

}  // namespace
