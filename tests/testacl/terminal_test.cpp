// Under tmux in the terminal File Manager: Test Access on a marked file
// shows the line acltest prints, and Remove takes its File ACL away.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "platform/process.h"
#include "tests/support/test_prefix.h"
#include "tests/terminal/tmux_session.h"

namespace {

using ::testing::HasSubstr;
using termtest::Quote;

constexpr int kColumns = 110;
constexpr int kRows = 40;
constexpr char kIndex[] = "C:\\www\\index.htm";

// The screen line that holds `text`, or "".
std::string LineWith(const std::string& screen, const std::string& text) {
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) {
    if (line.find(text) != std::string::npos) return line;
  }
  return "";
}

class TerminalTestAndRemove : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!termtest::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    prefix_.WriteFile(prefix_.DriveC("www/index.htm"), "<html></html>");
    prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.ACL/index.htm"), "Allow-user:\tGET, ann, *, Default\r\n");
    for (const char* hidden : {"C:\\www\\$QUIRN$.ACL\\index.htm", "C:\\www\\$QUIRN$.ACL"})
      ASSERT_TRUE(platform::SetFileAttributes(hidden, platform::kAttrHidden));
    prefix_.WriteFile(prefix_.DriveC("WINNT/winfile.ini"),
                      "[AddOns]\r\nQUIRN File Manager Extension=" + testsupport::BinPath("aclfm.dll") + "\r\n");
    // The administrator adds the user to realm Default first.
    ASSERT_EQ(testsupport::RunProgram("realmtool", {"add-realm", "Default"}).status, 0);
    for (const char* user : {"ann", "bob"}) {
      testsupport::RunResult added =
          testsupport::RunProgram("realmtool", {"add-user", "Default", user, "--no-password"});
      ASSERT_EQ(added.status, 0) << added.err;
    }

    terminal_ = std::make_unique<termtest::TmuxSession>(
        Quote(testsupport::BinPath("winfile")) + " " + Quote("C:\\www"), kColumns, kRows);
    ASSERT_TRUE(terminal_->started());
    std::string screen;
    ASSERT_TRUE(terminal_->WaitFor("index.htm", &screen)) << screen;
    terminal_->Keys({"Space"});
    ASSERT_TRUE(terminal_->WaitFor("1 marked", &screen)) << screen;
  }

  // Alt+V, then the mnemonic of a command; returns once the menu closed.
  void Vantoria(const std::string& item) {
    std::string screen;
    ASSERT_TRUE(termtest::ChooseFromMenu(*terminal_, "M-v", "Flush Server ACL Cache", item, &screen)) << screen;
  }

  testsupport::TempPrefix prefix_;
  std::unique_ptr<termtest::TmuxSession> terminal_;
};

TEST_F(TerminalTestAndRemove, TestShowsTheLineAcltestPrints) {
  testsupport::RunResult tool =
      testsupport::RunProgram("acltest", {"-u", "ann", "-H", "127.0.0.1", "-f", kIndex});
  ASSERT_EQ(tool.status, 0) << tool.out << tool.err;
  size_t tab = tool.out.find('\t');
  ASSERT_NE(tab, std::string::npos) << tool.out;
  std::string prefix = tool.out.substr(0, tab);
  std::string verdict = tool.out.substr(tab + 1);
  while (!verdict.empty() && verdict.back() == '\n') verdict.pop_back();
  EXPECT_EQ(verdict, "Allowed.");

  Vantoria("t");
  std::string screen;
  ASSERT_TRUE(terminal_->WaitFor("Test Vantoria Access Control for C:\\www\\index.htm", &screen)) << screen;
  // The realm list has the focus: the next field is the user (the list
  // shows bob, then ann), picked with the arrow; then past the method to
  // the host.
  terminal_->Keys({"Tab"});
  bool picked = false;
  for (int i = 0; i < 3 && !picked; ++i) {
    terminal_->Keys({"Down"});
    terminal_->WaitFor("ann", &screen, 2000);
    picked = LineWith(screen, "User Name:").find("ann") != std::string::npos;
  }
  ASSERT_TRUE(picked) << screen;
  terminal_->Keys({"Tab", "Tab", "End"});
  for (int i = 0; i < 70; ++i) terminal_->Keys({"BSpace"});
  for (char c : std::string("127.0.0.1")) terminal_->Keys({std::string(1, c)});
  terminal_->Keys({"M-t"});
  ASSERT_TRUE(terminal_->WaitFor(prefix, &screen)) << screen;
  std::string line = LineWith(screen, prefix);
  size_t after = line.find(prefix) + prefix.size();
  // The tab is expanded at the list's tab stop; the verdict follows it.
  EXPECT_THAT(line.substr(after), HasSubstr(verdict)) << line;
  EXPECT_EQ(line.substr(after, line.find(verdict, after) - after).find_first_not_of(' '), std::string::npos)
      << line;
  terminal_->Keys({"Escape"});
  EXPECT_TRUE(terminal_->WaitGone("Test Vantoria Access Control")) << terminal_->Screen();
}

