// Message boxes, cursors, help, the file chooser, menus and resources.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/status.h"
#include "tests/ui/fixture.h"
#include "ui/headless.h"

namespace {

using namespace uitest;

class Services : public ::testing::Test {
 protected:
  ui::HeadlessDriver driver;
  ui::ScopedRenderer use{&driver};
};

TEST_F(Services, MessageBoxesAreRecordedAndAnsweredInOrderByPattern) {
  driver.AnswerMessageBox(ui::kIdYes, "are you sure*redirection?");
  driver.AnswerMessageBox(ui::kIdOk);
  const char* title = "Vantoria Access Control Editor";
  EXPECT_EQ(ui::MessageBox(ui::Hwnd::None, "This entry already exists", title, ui::kMbOk | ui::kMbIconWarning), ui::kIdOk);
  EXPECT_EQ(ui::MessageBox(ui::Hwnd::None, "Are you sure you want to remove the URL redirection?", title,
                           ui::kMbYesNo | ui::kMbIconWarning | ui::kMbDefButton2),
            ui::kIdYes);
  // Nothing scripted: the default button answers, and that is a problem.
  EXPECT_EQ(ui::MessageBox(ui::Hwnd::None, "Are you sure you want to delete this Access Control entry?", title,
                           ui::kMbYesNo | ui::kMbIconWarning | ui::kMbDefButton2),
            ui::kIdNo);
  auto boxes = driver.MessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].title, title);
  EXPECT_EQ(boxes[0].icon, ui::MessageBoxIcon::Warning);
  EXPECT_EQ(boxes[0].buttons, ui::MessageBoxButtons::Ok);
  EXPECT_EQ(boxes[1].buttons, ui::MessageBoxButtons::YesNo);
  EXPECT_EQ(boxes[1].defaultButton, 2);
  EXPECT_TRUE(boxes[1].scripted);
  EXPECT_FALSE(boxes[2].scripted);
  EXPECT_EQ(driver.Problems().size(), 1u);
}

TEST_F(Services, MessageBoxFlagsDecode) {
  struct Case {
    uint32_t flags;
    ui::MessageBoxIcon icon;
    ui::MessageBoxButtons buttons;
    int defaultButton;
    int answer;
  };
  for (Case c : std::vector<Case>{
           {ui::kMbOk | ui::kMbIconInformation, ui::MessageBoxIcon::Information, ui::MessageBoxButtons::Ok, 1, ui::kIdOk},
           {ui::kMbOkCancel | ui::kMbIconQuestion | ui::kMbDefButton2, ui::MessageBoxIcon::Question,
            ui::MessageBoxButtons::OkCancel, 2, ui::kIdCancel},
           {ui::kMbYesNoCancel | ui::kMbIconError | ui::kMbDefButton3, ui::MessageBoxIcon::Error,
            ui::MessageBoxButtons::YesNoCancel, 3, ui::kIdCancel},
           {ui::kMbOk | ui::kMbDefButton3, ui::MessageBoxIcon::None, ui::MessageBoxButtons::Ok, 1, ui::kIdOk},
       }) {
    EXPECT_EQ(ui::MessageBox(ui::Hwnd::None, "t", "c", c.flags), c.answer);
    ui::MessageBoxRecord r = driver.MessageBoxes().back();
    EXPECT_EQ(r.icon, c.icon);
    EXPECT_EQ(r.buttons, c.buttons);
    EXPECT_EQ(r.defaultButton, c.defaultButton);
  }
  platform::SetLastError(0);
  EXPECT_EQ(ui::MessageBox(ui::Hwnd::None, "t", "c", 0x7), 0);
  EXPECT_EQ(platform::LastError(), platform::kInvalidParameter);
}

TEST_F(Services, AnAnswerThatFitsNoButtonIsAProblem) {
  driver.AnswerMessageBox(ui::kIdYes);
  EXPECT_EQ(ui::MessageBox(ui::Hwnd::None, "Cannot create thread", "t", ui::kMbOk | ui::kMbIconWarning), ui::kIdOk);
  ASSERT_EQ(driver.Problems().size(), 1u);
  EXPECT_NE(driver.Problems()[0].find("has no yes button"), std::string::npos);
}

