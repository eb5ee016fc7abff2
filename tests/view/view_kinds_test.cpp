// The kind of ACL View shows for a directory: the choice it asks for while
// stepping, the universal names CHOOSEACLTYPE compares virtual paths by, and
// a choice that names no kind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

#include "editor/dialog_ids.h"
#include "editor/editor.h"
#include "platform/unc.h"
#include "tests/view/view_fixture.h"
#include "ui/dialog.h"
#include "ui/messages.h"

namespace viewtest {
namespace {

using ::testing::ElementsAre;
namespace ids = editor::ids;

constexpr int kView = editor::kCmdView;
constexpr char kUnknownKind[] = "Unknown type of Access Control on a directory requested";

// Two document roots that are also virtual paths: each asks for its kind.
constexpr char kTwoSites[] =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap\\Intranet]\n"
    "\"Directory\"=\"C:\\\\intra\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap\\Other]\n"
    "\"Directory\"=\"C:\\\\other\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualPathMap]\n"
    "\"~intra\"=\"C:\\\\intra\"\n";

class ViewKinds : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    prefix_.Reg(kTwoSites);
    prefix_.WriteFile(prefix_.DriveC("intra/$QUIRN$.VAC"), "Allow-user:\t*, +, *, Intranet\r\n");
    prefix_.WriteFile(prefix_.DriveC("intra/$QUIRN$.DAC"), "Allow-user:\tGET, *, *, Default\r\n");
    prefix_.WriteFile(prefix_.DriveC("other/index.htm"), "");
    prefix_.WriteFile(prefix_.DriveC("www/index.htm"), "");
  }
  std::vector<Snapshot> View() const {
    std::vector<std::vector<Snapshot>> all = Openings("VIEWACL");
    return all.empty() ? std::vector<Snapshot>{} : all[0];
  }
};

// No radio button checked when OK is pressed: no kind is chosen.
void UncheckEveryKind(ui::Hwnd dialog) {
  for (int id : {ids::kChooseGlobal, ids::kChooseVirtualPath, ids::kChooseBrowse})
    ui::CheckDlgButton(dialog, id, ui::kUnchecked);
}

TEST_F(ViewKinds, EditAfterACancelledChoiceOnNextAsksForTheObjectShown) {
  driver_.Expect("CHOOSEACLTYPE").Click(ids::kChooseVirtualPath).Close(ui::kIdOk);  // C:\intra
  driver_.Expect("VIEWACL").Click(ids::kViewNext).Click(ids::kViewEdit).Close(ids::kViewClose);
  driver_.Expect("CHOOSEACLTYPE").Close(ui::kIdCancel);  // Next: C:\other
  driver_.Expect("CHOOSEACLTYPE").Close(ui::kIdCancel);  // Edit
  EXPECT_THAT(Run(kView, Files({"C:\\intra", "C:\\other"})), ::testing::IsEmpty());

  ASSERT_EQ(Openings("CHOOSEACLTYPE").size(), 3u);
  EXPECT_EQ(Shown("CHOOSEACLTYPE", 1).title, "Choose ACL Type for C:\\other");
  EXPECT_EQ(Shown("CHOOSEACLTYPE", 2).title, "Choose ACL Type for C:\\intra");
  std::vector<Snapshot> view = View();
  ASSERT_EQ(view.size(), 4u);  // shown, Next, Edit, ended
  for (size_t step = 1; step < 3; ++step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(view[step].info.title, "Viewing Access Control for C:\\intra");
    EXPECT_EQ(Control(view[step].info, ids::kViewLabel).text, "Current Virtual Path Access Control:");
  }
  EXPECT_EQ(editor::Module().savedCount, 0);
}

TEST_F(ViewKinds, AChoiceOfNoKindIsReportedAndTheStemWithoutAKindShown) {
  struct Case {
    const char* label;
    fmhost::Selection selection;
    bool next;  // the directory is reached by Next
  } cases[] = {
      {"one directory", Tree("C:\\intra"), false},
      {"by Next", Files({"C:\\www\\index.htm", "C:\\intra"}), true},
  };
  size_t opening = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    size_t boxes = driver_.MessageBoxes().size();
    driver_.Expect("CHOOSEACLTYPE").Do(UncheckEveryKind).Close(ui::kIdOk);
    if (c.next) {
      driver_.Expect("VIEWACL")
          .Click(ids::kViewNext)
          .AnswerMessageBox(ui::kIdOk, kUnknownKind)
          .Close(ids::kViewClose);
    } else {
      driver_.AnswerMessageBox(ui::kIdOk, kUnknownKind);
      driver_.Expect("VIEWACL").Close(ids::kViewClose);
    }
    Run(kView, c.selection);
    std::vector<ui::MessageBoxRecord> shown = driver_.MessageBoxes();
    shown.erase(shown.begin(), shown.begin() + static_cast<long>(boxes));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, kUnknownKind);
    EXPECT_EQ(shown[0].icon, ui::MessageBoxIcon::Warning);
    EXPECT_EQ(shown[0].dialog, "VIEWACL");
    std::vector<Snapshot> view = Openings("VIEWACL").at(opening++);
    const ui::DialogInfo& dialog = view.at(c.next ? 1 : 0).info;
    EXPECT_EQ(dialog.title, "Viewing Access Control for C:\\intra");
    EXPECT_EQ(Control(dialog, ids::kViewLabel).text, "Current Browse Access Control:");
    EXPECT_THAT(Items(dialog, ids::kViewList), ElementsAre("[No Access Control File found]"));
  }
}

// Drive D: is a folder that the mount table shows as the share \\srv\web;
// virtual paths name its folders by the share's name, with either slash.
TEST_F(ViewKinds, VirtualPathsNamedByTheShareAreOfferedOnTheMappedDrive) {
  prefix_.Reg(
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualPathMap]\n"
      "\"~pub\"=\"\\\\\\\\srv\\\\web\\\\docs\\\\pub\"\n"
      "\"~img\"=\"//srv/web/docs/img/\"\n");
  for (const char* dir : {"docs/pub", "docs/img", "docs/plain"})
    prefix_.WriteFile(prefix_.dir() + "/drives/d/" + dir + "/index.htm", "");
  char real[PATH_MAX];
  ASSERT_NE(realpath((prefix_.dir() + "/drives/d").c_str(), real), nullptr);
  std::string mounts = std::string("/dev/sda1 / ext4 rw 0 0\n//srv/web ") + real + " cifs rw 0 0\n";
  platform::unc_testing::SetMountTable(mounts.c_str());

  struct Case {
    const char* path;
    bool offered;
  } cases[] = {{"D:\\docs\\pub", true}, {"d:\\DOCS\\img", true}, {"D:\\docs\\plain", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    size_t opened = Openings("CHOOSEACLTYPE").size();
    if (c.offered) driver_.Expect("CHOOSEACLTYPE").Close(ui::kIdOk);
    EXPECT_EQ(Choose(c.path, true), c.offered ? 1 : 0);
    EXPECT_EQ(Kinds(), c.offered ? "Virtual Path" : "Browse");
    if (!c.offered) continue;
    EXPECT_EQ(Control(Shown("CHOOSEACLTYPE", opened), ids::kChooseText).text,
              std::string("The directory specified, ") + c.path +
                  ", can have multiple types of Access Control (Browse, Virtual Path). "
                  "Please select the type to view, edit or create.");
  }
}

}  // namespace
}  // namespace viewtest
