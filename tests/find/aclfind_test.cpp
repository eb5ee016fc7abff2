// aclfind end to end: the lines, the paths for scripts, the exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "tests/support/test_prefix.h"

namespace {

using ::testing::HasSubstr;
using testsupport::RunProgram;

class AclFind : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.GAC"), "");
    prefix_.WriteFile(prefix_.DriveC("www/index.htm"), "");
    prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.ACL/index.htm"), "");
    prefix_.WriteFile(prefix_.DriveC("www/My Docs (old)/$QUIRN$.DAC"), "");
    prefix_.WriteFile(prefix_.DriveC("www/My Docs (old)/$QUIRN$.ACL/a b.htm"), "");
  }
  testsupport::TempPrefix prefix_;
};

TEST_F(AclFind, PrintsTheLinesAsTheResultsDialogListsThem) {
  auto result = RunProgram("aclfind", {"C:\\www"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "C:\\www (Global)\n"
            "  C:\\www\\index.htm\n"
            "C:\\www\\My Docs (old) (Browse)\n"
            "  C:\\www\\My Docs (old)\\a b.htm\n");
  EXPECT_EQ(result.err, "");  // not a terminal: no progress line
  // A native path below the drive gives the same.
  EXPECT_EQ(RunProgram("aclfind", {prefix_.DriveC("www")}).out, result.out);
}

TEST_F(AclFind, OptionsChooseKindsAndDepth) {
  EXPECT_EQ(RunProgram("aclfind", {"--browse", "--global", "C:/www"}).out,
            "C:\\www (Global)\nC:\\www\\My Docs (old) (Browse)\n");
  EXPECT_EQ(RunProgram("aclfind", {"--no-subdirectories", "C:\\www"}).out,
            "C:\\www (Global)\n  C:\\www\\index.htm\n");
  EXPECT_EQ(RunProgram("aclfind", {"--file", "C:\\www\\index.htm"}).out, "C:\\www\\index.htm\n");
}

TEST_F(AclFind, Print0GivesTheObjectsForScripts) {
  auto result = RunProgram("aclfind", {"--file", "--print0", "C:\\www"});
  EXPECT_EQ(result.status, 0);
  std::string expected = "C:\\www\\index.htm";
  expected += '\0';
  expected += "C:\\www\\My Docs (old)\\a b.htm";
  expected += '\0';
  EXPECT_EQ(result.out, expected);
}

TEST_F(AclFind, ExitStatus) {
  prefix_.WriteFile(prefix_.DriveC("empty/a.htm"), "");
  EXPECT_EQ(RunProgram("aclfind", {"C:\\empty"}).status, 1);
  auto missing = RunProgram("aclfind", {"C:\\www\\index.htm\\x", "C:\\www"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.err, HasSubstr("aclfind: C:\\www\\index.htm\\x: "));
  EXPECT_THAT(missing.out, HasSubstr("C:\\www (Global)"));  // the next START still searched
  EXPECT_EQ(RunProgram("aclfind", {}).status, 2);
  EXPECT_EQ(RunProgram("aclfind", {"--bogus", "C:\\www"}).status, 2);
  auto help = RunProgram("aclfind", {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("--print0"));
}

}  // namespace
