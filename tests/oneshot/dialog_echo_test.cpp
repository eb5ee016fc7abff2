// fmhost --one-shot prints each dialog as the administrator would have
// read it: when it has settled, and again as it closes when answers
// changed it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_prefix.h"

using testing::HasSubstr;
using testing::Not;
using testsupport::RunProgram;

namespace {

TEST(OneShotEcho, ADialogIsPrintedWhenItSettlesAndAgainAsAnswersLeaveIt) {
  testsupport::TempPrefix prefix;
  prefix.Reg("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\Realms\\"
             "Default\\Users\\joe]\n\"Pass\"=\"\"\n");
  prefix.WriteFile(prefix.DriveC("www/index.htm"), "<html></html>");
  prefix.WriteFile(prefix.DriveC("WINNT/winfile.ini"),
                   "[AddOns]\r\nQUIRN File Manager Extension=" + testsupport::BinPath("aclfm.dll") + "\r\n");
  std::string answers = prefix.dir() + "/answers";
  prefix.WriteFile(answers, "dialog TESTACL\n  select 1051 \"joe\"\n  set 1053 \"10.0.0.9\"\n  click 1056\n  close 1\nend\n");
  auto r = RunProgram("fmhost", {"--one-shot", "test", "--answers", answers, "C:\\www\\index.htm"});
  ASSERT_EQ(r.status, 0) << r.err;

  size_t shows = r.out.find("dialog TESTACL shows:\n");
  size_t closes = r.out.find("dialog TESTACL as it closes:\n");
  size_t ended = r.out.find("dialog TESTACL ended: 0\n");
  ASSERT_NE(shows, std::string::npos) << r.out;
  ASSERT_NE(closes, std::string::npos) << r.out;
  ASSERT_LT(shows, closes);
  ASSERT_LT(closes, ended);
  std::string first = r.out.substr(shows, closes - shows);
  std::string last = r.out.substr(closes, ended - closes);
  for (const char* line : {"  label \"Realm Name:\"\n", "  choice 1059 \"Default\"\n      \"Default\"\n",
                           "  choice 1051 \"\"\n      \"joe\"\n", "  list 1050\n    (empty)\n",
                           "  button \"&Test Access\" greyed default\n", "  button \"&Close\"\n"}) {
    EXPECT_THAT(first, HasSubstr(line));
  }
  EXPECT_THAT(first, HasSubstr("  check [x] \"&Use Virtual Path if applicable\"\n"));
  EXPECT_THAT(last, HasSubstr("  check [ ] \"&Use Virtual Path if applicable\"\n"));
  EXPECT_THAT(last, HasSubstr("  choice 1053 \"10.0.0.9\"\n"));
  EXPECT_THAT(last, HasSubstr("  choice 1051 \"joe\"\n"));
  EXPECT_THAT(last, HasSubstr("  button \"&Test Access\" default\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("Cancel")));  // the hidden button is left out
}

}  // namespace
