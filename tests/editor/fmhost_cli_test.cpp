// The editor driven through the headless File Manager host, as an
// administrator (or another file manager's user menu) runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_prefix.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::BinPath;
using testsupport::RunProgram;
using testsupport::RunResult;

int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The warning box as fmhost prints it.
std::string Warning(const std::string& text) {
  return "message box \"Vantoria Access Control Editor\" (warning, OK)\n  " + text +
         "\n  answered OK\n";
}

class FmHostOneShot : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_.WriteFile(prefix_.DriveC("www/index.htm"), "<html></html>");
    prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.ACL/index.htm"), "Allow-user:\tGET, joe, *, Web\r\n");
    prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.DAC"), "");
    prefix_.WriteFile(prefix_.DriveC("www/docs/a.htm"), "");
    // As the installer registers the editor.
    AddOns("QUIRN File Manager Extension=" + BinPath("aclfm.dll") + "\r\n");
  }

  void AddOns(const std::string& lines) {
    prefix_.WriteFile(prefix_.DriveC("WINNT/winfile.ini"),
                      "[Settings]\r\nLowerCase=0\r\n\r\n[AddOns]\r\n" + lines);
  }

  RunResult Run(const std::vector<std::string>& args) { return RunProgram("fmhost", args); }

  testsupport::TempPrefix prefix_;
};

TEST_F(FmHostOneShot, GuardMessagesCarryTheCommandsVerb) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--one-shot", "edit", "C:\\www\\$QUIRN$.ACL\\index.htm"},
       "Cannot edit access control on access control file/directory"},
      {{"--one-shot", "remove", "C:\\www\\$QUIRN$.ACL\\index.htm"},
       "Cannot delete access control on access control file/directory"},
      {{"--one-shot", "test", "C:\\www\\$QUIRN$.DAC"},
       "Cannot test access control on access control file/directory"},
      {{"--one-shot", "7", "--tree", "C:\\www\\$QUIRN$.ACL"},
       "Cannot view access control on access control file/directory"},
      // Typed in another case, the name is taken as the file system stores it.
      {{"--one-shot", "Edit", "c:\\WWW\\$quirn$.acl\\INDEX.HTM"},
       "Cannot edit access control on access control file/directory"},
      {{"--one-shot", "edit"}, "You must select an object (file/directory) to edit access control"},
      {{"--one-shot", "Remove Access Control"},
       "You must select an object (file/directory) to delete access control"},
      {{"--one-shot", "find"}, "You must select an object (file/directory) to do find objects"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + (c.args.size() > 2 ? c.args.back() : ""));
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Warning(c.message));
  }
}

