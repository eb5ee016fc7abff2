// View Access Control: what the list, the label, the title and the buttons
// show for one object and while stepping through several.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/dialog_ids.h"
#include "editor/editor.h"
#include "tests/view/view_fixture.h"
#include "ui/messages.h"
#include "ui/services.h"

namespace viewtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace ids = editor::ids;

constexpr int kView = editor::kCmdView;
constexpr char kIndex[] = "C:\\www\\index.htm";
constexpr char kAbout[] = "C:\\www\\about.htm";
constexpr char kNoAcl[] = "[No Access Control File found]";
constexpr char kAclError[] = "[Error accessing ACL file]";
constexpr char kJoe[] = "Allow-user:\tGET, joe, *, Web";
constexpr char kBad[] = "Reject-group:\tPOST, bad, *.example.com, Web";

constexpr char kIntranet[] =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap\\Intranet]\n"
    "\"Directory\"=\"C:\\\\intra\\\\\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualPathMap]\n"
    "\"~intra\"=\"C:/intra/\"\n";

class ViewAcl : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    prefix_.WriteFile(prefix_.DriveC("www/index.htm"), "<html></html>");
    prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.ACL/index.htm"),
                      "Allow-user:\tGET, joe, *, Web\r\nReject-group: POST,bad , *.example.com,Web\r\n");
    prefix_.WriteFile(prefix_.DriveC("www/about.htm"), "");
    prefix_.WriteFile(prefix_.DriveC("www/empty.htm"), "");
    prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.ACL/empty.htm"), "");
    prefix_.WriteFile(prefix_.DriveC("www/docs/a.htm"), "");
    prefix_.WriteFile(prefix_.DriveC("www/docs/$QUIRN$.DAC"), "Allow-user:\tGET, *, *, Default\r\n");
    prefix_.WriteFile(prefix_.DriveC("intra/$QUIRN$.VAC"), "Allow-group:\t*, staff, 10.*.*.*, Intranet\r\n");
    prefix_.WriteFile(prefix_.DriveC("intra/$QUIRN$.GAC"), "Allow-user:\t*, +, *, Intranet\r\n");
  }

  // The dialog as shown, and after each of its steps.
  std::vector<Snapshot> View(size_t opening = 0) const {
    std::vector<std::vector<Snapshot>> all = Openings("VIEWACL");
    if (opening >= all.size()) return {};
    return all[opening];
  }
};

TEST_F(ViewAcl, OneFileShowsItsFileAcl) {
  driver_.Expect("VIEWACL").Close(ids::kViewClose);
  EXPECT_THAT(Run(kView, Files({kIndex})), IsEmpty());
  ui::DialogInfo dialog = Shown("VIEWACL");
  EXPECT_EQ(dialog.title, "Viewing Access Control for C:\\www\\index.htm");
  EXPECT_EQ(Control(dialog, ids::kViewLabel).text, "Current File Access Control:");
  // Read through the editor's reader: blanks dropped, the display form.
  EXPECT_THAT(Items(dialog, ids::kViewList), ElementsAre(kJoe, kBad));
  const ui::ControlInfo& list = Control(dialog, ids::kViewList);
  EXPECT_EQ(list.font, ui::StockFont::AnsiFixed);
  EXPECT_THAT(list.tabStops, ElementsAre(80));
  EXPECT_EQ(list.horizontalExtent, 1600);
  EXPECT_TRUE(Control(dialog, ids::kViewRemove).enabled);
  EXPECT_FALSE(Control(dialog, ids::kViewPrevious).enabled);
  EXPECT_FALSE(Control(dialog, ids::kViewNext).enabled);
  EXPECT_TRUE(Control(dialog, ids::kViewEdit).enabled);
  EXPECT_EQ(dialog.defaultButton, ids::kViewEdit);
  EXPECT_FALSE(Control(dialog, ui::kIdCancel).visible);
}

