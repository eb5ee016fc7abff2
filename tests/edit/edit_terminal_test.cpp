// End to end under tmux, in the terminal File Manager: the administrator
// marks a file, opens Edit Access Control, adds one entry with the keyboard
// and presses OK; the file's ACL on disk holds that line, and the server's
// answer follows it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/process.h"
#include "tests/support/test_prefix.h"
#include "tests/terminal/tmux_session.h"

namespace {

using termtest::Quote;

// The edit dialog needs 92 by 33 cells with its frame.
constexpr int kColumns = 100;
constexpr int kRows = 35;

class TerminalEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!termtest::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    prefix_.WriteFile(prefix_.DriveC("www/notes.htm"), "notes");
    prefix_.WriteFile(prefix_.DriveC("WINNT/winfile.ini"),
                      "[AddOns]\r\nQUIRN File Manager Extension=" + testsupport::BinPath("aclfm.dll") + "\r\n");
    // The name list offers only the realm's own users.
    ASSERT_EQ(testsupport::RunProgram("realmtool", {"add-realm", "Default"}).status, 0);
    for (const char* user : {"joe", "ann"})
      ASSERT_EQ(testsupport::RunProgram("realmtool", {"add-user", "Default", user, "--no-password"}).status, 0);
  }

  void Keys(std::initializer_list<const char*> keys, int times = 1) {
    for (int i = 0; i < times; ++i) {
      for (const char* key : keys) terminal_->Keys({key});
    }
  }
  // The screen line that holds `label`.
  std::string LineWith(const std::string& label) {
    std::string screen = terminal_->Screen();
    size_t at = screen.find(label);
    if (at == std::string::npos) return "";
    size_t start = screen.rfind('\n', at);
    size_t end = screen.find('\n', at);
    return screen.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
  }
  // winfile in C:\www with notes.htm marked.
  void StartWithNotesMarked() {
    terminal_ = std::make_unique<termtest::TmuxSession>(
        Quote(testsupport::BinPath("winfile")) + " " + Quote("C:\\www"), kColumns, kRows);
    ASSERT_TRUE(terminal_->started());
    std::string screen;
    ASSERT_TRUE(terminal_->WaitFor("notes.htm", &screen)) << screen;
    Keys({"Space"});
    ASSERT_TRUE(terminal_->WaitFor("1 marked", &screen)) << screen;
  }
  bool WaitForLine(const std::string& label, const std::string& text) {
    for (int i = 0; i < 150; ++i) {
      if (LineWith(label).find(text) != std::string::npos) return true;
      platform::Sleep(100);
    }
    return false;
  }

  testsupport::TempPrefix prefix_;
  std::unique_ptr<termtest::TmuxSession> terminal_;
};

TEST_F(TerminalEdit, AnEntryAddedWithTheKeyboardIsTheFilesAcl) {
  StartWithNotesMarked();
  if (HasFatalFailure()) return;
  std::string screen;
  // Alt+V can arrive as Escape and "v" on a loaded machine; ask again then.
  bool menu = false;
  for (int attempt = 0; attempt < 3 && !menu; ++attempt) {
    Keys({"M-v"});
    menu = terminal_->WaitFor("Edit Access Control", &screen, 8000);
  }
  ASSERT_TRUE(menu) << screen;
  Keys({"e"});
  ASSERT_TRUE(terminal_->WaitFor("0 Access Control entries for file C:\\www\\notes.htm", &screen)) << screen;
  EXPECT_THAT(screen, ::testing::HasSubstr("[No Access Control File found]"));

  // The list has the focus; six tab stops on is the method list.
  Keys({"Tab"}, 6);
  Keys({"Down"});
  ASSERT_TRUE(WaitForLine("Access Method:", "GET")) << terminal_->Screen();
  // Realm "Default" is chosen already; the names read "*", "+", joe, ann,
  // none chosen: the first Down picks "*".
  Keys({"Tab"}, 2);
  Keys({"Down"}, 3);
  ASSERT_TRUE(WaitForLine("User Name:", "joe")) << terminal_->Screen();
  // The host stays "*"; then Add, typed ahead: the keys after each focus
  // change go to the field that has it by then.
  terminal_->KeysAtOnce({"Tab", "Tab", "Enter"});
  ASSERT_TRUE(terminal_->WaitFor("1 Access Control entry for file C:\\www\\notes.htm", &screen)) << screen;
  // The label can be drawn before the list line: wait for the line too.
  EXPECT_TRUE(WaitForLine("Allow-user:", "Allow-user:         GET, joe, *, Default")) << terminal_->Screen();
  Keys({"M-o"});
  ASSERT_TRUE(terminal_->WaitGone("Access Control entry for file")) << terminal_->Screen();

  EXPECT_EQ(prefix_.ReadFile(prefix_.DriveC("www/$QUIRN$.ACL/notes.htm")), "Allow-user:\tGET, joe, *, Default\r\n");
  uint32_t attributes = platform::GetFileAttributes("C:\\www\\$QUIRN$.ACL\\notes.htm");
  EXPECT_TRUE(attributes & platform::kAttrHidden);
  testsupport::RunResult joe =
      testsupport::RunProgram("acltest", {"-u", "joe", "-H", "127.0.0.1", "C:\\www\\notes.htm"});
  EXPECT_EQ(joe.status, 0) << joe.out << joe.err;
  EXPECT_THAT(joe.out, ::testing::HasSubstr("Allowed."));
  testsupport::RunResult ann =
      testsupport::RunProgram("acltest", {"-u", "ann", "-H", "127.0.0.1", "C:\\www\\notes.htm"});
  EXPECT_EQ(ann.status, 1) << ann.out << ann.err;
  EXPECT_THAT(ann.out, ::testing::HasSubstr("Denied."));
}


