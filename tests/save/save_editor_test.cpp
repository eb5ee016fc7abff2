// SaveAcl in the editor: the edit dialog's list saved with MERGEACL shown
// for each object, the editor's message boxes, and the progress of a
// propagated save; an owner dialog stands in for the edit dialog.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "editor/dialog_ids.h"
#include "editor/editor.h"
#include "editor/save_acl.h"
#include "tests/save/save_fixture.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/headless.h"
#include "ui/inspect.h"
#include "ui/messages.h"
#include "ui/renderer.h"
#include "ui/services.h"
#include "ui/window.h"

namespace savetest {
namespace {

using ::testing::ElementsAre;
namespace ids = editor::ids;

constexpr char kJoe[] = "Allow-user:\tGET, joe, *, Web";
constexpr char kAll[] = "Allow-user:\t*, *, *, Default";
constexpr char kOwnerTitle[] = "1 Access Control entry for directory C:\\site";
constexpr char kEmptyServers[] =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap]\n";

// The owner: a dialog with the entry list 1000 that saves once it runs.
struct OwnerRun {
  std::vector<std::string> lines;
  editor::SaveOptions options;
  int result = 99;
  std::string titleAfter;
};
OwnerRun* g_run = nullptr;

intptr_t OwnerProc(ui::Hwnd dialog, uint32_t message, ui::WParam, ui::LParam) {
  if (message == ui::kWmInitDialog) {
    ui::Hwnd list = ui::GetDlgItem(dialog, 1000);
    for (const std::string& line : g_run->lines) ui::AddItem(list, line.c_str());
    ui::PostMessage(dialog, ui::kWmUser + 1, 0, 0);
    return 1;
  }
  if (message == ui::kWmUser + 1) {
    g_run->result = editor::SaveAcl(dialog, g_run->options);
    char title[256];
    ui::GetWindowText(dialog, title, sizeof title);
    g_run->titleAfter = title;
    ui::EndDialog(dialog, 0);
    return 1;
  }
  return 0;
}

constexpr ui::ControlTemplate kOwnerControls[] = {
    {1000, ui::ControlKind::ListBox, "", {8, 8, 200, 80}, ui::style::kUseTabStops},
};
constexpr ui::DialogTemplate kOwnerDialogs[] = {{"SAVEOWNER", kOwnerTitle, {0, 0, 220, 100}, kOwnerControls}};

class SaveInEditor : public SaveTest {
 protected:
  void SetUp() override {
    editor::ProcessAttach();
    editor::Module().waitCursor = ui::LoadSystemCursor(ui::SystemCursor::Wait);
    editor::Module().arrowCursor = ui::LoadSystemCursor(ui::SystemCursor::Arrow);
    owner_ = ui::RegisterResources("savetest.dll", {.dialogs = kOwnerDialogs});
    prefix_.Reg(kEmptyServers);
    driver_.SetIdleTimeout(1000);
    driver_.SetDialogHook([this](const ui::DialogEvent& event) {
      if (event.step != -1 && !event.ended) return;
      ui::DialogInfo info;
      ui::GetDialogInfo(event.dialog, &info);
      (event.ended ? ended_ : shown_)[info.name].push_back(info);
    });
  }
  void TearDown() override {
    EXPECT_THAT(driver_.Problems(), ::testing::IsEmpty());
    EXPECT_THAT(driver_.UnusedScript(), ::testing::IsEmpty());
    driver_.SetDialogHook(nullptr);
    g_run = nullptr;
  }

  // Saves `lines` for C:\<object> as the edit dialog's OK does.
  int SaveFrom(const std::string& object, bool isDirectory, std::vector<std::string> lines,
               editor::SaveOptions options) {
    editor::SelectedObject& selected = editor::Selected();
    selected.count = 1;
    selected.is_directory = isDirectory;
    snprintf(selected.path, sizeof selected.path, "C:\\%s", object.c_str());
    for (bool& flag : editor::Module().aclKind) flag = false;
    editor::Module().aclKind[kAclBrowse] = isDirectory;
    run_.lines = std::move(lines);
    run_.options = options;
    g_run = &run_;
    driver_.Expect("SAVEOWNER");
    ui::DialogBox(owner_, "SAVEOWNER", ui::Hwnd::None, OwnerProc);
    return run_.result;
  }

  static std::vector<std::string> Texts(const ui::DialogInfo& dialog, int id, bool selectedOnly = false) {
    std::vector<std::string> texts;
    for (const ui::ControlInfo& control : dialog.controls) {
      if (control.id != id) continue;
      for (const ui::ItemInfo& item : control.items)
        if (!selectedOnly || item.selected) texts.push_back(item.text);
    }
    return texts;
  }
  static const ui::ControlInfo& Control(const ui::DialogInfo& dialog, int id) {
    for (const ui::ControlInfo& control : dialog.controls)
      if (control.id == id) return control;
    static ui::ControlInfo none;
    ADD_FAILURE() << "no control " << id;
    return none;
  }

