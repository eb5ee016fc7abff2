// The terminal File Manager with the editor loaded, as an administrator
// uses it: under tmux, with keys and the mouse, reading the screen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "include/server_host.h"
#include "platform/announce.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/support/test_prefix.h"
#include "tests/terminal/tmux_session.h"

namespace {

using termtest::Quote;
using termtest::TmuxSession;
using testsupport::BinPath;

constexpr int kColumns = 150;
constexpr int kRows = 40;

// The five commands that need a selection, and the one that does not.
const std::vector<std::string> kSelectionCommands = {"Test Access Control...", "Edit Access Control...",
                                                     "View Access Control...", "Remove Access Control...",
                                                     "Find Objects..."};

// A menu item is available when its mnemonic is underlined or it is the
// highlighted one (drawn on another background than the menu's frame);
// a greyed item is neither.
bool ItemAvailable(TmuxSession& session, const std::string& text, std::string* why) {
  std::vector<std::vector<termtest::Cell>> cells = session.Cells();
  int row = 0, column = 0;
  if (!termtest::Find(cells, text, &row, &column)) {
    *why = "\"" + text + "\" is not on the screen";
    return false;
  }
  const auto& line = cells[static_cast<size_t>(row)];
  bool underlined = false;
  for (size_t c = static_cast<size_t>(column); c < line.size() && c < static_cast<size_t>(column) + text.size(); ++c)
    underlined = underlined || line[c].underline;
  // The menu's frame is the last "│" before the item.
  int frame = -1;
  for (int c = column - 1; c >= 0; --c) {
    if (line[static_cast<size_t>(c)].text == "\u2502" || line[static_cast<size_t>(c)].text == "x") {
      frame = c;
      break;
    }
  }
  bool highlighted = frame >= 0 && line[static_cast<size_t>(column)].bg != line[static_cast<size_t>(frame)].bg;
  return underlined || highlighted;
}

class Winfile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!termtest::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    prefix_.WriteFile(prefix_.DriveC("www/index.htm"), "<html></html>");
    prefix_.WriteFile(prefix_.DriveC("www/notes.htm"), "<html></html>");
    prefix_.WriteFile(prefix_.DriveC("www/docs/readme.htm"), "<html></html>");
    prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.ACL/index.htm"), "Allow-user:\tGET, joe, *, Default\r\n");
    // As the editor leaves them: the ACL file and its directory are hidden.
    platform::SetFileAttributes("C:\\www\\$QUIRN$.ACL\\index.htm", platform::kAttrHidden);
    platform::SetFileAttributes("C:\\www\\$QUIRN$.ACL", platform::kAttrHidden);
    // As the installer registers the editor.
    prefix_.WriteFile(prefix_.DriveC("WINNT/winfile.ini"),
                      "[AddOns]\r\nQUIRN File Manager Extension=" + BinPath("aclfm.dll") + "\r\n");
  }

  std::string WinfileCommand(const std::string& args) { return Quote(BinPath("winfile")) + " " + args; }

  // Alt+V is ESC and "v": on a loaded machine the two can reach the
  // program apart and read as Escape, then "v". Ask again then.
  void OpenMenu(TmuxSession& session) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      session.Keys({"M-v"});
      if (session.WaitFor("Configure Vantoria...", 8000)) return;
    }
    FAIL() << "the Vantoria menu did not open\n" << session.Screen();
  }

  testsupport::TempPrefix prefix_;
};

