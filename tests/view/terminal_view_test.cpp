// End to end in the terminal File Manager under tmux: the administrator
// marks a file or a directory, opens the Vantoria menu and reads the
// screen; the flush goes to the service stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/test_prefix.h"
#include "tests/terminal/tmux_session.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using termtest::Quote;

constexpr int kColumns = 110;
constexpr int kRows = 36;

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// A screen line as its columns, one UTF-8 character each (the renderer
// draws no double-width characters).
std::vector<std::string> Columns(const std::string& line) {
  std::vector<std::string> columns;
  for (size_t i = 0; i < line.size();) {
    size_t length = 1;
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c >= 0xF0) length = 4;
    else if (c >= 0xE0) length = 3;
    else if (c >= 0xC0) length = 2;
    columns.push_back(line.substr(i, length));
    i += length;
  }
  return columns;
}

// The text inside the box drawn below the line that holds `title`, its
// lines joined by single blanks, inner frames dropped: what the dialog or
// message box says, however the renderer wrapped it.
std::string BoxText(const std::string& screen, const std::string& title) {
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> raw;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) {
    raw.push_back(line);
    lines.push_back(Columns(line));
  }
  auto find = [](const std::vector<std::string>& columns, const char* what, bool last) {
    int found = -1;
    for (size_t i = 0; i < columns.size(); ++i) {
      if (columns[i] != what) continue;
      found = static_cast<int>(i);
      if (!last) break;
    }
    return found;
  };
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (raw[i].find(title) == std::string::npos) continue;
    int left = find(lines[i + 1], "┌", false);
    int right = find(lines[i + 1], "┐", true);
    if (left < 0 || right <= left) continue;
    std::string text;
    for (size_t j = i + 2; j < lines.size(); ++j) {
      const std::vector<std::string>& row = lines[j];
      if (static_cast<int>(row.size()) <= right || row[left] == "└") break;
      text += ' ';
      for (int k = left + 1; k < right; ++k) {
        const std::string& c = row[k];
        bool frame = c == "│" || c == "┌" || c == "┐" || c == "└" || c == "┘" || c == "─";
        text += frame ? std::string(" ") : c;
      }
    }
    std::string collapsed;
    for (char c : text) {
      if (c == ' ' && (collapsed.empty() || collapsed.back() == ' ')) continue;
      collapsed += c;
    }
    while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
    if (!collapsed.empty() && collapsed.front() == ' ') collapsed.erase(0, 1);
    return collapsed;
  }
  return "";
}

class TerminalFileManager : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!termtest::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    // A site whose root is both a virtual server's document root and a
    // virtual path, with one document that has a File ACL.
    prefix_.WriteFile(prefix_.DriveC("site/docs/index.htm"), "<html></html>");
    prefix_.WriteFile(prefix_.DriveC("site/docs/$QUIRN$.ACL/index.htm"),
                      "Allow-user:\tGET, joe, *, Web\r\nReject-user:\t*, *, 10.*.*.*, Web\r\n");
    ASSERT_TRUE(platform::SetFileAttributes("C:\\site\\docs\\$QUIRN$.ACL", platform::kAttrHidden));
    prefix_.WriteFile(prefix_.DriveC("site/docs/$QUIRN$.GAC"), "Allow-user:\t*, +, *, Default\r\n");
    ASSERT_TRUE(platform::SetFileAttributes("C:\\site\\docs\\$QUIRN$.GAC", platform::kAttrHidden));
    prefix_.Reg(
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap\\Default]\n"
        "\"Directory\"=\"C:\\\\site\\\\docs\\\\\"\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualPathMap]\n"
        "\"~docs\"=\"C:/site/docs/\"\n");
    prefix_.WriteFile(prefix_.DriveC("WINNT/winfile.ini"),
                      "[AddOns]\r\nQUIRN File Manager Extension=" + testsupport::BinPath("aclfm.dll") + "\r\n");
    log_ = prefix_.dir() + "/service.log";
  }
  void TearDown() override { testsupport::RunProgram("vantsvc", {"--stop"}); }

  // The File Manager on `directory`, its file list ready.
  void Open(const std::string& directory, const std::string& firstEntry) {
    // The session inherits VANTORIA_PREFIX, which the prefix set.
    terminal_ = std::make_unique<termtest::TmuxSession>(
        Quote(testsupport::BinPath("winfile")) + " " + Quote(directory), kColumns, kRows);
    ASSERT_TRUE(terminal_->started());
    std::string screen;
    ASSERT_TRUE(terminal_->WaitFor(firstEntry, &screen)) << screen;
  }
  // Alt+V opens the Vantoria menu; `item` is the mnemonic of its command
  // (or a key that closes the menu). Returns once the menu has closed.
  void Vantoria(const std::string& item) {
    std::string screen;
    ASSERT_TRUE(termtest::ChooseFromMenu(*terminal_, "M-v", "Flush Server ACL Cache", item, &screen)) << screen;
  }

  testsupport::TempPrefix prefix_;
  std::unique_ptr<termtest::TmuxSession> terminal_;
  std::string log_;
};