TEST_F(FmHostOneShot, NativePathsAreSelectedInDriveForm) {
  RunResult r = Run({"--one-shot", "view", prefix_.DriveC("www/$QUIRN$.ACL/index.htm")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Warning("Cannot view access control on access control file/directory"));
}

TEST_F(FmHostOneShot, ACommandThatShowsNothingIsReported) {
  // Every command of the menu shows something; a number outside it does not.
  RunResult r = Run({"--one-shot", "9", "C:\\www\\index.htm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("command 9 showed no dialog, message or help"));
}

TEST_F(FmHostOneShot, MenuStatesFollowTheSelectionAndFocus) {
  RunResult none = Run({"--menu"});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_THAT(none.out, HasSubstr("menu \"&Vantoria\"\n"));
  for (const char* item : {"item 5 greyed \"&Test Access Control...\"",
                           "item 3 greyed \"&Edit Access Control...\"",
                           "item 7 greyed \"&View Access Control...\"",
                           "item 2 greyed \"&Remove Access Control...\"",
                           "item 4 greyed \"&Find Objects...\"",
                           "item 6 enabled \"Flush Server ACL &Cache\"",
                           "item 8 enabled \"Configure &Vantoria...\""})
    EXPECT_THAT(none.out, HasSubstr(item));

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--menu", "--tree", "C:\\www"},
        std::vector<std::string>{"--menu", "C:\\www\\index.htm", "C:\\www\\docs"}}) {
    RunResult some = Run(args);
    ASSERT_EQ(some.status, 0) << some.err;
    EXPECT_THAT(some.out, Not(HasSubstr("greyed")));
  }

  // Help strings and the tool bar come along.
  EXPECT_THAT(none.out, HasSubstr("help 6 \"Tell the Vantoria Server to flush the Access Control cache\"\n"));
  EXPECT_THAT(none.out, HasSubstr("toolbar bitmap 111 images 7\n"));
  EXPECT_THAT(none.out, HasSubstr("button 5 style 0 string 5 \"\"\n"));
  EXPECT_THAT(none.out,
              HasSubstr("button 8 style 0 string 8 \"Start the Control Panel Applet to configure "
                        "the Vantoria Server\"\n"));
}

TEST_F(FmHostOneShot, ServerCommandsSayTheyCouldNotRun) {
  RunResult flush = Run({"--one-shot", "flush"});
  EXPECT_EQ(flush.status, 0) << flush.err;
  EXPECT_THAT(flush.out, HasSubstr("(information, OK)\n  The Vantoria Service cannot be contacted, error is "));
  RunResult configure = Run({"--one-shot", "configure", "C:\\www\\index.htm"});
  EXPECT_EQ(configure.status, 0) << configure.err;
  EXPECT_THAT(configure.out, HasSubstr("(warning, OK)\n  Cannot start the Control Panel Applet, error is "));
}

TEST_F(FmHostOneShot, TopicOpensTheHelpFileAtTheCommandsContext) {
  RunResult r = Run({"--topic", "edit"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "help context C:\\WINNT\\system32\\WEBMAIN.HLP 4512\n");
}

TEST_F(FmHostOneShot, BrokenAddOnsAreReportedOnceAndTheOthersLoad) {
  prefix_.WriteFile(prefix_.DriveC("WINNT/system32/notelf.dll"), "MZ this is not a shared object");
  AddOns("Gone=C:\\WINNT\\system32\\gone.dll\r\n"
         "Not a module=C:\\WINNT\\system32\\notelf.dll\r\n"
         "No entry=" + BinPath("libplatform.so") + "\r\n"
         "QUIRN File Manager Extension=" + BinPath("aclfm.dll") + "\r\n");
  RunResult r = Run({"--list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\"QUIRN File Manager Extension\""));
  EXPECT_THAT(r.out, HasSubstr("\"&Vantoria\""));
  EXPECT_EQ(Occurrences(r.err, "\"Gone\""), 1) << r.err;
  EXPECT_EQ(Occurrences(r.err, "\"Not a module\""), 1) << r.err;
  EXPECT_EQ(Occurrences(r.err, "\"No entry\""), 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("has no FMExtensionProc entry point"));
  EXPECT_EQ(Occurrences(r.err, "QUIRN"), 0) << r.err;

  // A command still reaches the one that loaded.
  RunResult edit = Run({"--one-shot", "edit"});
  EXPECT_EQ(edit.status, 0) << edit.err;
  EXPECT_THAT(edit.out, HasSubstr("to edit access control"));
}

TEST_F(FmHostOneShot, AnswerScriptsAnswerTheBoxesAndSayWhenTheyDidNotFit) {
  std::string answers = prefix_.dir() + "/answers.txt";
  prefix_.WriteFile(answers, "# the refusal is expected\nmsgbox ok \"Cannot edit*\"\n");
  RunResult fits = Run({"--one-shot", "edit", "--answers", answers, "C:\\www\\$QUIRN$.ACL\\index.htm"});
  EXPECT_EQ(fits.status, 0) << fits.err;
  EXPECT_EQ(fits.out, Warning("Cannot edit access control on access control file/directory"));

  prefix_.WriteFile(answers, "dialog EDITSECURITY\n  close ok\nend\n");
  RunResult unused = Run({"--one-shot", "edit", "--answers", answers, "C:\\www\\$QUIRN$.ACL\\index.htm"});
  EXPECT_EQ(unused.status, 3);
  EXPECT_THAT(unused.err, HasSubstr("fmhost: answers: "));
  EXPECT_THAT(unused.err, HasSubstr("EDITSECURITY"));

  prefix_.WriteFile(answers, "dialog EDITSECURITY\n  clik 1\n");
  RunResult malformed = Run({"--one-shot", "edit", "--answers", answers});
  EXPECT_EQ(malformed.status, 2);
  EXPECT_THAT(malformed.err, HasSubstr("line 2"));
  EXPECT_EQ(malformed.out, "");
}

TEST_F(FmHostOneShot, CommandLineErrorsAndHelp) {
  RunResult help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("Usage: fmhost --one-shot COMMAND"));

  struct Case {
    std::vector<std::string> args;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {{}, 2, "say what to do"},
      {{"--one-shot"}, 2, "--one-shot needs a value"},
      {{"--bogus"}, 2, "unknown option --bogus"},
      {{"--one-shot", "edit", "--menu"}, 2, "only one of"},
      {{"--one-shot", "edit", "--focus", "sideways"}, 2, "unknown focus"},
      {{"--one-shot", "edit", "C:\\www\\gone.htm"}, 2, "C:\\www\\gone.htm: no such file or directory"},
      {{"--one-shot", "edit", "--tree", "C:\\www\\index.htm"}, 2, "not a directory"},
      {{"--one-shot", "frobnicate"}, 2, "no command `frobnicate`"},
      {{"--one-shot", "edit", "--answers", "/nonexistent/answers"}, 2, "/nonexistent/answers"},
      {{"--one-shot", "edit", "--extension", "other.dll"}, 1, "no extension \"other.dll\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.error));
  }
}

TEST_F(FmHostOneShot, NothingRegisteredIsAnError) {
  AddOns("");
  RunResult r = Run({"--one-shot", "edit"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("no extension is loaded"));
}

}  // namespace
