// The editor's reader in a dialog list, headless: what the administrator sees
// in the list and in the warning boxes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "aclcore/acl_list_ui.h"
#include "aclcore/acl_table.h"
#include "tests/aclcore/acl_fixture.h"
#include "ui/dialog.h"
#include "ui/headless.h"
#include "ui/inspect.h"
#include "ui/messages.h"
#include "ui/resources.h"
#include "ui/window.h"

using testing::ElementsAre;
using testing::Pair;

namespace {

constexpr int kListId = 100;
constexpr ui::ControlTemplate kControls[] = {
    {kListId, ui::ControlKind::ListBox, "", {4, 4, 200, 80}, ui::style::kUseTabStops},
    {ui::kIdOk, ui::ControlKind::PushButton, "OK", {80, 90, 40, 14}, ui::style::kDefault},
};
constexpr ui::DialogTemplate kDialogs[] = {{"ACLLIST", "ACL", {0, 0, 210, 110}, kControls}};

intptr_t ListProc(ui::Hwnd dialog, uint32_t message, ui::WParam w, ui::LParam) {
  if (message == ui::kWmCommand && ui::CommandId(w) == ui::kIdOk) {
    ui::EndDialog(dialog, 1);
    return 1;
  }
  return message == ui::kWmInitDialog ? 1 : 0;
}

TEST(LoadAclIntoList, FillsTheListAndWarnsInTheEditorsBoxes) {
  testsupport::TempPrefix prefix;
  std::string path = acltest::WriteAcl(prefix,
                                       "Allow-user: GET, joe, *\r\n"
                                       "Redirect-to: http://first/\r\n"
                                       "Redirect-to: http://second/\r\n"
                                       "Security-File: C:\\WIN32APP\\ZEL\\SSL\\SECURITY\\none.sac\r\n"
                                       "Allow-user: get, JOE, *, default\r\n"
                                       "Reject-group: *, staff, *, *\r\n");
  ui::ResourceTable resources;
  resources.dialogs = kDialogs;
  ui::Module module = ui::RegisterResources("acltest", resources);
  ui::HeadlessDriver driver;
  ui::ScopedRenderer use(&driver);
  driver.AnswerMessageBox(ui::kIdOk, "already");
  driver.AnswerMessageBox(ui::kIdOk, "already");

  AclEntryTable table;
  ASSERT_TRUE(CreateEntryTable(&table, kAclTableInitialSlots));
  int added = -1;
  uint32_t error = 99;
  std::vector<std::pair<std::string, ui::LParam>> items;
  driver.Expect("ACLLIST")
      .Do([&](ui::Hwnd dialog) {
        added = LoadAclIntoList(dialog, ui::GetDlgItem(dialog, kListId), path.c_str(), &table,
                                &error);
        ui::DialogInfo info;
        ASSERT_TRUE(ui::GetDialogInfo(dialog, &info));
        for (const ui::ItemInfo& item : ui::FindControl(info, kListId)->items) {
          items.emplace_back(item.text, item.data);
        }
      })
      .Close(ui::kIdOk);
  EXPECT_EQ(ui::DialogBox(module, "ACLLIST", ui::Hwnd::None, ListProc), 1);

  EXPECT_EQ(added, 4);
  EXPECT_EQ(error, 0u);
  EXPECT_THAT(items, ElementsAre(Pair("Security-File:\tC:\\WIN32APP\\ZEL\\SSL\\SECURITY\\none.sac", 0),
                                 Pair("Redirect-to:\thttp://first/", -1),
                                 Pair("Allow-user:\tGET, joe, *, Default", 0),
                                 Pair("Reject-group:\t*, staff, *, *", 1)));
  std::vector<std::string> texts;
  for (const ui::MessageBoxRecord& box : driver.MessageBoxes()) {
    EXPECT_EQ(box.title, "Vantoria Access Control Editor");
    EXPECT_EQ(box.icon, ui::MessageBoxIcon::Warning);
    EXPECT_EQ(box.buttons, ui::MessageBoxButtons::Ok);
    EXPECT_EQ(box.dialog, "ACLLIST");
    texts.push_back(box.text);
  }
  EXPECT_THAT(texts, ElementsAre("One redirection URL already found, http://second/ ignored...",
                                 "This entry (Allow-user:\tget,JOE,*,default) already exists"));
  EXPECT_THAT(driver.Problems(), testing::IsEmpty());
  FreeEntryTable(&table);
  ui::UnregisterResources(module);
}

}  // namespace
