// Remove Access Control: what the dialog shows, the confirmation for one
// and several objects, which files go, the messages and the result that the
// Find results rely on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "editor/dialog_ids.h"
#include "editor/editor.h"
#include "platform/files.h"
#include "platform/files_testing.h"
#include "tests/view/view_fixture.h"
#include "ui/messages.h"

namespace viewtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace ids = editor::ids;

constexpr int kRemove = editor::kCmdRemove;
constexpr int kView = editor::kCmdView;
constexpr int kYesToAll = ids::kConfirmYesToAll;
constexpr int kNo = ids::kConfirmNo;
constexpr char kNotCompleted[] = "Unable to remove Access Control on all selected Objects";

class DeleteAcl : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    for (const char* name : {"a.htm", "b.htm", "c.htm"}) {
      prefix_.WriteFile(prefix_.DriveC(std::string("www/") + name), "<html>");
      prefix_.WriteFile(prefix_.DriveC(std::string("www/$QUIRN$.ACL/") + name), "Allow-user:\t*, *, *, *\r\n");
      ASSERT_TRUE(platform::SetFileAttributes(Acl(name).c_str(), platform::kAttrHidden));
    }
    prefix_.WriteFile(prefix_.DriveC("www/plain.htm"), "");
    prefix_.WriteFile(prefix_.DriveC("bare/x.htm"), "");  // no ACL folder at all
    prefix_.WriteFile(prefix_.DriveC("www/sub/$QUIRN$.GAC"), "Reject-user:\t*, *, *, *\r\n");
    prefix_.WriteFile(prefix_.DriveC("www/sub/$QUIRN$.DAC"), "Allow-user:\t*, *, *, *\r\n");
    prefix_.WriteFile(prefix_.DriveC("www/sub/NOBROWSE"), "");
  }
  void TearDown() override {
    platform::files_testing::HonourFolderPermissions(false);
    chmod(prefix_.DriveC("www/$QUIRN$.ACL").c_str(), 0755);
    EditorTest::TearDown();
  }

  static std::string Acl(const std::string& name) { return "C:\\www\\$QUIRN$.ACL\\" + name; }
  static bool Exists(const std::string& path) { return platform::FileExists(path.c_str()); }
  static std::string Object(const std::string& name) { return "C:\\www\\" + name; }

  // DELETEACL's result, or -2 when it did not end.
  intptr_t Result(size_t opening = 0) const {
    std::vector<std::vector<Snapshot>> all = Openings("DELETEACL");
    if (opening >= all.size() || !all[opening].back().ended) return -2;
    return all[opening].back().info.result;
  }
};

TEST_F(DeleteAcl, OneFileOpensConfirmsAndLosesItsHiddenReadOnlyFileAcl) {
  ASSERT_TRUE(platform::SetFileAttributes(Acl("a.htm").c_str(), platform::kAttrHidden | platform::kAttrReadOnly));
  driver_.Expect("DELETEACL").Close(ui::kIdOk);
  driver_.Expect("DELCONFIRM").Close(ui::kIdOk);
  EXPECT_THAT(Run(kRemove, Files({Object("a.htm")})), IsEmpty());
  ui::DialogInfo dialog = Shown("DELETEACL");
  EXPECT_EQ(dialog.title, "Remove Vantoria  Access Control");
  EXPECT_EQ(Control(dialog, ids::kDeleteDirectory).text, "C:\\www");
  EXPECT_EQ(Control(dialog, ids::kDeleteNames).text, "a.htm");
  EXPECT_EQ(Control(dialog, ids::kDeleteProgress).text, "");
  ui::DialogInfo confirm = Shown("DELCONFIRM");
  EXPECT_EQ(confirm.title, "Confirm Vantoria Access Control Removal");
  EXPECT_EQ(Control(confirm, ids::kConfirmPath).text, "C:\\www\\a.htm");
  EXPECT_FALSE(Control(confirm, kYesToAll).enabled);
  EXPECT_FALSE(Control(confirm, ui::kIdCancel).enabled);
  EXPECT_TRUE(Control(confirm, kNo).enabled);
  EXPECT_FALSE(Exists(Acl("a.htm")));
  EXPECT_TRUE(Exists(Acl("b.htm")));
  EXPECT_EQ(Result(), 1);
  std::vector<Snapshot> run = Openings("DELETEACL")[0];
  EXPECT_EQ(Control(run.back().info, ids::kDeleteProgress).text, "Removing ACLs for C:\\www\\a.htm");
  EXPECT_FALSE(Control(run.back().info, ui::kIdOk).enabled);
}