TEST_F(ViewAcl, MissingEmptyAndUnreadableAclFiles) {
  // An ACL "file" that is a folder cannot be read.
  prefix_.WriteFile(prefix_.DriveC("www/odd.htm"), "");
  prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.ACL/odd.htm/x"), "");
  struct Case {
    const char* file;
    std::vector<std::string> lines;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {kAbout, {kNoAcl}, {}},
      {"C:\\www\\empty.htm", {}, {}},
      {"C:\\www\\odd.htm", {kAclError}, {"The Access Control file (C:\\www\\$QUIRN$.ACL\\odd.htm) is protected"}},
  };
  size_t opening = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    size_t boxes = driver_.MessageBoxes().size();
    driver_.Expect("VIEWACL").Close(ids::kViewClose);
    for (const std::string& warning : c.warnings) driver_.AnswerMessageBox(ui::kIdOk, warning);
    Run(kView, Files({c.file}));
    ui::DialogInfo dialog = Shown("VIEWACL", opening++);
    EXPECT_EQ(Items(dialog, ids::kViewList), c.lines);
    EXPECT_EQ(Control(dialog, ids::kViewLabel).text, "Current File Access Control:");
    EXPECT_FALSE(Control(dialog, ids::kViewRemove).enabled);
    std::vector<std::string> warnings;
    for (size_t i = boxes; i < driver_.MessageBoxes().size(); ++i)
      warnings.push_back(driver_.MessageBoxes()[i].text);
    EXPECT_EQ(warnings, c.warnings);
  }
}

TEST_F(ViewAcl, ADirectoryShowsTheAclOfTheKindChosen) {
  prefix_.Reg(kIntranet);
  driver_.Expect("CHOOSEACLTYPE").Click(ids::kChooseVirtualPath).Close(ui::kIdOk);
  driver_.Expect("VIEWACL").Close(ids::kViewClose);
  EXPECT_THAT(Run(kView, Tree("C:\\intra")), IsEmpty());
  ui::DialogInfo dialog = Shown("VIEWACL");
  EXPECT_EQ(dialog.title, "Viewing Access Control for C:\\intra");
  EXPECT_EQ(Control(dialog, ids::kViewLabel).text, "Current Virtual Path Access Control:");
  EXPECT_THAT(Items(dialog, ids::kViewList), ElementsAre("Allow-group:\t*, staff, 10.*.*.*, Intranet"));

  driver_.Expect("CHOOSEACLTYPE").Close(ui::kIdOk);  // Global, as offered
  driver_.Expect("VIEWACL").Close(ids::kViewClose);
  Run(kView, Files({"C:\\intra"}));
  EXPECT_EQ(Control(Shown("VIEWACL", 1), ids::kViewLabel).text, "Current Global Access Control:");
  EXPECT_THAT(Items(Shown("VIEWACL", 1), ids::kViewList), ElementsAre("Allow-user:\t*, +, *, Intranet"));

  // A plain directory has only its Browse ACL: no question.
  driver_.Expect("VIEWACL").Close(ids::kViewClose);
  Run(kView, Tree("C:\\www\\docs"));
  EXPECT_EQ(Control(Shown("VIEWACL", 2), ids::kViewLabel).text, "Current Browse Access Control:");
  EXPECT_THAT(Items(Shown("VIEWACL", 2), ids::kViewList), ElementsAre("Allow-user:\tGET, *, *, Default"));
}

TEST_F(ViewAcl, CancellingTheKindEndsTheViewUnseen) {
  prefix_.Reg(kIntranet);
  driver_.Expect("CHOOSEACLTYPE").Close(ui::kIdCancel);
  EXPECT_THAT(Run(kView, Tree("C:\\intra")), IsEmpty());
  ASSERT_EQ(View().size(), 1u);
  EXPECT_TRUE(View()[0].ended);
  ASSERT_EQ(driver_.Dialogs()[0].name, "VIEWACL");
  EXPECT_EQ(driver_.Dialogs()[0].result, 0);
}

