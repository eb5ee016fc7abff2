// The terminal renderer's arithmetic and the File Manager's listings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/winfile/listing.h"
#include "platform/files.h"
#include "tests/support/test_prefix.h"
#include "ui/terminal/layout.h"

namespace {

using namespace ui::terminal;

TEST(TerminalLayout, DialogUnitsBecomeCellsOfFourByEight) {
  struct Case {
    ui::Rect units;
    CellRect cells;
  } cases[] = {
      {{8, 6, 120, 12}, {2, 1, 30, 2}},    // an edit field
      {{166, 54, 48, 14}, {42, 7, 12, 2}}, // a button: half a cell rounds up
      {{2, 3, 1, 1}, {1, 0, 1, 1}},        // nothing is smaller than a cell
      {{0, 0, 0, 0}, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    CellRect got = ToCells(c.units);
    EXPECT_EQ(got.x, c.cells.x) << c.units.x;
    EXPECT_EQ(got.y, c.cells.y) << c.units.y;
    EXPECT_EQ(got.width, c.cells.width) << c.units.width;
    EXPECT_EQ(got.height, c.cells.height) << c.units.height;
  }
  // A dialog's client area rounds up, so that nothing of it is cut.
  CellRect edit = DialogClientCells({0, 0, 358, 246});
  EXPECT_EQ(edit.width, 90);
  EXPECT_EQ(edit.height, 31);
}

TEST(TerminalLayout, ListTabsExpandAtTheStops) {
  // One stop at 80 units: every 20 columns, as the edit dialog's list has it.
  EXPECT_EQ(ExpandTabs("Allow-user:\tGET, joe", {80}), "Allow-user:         GET, joe");
  EXPECT_EQ(ExpandTabs(std::string(25, 'x') + "\ty", {80}), std::string(25, 'x') + std::string(15, ' ') + "y");
  // No stops: every 32 units (8 columns).
  EXPECT_EQ(ExpandTabs("ab\tc", {}), "ab      c");
  // Several stops, then every 8 columns past the last.
  EXPECT_EQ(ExpandTabs("a\tb\tc\td", {16, 40}), "a   b     c     d");
  // A text at a stop still gets a space.
  EXPECT_EQ(ExpandTabs(std::string(20, 'x') + "\ty", {80}), std::string(20, 'x') + std::string(20, ' ') + "y");
}

TEST(TerminalLayout, StaticTextsWrapAtSpacesWithinTheirCells) {
  EXPECT_EQ(WrapText("Cannot edit access control on access control file", 20, 0),
            (std::vector<std::string>{"Cannot edit access", "control on access", "control file"}));
  // The marks of a mnemonic take no column; a text's own line ends stay.
  EXPECT_EQ(WrapText("&Realm Name:\nsecond", 11, 0), (std::vector<std::string>{"&Realm Name:", "second"}));
  // A word too long for the line is cut; lines past the cells are dropped.
  EXPECT_EQ(WrapText("C:\\www\\documents\\index.htm is long", 10, 2),
            (std::vector<std::string>{"C:\\www\\doc", "uments\\ind"}));
}

TEST(TerminalLayout, Mnemonics) {
  EXPECT_EQ(MnemonicOf("&OK"), 'o');
  EXPECT_EQ(MnemonicOf("Save && &Exit"), 'e');
  EXPECT_EQ(MnemonicOf("A&&B"), 0);
  EXPECT_EQ(StripMnemonic("Do&wn"), "Down");
  EXPECT_EQ(StripMnemonic("A&&B"), "A&B");
  EXPECT_EQ(ShownWidth("Context &Help"), 12);
}

TEST(TerminalLayout, HelpTextFilesLieBesideTheHelpFile) {
  EXPECT_EQ(HelpTextFile("C:\\WINNT\\system32\\WEBMAIN.HLP", 4512), "C:\\WINNT\\system32\\WEBMAIN-4512.txt");
  EXPECT_EQ(HelpTextFile("C:\\WINDOWS\\SYSTEM32\\WEBMAIN.HLP", 3013), "C:\\WINDOWS\\SYSTEM32\\WEBMAIN-3013.txt");
  EXPECT_EQ(HelpTextFile("HELP", 1), "HELP-1.txt");
}

TEST(TerminalLayout, TheChooserTakesTheFilterssFirstPattern) {
  EXPECT_EQ(FirstPattern("*.sac"), "*.sac");
  EXPECT_EQ(FirstPattern("*.*"), "*");
  EXPECT_EQ(FirstPattern(" *.txt ; *.log"), "*.txt");
  EXPECT_EQ(FirstPattern(""), "*");
}

TEST(FileManagerPaths, JoinAndParent) {
  EXPECT_EQ(winfile::JoinPath("C:\\", "www"), "C:\\www");
  EXPECT_EQ(winfile::JoinPath("C:\\www", "a.htm"), "C:\\www\\a.htm");
  EXPECT_EQ(winfile::ParentPath("C:\\www\\docs"), "C:\\www");
  EXPECT_EQ(winfile::ParentPath("C:\\www"), "C:\\");
  EXPECT_EQ(winfile::ParentPath("C:\\"), "C:\\");
  EXPECT_TRUE(winfile::IsWithin("C:\\WWW\\docs", "c:\\www"));
  EXPECT_FALSE(winfile::IsWithin("C:\\wwwroot", "C:\\www"));
}

class FileManagerListing : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_.WriteFile(prefix_.DriveC("www/index.htm"), "12345");
    prefix_.WriteFile(prefix_.DriveC("www/About.htm"), "");
    prefix_.WriteFile(prefix_.DriveC("www/docs/a.htm"), "");
    prefix_.WriteFile(prefix_.DriveC("www/Images/b.gif"), "");
    prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.ACL/index.htm"), "Allow-user:\tGET, joe, *, Default\r\n");
    ASSERT_TRUE(platform::SetFileAttributes("C:\\www\\$QUIRN$.ACL", platform::kAttrHidden));
    ASSERT_TRUE(platform::SetFileAttributes("C:\\www\\$QUIRN$.ACL\\index.htm", platform::kAttrHidden));
  }
  static std::vector<std::string> Names(const std::vector<winfile::Entry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
  }
  testsupport::TempPrefix prefix_;
};