TEST_F(Winfile, SelectionCommandsFollowTheSelectionAndTheFocus) {
  TmuxSession session(WinfileCommand(Quote("C:\\www")), kColumns, kRows);
  ASSERT_TRUE(session.WaitFor("File Manager - C:\\www")) << session.Screen();
  ASSERT_TRUE(session.WaitFor("notes.htm")) << session.Screen();
  // Hidden files stay hidden until asked for.
  EXPECT_EQ(session.Screen().find("$QUIRN$.ACL"), std::string::npos) << session.Screen();

  // Nothing marked, the file list has the focus: greyed, Configure is not.
  OpenMenu(session);
  std::string why;
  for (const std::string& item : kSelectionCommands)
    EXPECT_FALSE(ItemAvailable(session, item, &why)) << item << why << "\n" << session.Screen();
  EXPECT_TRUE(ItemAvailable(session, "Configure Vantoria...", &why)) << why;
  session.Keys({"Escape"});
  ASSERT_TRUE(session.WaitGone("Configure Vantoria...")) << session.Screen();

  // The tree has the focus: the five are there, and the status bar shows
  // the highlighted one's help string.
  session.Keys({"BTab"});
  OpenMenu(session);
  for (const std::string& item : kSelectionCommands)
    EXPECT_TRUE(ItemAvailable(session, item, &why)) << item << why << "\n" << session.Screen();
  EXPECT_TRUE(session.WaitFor("Test the Vantoria Access Control associated with the selected objects (files or "
                              "directories)"))
      << session.Screen();
  session.Keys({"Down"});
  EXPECT_TRUE(session.WaitFor("Add or change the Vantoria Access Control associated with the selected objects"))
      << session.Screen();
  session.Keys({"Escape"});
  ASSERT_TRUE(session.WaitGone("Configure Vantoria...")) << session.Screen();

  // File, Exit.
  session.Keys({"M-f"});
  ASSERT_TRUE(session.WaitFor("Exit")) << session.Screen();
  session.Keys({"x"});
  EXPECT_TRUE(session.WaitFor("exited with 0")) << session.Screen();
}

TEST_F(Winfile, TheGuardRefusesAnAclFileMarkedInTheList) {
  TmuxSession session(WinfileCommand("--show-hidden " + Quote("C:\\www\\$QUIRN$.ACL")), kColumns, kRows);
  ASSERT_TRUE(session.WaitFor("File Manager - C:\\www\\$QUIRN$.ACL")) << session.Screen();
  ASSERT_TRUE(session.WaitFor("index.htm")) << session.Screen();
  session.Keys({"Insert"});
  ASSERT_TRUE(session.WaitFor("1 marked")) << session.Screen();
  OpenMenu(session);
  std::string why;
  EXPECT_TRUE(ItemAvailable(session, "Edit Access Control...", &why)) << why;
  session.Keys({"e"});
  ASSERT_TRUE(session.WaitFor("Cannot edit access control on access control file/directory")) << session.Screen();
  EXPECT_TRUE(session.WaitFor("Vantoria Access Control Editor")) << session.Screen();
  EXPECT_TRUE(session.WaitFor("Warning")) << session.Screen();
  session.Keys({"Enter"});
  ASSERT_TRUE(session.WaitGone("Cannot edit access control")) << session.Screen();

  // The tool bar's Remove button with the mouse: the same guard, its verb.
  std::vector<std::vector<termtest::Cell>> cells = session.Cells();
  int row = 0, column = 0;
  ASSERT_TRUE(termtest::Find(cells, "Remove", &row, &column)) << session.Screen();
  session.Click(column + 2, row + 1);
  ASSERT_TRUE(session.WaitFor("Cannot delete access control on access control file/directory")) << session.Screen();
  session.Keys({"Escape"});
  ASSERT_TRUE(session.WaitGone("Cannot delete access control")) << session.Screen();
  session.Keys({"M-f"});
  ASSERT_TRUE(session.WaitFor("Exit")) << session.Screen();
  session.Keys({"x"});
  EXPECT_TRUE(session.WaitFor("exited with 0")) << session.Screen();
}

TEST_F(Winfile, OneShotFromAnotherFileManagersMenu) {
  // What Midnight Commander's user menu runs for the file under its cursor.
  TmuxSession session(WinfileCommand("--one-shot view " + Quote(prefix_.DriveC("www/$QUIRN$.ACL/index.htm"))), kColumns,
                      kRows);
  ASSERT_TRUE(session.WaitFor("Cannot view access control on access control file/directory")) << session.Screen();
  session.Keys({"Enter"});
  EXPECT_TRUE(session.WaitFor("exited with 0")) << session.Screen();
}

// The background of the first cell of `text` on the first row below the
// one showing `above`, or -2.
int LineBackground(TmuxSession& session, const std::string& above, const std::string& text) {
  std::vector<std::vector<termtest::Cell>> cells = session.Cells();
  int row = 0, column = 0, at = 0;
  if (!termtest::Find(cells, above, &row, &column) || !termtest::Find(cells, text, &row, &at, row + 1))
    return -2;
  return cells[static_cast<size_t>(row)][static_cast<size_t>(at)].bg;
}

// Polls until `done` holds, at most five seconds.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 50; ++i) {
    if (done()) return true;
    platform::Sleep(100);
  }
  return done();
}