// Every combo box of the dialog with the mouse (its list drops with the
// items, a click picks one, nothing is left on the screen), and the type
// list with Alt+Down and F4; the picks are what OK writes.
TEST_F(TerminalEdit, EveryComboBoxTakesTheMouseAndTheKeyboard) {
  ASSERT_EQ(testsupport::RunProgram("realmtool", {"add-realm", "Web"}).status, 0);
  ASSERT_EQ(testsupport::RunProgram("realmtool", {"add-group", "Web", "editors"}).status, 0);
  StartWithNotesMarked();
  if (HasFatalFailure()) return;
  std::string screen;
  ASSERT_TRUE(termtest::ChooseFromMenu(*terminal_, "M-v", "Edit Access Control", "e", &screen)) << screen;
  ASSERT_TRUE(terminal_->WaitFor("0 Access Control entries for file", &screen)) << screen;

  ASSERT_TRUE(termtest::PickFromCombo(*terminal_, "Type of Access:", "Allow-group", &screen)) << screen;
  ASSERT_TRUE(terminal_->WaitFor("Group Name:", &screen)) << screen;
  ASSERT_TRUE(termtest::PickFromCombo(*terminal_, "Access Method:", "GET", &screen)) << screen;
  ASSERT_TRUE(termtest::PickFromCombo(*terminal_, "Realm Name:", "Web", &screen)) << screen;
  ASSERT_TRUE(termtest::PickFromCombo(*terminal_, "Group Name:", "editors", &screen)) << screen;
  // The host box lists the hosts used: add the entry with one typed, then
  // type another and pick the first back from the list.
  Keys({"Tab", "End"});
  Keys({"BSpace"}, 3);
  for (char c : std::string("10.0.0.*")) Keys({std::string(1, c).c_str()});
  ASSERT_TRUE(WaitForLine("Remote IP Address:", "10.0.0.*")) << terminal_->Screen();
  Keys({"M-a"});
  ASSERT_TRUE(terminal_->WaitFor("1 Access Control entry for file", &screen)) << screen;
  Keys({"BSpace"}, 8);
  Keys({"*"});
  ASSERT_TRUE(WaitForLine("Remote IP Address:", "*")) << terminal_->Screen();
  ASSERT_TRUE(termtest::PickFromCombo(*terminal_, "Remote IP Address:", "10.0.0.*", &screen)) << screen;

  // The keyboard: back to the type list; Alt+Down drops it, Up and Enter
  // pick; F4 drops it again, Down moves, Escape closes.
  Keys({"BTab"}, 4);
  Keys({"M-Down"});
  ASSERT_TRUE(terminal_->WaitFor("\u2580", &screen)) << screen;
  Keys({"Up", "Enter"});
  ASSERT_TRUE(terminal_->WaitGone("\u2580")) << terminal_->Screen();
  EXPECT_TRUE(WaitForLine("Type of Access:", "Allow-user")) << terminal_->Screen();
  Keys({"F4"});
  ASSERT_TRUE(terminal_->WaitFor("\u2580", &screen)) << screen;
  Keys({"Down", "Escape"});
  ASSERT_TRUE(terminal_->WaitGone("\u2580")) << terminal_->Screen();
  EXPECT_TRUE(WaitForLine("Type of Access:", "Allow-group")) << terminal_->Screen();
  EXPECT_TRUE(terminal_->WaitFor("1 Access Control entry for file", &screen)) << screen;

  Keys({"M-o"});
  ASSERT_TRUE(terminal_->WaitGone("Access Control entry for file")) << terminal_->Screen();
  EXPECT_EQ(prefix_.ReadFile(prefix_.DriveC("www/$QUIRN$.ACL/notes.htm")),
            "Allow-group:\tGET, editors, 10.0.0.*, Web\r\n");
}

}  // namespace