TEST_F(FileManagerListing, DirectoriesFirstAndHiddenOnlyWhenAsked) {
  std::vector<winfile::Entry> entries;
  ASSERT_EQ(winfile::ListDirectory("C:\\www", false, &entries), 0u);
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"docs", "Images", "About.htm", "index.htm"}));
  ASSERT_EQ(winfile::ListDirectory("C:\\www", true, &entries), 0u);
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"$QUIRN$.ACL", "docs", "Images", "About.htm", "index.htm"}));
  // Mark column, name, size, date and time, attributes; the mark shows
  // without colour.
  const char* date = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}";
  EXPECT_THAT(winfile::FileLine(entries.back(), 50),
              testing::MatchesRegex(std::string("  index\\.htm {15}5  ") + date + " ----"));
  EXPECT_THAT(winfile::FileLine(entries.back(), 50, true),
              testing::MatchesRegex(std::string("\\* index\\.htm {15}5  ") + date + " ----"));
  EXPECT_THAT(winfile::FileLine(entries.front(), 50),
              testing::MatchesRegex(std::string("  \\$QUIRN\\$\\.ACL {9}<DIR>  ") + date + " -h--"));
  EXPECT_EQ(winfile::FileLine(winfile::ParentEntry(), 50),
            "  .." + std::string(19, ' ') + "<UP>" + std::string(23, ' '));
  EXPECT_EQ(winfile::FileLine(winfile::ParentEntry(), 50).size(), 50u);
  // An empty directory is no failure; a missing one is.
  ASSERT_EQ(winfile::ListDirectory("C:\\www\\docs", false, &entries), 0u);
  EXPECT_EQ(winfile::ListDirectory("C:\\nowhere", false, &entries), 3u);
}

TEST_F(FileManagerListing, TheTreeOpensTheWayToTheCurrentDirectory) {
  std::vector<winfile::TreeNode> nodes = winfile::BuildTree("C:\\", "C:\\www\\docs", {}, false);
  std::vector<std::string> lines;
  for (const auto& n : nodes) lines.push_back(winfile::TreeLine(n));
  EXPECT_EQ(lines, (std::vector<std::string>{"[-] C:\\", "  [+] WINNT", "  [-] www", "        docs",
                                             "        Images"}));
  // Expanded on request; hidden directories stay out of it.
  nodes = winfile::BuildTree("C:\\", "C:\\", {winfile::ExpandKey("C:\\WINNT")}, false);
  ASSERT_GE(nodes.size(), 3u);
  EXPECT_EQ(winfile::TreeLine(nodes[1]), "  [-] WINNT");
  EXPECT_EQ(winfile::TreeLine(nodes[2]), "        system32");
}

}  // namespace
