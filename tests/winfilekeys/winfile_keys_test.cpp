// The terminal File Manager as a Midnight Commander user expects it: marks
// that show without colour, "..", size and date columns, Backspace back
// onto the directory just left, quit keys, a viewer, a remembered option
// and help topics that exist.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/test_prefix.h"
#include "tests/terminal/tmux_session.h"

namespace {

using termtest::Quote;
using termtest::TmuxSession;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;
using testsupport::BinPath;

constexpr int kColumns = 150;
constexpr int kRows = 40;

class WinfileKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!termtest::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    prefix_.WriteFile(prefix_.DriveC("www/index.htm"), "<html>It works.</html>\r\n");
    prefix_.WriteFile(prefix_.DriveC("www/docs/readme.htm"), "12345");
    prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.ACL/index.htm"), "Allow-user:\tGET, joe, *, Default\r\n");
    platform::SetFileAttributes("C:\\www\\$QUIRN$.ACL", platform::kAttrHidden);
    prefix_.WriteFile(prefix_.DriveC("WINNT/winfile.ini"),
                      "[AddOns]\r\nQUIRN File Manager Extension=" + BinPath("aclfm.dll") + "\r\n");
  }
  std::string Winfile(const std::string& args) { return Quote(BinPath("winfile")) + " " + args; }

  // The row (0-based) of the screen that shows `text`, or -1.
  static int RowOf(TmuxSession& session, const std::string& text) {
    int row = -1, column = 0;
    termtest::Find(session.Cells(), text, &row, &column);
    return row;
  }
  // Whether the file list's cursor bar lies on the row showing `text`: its
  // cells are drawn on another background than the row below the list's
  // last line.
  static bool CursorOn(TmuxSession& session, const std::string& text) {
    std::vector<std::vector<termtest::Cell>> cells = session.Cells();
    int row = 0, column = 0;
    if (!termtest::Find(cells, text, &row, &column)) return false;
    int blank = kRows - 4;  // an empty row of the list
    return cells[static_cast<size_t>(row)][static_cast<size_t>(column)].bg !=
           cells[static_cast<size_t>(blank)][static_cast<size_t>(column)].bg;
  }

  testsupport::TempPrefix prefix_;
};

TEST_F(WinfileKeys, MarksDotsColumnsAndBackspaceOntoTheDirectoryLeft) {
  TmuxSession session(Winfile(Quote("C:\\www\\docs")), kColumns, kRows);
  ASSERT_TRUE(session.WaitFor("File Manager - C:\\www\\docs")) << session.Screen();
  std::string screen;
  ASSERT_TRUE(session.WaitFor("readme.htm", &screen));
  EXPECT_THAT(screen, ContainsRegex("\\.\\. +<UP>"));
  EXPECT_THAT(screen, ContainsRegex("readme\\.htm +5  [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} ----"));

  // The cursor starts below ".."; ".." cannot be marked; a file shows its
  // mark as "*".
  session.Keys({"Home", "Insert"});
  session.Keys({"Home", "Down", "Insert"});
  ASSERT_TRUE(session.WaitFor("* readme.htm", &screen)) << screen;
  EXPECT_THAT(screen, HasSubstr("1 marked"));
  EXPECT_THAT(screen, Not(HasSubstr("* ..")));

  // Backspace goes up with the cursor on "docs"; Enter goes back in.
  session.Keys({"BSpace"});
  ASSERT_TRUE(session.WaitGone("File Manager - C:\\www\\docs")) << session.Screen();
  ASSERT_TRUE(session.WaitFor("index.htm")) << session.Screen();
  EXPECT_TRUE(CursorOn(session, "docs  ")) << session.Screen();
  session.Keys({"Enter"});
  ASSERT_TRUE(session.WaitFor("File Manager - C:\\www\\docs")) << session.Screen();
  // Enter on ".." goes up too.
  session.Keys({"Home", "Enter"});
  ASSERT_TRUE(session.WaitGone("File Manager - C:\\www\\docs")) << session.Screen();
  session.Keys({"M-x"});
  EXPECT_TRUE(session.WaitFor("exited with 0")) << session.Screen();
}

TEST_F(WinfileKeys, F10KeepsTheMenuAndAltXOrCtrlQQuits) {
  for (const char* quit : {"M-x", "C-q"}) {
    SCOPED_TRACE(quit);
    TmuxSession session(Winfile(Quote("C:\\www")), kColumns, kRows);
    ASSERT_TRUE(session.WaitFor("index.htm")) << session.Screen();
    session.Keys({"F10"});
    session.Keys({"Enter"});  // F10 selects the menu bar; Enter opens File
    ASSERT_TRUE(session.WaitFor("Exit")) << session.Screen();
    session.Keys({"Escape"});
    ASSERT_TRUE(session.WaitGone("Exit")) << session.Screen();
    EXPECT_THAT(session.Screen(), Not(HasSubstr("exited")));
    session.Keys({quit});
    EXPECT_TRUE(session.WaitFor("exited with 0")) << session.Screen();
  }
}