TEST_F(DeleteAcl, AFileWithoutAFileAclRemovesNothingAndSaysSo) {
  for (const char* object : {"C:\\www\\plain.htm", "C:\\bare\\x.htm"}) {
    SCOPED_TRACE(object);
    driver_.Expect("DELETEACL").Close(ui::kIdOk);
    driver_.Expect("DELCONFIRM").Close(ui::kIdOk);
    driver_.AnswerMessageBox(ui::kIdOk, "has no Access Control to remove");
    std::vector<ui::MessageBoxRecord> boxes = Run(kRemove, Files({object}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::string(object) + " has no Access Control to remove");
    EXPECT_EQ(boxes[0].icon, ui::MessageBoxIcon::Information);
  }
  EXPECT_EQ(Result(0), 1);
  EXPECT_EQ(Result(1), 1);
}

TEST_F(DeleteAcl, OneObjectNotConfirmedIsNotFullyCompleted) {
  // "&No", and the confirmation closed by its frame: nothing is removed.
  for (bool frame : {false, true}) {
    SCOPED_TRACE(frame);
    driver_.Expect("DELETEACL").Close(ui::kIdOk);
    if (frame) {
      driver_.Expect("DELCONFIRM").CloseBox();
    } else {
      driver_.Expect("DELCONFIRM").Close(kNo);
    }
    driver_.AnswerMessageBox(ui::kIdOk, kNotCompleted);
    std::vector<ui::MessageBoxRecord> boxes = Run(kRemove, Files({Object("a.htm")}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kNotCompleted);
    EXPECT_EQ(boxes[0].title, "Operation not fully completed");
    EXPECT_EQ(boxes[0].icon, ui::MessageBoxIcon::Error);
    EXPECT_TRUE(Exists(Acl("a.htm")));
  }
  EXPECT_EQ(Result(0), 0);
  EXPECT_EQ(Result(1), 0);
}

TEST_F(DeleteAcl, CancelBeforeStartingRemovesNothing) {
  driver_.Expect("DELETEACL").Close(ui::kIdCancel);
  EXPECT_THAT(Run(kRemove, Files({Object("a.htm")})), IsEmpty());
  EXPECT_TRUE(Exists(Acl("a.htm")));
  EXPECT_EQ(Result(), 0);
  EXPECT_THAT(Openings("DELCONFIRM"), IsEmpty());
}

TEST_F(DeleteAcl, ThreeObjectsAnsweredInTurn) {
  struct Case {
    const char* name;
    std::vector<int> answers;  // one per confirmation shown
    std::vector<bool> removed;
    bool message;
    intptr_t result;
  };
  const Case cases[] = {
      {"Yes to All at the first", {kYesToAll}, {true, true, true}, false, 1},
      {"No at the second", {ui::kIdOk, kNo, ui::kIdOk}, {true, false, true}, true, 0},
      {"Cancel at the second", {ui::kIdOk, ui::kIdCancel}, {true, false, false}, false, 1},
      // Closed by its frame: as Cancel, nothing more is removed.
      {"frame at the second", {ui::kIdOk, 0}, {true, false, false}, false, 1},
  };
  size_t opening = 0;
  size_t confirmations = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"a.htm", "b.htm", "c.htm"})
      prefix_.WriteFile(prefix_.DriveC(std::string("www/$QUIRN$.ACL/") + name), "Allow-user:\t*, *, *, *\r\n");
    driver_.Expect("DELETEACL").Close(ui::kIdOk);
    for (int answer : c.answers) {
      if (answer == 0) {
        driver_.Expect("DELCONFIRM").CloseBox();
      } else {
        driver_.Expect("DELCONFIRM").Close(answer);
      }
    }
    if (c.message) driver_.AnswerMessageBox(ui::kIdOk, kNotCompleted);
    std::vector<ui::MessageBoxRecord> boxes =
        Run(kRemove, Files({Object("a.htm"), Object("b.htm"), Object("c.htm")}));
    EXPECT_EQ(boxes.size(), c.message ? 1u : 0u);
    const char* names[] = {"a.htm", "b.htm", "c.htm"};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(!Exists(Acl(names[i])), c.removed[i]) << names[i];
    EXPECT_EQ(Result(opening), c.result);
    std::vector<std::vector<Snapshot>> asked = Openings("DELCONFIRM");
    ASSERT_EQ(asked.size(), confirmations + c.answers.size());
    for (size_t i = 0; i < c.answers.size(); ++i) {
      const ui::DialogInfo& confirm = Shown("DELCONFIRM", confirmations + i);
      EXPECT_EQ(Control(confirm, ids::kConfirmPath).text, Object(names[i]));
      EXPECT_TRUE(Control(confirm, kYesToAll).enabled);
      EXPECT_TRUE(Control(confirm, ui::kIdCancel).enabled);
    }
    confirmations += c.answers.size();
    ++opening;
  }
}