TEST_F(ViewAcl, PreviousAndNextStepThroughTheSelection) {
  prefix_.Reg(kIntranet);
  driver_.Expect("VIEWACL")
      .Click(ids::kViewNext)
      .Click(ids::kViewNext)
      .Click(ids::kViewPrevious)
      .Close(ids::kViewClose);
  EXPECT_THAT(Run(kView, Files({kIndex, kAbout, "C:\\www\\docs"})), IsEmpty());
  std::vector<Snapshot> view = View();
  ASSERT_EQ(view.size(), 5u);  // shown, three steps, ended
  struct Expected {
    const char* title;
    const char* label;
    std::vector<std::string> lines;
    bool previous;
    bool next;
  };
  const Expected expected[] = {
      {"C:\\www\\index.htm", "File", {kJoe, kBad}, false, true},
      {"C:\\www\\about.htm", "File", {kNoAcl}, true, true},
      {"C:\\www\\docs", "Browse", {"Allow-user:\tGET, *, *, Default"}, true, false},
      {"C:\\www\\about.htm", "File", {kNoAcl}, true, true},
  };
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const ui::DialogInfo& dialog = view[i].info;
    EXPECT_EQ(dialog.title, std::string("Viewing Access Control for ") + expected[i].title);
    EXPECT_EQ(Control(dialog, ids::kViewLabel).text,
              std::string("Current ") + expected[i].label + " Access Control:");
    EXPECT_EQ(Items(dialog, ids::kViewList), expected[i].lines);
    EXPECT_EQ(Control(dialog, ids::kViewPrevious).enabled, expected[i].previous);
    EXPECT_EQ(Control(dialog, ids::kViewNext).enabled, expected[i].next);
    // Once an object had entries, Remove stays offered.
    EXPECT_TRUE(Control(dialog, ids::kViewRemove).enabled);
  }
  // The selection describes the object shown last.
  EXPECT_EQ(editor::Selected().count, 3);
  EXPECT_STREQ(editor::Selected().path, kAbout);
  EXPECT_FALSE(editor::Selected().is_directory);
}

TEST_F(ViewAcl, RemoveIsNotOfferedUntilAnObjectHasEntries) {
  driver_.Expect("VIEWACL").Click(ids::kViewNext).Close(ids::kViewClose);
  Run(kView, Files({kAbout, kIndex}));
  std::vector<Snapshot> view = View();
  ASSERT_GE(view.size(), 2u);
  EXPECT_FALSE(Control(view[0].info, ids::kViewRemove).enabled);
  EXPECT_TRUE(Control(view[1].info, ids::kViewRemove).enabled);
}

TEST_F(ViewAcl, AnObjectRemovedMeanwhileIsReportedAndTheViewStays) {
  driver_.Expect("VIEWACL")
      .Click(ids::kViewNext)
      .AnswerMessageBox(ui::kIdOk, "Cannot get attributes")
      .Close(ids::kViewClose);
  EXPECT_EQ(Run(kView, Files({kIndex, "C:\\www\\gone.htm", kAbout})).size(), 1u);
  EXPECT_THAT(MessageTexts(),
              ElementsAre("Cannot get attributes for C:\\www\\gone.htm, error is There is no file of that name"));
  std::vector<Snapshot> view = View();
  ASSERT_GE(view.size(), 2u);
  EXPECT_EQ(view[1].info.title, "Viewing Access Control for C:\\www\\index.htm");
  EXPECT_FALSE(Control(view[1].info, ids::kViewPrevious).enabled);
  EXPECT_TRUE(Control(view[1].info, ids::kViewNext).enabled);
  EXPECT_EQ(driver_.MessageBoxes()[0].dialog, "VIEWACL");
}

TEST_F(ViewAcl, AFirstObjectThatCannotBeExaminedEndsTheView) {
  driver_.AnswerMessageBox(ui::kIdOk, "Cannot get attributes");
  Run(kView, Files({"C:\\www\\gone.htm", kIndex}));
  EXPECT_THAT(MessageTexts(),
              ElementsAre("Cannot get attributes for C:\\www\\gone.htm, error is There is no file of that name"));
  ASSERT_EQ(View().size(), 1u);
  EXPECT_TRUE(View()[0].ended);
}