TEST_F(TerminalTestAndRemove, RemoveDeletesTheFileAclAndViewThenFindsNone) {
  Vantoria("r");
  std::string screen;
  ASSERT_TRUE(terminal_->WaitFor("Remove Vantoria  Access Control", &screen)) << screen;
  EXPECT_THAT(screen, HasSubstr("Current Directory:"));
  terminal_->Keys({"Enter"});
  ASSERT_TRUE(terminal_->WaitFor("Confirm Vantoria Access Control Removal", &screen)) << screen;
  EXPECT_THAT(screen, HasSubstr("C:\\www\\index.htm"));
  terminal_->Keys({"Enter"});
  ASSERT_TRUE(terminal_->WaitGone("Remove Vantoria  Access Control")) << terminal_->Screen();
  EXPECT_FALSE(platform::FileExists("C:\\www\\$QUIRN$.ACL\\index.htm"));

  Vantoria("v");
  ASSERT_TRUE(terminal_->WaitFor("Viewing Access Control for C:\\www\\index.htm", &screen)) << screen;
  EXPECT_TRUE(terminal_->WaitFor("[No Access Control File found]", &screen)) << screen;
  terminal_->Keys({"Escape"});
}

// Every combo box of the dialog with the mouse: the realm, the user of that
// realm and the method picked from their dropped lists, and a host tested
// before picked back from the host list; both tests ask as carl of Web.
TEST_F(TerminalTestAndRemove, EveryComboBoxPicksWithTheMouse) {
  testsupport::RunResult realm = testsupport::RunProgram("realmtool", {"add-realm", "Web"});
  ASSERT_EQ(realm.status, 0) << realm.err;
  testsupport::RunResult carl = testsupport::RunProgram("realmtool", {"add-user", "Web", "carl", "--no-password"});
  ASSERT_EQ(carl.status, 0) << carl.err;
  Vantoria("t");
  std::string screen;
  ASSERT_TRUE(terminal_->WaitFor("Test Vantoria Access Control for C:\\www\\index.htm", &screen)) << screen;
  ASSERT_TRUE(termtest::PickFromCombo(*terminal_, "Realm Name:", "Web", &screen)) << screen;
  ASSERT_TRUE(termtest::PickFromCombo(*terminal_, "User Name:", "carl", &screen)) << screen;
  // The host field comes after the method: picked (again), then Tab, and
  // the host typed over.
  auto typeHost = [&](const std::string& host) {
    ASSERT_TRUE(termtest::PickFromCombo(*terminal_, "Access Method:", "HEAD", &screen)) << screen;
    terminal_->Keys({"Tab", "End"});
    for (int i = 0; i < 70; ++i) terminal_->Keys({"BSpace"});
    for (char c : host) terminal_->Keys({std::string(1, c)});
  };
  typeHost("127.0.0.1");
  if (HasFatalFailure()) return;
  const std::string asked = "carl using HEAD on host 127.0.0.1 of Web accessing C:\\www\\index.htm:";
  terminal_->Keys({"M-t"});
  ASSERT_TRUE(terminal_->WaitFor(asked, &screen)) << screen;
  typeHost("x");
  if (HasFatalFailure()) return;
  bool typed = false;
  for (int i = 0; i < 100 && !typed; ++i) {
    typed = LineWith(terminal_->Screen(), "From Host:").find(" x ") != std::string::npos;
    if (!typed) platform::Sleep(100);
  }
  ASSERT_TRUE(typed) << terminal_->Screen();
  ASSERT_TRUE(termtest::PickFromCombo(*terminal_, "From Host:", "127.0.0.1", &screen)) << screen;
  terminal_->Keys({"M-t"});
  bool twice = false;
  for (int i = 0; i < 100 && !twice; ++i) {
    screen = terminal_->Screen();
    size_t first = screen.find(asked);
    twice = first != std::string::npos && screen.find(asked, first + 1) != std::string::npos;
    if (!twice) platform::Sleep(100);
  }
  EXPECT_TRUE(twice) << screen;
  EXPECT_THAT(screen, ::testing::Not(HasSubstr("unknown host")));
  terminal_->Keys({"Escape"});
  EXPECT_TRUE(terminal_->WaitGone("Test Vantoria Access Control")) << terminal_->Screen();
}