TEST_F(DeleteAcl, SeveralObjectsListTheirNamesBelowTheFirstOnesDirectory) {
  driver_.Expect("DELETEACL").Close(ui::kIdCancel);
  driver_.Expect("DELETEACL").Close(ui::kIdCancel);
  Run(kRemove, Files({Object("a.htm"), Object("sub"), Object("plain.htm")}));
  Run(kRemove, Files({Object("sub"), Object("a.htm")}));
  ui::DialogInfo file = Shown("DELETEACL", 0);
  EXPECT_EQ(Control(file, ids::kDeleteNames).text, "a.htm sub plain.htm");
  EXPECT_EQ(Control(file, ids::kDeleteNames).editSelStart, 0);
  EXPECT_EQ(Control(file, ids::kDeleteNames).editSelEnd, 19);
  // "Current Directory:" is the folder that holds the first object, a file
  // or a directory alike.
  EXPECT_EQ(Control(file, ids::kDeleteDirectory).text, "C:\\www");
  EXPECT_EQ(Control(Shown("DELETEACL", 1), ids::kDeleteDirectory).text, "C:\\www");
  EXPECT_EQ(Control(Shown("DELETEACL", 1), ids::kDeleteNames).text, "sub a.htm");
  driver_.Expect("DELETEACL").Close(ui::kIdCancel);
  Run(kRemove, Tree("C:\\www\\sub"));
  EXPECT_EQ(Control(Shown("DELETEACL", 2), ids::kDeleteDirectory).text, "C:\\www");
}

TEST_F(DeleteAcl, TheFirstOfSeveralGoneEndsTheDialogUnseen) {
  Run(kRemove, Files({Object("gone.htm"), Object("a.htm")}));
  ASSERT_EQ(driver_.Dialogs().size(), 1u);
  EXPECT_FALSE(driver_.Dialogs()[0].shown);
  EXPECT_EQ(driver_.Dialogs()[0].result, 0);
  EXPECT_TRUE(Exists(Acl("a.htm")));
}

TEST_F(DeleteAcl, AnObjectGoneDuringTheRemovalIsReportedAndTheRestHandled) {
  driver_.Expect("DELETEACL")
      .Do([this](ui::Hwnd) { unlink(prefix_.DriveC("www/b.htm").c_str()); })
      .Close(ui::kIdOk)
      .AnswerMessageBox(ui::kIdOk, "Cannot get attributes for C:\\www\\b.htm, error is ");
  driver_.Expect("DELCONFIRM").Close(ui::kIdOk);
  driver_.Expect("DELCONFIRM").Close(ui::kIdOk);
  Run(kRemove, Files({Object("a.htm"), Object("b.htm"), Object("c.htm")}));
  EXPECT_FALSE(Exists(Acl("a.htm")));
  EXPECT_TRUE(Exists(Acl("b.htm")));
  EXPECT_FALSE(Exists(Acl("c.htm")));
  EXPECT_EQ(Result(), 1);
}