// The focus follows the click, whatever ran before: after a Find started
// from the tree, a file clicked and marked in the list is what the
// commands act on; a tool bar button gives the focus back to the list; the
// tree's current line looks otherwise with the focus than without.
TEST_F(Winfile, AfterFindAClickInTheFileListActsOnTheMarkedFile) {
  TmuxSession session(WinfileCommand(Quote("C:\\www")), kColumns, kRows);
  ASSERT_TRUE(session.WaitFor("notes.htm")) << session.Screen();
  // The list has the focus, its current line is "docs".
  auto tree = [&] { return LineBackground(session, "WINNT", "www"); };
  int focusedLook = -2;
  int unfocusedLook = -2;
  ASSERT_TRUE(Eventually([&] {
    focusedLook = LineBackground(session, "..", "docs");
    unfocusedLook = tree();
    return focusedLook != unfocusedLook;
  })) << session.Screen();
  session.Keys({"BTab"});
  EXPECT_TRUE(Eventually([&] { return tree() == focusedLook; })) << session.Screen();

  OpenMenu(session);
  session.Keys({"f"});
  ASSERT_TRUE(session.WaitFor("Find Objects with Vantoria Access Control")) << session.Screen();
  session.Keys({"Enter"});
  ASSERT_TRUE(session.WaitFor("Search Results")) << session.Screen();
  session.Keys({"Escape"});
  ASSERT_TRUE(session.WaitGone("Search Results")) << session.Screen();

  int row = 0, column = 0;
  ASSERT_TRUE(termtest::Find(session.Cells(), "index.htm", &row, &column)) << session.Screen();
  session.Click(column + 2, row + 1);
  ASSERT_TRUE(Eventually([&] { return tree() == unfocusedLook; })) << session.Screen();
  session.Keys({"Space"});
  ASSERT_TRUE(session.WaitFor("1 marked")) << session.Screen();

  std::string screen;
  OpenMenu(session);
  session.Keys({"r"});
  ASSERT_TRUE(session.WaitFor("Remove Vantoria  Access Control", &screen)) << screen;
  EXPECT_THAT(screen, testing::ContainsRegex("Current Directory: +C:\\\\www "));
  EXPECT_THAT(screen, testing::ContainsRegex("Remove ACLs for: +index\\.htm"));
  session.Keys({"Escape"});
  ASSERT_TRUE(session.WaitGone("Remove Vantoria  Access Control")) << session.Screen();
  OpenMenu(session);
  session.Keys({"e"});
  ASSERT_TRUE(session.WaitFor("1 Access Control entry for file C:\\www\\index.htm", &screen)) << screen;
  session.Keys({"Escape"});
  ASSERT_TRUE(session.WaitGone("Access Control entry for file")) << session.Screen();

  // The tool bar's View, closed again: the keys go to the list.
  ASSERT_TRUE(termtest::Find(session.Cells(), "View", &row, &column)) << session.Screen();
  session.Click(column + 2, row + 1);
  ASSERT_TRUE(session.WaitFor("Viewing Access Control for C:\\www\\index.htm")) << session.Screen();
  session.Keys({"Escape"});
  ASSERT_TRUE(session.WaitGone("Viewing Access Control")) << session.Screen();
  session.Keys({"Down", "Space"});
  EXPECT_TRUE(session.WaitFor("2 marked")) << session.Screen();
}

// The status bar says where the server is while one runs: what the server
// announces (here this test, as a server would) shows within seconds, and
// goes when the server does.
TEST_F(Winfile, TheStatusBarShowsTheRunningServersAddress) {
  TmuxSession session(WinfileCommand(Quote("C:\\www")), kColumns, kRows);
  ASSERT_TRUE(session.WaitFor("notes.htm")) << session.Screen();
  EXPECT_TRUE(session.WaitFor("Server not running")) << session.Screen();
  ASSERT_EQ(platform::AnnounceWindow(server_host::kAddressesAnnouncement, "http://127.0.0.1:8123/"), platform::kOk);
  EXPECT_TRUE(session.WaitFor("Server: http://127.0.0.1:8123/")) << session.Screen();
  platform::WithdrawWindow(server_host::kAddressesAnnouncement, "http://127.0.0.1:8123/");
  EXPECT_TRUE(session.WaitFor("Server not running")) << session.Screen();
}

}  // namespace