// In a terminal smaller than the dialog the result list still ends inside
// the view, with its own sideways scroll bar: a long result line can be
// read to its end ("Allowed.").
TEST_F(TerminalTestAndRemove, AResultWiderThanASmallTerminalScrollsSideways) {
  termtest::TmuxSession small(Quote(testsupport::BinPath("winfile")) + " " + Quote("C:\\www"), 80, 24);
  ASSERT_TRUE(small.started());
  std::string screen;
  ASSERT_TRUE(small.WaitFor("index.htm", &screen)) << screen;
  small.Keys({"Space"});
  ASSERT_TRUE(small.WaitFor("1 marked", &screen)) << screen;
  ASSERT_TRUE(termtest::ChooseFromMenu(small, "M-v", "Flush Server ACL Cache", "t", &screen)) << screen;
  ASSERT_TRUE(small.WaitFor("Test Vantoria Access Control", &screen)) << screen;
  small.Keys({"Tab"});
  bool picked = false;
  for (int i = 0; i < 3 && !picked; ++i) {
    small.Keys({"Down"});
    small.WaitFor("ann", &screen, 2000);
    picked = LineWith(screen, "User Name:").find("ann") != std::string::npos;
  }
  ASSERT_TRUE(picked) << screen;
  small.Keys({"Tab", "Tab", "End"});
  for (int i = 0; i < 70; ++i) small.Keys({"BSpace"});
  for (char c : std::string("127.0.0.1")) small.Keys({std::string(1, c)});
  small.Keys({"M-t"});
  ASSERT_TRUE(small.WaitFor("ann using GET on host 127.0.0.1", &screen)) << screen;
  // The list's scroll bar lies on the screen, both its arrows.
  int row = 0, left = 0, right = 0;
  ASSERT_TRUE(termtest::Find(small.Cells(), "\u25c4", &row, &left)) << screen;
  ASSERT_TRUE(termtest::Find(small.Cells(), "\u25ba", &row, &right)) << screen;
  EXPECT_LT(right, 80);
  EXPECT_EQ(screen.find("Allowed."), std::string::npos) << "the end is out of sight at first\n" << screen;
  int line = 0, column = 0;
  ASSERT_TRUE(termtest::Find(small.Cells(), "ann using GET", &line, &column));
  small.Click(column + 1, line + 1);
  for (int i = 0; i < 60; ++i) small.Keys({"Right"});
  EXPECT_TRUE(small.WaitFor("Allowed.", &screen)) << screen;
}

}  // namespace