TEST_F(Services, SetCursorReturnsThePreviousCursor) {
  ui::Cursor wait = ui::LoadSystemCursor(ui::SystemCursor::Wait);
  ui::Cursor arrow = ui::LoadSystemCursor(ui::SystemCursor::Arrow);
  ui::Cursor help = ui::LoadCursorResource(TestModule(), 106);
  ASSERT_NE(help, ui::Cursor::None);
  EXPECT_EQ(ui::LoadCursorResource(TestModule(), "#106"), help);
  ui::SetCursor(arrow);
  EXPECT_EQ(ui::SetCursor(wait), arrow);
  EXPECT_EQ(ui::SetCursor(help), wait);
  EXPECT_EQ(ui::SetCursor(arrow), help);
  EXPECT_EQ(driver.Cursors(), (std::vector<std::string>{"arrow", "wait", "uitest.dll#106", "arrow"}));
  platform::SetLastError(0);
  EXPECT_EQ(ui::LoadCursorResource(TestModule(), 107), ui::Cursor::None);
  EXPECT_EQ(platform::LastError(), 1814u);
}

TEST_F(Services, HelpRequestsAreRecorded) {
  EXPECT_TRUE(ui::WinHelp(ui::Hwnd::None, "C:\\WINNT\\system32\\WEBMAIN.HLP", ui::kHelpContext, 4512));
  EXPECT_TRUE(ui::WinHelp(ui::Hwnd::None, "C:\\WINNT\\system32\\WEBMAIN.HLP", ui::kHelpContextPopup, 4544));
  EXPECT_TRUE(ui::WinHelp(ui::Hwnd::None, "C:\\WINNT\\system32\\WEBMAIN.HLP", ui::kHelpQuit, 0));
  EXPECT_FALSE(ui::WinHelp(ui::Hwnd::None, "x", 0x77, 0));
  auto help = driver.HelpRequests();
  ASSERT_EQ(help.size(), 3u);
  EXPECT_EQ(help[0].command, ui::kHelpContext);
  EXPECT_EQ(help[0].context, 4512u);
  EXPECT_EQ(help[1].command, ui::kHelpContextPopup);
  EXPECT_EQ(help[2].command, ui::kHelpQuit);
}

TEST_F(Services, FileChooserGetsTheFilterPairsAndBoundsTheResult) {
  // The string resource's separator becomes the string end, as the editor does.
  char filter[64];
  int n = ui::LoadString(TestModule(), 9, filter, sizeof filter);
  ASSERT_GT(n, 0);
  char separator = filter[n - 1];
  for (int i = 0; i < n; ++i) {
    if (filter[i] == separator) filter[i] = '\0';
  }
  char file[260] = "";
  ui::OpenFileName request;
  request.filter = filter;
  request.file = file;
  request.fileSize = sizeof file;
  request.initialDirectory = "C:\\WIN32APP\\ZEL\\SSL\\SECURITY";
  request.title = "Security Access Control List Files";
  request.defaultExtension = "SAC";
  request.flags = ui::kOfnFileMustExist | ui::kOfnPathMustExist | ui::kOfnHideReadOnly;
  driver.AnswerFileChooser("C:\\WIN32APP\\ZEL\\SSL\\SECURITY\\default.sac");
  driver.CancelFileChooser();
  driver.AnswerFileChooser(std::string(300, 'x'));

  EXPECT_TRUE(ui::GetOpenFileName(&request));
  EXPECT_STREQ(file, "C:\\WIN32APP\\ZEL\\SSL\\SECURITY\\default.sac");
  EXPECT_FALSE(ui::GetOpenFileName(&request));
  EXPECT_EQ(platform::LastError(), 0u);
  EXPECT_FALSE(ui::GetOpenFileName(&request));
  EXPECT_EQ(platform::LastError(), platform::kInsufficientBuffer);

  auto choosers = driver.FileChoosers();
  ASSERT_EQ(choosers.size(), 3u);
  const ui::FileChooserRequest& r = choosers[0].request;
  ASSERT_EQ(r.filters.size(), 2u);
  EXPECT_EQ(r.filters[0].description, "SACL File(*.SAC)");
  EXPECT_EQ(r.filters[0].pattern, "*.sac");
  EXPECT_EQ(r.filters[1].pattern, "*.*");
  EXPECT_EQ(r.filterIndex, 1);
  EXPECT_EQ(r.title, "Security Access Control List Files");
  EXPECT_EQ(r.initialDirectory, "C:\\WIN32APP\\ZEL\\SSL\\SECURITY");
}

TEST_F(Services, LoadStringIsBoundedAndMissingStringsFail) {
  char small[5];
  EXPECT_EQ(ui::LoadString(TestModule(), 9, small, sizeof small), 4);
  EXPECT_STREQ(small, "SACL");
  platform::SetLastError(0);
  EXPECT_EQ(ui::LoadString(TestModule(), 4, small, sizeof small), 0);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(platform::LastError(), 1814u);
}