TEST_F(DeleteAcl, ADirectoryLosesOnlyTheKindsPicked) {
  driver_.Expect("DELETEACL").Close(ui::kIdOk);
  driver_.Expect("DELCONFIRM").Close(ui::kIdOk);
  driver_.Expect("DELETEACLTYPE").Check(ids::kRemoveGlobal, 0).Close(ui::kIdOk);
  EXPECT_THAT(Run(kRemove, Tree("C:\\www\\sub")), IsEmpty());
  EXPECT_TRUE(Exists("C:\\www\\sub\\$QUIRN$.GAC"));
  EXPECT_FALSE(Exists("C:\\www\\sub\\$QUIRN$.DAC"));
  EXPECT_TRUE(Exists("C:\\www\\sub\\NOBROWSE"));
  EXPECT_EQ(Result(), 1);

  // Cancelling the kinds is not completing the removal.
  prefix_.WriteFile(prefix_.DriveC("www/sub/$QUIRN$.DAC"), "");
  driver_.Expect("DELETEACL").Close(ui::kIdOk);
  driver_.Expect("DELCONFIRM").Close(ui::kIdOk);
  driver_.Expect("DELETEACLTYPE").Close(ui::kIdCancel);
  driver_.AnswerMessageBox(ui::kIdOk, kNotCompleted);
  EXPECT_THAT(MessageTexts(), IsEmpty());
  Run(kRemove, Tree("C:\\www\\sub"));
  EXPECT_THAT(MessageTexts(), ElementsAre(kNotCompleted));
  EXPECT_TRUE(Exists("C:\\www\\sub\\$QUIRN$.DAC"));
  EXPECT_EQ(Result(1), 0);
}

TEST_F(DeleteAcl, ADeletionRefusedIsReportedAndTheRemovalStillCompletes) {
  // A folder its owner may not write refuses the deletion; root passes
  // over permissions, so the platform is asked to honour them.
  ASSERT_EQ(chmod(prefix_.DriveC("www/$QUIRN$.ACL").c_str(), 0555), 0);
  if (geteuid() == 0) platform::files_testing::HonourFolderPermissions(true);
  driver_.Expect("DELETEACL").Close(ui::kIdOk);
  driver_.Expect("DELCONFIRM").Close(ui::kIdOk);
  driver_.AnswerMessageBox(ui::kIdOk, "Cannot delete file");
  std::vector<ui::MessageBoxRecord> boxes = Run(kRemove, Files({Object("a.htm")}));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_THAT(boxes[0].text, ::testing::StartsWith("Cannot delete file C:\\www\\$QUIRN$.ACL\\a.htm, error is "));
  EXPECT_THAT(boxes[0].text, ::testing::EndsWith(". Access Control is still enabled"));
  EXPECT_EQ(boxes[0].title, kTitle);
  EXPECT_TRUE(Exists(Acl("a.htm")));
  EXPECT_EQ(Result(), 1);
}

TEST_F(DeleteAcl, HelpOpensItsTopic) {
  driver_.Expect("DELETEACL").Click(ids::kDeleteHelp).Close(ui::kIdCancel);
  Run(kRemove, Files({Object("a.htm")}));
  ASSERT_EQ(driver_.HelpRequests().size(), 1u);
  EXPECT_EQ(driver_.HelpRequests()[0].context, 4526u);
}

TEST_F(DeleteAcl, RemoveFromViewThenViewShowsNoFileAcl) {
  driver_.Expect("VIEWACL").Click(ids::kViewRemove).Close(ids::kViewClose);
  driver_.Expect("DELETEACL").Close(ui::kIdOk);
  driver_.Expect("DELCONFIRM").Close(ui::kIdOk);
  EXPECT_THAT(Run(kView, Files({Object("a.htm")})), IsEmpty());
  EXPECT_FALSE(Exists(Acl("a.htm")));
  std::vector<std::vector<Snapshot>> view = Openings("VIEWACL");
  ASSERT_EQ(view.size(), 1u);
  EXPECT_THAT(Items(view[0][0].info, ids::kViewList), ElementsAre("Allow-user:\t*, *, *, *"));
  EXPECT_THAT(Items(view[0][1].info, ids::kViewList), ElementsAre("[No Access Control File found]"));
}

}  // namespace
}  // namespace viewtest
