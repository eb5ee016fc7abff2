// View and Flush through the headless File Manager host, as a file
// manager's user menu runs them: the module loaded from winfile.ini, the
// dialogs answered from a script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_prefix.h"

namespace {

using ::testing::HasSubstr;
using testsupport::RunProgram;
using testsupport::RunResult;

class FmHostView : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_.WriteFile(prefix_.DriveC("www/index.htm"), "<html></html>");
    prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.ACL/index.htm"), "Allow-user:\tGET, joe, *, Web\r\n");
    prefix_.WriteFile(prefix_.DriveC("WINNT/winfile.ini"),
                      "[AddOns]\r\nQUIRN File Manager Extension=" + testsupport::BinPath("aclfm.dll") + "\r\n");
  }
  void TearDown() override { RunProgram("vantsvc", {"--stop"}); }
  testsupport::TempPrefix prefix_;
};

TEST_F(FmHostView, ViewOpensOnTheSelectedFile) {
  std::string answers = prefix_.dir() + "/answers";
  prefix_.WriteFile(answers, "dialog VIEWACL\n  click 1083\n  close 1\nend\n");
  RunResult r = RunProgram("fmhost", {"--one-shot", "view", "--answers", answers, "C:\\www\\index.htm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "dialog VIEWACL opened\n"
            "dialog VIEWACL shown \"Viewing Access Control for C:\\www\\index.htm\"\n"
            "dialog VIEWACL shows:\n"
            "  label \"Current File Access Control:\"\n"
            "  list 1082\n"
            "      \"Allow-user:\\tGET, joe, *, Web\"\n"
            "  button \"&Close\"\n"
            "  button \"&Help\"\n"
            "  button \"&Edit ACLs...\" default\n"
            "  button \"&Test ACLs..\"\n"
            "  button \"&Remove ACLs..\"\n"
            "  button \"<--  &Previous Object\" greyed\n"
            "  button \"&Next Object  -->\" greyed\n"
            "help context C:\\WINNT\\system32\\WEBMAIN.HLP 4556\n"
            "dialog VIEWACL ended: 0\n");
}

TEST_F(FmHostView, FlushReachesTheServiceOrSaysItCannot) {
  ASSERT_EQ(RunProgram("vantsvc", {"--register"}).status, 0);
  RunResult stopped = RunProgram("fmhost", {"--one-shot", "flush"});
  EXPECT_EQ(stopped.status, 0) << stopped.err;
  EXPECT_EQ(stopped.out,
            "message box \"Vantoria Access Control Editor\" (information, OK)\n"
            "  The Vantoria Service cannot be contacted, error is The service is not running\n"
            "  answered OK\n");

  ASSERT_EQ(RunProgram("vantsvc", {"--start", "--lifetime", "60"}).status, 0);
  RunResult running = RunProgram("fmhost", {"--one-shot", "flush"});
  EXPECT_EQ(running.status, 0) << running.err;
  EXPECT_THAT(running.out, HasSubstr("  The Vantoria server has emptied its ACL cache"));
}

}  // namespace
