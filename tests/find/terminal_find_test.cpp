// Find Objects end to end in the terminal File Manager under tmux, on the
// demonstration installation: the tool bar's Find on C:\www lists the
// demo's ACLs, and View from the results shows them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_prefix.h"
#include "tests/terminal/tmux_session.h"

namespace {

using ::testing::HasSubstr;
using termtest::Quote;

constexpr int kColumns = 110;
constexpr int kRows = 36;

class TerminalFind : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!termtest::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    demo_ = prefix_.dir() + "/demo";
    std::string bin = testsupport::BinPath("");
    std::string env = "VANTORIA_PREFIX=" + Quote(demo_) + " ";
    std::string make = env + "bash " + Quote(std::string(VANTORIA_SOURCE_DIR) + "/scripts/make-demo.sh") +
                       " " + Quote(bin + "/..") + " >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    std::string registerEditor = env + Quote(testsupport::BinPath("inifile")) +
                                 " winfile.ini AddOns 'QUIRN File Manager Extension' " +
                                 Quote(testsupport::BinPath("aclfm.dll"));
    ASSERT_EQ(std::system(registerEditor.c_str()), 0);
    terminal_ = std::make_unique<termtest::TmuxSession>(
        env + Quote(testsupport::BinPath("winfile")) + " 'C:\\www'", kColumns, kRows);
    ASSERT_TRUE(terminal_->started());
    std::string screen;
    ASSERT_TRUE(terminal_->WaitFor("notes.htm", &screen)) << screen;
  }
  void ClickOn(const std::string& text) {
    int row = 0, column = 0;
    ASSERT_TRUE(termtest::Find(terminal_->Cells(), text, &row, &column)) << terminal_->Screen();
    terminal_->Click(column + 2, row + 1);
  }

  testsupport::TempPrefix prefix_;
  std::string demo_;
  std::unique_ptr<termtest::TmuxSession> terminal_;
};

TEST_F(TerminalFind, FindFromTheToolBarThenViewFromTheResults) {
  terminal_->Keys({"BTab"});  // the tree: Find acts on its directory
  ClickOn("Find");
  std::string screen;
  ASSERT_TRUE(terminal_->WaitFor("Find Objects with Vantoria Access Control", &screen)) << screen;
  EXPECT_THAT(screen, HasSubstr("Start From:  C:\\www"));
  terminal_->Keys({"Enter"});
  ASSERT_TRUE(terminal_->WaitFor("1 Object Found", &screen)) << screen;
  EXPECT_THAT(screen, HasSubstr("Search Results"));
  EXPECT_THAT(screen, HasSubstr("  C:\\www\\index.htm"));

  // A click selects the line and enables the buttons; Enter is View, the
  // default button. On a loaded machine the click may land after the
  // key: a disabled button does nothing, so ask again.
  bool viewing = false;
  for (int attempt = 0; attempt < 3 && !viewing; ++attempt) {
    ClickOn("C:\\www\\index.htm");
    terminal_->WaitFor("no such text", 300);
    terminal_->Keys({"Enter"});
    viewing = terminal_->WaitFor("Viewing Access Control for C:\\www\\index.htm", &screen, 5000);
  }
  ASSERT_TRUE(viewing) << screen;
  EXPECT_THAT(screen, HasSubstr("Current File Access Control:"));
  EXPECT_THAT(screen, HasSubstr("GET, *, *, Default"));
  EXPECT_THAT(screen, HasSubstr("HEAD, *, *, Default"));
  terminal_->Keys({"Escape"});
  ASSERT_TRUE(terminal_->WaitGone("Viewing Access Control", 8000)) << terminal_->Screen();
  EXPECT_THAT(terminal_->Screen(), HasSubstr("1 Object Found"));  // back in the results
  terminal_->Keys({"Escape"});
  EXPECT_TRUE(terminal_->WaitGone("Search Results", 8000)) << terminal_->Screen();
}

}  // namespace