TEST_F(WinfileKeys, TheKeysBoxHasTwoAlignedColumnsAndNamesTheQuitKeys) {
  TmuxSession session(Winfile(Quote("C:\\www")), kColumns, kRows);
  ASSERT_TRUE(session.WaitFor("index.htm")) << session.Screen();
  ASSERT_TRUE(termtest::ChooseFromMenu(session, "M-h", "Keys...", "k")) << session.Screen();
  std::string screen;
  ASSERT_TRUE(session.WaitFor("File Manager Keys", &screen)) << screen;
  ASSERT_TRUE(session.WaitFor("Alt+X, Ctrl+Q", &screen)) << screen;
  std::vector<std::vector<termtest::Cell>> cells = session.Cells();
  int row = 0, quitColumn = 0, viewColumn = 0, keyColumn = 0, f3Column = 0;
  ASSERT_TRUE(termtest::Find(cells, "quit", &row, &quitColumn)) << screen;
  ASSERT_TRUE(termtest::Find(cells, "view the text of the file", &row, &viewColumn)) << screen;
  ASSERT_TRUE(termtest::Find(cells, "Alt+X, Ctrl+Q", &row, &keyColumn)) << screen;
  ASSERT_TRUE(termtest::Find(cells, "F3 ", &row, &f3Column)) << screen;
  EXPECT_EQ(quitColumn, viewColumn) << screen;
  EXPECT_EQ(keyColumn, f3Column) << screen;
  session.Keys({"Escape"});
  ASSERT_TRUE(session.WaitGone("File Manager Keys")) << session.Screen();
  session.Keys({"C-q"});
  EXPECT_TRUE(session.WaitFor("exited with 0")) << session.Screen();
}

TEST_F(WinfileKeys, F3ShowsTheHighlightedFile) {
  TmuxSession session(Winfile(Quote("C:\\www")), kColumns, kRows);
  ASSERT_TRUE(session.WaitFor("index.htm")) << session.Screen();
  session.Keys({"End", "F3"});
  std::string screen;
  ASSERT_TRUE(session.WaitFor("View - C:\\www\\index.htm", &screen)) << screen;
  EXPECT_THAT(screen, HasSubstr("<html>It works.</html>"));
  session.Keys({"Escape"});
  ASSERT_TRUE(session.WaitGone("It works.")) << session.Screen();
  session.Keys({"C-q"});
  EXPECT_TRUE(session.WaitFor("exited with 0")) << session.Screen();
}

TEST_F(WinfileKeys, ShowHiddenIsRememberedInWinfileIni) {
  {
    TmuxSession session(Winfile(Quote("C:\\www")), kColumns, kRows);
    ASSERT_TRUE(session.WaitFor("index.htm")) << session.Screen();
    EXPECT_THAT(session.Screen(), Not(HasSubstr("$QUIRN$.ACL")));
    ASSERT_TRUE(termtest::ChooseFromMenu(session, "M-o", "Show Hidden/System Files", "h")) << session.Screen();
    ASSERT_TRUE(session.WaitFor("$QUIRN$.ACL")) << session.Screen();
    session.Keys({"C-q"});
    ASSERT_TRUE(session.WaitFor("exited with 0")) << session.Screen();
  }
  EXPECT_THAT(prefix_.ReadFile(prefix_.DriveC("WINNT/winfile.ini")), HasSubstr("ShowHidden=1"));
  TmuxSession again(Winfile(Quote("C:\\www")), kColumns, kRows);
  ASSERT_TRUE(again.WaitFor("index.htm")) << again.Screen();
  EXPECT_TRUE(again.WaitFor("$QUIRN$.ACL")) << again.Screen();
  again.Keys({"C-q"});
  EXPECT_TRUE(again.WaitFor("exited with 0")) << again.Screen();
}

TEST_F(WinfileKeys, F1ShowsTheInstalledHelpTopic) {
  // As the demonstration installs them.
  DIR* dir = opendir(HELP_TOPICS);
  ASSERT_NE(dir, nullptr);
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.rfind("WEBMAIN-", 0) != 0) continue;
    std::string text;
    ASSERT_TRUE(platform::ReadWholeFile((std::string(HELP_TOPICS) + "/" + name).c_str(), &text));
    prefix_.WriteFile(prefix_.DriveC("WINNT/system32/" + name), text);
  }
  closedir(dir);
  TmuxSession session(Winfile(Quote("C:\\www")), kColumns, kRows);
  ASSERT_TRUE(session.WaitFor("index.htm")) << session.Screen();
  session.Keys({"M-v"});
  ASSERT_TRUE(session.WaitFor("Configure Vantoria...")) << session.Screen();
  // Nothing is marked: the first item that can be chosen is Flush.
  session.Keys({"F1"});
  std::string screen;
  ASSERT_TRUE(session.WaitFor("Help topic 4550", &screen)) << screen;
  EXPECT_THAT(screen, HasSubstr("Flush Server ACL Cache"));
  EXPECT_THAT(screen, Not(HasSubstr("Help is not installed")));
  session.Keys({"Escape"});
  ASSERT_TRUE(session.WaitGone("Help topic 4550")) << session.Screen();
  session.Keys({"C-q"});
  EXPECT_TRUE(session.WaitFor("exited with 0")) << session.Screen();
}

}  // namespace