TEST_F(TerminalFileManager, ViewShowsTheLinesOfTheMarkedFilesAcl) {
  Open("C:\\site\\docs", "index.htm");
  terminal_->Keys({"Space"});  // the caret starts on the first entry
  std::string screen;
  ASSERT_TRUE(terminal_->WaitFor("1 marked", &screen)) << screen;
  Vantoria("v");
  ASSERT_TRUE(terminal_->WaitFor("Viewing Access Control for C:\\site\\docs\\index.htm", &screen)) << screen;
  std::string view = BoxText(screen, "Viewing Access Control for C:\\site\\docs\\index.htm");
  EXPECT_THAT(view, HasSubstr("Current File Access Control:"));
  EXPECT_THAT(view, HasSubstr("Allow-user: GET, joe, *, Web"));
  EXPECT_THAT(view, HasSubstr("Reject-user: *, *, 10.*.*.*, Web"));
  EXPECT_THAT(view, HasSubstr("Next Object -->"));
  terminal_->Keys({"Escape"});
  EXPECT_TRUE(terminal_->WaitGone("Viewing Access Control")) << terminal_->Screen();
}

TEST_F(TerminalFileManager, ARootThatIsAlsoAVirtualPathOffersTheThreeKinds) {
  Open("C:\\site", "docs");
  terminal_->Keys({"Space"});
  std::string screen;
  ASSERT_TRUE(terminal_->WaitFor("1 marked", &screen)) << screen;
  Vantoria("v");
  ASSERT_TRUE(terminal_->WaitFor("Choose ACL Type for C:\\site\\docs", &screen)) << screen;
  std::string choice = BoxText(screen, "Choose ACL Type for C:\\site\\docs");
  EXPECT_THAT(choice, HasSubstr("The directory specified, C:\\site\\docs, can have multiple types of Access "
                                "Control (Browse, Virtual Path, Global). Please select the type to view, "
                                "edit or create."));
  for (const char* kind : {"Global Access Control", "Virtual Path Access Control", "Browse Access Control"})
    EXPECT_THAT(choice, HasSubstr(kind));
  // Global is picked at first: OK views the directory's Global ACL.
  terminal_->Keys({"Enter"});
  ASSERT_TRUE(terminal_->WaitFor("Viewing Access Control for C:\\site\\docs", &screen)) << screen;
  std::string view = BoxText(screen, "Viewing Access Control for C:\\site\\docs");
  EXPECT_THAT(view, HasSubstr("Current Global Access Control:"));
  EXPECT_THAT(view, HasSubstr("Allow-user: *, +, *, Default"));
  terminal_->Keys({"Escape"});
}

TEST_F(TerminalFileManager, FlushSaysItWorkedOrThatTheServiceIsStopped) {
  ASSERT_EQ(testsupport::RunProgram("vantsvc", {"--register"}).status, 0);
  ASSERT_EQ(testsupport::RunProgram("vantsvc", {"--start", "--lifetime", "120", "--log", log_}).status, 0);
  Open("C:\\site\\docs", "index.htm");
  Vantoria("c");
  std::string screen;
  ASSERT_TRUE(terminal_->WaitFor("emptied its ACL cache", &screen)) << screen;
  terminal_->Keys({"Enter"});
  ASSERT_TRUE(terminal_->WaitGone("emptied its ACL cache")) << terminal_->Screen();
  EXPECT_THAT(prefix_.ReadFile(log_), HasSubstr("control 128 flushed"));

  ASSERT_EQ(testsupport::RunProgram("vantsvc", {"--stop"}).status, 0);
  Vantoria("c");
  ASSERT_TRUE(terminal_->WaitFor("Vantoria Access Control Editor", &screen)) << screen;
  EXPECT_THAT(BoxText(screen, "Vantoria Access Control Editor"),
              HasSubstr("The Vantoria Service cannot be contacted, error is The service is not running"));
  terminal_->Keys({"Enter"});
}

// The wait cursor shows as a busy indicator over the window that works;
// the program must still end cleanly once that window is gone.
TEST_F(TerminalFileManager, ExitAfterASuccessfulFlushEndsCleanly) {
  ASSERT_EQ(testsupport::RunProgram("vantsvc", {"--register"}).status, 0);
  ASSERT_EQ(testsupport::RunProgram("vantsvc", {"--start", "--lifetime", "120", "--log", log_}).status, 0);
  Open("C:\\site\\docs", "index.htm");
  Vantoria("c");
  std::string screen;
  ASSERT_TRUE(terminal_->WaitFor("emptied its ACL cache", &screen)) << screen;
  terminal_->Keys({"Enter"});
  ASSERT_TRUE(terminal_->WaitGone("emptied its ACL cache")) << terminal_->Screen();
  bool open = false;
  for (int attempt = 0; attempt < 3 && !open; ++attempt) {
    terminal_->Keys({"M-f"});
    open = terminal_->WaitFor("Exit", &screen, 8000);
  }
  ASSERT_TRUE(open) << screen;
  terminal_->Keys({"x"});
  EXPECT_TRUE(terminal_->WaitFor("exited with 0", &screen)) << screen;

  // The same from another file manager's menu.
  terminal_ = std::make_unique<termtest::TmuxSession>(Quote(testsupport::BinPath("winfile")) + " --one-shot flush",
                                                      kColumns, kRows);
  ASSERT_TRUE(terminal_->started());
  ASSERT_TRUE(terminal_->WaitFor("emptied its ACL cache", &screen)) << screen;
  terminal_->Keys({"Enter"});
  EXPECT_TRUE(terminal_->WaitFor("exited with 0", &screen)) << screen;
  EXPECT_EQ(Count(prefix_.ReadFile(log_), "control 128 flushed"), 2u);
}

}  // namespace