TEST_F(ViewAcl, AnObjectWithoutAnAclFileNameIsNotRead) {
  // Outside every drive the path has no backslash, so no File ACL name.
  std::string outside = prefix_.dir() + "/outside.htm";
  prefix_.WriteFile(outside, "");
  driver_.AnswerMessageBox(ui::kIdOk, "Cannot build ACL filename");
  Run(kView, Files({outside}));
  EXPECT_THAT(MessageTexts(), ElementsAre("Cannot build ACL filename for " + outside));
  ASSERT_EQ(View().size(), 1u);  // closed unseen
  EXPECT_TRUE(View()[0].ended);

  // Among several, Next stays on the object shown.
  driver_.Expect("VIEWACL")
      .Click(ids::kViewNext)
      .AnswerMessageBox(ui::kIdOk, "Cannot build ACL filename")
      .Close(ids::kViewClose);
  Run(kView, Files({kIndex, outside}));
  std::vector<Snapshot> view = View(1);
  ASSERT_GE(view.size(), 2u);
  EXPECT_EQ(view[1].info.title, "Viewing Access Control for C:\\www\\index.htm");
  EXPECT_THAT(Items(view[1].info, ids::kViewList), ElementsAre(kJoe, kBad));
}

TEST_F(ViewAcl, HelpEscapeAndTheButtonsForTheObjectShown) {
  prefix_.Reg(kIntranet);
  // Virtual Path for the view; then Edit asks again for the object shown.
  driver_.Expect("CHOOSEACLTYPE").Click(ids::kChooseVirtualPath).Close(ui::kIdOk);
  driver_.Expect("VIEWACL")
      .Click(ids::kViewNext)
      .Click(ids::kViewHelp)
      .Click(ids::kViewEdit)
      .Click(ids::kViewTest)
      .Click(ids::kViewRemove)
      .Press(ui::DialogKey::Escape);
  driver_.Expect("CHOOSEACLTYPE").Close(ui::kIdOk);  // Edit's choice: Global
  driver_.Expect("EDITSECURITY").Close(ui::kIdCancel);
  driver_.Expect("TESTACL").Close(1);
  driver_.Expect("DELETEACL").Close(ui::kIdCancel);
  EXPECT_THAT(Run(kView, Files({kIndex, "C:\\intra"})), IsEmpty());
  // Test and Remove act on the object shown, as the one object.
  EXPECT_EQ(Shown("TESTACL").title, "Test Vantoria Access Control for C:\\intra");
  EXPECT_EQ(Control(Shown("DELETEACL"), ids::kDeleteNames).text, "intra");

  std::vector<std::vector<Snapshot>> choices = Openings("CHOOSEACLTYPE");
  ASSERT_EQ(choices.size(), 2u);
  EXPECT_EQ(Shown("CHOOSEACLTYPE", 1).title, "Choose ACL Type for C:\\intra");
  // Edit opens the edit dialog for the directory's Global ACL; after
  // Edit, Test and Remove the view goes on with the object and the kind it
  // showed.
  std::vector<Snapshot> view = View();
  ASSERT_EQ(view.size(), 7u);
  for (size_t step = 1; step < 6; ++step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(view[step].info.title, "Viewing Access Control for C:\\intra");
    EXPECT_EQ(Control(view[step].info, ids::kViewLabel).text, "Current Virtual Path Access Control:");
  }
  EXPECT_TRUE(view.back().ended);
  ui::DialogInfo edit = Shown("EDITSECURITY");
  EXPECT_EQ(edit.title, "1 Access Control entry for directory C:\\intra");
  EXPECT_EQ(Control(edit, ids::kEditLabel).text, "Current Global Access Control:");
  EXPECT_THAT(Items(edit, ids::kEditList), ElementsAre("Allow-user:\t*, +, *, Intranet"));
  ASSERT_EQ(driver_.HelpRequests().size(), 1u);
  EXPECT_EQ(driver_.HelpRequests()[0].context, 4556u);
  // Every save of the selection was restored.
  EXPECT_EQ(editor::Module().savedCount, 0);
  EXPECT_EQ(editor::Selected().count, 2);
  EXPECT_STREQ(editor::Selected().path, "C:\\intra");
  EXPECT_TRUE(editor::Selected().is_directory);
}

}  // namespace
}  // namespace viewtest
