// The answer-script format: what a one-shot run reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/fixture.h"
#include "ui/answer_script.h"

namespace {

using namespace uitest;

std::vector<std::string>* seen;

std::string Text(ui::Hwnd dlg, int id) {
  char buffer[64];
  ui::GetDlgItemText(dlg, id, buffer, sizeof buffer);
  return buffer;
}

// Confirms each OK with a question; a Yes ends the dialog.
intptr_t ScriptedProc(ui::Hwnd dlg, uint32_t msg, ui::WParam w, ui::LParam) {
  if (msg == ui::kWmInitDialog) {
    for (const char* m : {"*", "GET", "HEAD"}) ui::AddItem(ui::GetDlgItem(dlg, kCombo), m);
    for (const char* m : {"Allow-user:\t*, ann, *, Default", "b", "c"}) ui::AddItem(ui::GetDlgItem(dlg, kMulti), m);
    return 1;
  }
  if (msg == ui::kWmCommand && ui::CommandId(w) == ui::kIdOk) {
    seen->push_back("combo " + Text(dlg, kCombo) + ", edit " + Text(dlg, kEdit) + ", box " +
                    std::to_string(ui::IsDlgButtonChecked(dlg, kTriState)) + ", selected " +
                    std::to_string(ui::GetSelectedCount(ui::GetDlgItem(dlg, kMulti))));
    if (ui::MessageBox(dlg, "Save the changes?", "Vantoria Access Control Editor",
                       ui::kMbYesNo | ui::kMbIconWarning | ui::kMbDefButton2) == ui::kIdYes) {
      ui::EndDialog(dlg, 1);
    }
    return 1;
  }
  if (msg == ui::kWmCommand && ui::CommandId(w) == ui::kIdCancel) {
    ui::EndDialog(dlg, -1);
    return 1;
  }
  return 0;
}

TEST(AnswerScript, DrivesADialogAsWritten) {
  const char* script = R"(# an administrator's session
timeout 2000
msgbox ok "unrelated"

dialog WORK
  select 102 "head"
  set 104 "abc"
  check 105 2          # twice: checked, then indeterminate
  selectmany 101 "Allow-user:\t*, ann, *, Default" #2
  close ok
  msgbox no "save the*"
  click ok
  msgbox yes
end
)";
  ui::HeadlessDriver driver;
  ui::ScriptError error;
  ASSERT_TRUE(ui::ParseAnswerScript(script, &driver, &error)) << ui::FormatScriptError(error);
  ui::ScopedRenderer use(&driver);
  std::vector<std::string> log;
  seen = &log;
  EXPECT_EQ(ui::DialogBox(TestModule(), "WORK", ui::Hwnd::None, ScriptedProc), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"combo HEAD, edit abc, box 2, selected 2", "combo HEAD, edit abc, box 2, selected 2"}));
  // "close ok" did not end the dialog (the answer was No): that is reported.
  auto problems = driver.Problems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("line 10"), std::string::npos);
  EXPECT_NE(problems[0].find("did not end"), std::string::npos);
  auto unused = driver.UnusedScript();
  ASSERT_EQ(unused.size(), 1u);
  EXPECT_NE(unused[0].find("line 3"), std::string::npos);
  auto boxes = driver.MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].result, ui::kIdNo);
  EXPECT_EQ(boxes[1].result, ui::kIdYes);
  EXPECT_EQ(boxes[1].dialog, "WORK");
}

TEST(AnswerScript, AMalformedLineIsReportedWithItsNumberAndChangesNothing) {
  struct Case {
    const char* script;
    int line;
    const char* says;
  };
  for (Case c : std::vector<Case>{
           {"dialog A\n  clik 1\n", 2, "unknown command `clik`"},
           {"click 1\n", 1, "inside a `dialog` section"},
           {"dialog A\n\n  set 1 \"open\n", 3, "missing closing quote"},
           {"dialog A\n  check 1 3\n", 2, "not a check state"},
           {"msgbox maybe\n", 1, "not a message box result"},
           {"dialog A\n  select x \"a\"\n", 2, "not a control id"},
           {"dialog\n", 1, "usage: dialog NAME"},
           {"dialog A\n  key tab\n", 2, "not a key"},
           {"timeout soon\n", 1, "not a number"},
           {"dialog A\nend\nend\n", 3, "inside a `dialog` section"},
           {"dialog A\n  set 1 \"a\\qb\"\n", 2, "unknown escape"},
       }) {
    ui::HeadlessDriver driver;
    ui::ScriptError error;
    EXPECT_FALSE(ui::ParseAnswerScript(c.script, &driver, &error)) << c.script;
    EXPECT_EQ(error.line, c.line) << c.script;
    EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message;
    EXPECT_EQ(ui::FormatScriptError(error).rfind("line " + std::to_string(c.line) + ": ", 0), 0u);
    EXPECT_TRUE(driver.UnusedScript().empty());  // nothing was added
  }
}

TEST(AnswerScript, AnUnreadableFileIsReported) {
  ui::HeadlessDriver driver;
  ui::ScriptError error;
  EXPECT_FALSE(ui::LoadAnswerScript("/nonexistent/answers.txt", &driver, &error));
  EXPECT_EQ(error.line, 0);
  EXPECT_NE(ui::FormatScriptError(error).find("/nonexistent/answers.txt"), std::string::npos);
}

TEST(AnswerScript, CommentsIndexesAndEscapes) {
  ui::HeadlessDriver driver;
  ui::ScriptError error;
  ASSERT_TRUE(ui::ParseAnswerScript("dialog X   # trailing comment\r\n  select 5 #3\r\n  set 6 \"say \\\"hi\\\"\"\n"
                                    "  file cancel\n  file \"C:\\\\a b\\\\c.sac\"\n  close\n",
                                    &driver, &error))
      << ui::FormatScriptError(error);
  auto unused = driver.UnusedScript();
  ASSERT_EQ(unused.size(), 1u);
  EXPECT_EQ(unused[0], "dialog X never opened");
}

}  // namespace
