// regtool set, delete and import --dry-run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/regfile.h"
#include "platform/registry.h"
#include "tests/support/test_prefix.h"

namespace {

using testsupport::RunProgram;
using testsupport::RunResult;

class RegtoolChangeTest : public ::testing::Test {
 protected:
  std::string Export(const char* subkey) {
    platform::RegResetConnection();  // see what the tool wrote
    std::string text, error;
    if (!platform::ExportRegText(platform::kHkeyLocalMachine, subkey, &text, &error)) return error;
    return text;
  }
  testsupport::TempPrefix prefix;
};

TEST_F(RegtoolChangeTest, SetWritesEachTypeAsAnImportWould) {
  struct Case {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"Text", "REG_SZ", "default.htm"}, "\"Text\"=\"default.htm\""},
      {{"Port", "reg_dword", "0x50"}, "\"Port\"=dword:00000050"},
      {{"Big", "REG_DWORD", "4294967295"}, "\"Big\"=dword:ffffffff"},
      {{"Path", "REG_EXPAND_SZ", "%SystemRoot%"}, "\"Path\"=hex(2):25,53,79,73,74,65,6d,52,6f,6f,74,25,00"},
      {{"Blob", "REG_BINARY", "01,ff", "0a0b", "1,2"}, "\"Blob\"=hex:01,ff,0a,0b,01,02"},
      {{"List", "REG_MULTI_SZ", "a", "b"}, "\"List\"=hex(7):61,00,62,00,00"},
      {{"None", "REG_MULTI_SZ"}, "\"None\"=hex(7):00"},
      {{"@", "REG_SZ", "x"}, "@=\"x\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"set", "HKLM\\SOFTWARE\\New\\Key"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = RunProgram("regtool", args);
    EXPECT_EQ(r.status, 0) << c.line << ": " << r.err;
    EXPECT_NE(Export("SOFTWARE\\New").find(std::string(c.line) + "\r\n"), std::string::npos)
        << c.line << "\n" << Export("SOFTWARE\\New");
  }
}

TEST_F(RegtoolChangeTest, SetRefusesDataThatDoesNotFitTheType) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"v", "REG_DWORD", "4294967296"}, "is not a number from 0 to 4294967295"},
      {{"v", "REG_DWORD", "12x"}, "is not a number"},
      {{"v", "REG_SZ", "a", "b"}, "REG_SZ takes one text"},
      {{"v", "REG_BINARY", "0g"}, "REG_BINARY takes hex bytes"},
      {{"v", "REG_BINARY", "123"}, "REG_BINARY takes hex bytes"},
      {{"v", "REG_MULTI_SZ", "a", ""}, "cannot be empty"},
      {{"v", "REG_QWORD", "1"}, "unknown type \"REG_QWORD\""},
      {{"v"}, "set takes a key, a value name, a type and its data"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"set", "HKLM\\SOFTWARE\\New"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = RunProgram("regtool", args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_NE(Export("SOFTWARE\\New").find("does not exist"), std::string::npos);
}

TEST_F(RegtoolChangeTest, DeleteTakesAValueOrAKeyWithWhatIsBelow) {
  prefix.Reg("[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"keep\"=\"1\"\n\"drop\"=\"2\"\n@=\"d\"\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\B\\C]\n\"x\"=dword:00000001\n");
  EXPECT_EQ(RunProgram("regtool", {"delete", "HKLM\\SOFTWARE\\A", "drop"}).status, 0);
  EXPECT_EQ(RunProgram("regtool", {"delete", "HKLM\\SOFTWARE\\A", "@"}).status, 0);
  EXPECT_EQ(Export("SOFTWARE\\A"),
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\r\n\"keep\"=\"1\"\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\B]\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\B\\C]\r\n\"x\"=dword:00000001\r\n\r\n");

  RunResult missing = RunProgram("regtool", {"delete", "HKLM\\SOFTWARE\\A", "drop"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no value \"drop\""), std::string::npos) << missing.err;
  RunResult root = RunProgram("regtool", {"delete", "HKLM"});
  EXPECT_EQ(root.status, 1);
  EXPECT_NE(root.err.find("a root key cannot be deleted"), std::string::npos);

  EXPECT_EQ(RunProgram("regtool", {"delete", "HKLM\\SOFTWARE\\A"}).status, 0);
  EXPECT_NE(Export("SOFTWARE\\A").find("does not exist"), std::string::npos);
  RunResult gone = RunProgram("regtool", {"delete", "HKLM\\SOFTWARE\\A"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.err.find("does not exist"), std::string::npos);
}

TEST_F(RegtoolChangeTest, DryRunPrintsTheChangesAndMakesNone) {
  prefix.Reg("[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"Port\"=dword:00000050\n\"Old\"=\"o\"\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\n\"x\"=\"1\"\n");
  std::string before = Export("SOFTWARE");
  std::string file = prefix.dir() + "/change.reg";
  prefix.WriteFile(file,
                   "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\r\n\"Port\"=dword:00000051\r\n"
                   "\"New\"=\"n\"\r\n\"Old\"=-\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\r\n"
                   "[HKEY_CLASSES_ROOT\\.htm]\r\n@=\"htmlfile\"\r\n");
  RunResult r = RunProgram("regtool", {"import", "--dry-run", file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "+ [HKEY_CLASSES_ROOT\\.htm]\n"
            "+ [HKEY_CLASSES_ROOT\\.htm] @=\"htmlfile\"\n"
            "~ [HKEY_LOCAL_MACHINE\\SOFTWARE\\A] \"Port\"=dword:00000050 -> dword:00000051\n"
            "+ [HKEY_LOCAL_MACHINE\\SOFTWARE\\A] \"New\"=\"n\"\n"
            "- [HKEY_LOCAL_MACHINE\\SOFTWARE\\A] \"Old\"=\"o\"\n"
            "- [HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\n"
            "- [HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone] \"x\"=\"1\"\n");
  EXPECT_EQ(Export("SOFTWARE"), before);

  // What the import itself would refuse, the dry run refuses the same way.
  prefix.WriteFile(file, "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\r\n\"x\"=dword:zz\r\n");
  RunResult bad = RunProgram("regtool", {"import", file, "--dry-run"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find(":3: malformed dword"), std::string::npos) << bad.err;
  EXPECT_EQ(Export("SOFTWARE"), before);

  prefix.WriteFile(file, "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\r\n\"Port\"=dword:00000050\r\n");
  EXPECT_EQ(RunProgram("regtool", {"import", "--dry-run", file}).out, "no change\n");
}

}  // namespace