TEST_F(Services, ResourcesAreFoundByNameOrNumberAndOutliveTheirTables) {
  ui::Module registered = TestModule();  // registers on first use: before the lookup
  EXPECT_EQ(ui::FindResourceModule("UITEST.DLL"), registered);
  EXPECT_NE(ui::FindDialogTemplate(TestModule(), "work"), nullptr);
  const ui::BitmapTemplate* bitmap = ui::FindBitmap(TestModule(), 111);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->width, 8);
  EXPECT_EQ(bitmap->bitsPerPixel, 4);
  EXPECT_EQ(bitmap->pixels.size(), 4u);
  EXPECT_EQ(ui::FindBitmap(TestModule(), "#111"), bitmap);

  ui::Module m;
  {
    // A table built on the stack: the registry keeps its own copy.
    std::string name = "TEMPDLG";
    std::string title = "Temporary";
    ui::ControlTemplate controls[] = {{1, ui::ControlKind::PushButton, "&OK", {0, 0, 10, 10}}};
    ui::DialogTemplate dialogs[] = {{name.c_str(), title.c_str(), {0, 0, 50, 50}, controls}};
    m = ui::RegisterResources("temp.dll", {.dialogs = dialogs});
    name.assign("XXXXXXX");
    title.assign("XXXXXXXXX");
  }
  const ui::DialogTemplate* t = ui::FindDialogTemplate(m, "TEMPDLG");
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->title, "Temporary");
  EXPECT_STREQ(t->controls[0].text, "&OK");
  ui::UnregisterResources(m);
  EXPECT_EQ(ui::FindDialogTemplate(m, "TEMPDLG"), nullptr);
}

TEST_F(Services, MenusHaveItemStatesAndJoinAHostBar) {
  ui::Menu loaded = ui::LoadMenuResource(TestModule(), "TESTMENU");
  ASSERT_NE(loaded, ui::Menu::None);
  ui::Menu popup = ui::GetSubMenu(loaded, 0);
  ASSERT_NE(popup, ui::Menu::None);
  EXPECT_EQ(ui::GetMenuItemCount(popup), 3);
  EXPECT_EQ(ui::GetMenuItemID(popup, 1), 0);  // the separator
  EXPECT_EQ(ui::GetMenuState(popup, 5, ui::menu_flags::kByCommand), ui::menu_flags::kGrayed);
  EXPECT_EQ(ui::EnableMenuItem(popup, 5, ui::menu_flags::kByCommand | ui::menu_flags::kEnabled), int(ui::menu_flags::kGrayed));
  EXPECT_EQ(ui::EnableMenuItem(popup, 99, ui::menu_flags::kEnabled), -1);
  EXPECT_EQ(ui::CheckMenuItem(popup, 2, ui::menu_flags::kByPosition | ui::menu_flags::kChecked), 0);
  EXPECT_NE(ui::GetMenuState(popup, 8, 0) & ui::menu_flags::kChecked, 0u);

  static std::vector<int> commands;
  commands.clear();
  ui::Hwnd host = ui::CreateHostWindow("File Manager", [](ui::Hwnd w, uint32_t m, ui::WParam wp, ui::LParam lp) -> ui::LResult {
    if (m == ui::kWmCommand) commands.push_back(ui::CommandId(wp));
    return ui::DefWindowProc(w, m, wp, lp);
  }, 0);
  ui::Menu bar = ui::CreateMenuBar();
  ui::Menu file = ui::CreatePopupMenu();
  ui::AppendMenuItem(file, 0, 1, "E&xit");
  ui::InsertPopup(bar, -1, file, "&File");
  ASSERT_TRUE(ui::InsertPopup(bar, -1, popup, "&Vantoria"));
  ui::SetWindowMenu(host, bar);
  char text[32];
  EXPECT_GT(ui::GetMenuString(bar, 1, text, sizeof text, ui::menu_flags::kByPosition), 0);
  EXPECT_STREQ(text, "&Vantoria");
  ui::EnableMenuItem(bar, 5, ui::menu_flags::kGrayed);  // by command, through the popups
  EXPECT_FALSE(ui::UserMenuCommand(host, 5));
  EXPECT_TRUE(ui::UserMenuCommand(host, 8));
  EXPECT_EQ(commands, (std::vector<int>{8}));
  // The extension takes its popup back out before destroying its menu.
  EXPECT_TRUE(ui::RemoveMenuItem(bar, 1, ui::menu_flags::kByPosition));
  EXPECT_TRUE(ui::DestroyMenu(loaded));
  EXPECT_FALSE(ui::IsMenu(popup));
  EXPECT_EQ(ui::GetMenuItemCount(bar), 1);
  ui::DestroyMenu(bar);
  ui::DestroyWindow(host);
}

}  // namespace
