// The terminal renderer's controls, driven as a user would: keys, Alt
// mnemonics, Tab order, Enter and Escape, the mouse; the dialog procedure's
// view of it is the gallery's report.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_prefix.h"
#include "tests/terminal/tmux_session.h"

namespace {

using termtest::Quote;
using termtest::TmuxSession;

class Gallery : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!termtest::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    report_ = prefix_.dir() + "/report.txt";
  }
  std::string Command() { return Quote(testsupport::BinPath("ui_gallery")) + " " + Quote(report_); }
  std::string Report() { return prefix_.ReadFile(report_); }
  static bool Has(const std::string& report, const std::string& line) {
    return ("\n" + report).find("\n" + line + "\n") != std::string::npos;
  }

  testsupport::TempPrefix prefix_;
  std::string report_;
};

TEST_F(Gallery, KeysMnemonicsAndTheMouseReachTheDialog) {
  TmuxSession session(Command(), 110, 32);
  ASSERT_TRUE(session.WaitFor("Control Gallery")) << session.Screen();
  ASSERT_TRUE(session.WaitFor("Three-state")) << session.Screen();
  // The first tab stop has the focus; Tab goes on in template order.
  session.Keys({"j", "o", "e"});
  ASSERT_TRUE(session.WaitFor("joe")) << session.Screen();
  session.Keys({"Tab"});
  session.Keys({"s", "e", "c", "r", "e", "t"});

  // Alt+T: the three-state box goes from indeterminate to unchecked.
  ASSERT_TRUE(session.WaitFor("[-] Three-state")) << session.Screen();
  session.Keys({"M-t"});
  ASSERT_TRUE(session.WaitFor("[ ] Three-state")) << session.Screen();
  EXPECT_EQ(session.Screen().find("secret"), std::string::npos) << "a password shows masked";

  // The mouse checks the automatic box.
  std::vector<std::vector<termtest::Cell>> cells = session.Cells();
  int row = 0, column = 0;
  ASSERT_TRUE(termtest::Find(cells, "Auto box", &row, &column));
  session.Click(column + 1, row + 1);
  ASSERT_TRUE(session.WaitGone("[ ] Auto box")) << session.Screen();

  // A label's mnemonic focuses the control after it; arrows pick items.
  session.Keys({"M-y"});
  session.Keys({"Down"});
  ASSERT_TRUE(session.WaitFor("Allow-group")) << session.Screen();

  // A question with No as the default button: Enter answers No.
  session.Keys({"M-m"});
  ASSERT_TRUE(session.WaitFor("Replace the old entries?")) << session.Screen();
  EXPECT_TRUE(session.WaitFor("Warning")) << session.Screen();
  session.Keys({"Enter"});
  ASSERT_TRUE(session.WaitFor("answer no")) << session.Screen();

  // Help without its text file says so.
  session.Keys({"M-l"});
  ASSERT_TRUE(session.WaitFor("Help is not installed.")) << session.Screen();
  session.Keys({"Escape"});
  ASSERT_TRUE(session.WaitGone("Help is not installed.")) << session.Screen();

  // Enter anywhere but on a button is the default button's (OK).
  session.Keys({"M-n"});
  session.Keys({"Enter"});
  ASSERT_TRUE(session.WaitFor("exited with 0")) << session.Screen();
  std::string report = Report();
  EXPECT_TRUE(Has(report, "result 1")) << report;
  EXPECT_TRUE(Has(report, "control 101 text=joe check=0 sel=-1 enabled=1")) << report;
  EXPECT_TRUE(Has(report, "control 103 text=secret check=0 sel=-1 enabled=1")) << report;
  EXPECT_TRUE(Has(report, "control 111 text=&Auto box check=1 sel=-1 enabled=1")) << report;
  EXPECT_TRUE(Has(report, "control 112 text=&Three-state check=0 sel=-1 enabled=1")) << report;
  EXPECT_TRUE(Has(report, "control 121 text=Allow-group check=0 sel=1 enabled=1")) << report;
  EXPECT_TRUE(Has(report, "control 154 text=answer no check=0 sel=-1 enabled=1")) << report;
  // Picking the item was announced as a selection change.
  EXPECT_TRUE(Has(report, "command 121 1")) << report;
}

TEST_F(Gallery, EscapeCancelsAndListsTakeMarks) {
  TmuxSession session(Command(), 110, 32);
  ASSERT_TRUE(session.WaitFor("gamma")) << session.Screen();
  // Shift+Tab from the first control goes round to the last tab stop;
  // back from Cancel: OK, Wait, Help, Browse, Message, then the marks list
  // (the disabled and the hidden button are skipped).
  for (int i = 0; i < 7; ++i) session.Keys({"BTab"});
  session.Keys({"Insert"});
  session.Keys({"Down"});
  session.Keys({"Insert"});
  session.Keys({"Escape"});
  ASSERT_TRUE(session.WaitFor("exited with 0")) << session.Screen();
  std::string report = Report();
  EXPECT_TRUE(Has(report, "result 2")) << report;
  EXPECT_NE(report.find("control 131 text= check=0"), std::string::npos) << report;
  EXPECT_NE(report.find("marks=0,2"), std::string::npos) << report;
}

TEST_F(Gallery, ADialogTooBigForTheTerminalScrollsToTheFocus) {
  TmuxSession session(Command(), 80, 14);
  ASSERT_TRUE(session.WaitFor("Name:")) << session.Screen();
  EXPECT_EQ(session.Screen().find("<OK>"), std::string::npos) << session.Screen();
  session.Keys({"BTab"});  // to Cancel, at the bottom
  EXPECT_TRUE(session.WaitFor("<OK>")) << session.Screen();
  session.Keys({"Escape"});
  EXPECT_TRUE(session.WaitFor("exited with 0")) << session.Screen();
}

}  // namespace
