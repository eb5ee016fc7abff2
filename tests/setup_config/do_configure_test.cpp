// What the installer leaves below ParametersKey, by mode and stored version.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/profile.h"
#include "setup/run_state.h"
#include "tests/setup_config/setup_fixture.h"

namespace setup_test {
namespace {

using DoConfigureTest = SetupTest;

std::string Fixture(const char* name) {
  std::ifstream in(std::string(SETUP_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const char kKeys[] = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters";

TEST_F(DoConfigureTest, FirstInstallationWritesTheDefaults) {
  ASSERT_EQ(Install(setup::kFreshInstall), 0);
  EXPECT_EQ(ExportKey(ParametersKey), Fixture("first_install.reg"));
  EXPECT_TRUE(driver_.MessageBoxes().empty());
}

// A reset writes the same defaults into an emptied key; only the proxy
// cache directory differs (the reset skips reading the missing value).
TEST_F(DoConfigureTest, ResetWritesTheDefaultsButAnEmptyProxyCacheDirectory) {
  RegisterService();
  prefix_.Reg(std::string(kKeys) + "]\n\"PortNo\"=dword:00001f90\n\"MaxListenBacklog\"=dword:5\n" +
              kKeys + "\\VirtualServerMap\\Extra]\n\"Directory\"=\"D:\\\\x\"\n" + kKeys +
              "\\Realms\\Staff]\n\"UseExternalDLL\"=\"\"\n");
  ASSERT_EQ(Install(setup::kResetConfiguration), 0);
  std::string expected = Fixture("first_install.reg");
  std::string from = "\"ProxyCacheDirectory\"=\"C:\\\\WINNT\"";
  ASSERT_NE(expected.find(from), std::string::npos);
  expected.replace(expected.find(from), from.size(), "\"ProxyCacheDirectory\"=\"\"");
  EXPECT_EQ(ExportKey(ParametersKey), expected);
}

TEST_F(DoConfigureTest, ReinstallationKeepsTheAdministratorsSettings) {
  RegisterService();
  std::string trace(255, 't');
  prefix_.Reg(std::string(kKeys) +
              "]\n\"PortNo\"=dword:00001f90\n\"LogDirectory\"=\"D:\\\\LOGS\"\n\"TraceFile\"=\"" +
              trace +
              "\"\n\"LoggingEnabled\"=dword:00000007\n\"MaxListenBacklog\"=dword:00000005\n"
              "\"BasicAuthenticationEnabled\"=dword:1\n\"Version\"=\"Version 1.1\"\n"
              "\"MajorVersion\"=dword:1\n\"MinorVersion\"=dword:1\n"
              "\"RemoteServerMgmt\"=dword:00000009\n\"VantoriaInfo\"=\"Main site\"\n");
  ASSERT_EQ(Install(setup::kKeepAll), 0);
  EXPECT_EQ(Number("PortNo"), 8080u);
  EXPECT_EQ(Text("", "LogDirectory"), "D:\\LOGS");
  EXPECT_EQ(Text("", "TraceFile"), trace);
  EXPECT_EQ(Number("LoggingEnabled"), 1u);
  EXPECT_EQ(Number("RemoteServerMgmt"), 1u);
  EXPECT_EQ(Number("MaxListenBacklog"), 5u);  // unknown to the installer: untouched
  EXPECT_EQ(Text("", "BasicAuthenticationEnabled"), "<missing>");
  EXPECT_EQ(Text("", "Version"), "Version 1.2");
  EXPECT_EQ(Number("MinorVersion"), 2u);
  EXPECT_EQ(Text("", "VantoriaInfo"), "Main site");
}

TEST_F(DoConfigureTest, PortNumbersKeepTheirLowSixteenBits) {
  struct Case {
    const char* stored;
    uint32_t written;
  } cases[] = {{"dword:00010050", 80},   // 65616
               {"dword:00000000", 80},   // no port
               {"dword:00010000", 80},   // 65536: the low bits are no port either
               {"dword:0000ffff", 65535},
               {nullptr, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "missing");
    platform::RegDeleteTree(platform::kHkeyLocalMachine, "SYSTEM");
    RegisterService();
    if (c.stored) prefix_.Reg(std::string(kKeys) + "]\n\"PortNo\"=" + c.stored + "\n");
    ASSERT_EQ(Install(setup::kKeepAll), 0);
    EXPECT_EQ(Number("PortNo"), c.written);
  }
}

TEST_F(DoConfigureTest, ScriptExtMapOverBetaTwoIsLeftUnlessReset) {
  struct Case {
    const char* version;
    int mode;
    const char* pl;
    const char* cmd;
  } cases[] = {
      {"V1.1 Beta 2", setup::kKeepAll, "<missing>", "cmd.exe /c"},
      {"v1.1 beta 2", setup::kReinstallSamples, "<missing>", "cmd.exe /c"},
      {"V1.1 Beta 2", setup::kResetConfiguration, "perl", "<missing>"},
      {"Version 1.1", setup::kKeepAll, "perl", "cmd.exe /c"},
      {"Version 1.1", setup::kResetAndReinstall, "perl", "<missing>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " mode " + std::to_string(c.mode));
    platform::RegDeleteTree(platform::kHkeyLocalMachine, "SYSTEM");
    RegisterService();
    prefix_.Reg(std::string(kKeys) + "]\n\"Version\"=\"" + c.version + "\"\n" + kKeys +
                "\\ScriptExtMap]\n\"bat\"=\"cmd.exe /c\"\n");
    ASSERT_EQ(Install(c.mode), 0);
    EXPECT_EQ(Text("ScriptExtMap", "pl"), c.pl);
    EXPECT_EQ(Text("ScriptExtMap", "bat"), c.cmd);
  }
}

TEST_F(DoConfigureTest, ResetRemovesExtraVirtualServersAndRealms) {
  RegisterService();
  prefix_.Reg(std::string(kKeys) + "\\VirtualServerMap\\Extra]\n\"Directory\"=\"D:\\\\x\"\n" +
              kKeys + "\\Realms\\Staff]\n\"UseExternalDLL\"=\"\"\n");
  ASSERT_EQ(Install(setup::kKeepAll), 0);
  EXPECT_TRUE(KeyExists(std::string(ParametersKey) + "\\VirtualServerMap\\Extra"));
  ASSERT_EQ(Install(setup::kResetAndReinstall), 0);
  EXPECT_FALSE(KeyExists(std::string(ParametersKey) + "\\VirtualServerMap\\Extra"));
  EXPECT_FALSE(KeyExists(std::string(ParametersKey) + "\\Realms\\Staff"));
  EXPECT_TRUE(KeyExists(std::string(ParametersKey) + "\\Realms\\Default"));
}

TEST_F(DoConfigureTest, ExtensionMappingIsRecreatedWithWhatItHeld) {
  RegisterService();
  std::string longName = "VERYLONGEXTENSION";  // over the table's 9 characters
  prefix_.Reg(std::string(kKeys) + "\\ExtensionMapping]\n\"PDF\"=\"application/pdf\"\n\"" +
              longName + "\"=\"text/x-long\"\n");
  ASSERT_EQ(Install(setup::kKeepAll), 0);
  std::string text = ExportKey((std::string(ParametersKey) + "\\ExtensionMapping").c_str());
  EXPECT_EQ(text, std::string("REGEDIT4\r\n\r\n") + kKeys +
                      "\\ExtensionMapping]\r\n\"PDF\"=\"application/pdf\"\r\n\"" + longName +
                      "\"=\"text/x-long\"\r\n\r\n");

  // An existing key with no values stays empty.
  platform::ScopedRegKey key;
  std::string path = std::string(ParametersKey) + "\\ExtensionMapping";
  platform::RegDeleteTree(platform::kHkeyLocalMachine, path.c_str());
  ASSERT_EQ(platform::RegCreateKey(platform::kHkeyLocalMachine, path.c_str(), key.out()), 0u);
  key.Reset();
  ASSERT_EQ(Install(setup::kKeepAll), 0);
  ASSERT_EQ(platform::RegOpenKey(platform::kHkeyLocalMachine,
                                 (std::string(ParametersKey) + "\\ExtensionMapping").c_str(),
                                 key.out()),
            0u);
  platform::RegKeyInfo info;
  platform::RegQueryInfo(key.get(), &info);
  key.Reset();
  EXPECT_EQ(info.values, 0u);
}

TEST_F(DoConfigureTest, LongValuesAreCarriedOverWhole) {
  RegisterService();
  std::string logTypes;
  for (int i = 0; i < 40; ++i) logTypes += "TYPE" + std::to_string(i) + "=1,";
  std::string hex;
  std::string list;
  for (char ch : logTypes) list += ch == ',' ? '\0' : ch;
  list += '\0';
  for (unsigned char ch : list) {
    char b[4];
    snprintf(b, sizeof b, "%02x,", ch);
    hex += b;
  }
  hex.pop_back();
  ASSERT_GT(list.size(), 256u);
  std::string description(200, 'd');
  std::string directory = "D:\\" + std::string(150, 'w') + "\\";
  prefix_.Reg(std::string(kKeys) + "\\LogEntries]\n\"LogTypes\"=hex(7):" + hex + "\n" + kKeys +
              "\\VirtualServerMap\\Default]\n\"Description\"=\"" + description + "\"\n");
  ASSERT_EQ(Install(setup::kKeepAll, directory.c_str()), 0);
  platform::ScopedRegKey key;
  ASSERT_EQ(platform::RegOpenKey(platform::kHkeyLocalMachine,
                                 (std::string(ParametersKey) + "\\LogEntries").c_str(), key.out()),
            0u);
  setup::WholeValue value;
  ASSERT_TRUE(setup::ReadWholeValue(key.get(), "LogTypes", &value));
  key.Reset();
  EXPECT_EQ(std::string(value.data.begin(), value.data.end()), list);
  EXPECT_EQ(Text("VirtualServerMap\\Default", "Description"), description);
  EXPECT_EQ(Text("VirtualServerMap\\Default", "Directory"), directory);
}

TEST_F(DoConfigureTest, VirtualServerValuesKeepTheirsOrTakeTheDefault) {
  struct Case {
    const char* stored;
    const char* written;
  } cases[] = {{"\"Main\"", "Main"}, {"\"\"", "The default server"}, {nullptr, "The default server"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "missing");
    platform::RegDeleteTree(platform::kHkeyLocalMachine, "SYSTEM");
    RegisterService();
    prefix_.Reg(std::string(kKeys) + "\\VirtualServerMap\\Default]\n\"BrowsingEnabled\"=dword:5\n" +
                (c.stored ? std::string("\"Description\"=") + c.stored + "\n" : ""));
    ASSERT_EQ(Install(setup::kKeepAll), 0);
    EXPECT_EQ(Text("VirtualServerMap\\Default", "Description"), c.written);
    EXPECT_EQ(Number("BrowsingEnabled", "VirtualServerMap\\Default"), 1u);
  }
}

TEST_F(DoConfigureTest, AFailedIconWriteShowsTheInstallersMessageAndGoesOn) {
  platform::registry_testing::FailValueWrites("image/*", 1016);
  ASSERT_EQ(Install(setup::kFreshInstall), 0);
  auto boxes = driver_.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Vantoria Setup - Configuration");
  EXPECT_EQ(boxes[0].icon, ui::MessageBoxIcon::Error);
  EXPECT_EQ(Text("MIMEIconMap", "image/*"), "<missing>");
  EXPECT_EQ(Text("MIMEIconMap", "audio/*"), "<missing>");  // writing stops there
  EXPECT_EQ(Text("VirtualServerMap\\Default", "RealmName"), "Default");
}

TEST_F(DoConfigureTest, KeysThatCannotBeCreatedStopOrAreReported) {
  struct Case {
    const char* key;
    long result;
    const char* caption;
    const char* text;
    bool addOnWritten;
  } cases[] = {
      {"Performance", 1016, "DoConfigure", "Error 1016: Unable to create Performance Key", false},
      {"Parameters", 1016, "DoConfigure", "Error 1016: Unable to create HTTP Server Key", false},
      {"VirtualServerMap\\Default", 0, "DoVirtualServerConfiguration",
       "Error 1016: Unable to save Virtual Server Registry Key information", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    platform::RegDeleteTree(platform::kHkeyLocalMachine, "SYSTEM");
    platform::WriteProfileString("winfile.ini", "AddOns", nullptr, nullptr);
    size_t before = driver_.MessageBoxes().size();
    platform::registry_testing::FailKeyCreates(c.key, 1016);
    EXPECT_EQ(Install(setup::kFreshInstall), c.result);
    platform::registry_testing::FailKeyCreates(nullptr, 0);
    auto boxes = driver_.MessageBoxes();
    ASSERT_EQ(boxes.size(), before + 1);
    EXPECT_EQ(boxes[before].title, c.caption);
    EXPECT_EQ(boxes[before].text, c.text);
    EXPECT_EQ(boxes[before].icon, ui::MessageBoxIcon::Warning);
    char module[300];
    platform::GetProfileString("winfile.ini", "AddOns", "QUIRN File Manager Extension", "", module,
                               sizeof module);
    EXPECT_EQ(module[0] != '\0', c.addOnWritten);
  }
}

}  // namespace
}  // namespace setup_test

namespace setup_test {
namespace {

TEST_F(DoConfigureTest, VantconfigDiffListsWhatTheInstallerChanged) {
  RegisterService();
  prefix_.Reg(std::string(kKeys) + "]\n\"PortNo\"=dword:00010050\n\"Version\"=\"Version 1.1\"\n"
              "\"BasicAuthenticationEnabled\"=dword:1\n");
  std::string snapshot = ExportKey("SYSTEM\\CurrentControlSet\\Services\\Vantoria");
  std::string file = prefix_.dir() + "/before.reg";
  prefix_.WriteFile(file, snapshot);
  auto same = testsupport::RunProgram("vantconfig", {"--diff", file});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.out, "");

  ASSERT_EQ(Install(setup::kKeepAll), 0);
  auto changed = testsupport::RunProgram("vantconfig", {"--diff", file});
  EXPECT_EQ(changed.status, 4) << changed.err;
  std::string params = std::string(kKeys) + "] ";
  EXPECT_NE(changed.out.find("~ " + params + "\"PortNo\"=dword:00010050 -> dword:00000050\n"),
            std::string::npos)
      << changed.out;
  EXPECT_NE(changed.out.find("~ " + params + "\"Version\"=\"Version 1.1\" -> \"Version 1.2\"\n"),
            std::string::npos);
  EXPECT_NE(changed.out.find("- " + params + "\"BasicAuthenticationEnabled\"=dword:00000001\n"),
            std::string::npos);
  EXPECT_NE(changed.out.find("+ " + std::string(kKeys) + "\\VirtualServerMap\\Default]\n"),
            std::string::npos);

  auto bad = testsupport::RunProgram("vantconfig", {"--diff", prefix_.dir() + "/missing.reg"});
  EXPECT_EQ(bad.status, 2);
}

}  // namespace
}  // namespace setup_test

namespace setup_test {
namespace {

TEST_F(DoConfigureTest, AReinstallationKeepsASnapshotForTheDiff) {
  RegisterService();
  prefix_.Reg(std::string(kKeys) + "]\n\"PortNo\"=dword:00001f90\n");
  ASSERT_EQ(Install(setup::kKeepAll), 0);
  std::string snapshot = prefix_.dir() + "/setup-previous.reg";
  struct stat st;
  // Only a run that finished puts it there.
  EXPECT_NE(stat(snapshot.c_str(), &st), 0);
  setup::FinishRun(kInstallDirectory);
  ASSERT_EQ(stat(snapshot.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto diff = testsupport::RunProgram("vantconfig", {"--diff", snapshot});
  EXPECT_EQ(diff.status, 4);
  EXPECT_NE(diff.out.find("\"Version\"=\"Version 1.2\""), std::string::npos) << diff.out;
  EXPECT_EQ(diff.out.find("PortNo"), std::string::npos) << diff.out;  // kept
}

}  // namespace
}  // namespace setup_test