  ui::HeadlessDriver driver_;
  ui::ScopedRenderer use_{&driver_};
  ui::Module owner_ = ui::Module::None;
  OwnerRun run_;
  std::map<std::string, std::vector<ui::DialogInfo>> shown_, ended_;
};

TEST_F(SaveInEditor, PromptingOnThreeFilesWithSkipOnTheSecondAndCancelOnTheThird) {
  for (const char* name : {"a.htm", "b.htm", "c.htm"}) {
    Write(std::string("site/") + name, "");
    Write(std::string("site/$QUIRN$.ACL/") + name, FileOf({kJoe}));
  }
  driver_.Expect("MERGEACL").Close(ids::kMergeAccept);              // the directory: no old lines
  driver_.Expect("MERGEACL").Click(ids::kMergeReplaceButton).Close(ids::kMergeAccept);  // a.htm
  driver_.Expect("MERGEACL").Close(ids::kMergeSkipButton);          // b.htm
  driver_.Expect("MERGEACL").Close(ids::kMergeCancelButton);        // c.htm
  editor::SaveOptions options;
  options.existingFiles = true;
  options.kindKnown = true;
  options.prompt = true;
  options.placement = editor::PlacementMode::Prepend;
  EXPECT_EQ(SaveFrom("site", true, {kAll}, options), -1);

  EXPECT_EQ(Read("site/$QUIRN$.DAC"), FileOf({kAll}));
  EXPECT_EQ(Read("site/$QUIRN$.ACL/a.htm"), FileOf({kAll}));
  EXPECT_EQ(Read("site/$QUIRN$.ACL/b.htm"), FileOf({kJoe}));
  EXPECT_EQ(Read("site/$QUIRN$.ACL/c.htm"), FileOf({kJoe}));
  for (const char* acl : {"site/$QUIRN$.DAC", "site/$QUIRN$.ACL/a.htm", "site/$QUIRN$.ACL/b.htm",
                          "site/$QUIRN$.ACL/c.htm"})
    EXPECT_TRUE(Hidden(acl)) << acl;

  const std::vector<ui::DialogInfo>& merges = shown_["MERGEACL"];
  ASSERT_EQ(merges.size(), 4u);
  const ui::DialogInfo& first = merges[0];
  EXPECT_EQ(first.title, "Merge new ACLs with existing Access Control");
  EXPECT_EQ(Control(first, ids::kMergeObject).text, "C:\\site");
  EXPECT_EQ(Control(first, ids::kMergeKind).text, "Browse Access Control");
  EXPECT_FALSE(Control(first, ids::kMergeFrontButton).enabled);  // nothing to place against
  EXPECT_FALSE(Control(first, ids::kMergeReplaceButton).enabled);
  const ui::DialogInfo& second = merges[1];
  EXPECT_EQ(Control(second, ids::kMergeObject).text, "C:\\site\\a.htm");
  EXPECT_EQ(Control(second, ids::kMergeKind).text, "File Access Control");
  EXPECT_EQ(Control(second, ids::kMergeFrontButton).check, 1);
  EXPECT_THAT(Texts(second, ids::kMergeList), ElementsAre(kAll, kJoe));
  EXPECT_THAT(Texts(second, ids::kMergeList, true), ElementsAre(kAll));
  const ui::ControlInfo& preview = Control(second, ids::kMergeList);
  EXPECT_EQ(preview.font, ui::StockFont::AnsiFixed);
  EXPECT_THAT(preview.tabStops, ElementsAre(80));
  EXPECT_EQ(preview.horizontalExtent, 1416);
  // After "&Replace Existing" the preview holds the new lines alone.
  EXPECT_THAT(Texts(ended_["MERGEACL"][1], ids::kMergeList), ElementsAre(kAll));
  EXPECT_EQ(Control(merges[2], ids::kMergeObject).text, "C:\\site\\b.htm");
  EXPECT_EQ(Control(merges[3], ids::kMergeObject).text, "C:\\site\\c.htm");
}

TEST_F(SaveInEditor, PlacementButtonsRebuildThePreview) {
  Write("site/a.htm", "");
  Write("site/$QUIRN$.ACL/a.htm", FileOf({kJoe}));
  std::vector<std::vector<std::string>> previews;
  auto look = [&previews](ui::Hwnd dialog) {
    ui::DialogInfo info;
    ui::GetDialogInfo(dialog, &info);
    previews.push_back(Texts(info, ids::kMergeList));
  };
  driver_.Expect("MERGEACL")
      .Click(ids::kMergeEndButton).Do(look)
      .Click(ids::kMergeFrontButton).Do(look)
      .Click(ids::kMergeEndButton)
      .Close(ids::kMergeAccept);
  editor::SaveOptions options;
  options.prompt = true;
  EXPECT_EQ(SaveFrom("site\\a.htm", false, {kAll}, options), 0);
  EXPECT_THAT(previews, ElementsAre(ElementsAre(kJoe, kAll), ElementsAre(kAll, kJoe)));
  EXPECT_EQ(Read("site/$QUIRN$.ACL/a.htm"), FileOf({kJoe, kAll}));  // Accept took "At End"
}

TEST_F(SaveInEditor, AcceptWithTheCheckedPlaceInFrontKeepsTheOldLines) {
  Write("site/a.htm", "");
  Write("site/$QUIRN$.ACL/a.htm", FileOf({kJoe}));
  driver_.Expect("MERGEACL").Close(ids::kMergeAccept);  // as it opens: "Place In Front"
  editor::SaveOptions options;
  options.prompt = true;
  EXPECT_EQ(SaveFrom("site\\a.htm", false, {kAll}, options), 0);
  EXPECT_EQ(Control(shown_["MERGEACL"][0], ids::kMergeFrontButton).check, 1);
  EXPECT_EQ(Read("site/$QUIRN$.ACL/a.htm"), FileOf({kAll, kJoe}));
}

TEST_F(SaveInEditor, RemovalOfferIsAQuestionWithNoAsDefault) {
  for (int answer : {ui::kIdYes, ui::kIdNo}) {
    SCOPED_TRACE(answer);
    Write("site/a.htm", "");
    Write("site/$QUIRN$.ACL/a.htm", FileOf({kJoe}));
    driver_.AnswerMessageBox(answer, "There are no Access Control entries");
    EXPECT_EQ(SaveFrom("site\\a.htm", false, {}, editor::SaveOptions{}), 0);
    std::vector<ui::MessageBoxRecord> boxes = driver_.MessageBoxes();
    ASSERT_FALSE(boxes.empty());
    const ui::MessageBoxRecord& box = boxes.back();
    EXPECT_EQ(box.title, "Vantoria Access Control Editor");
    EXPECT_EQ(box.text,
              "There are no Access Control entries specified so any access to C:\\site\\a.htm will be "
              "rejected. Do you want to remove all Access Control, instead?");
    EXPECT_EQ(box.icon, ui::MessageBoxIcon::Warning);
    EXPECT_EQ(box.buttons, ui::MessageBoxButtons::YesNo);
    EXPECT_EQ(box.defaultButton, 2);
    if (answer == ui::kIdYes) {
      EXPECT_FALSE(Exists("site/$QUIRN$.ACL/a.htm"));
    } else {
      EXPECT_EQ(Read("site/$QUIRN$.ACL/a.htm"), "");
    }
  }
}

TEST_F(SaveInEditor, PropagatedSaveShowsWaitCursorAndCountThenPutsTheTitleBack) {
  for (const char* file : {"site/a.htm", "site/docs/b.htm"}) Write(file, "");
  std::vector<std::string> titles;
  editor::SaveOptions options;
  options.subdirectories = true;
  options.existingFiles = true;
  options.kindKnown = true;
  EXPECT_EQ(SaveFrom("site", true, {kAll}, options), 0);
  EXPECT_EQ(run_.titleAfter, kOwnerTitle);
  std::vector<std::string> cursors = driver_.Cursors();
  ASSERT_GE(cursors.size(), 2u);
  EXPECT_EQ(cursors.front(), "wait");
  EXPECT_EQ(cursors.back(), "arrow");
  // The selection follows the walk: it names the last object saved.
  EXPECT_STREQ(editor::Selected().path, "C:\\site\\docs\\b.htm");
  EXPECT_EQ(Read("site/docs/$QUIRN$.DAC"), FileOf({kAll}));
  EXPECT_EQ(Read("site/docs/$QUIRN$.ACL/b.htm"), FileOf({kAll}));
}

TEST_F(SaveInEditor, FailedWriteIsReportedAndTheOldAclStays) {
  Write("site/a.htm", "");
  Write("site/$QUIRN$.ACL/a.htm", FileOf({kJoe}));
  MarkHidden("site/$QUIRN$.ACL/a.htm");
  // A folder in the file's place cannot be replaced.
  MakeDirectory("site/$QUIRN$.ACL/b.htm");
  Write("site/b.htm", "");
  driver_.AnswerMessageBox(ui::kIdOk, "is protected");
  driver_.AnswerMessageBox(ui::kIdOk, "Cannot open");
  editor::SaveOptions options;
  options.existingFiles = true;
  options.kindKnown = true;
  EXPECT_EQ(SaveFrom("site", true, {kAll}, options), -1);
  ASSERT_FALSE(driver_.MessageBoxes().empty());
  EXPECT_EQ(driver_.MessageBoxes().back().text,
            "Cannot open C:\\site\\$QUIRN$.ACL\\b.htm for writing so cannot save ACL entries");
  // What was saved before the error keeps its new content.
  EXPECT_EQ(Read("site/$QUIRN$.ACL/a.htm"), FileOf({kAll}));
}

}  // namespace
}  // namespace savetest
