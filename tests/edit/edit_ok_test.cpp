// What OK hands the save: the options for one object and for several, the
// order of the objects, what a failed save leaves, and the flush.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "editor/dialog_ids.h"
#include "editor/editor.h"
#include "tests/edit/edit_fixture.h"
#include "ui/messages.h"

namespace edittest {
namespace {

using ::testing::ElementsAre;
namespace ids = editor::ids;
using editor::PlacementMode;
constexpr int kEdit = editor::kCmdEdit;
constexpr char kJoe[] = "Allow-user:\tGET, joe, *, Default";

TEST_F(EditTest, OneObjectWithoutPropagationIsReplacedWhateverThePlacement) {
  RecordSaves();
  driver_.Expect("EDITSECURITY")
      .Click(ids::kEditAppend)
      .Click(ids::kEditApplyFiles)  // both Apply boxes off now
      .Select(ids::kEditMethod, "GET")
      .Select(ids::kEditName, "joe")
      .Click(ids::kEditAdd)
      .Close(ui::kIdOk);
  OpenFor("C:\\www\\docs", true, kAclBrowse);
  driver_.Expect("EDITSECURITY").Click(ids::kEditAppend).Close(ui::kIdOk);
  OpenFor("C:\\www\\docs", true, kAclBrowse);
  ASSERT_EQ(Saves().size(), 2u);
  const SaveCall& replaced = Saves()[0];
  EXPECT_EQ(replaced.path, "C:\\www\\docs");
  EXPECT_THAT(replaced.lines, ElementsAre(kJoe));
  EXPECT_EQ(replaced.options.placement, PlacementMode::Replace);
  EXPECT_FALSE(replaced.options.prompt);
  EXPECT_TRUE(replaced.options.kindKnown);
  EXPECT_FALSE(replaced.options.subdirectories);
  EXPECT_FALSE(replaced.options.existingFiles);
  EXPECT_EQ(replaced.options.browseOption, editor::kBrowseEnable);  // checked by unchecking both
  EXPECT_TRUE(replaced.aclKind[kAclBrowse]);
  // With "Apply to Existing Files" the placement stands; the placeholder
  // of a missing file is not a line.
  const SaveCall& appended = Saves()[1];
  EXPECT_TRUE(appended.lines.empty());
  EXPECT_EQ(appended.options.placement, PlacementMode::Append);
  EXPECT_TRUE(appended.options.existingFiles);
  EXPECT_EQ(appended.options.browseOption, editor::kBrowseKeep);
}

TEST_F(EditTest, AVirtualPathAclIsNeverPropagated) {
  RecordSaves();
  driver_.Expect("EDITSECURITY").Close(ui::kIdOk);
  OpenFor("C:\\www\\docs", true, kAclVirtualPath);
  ASSERT_EQ(Saves().size(), 1u);
  EXPECT_FALSE(Saves()[0].options.subdirectories);
  EXPECT_FALSE(Saves()[0].options.existingFiles);
  EXPECT_EQ(Saves()[0].options.placement, PlacementMode::Replace);
  EXPECT_EQ(Saves()[0].options.browseOption, editor::kBrowseEnable);
}

TEST_F(EditTest, SeveralObjectsAreSavedInOrderUntilOneFails) {
  struct Case {
    std::vector<int> results;
    size_t calls;
    intptr_t dialogResult;  // -1: still open, then cancelled
  } cases[] = {
      {{0, 0, 0}, 3, 1},
      {{0, 5, 0}, 2, 1},     // a walk error closes the dialog
      {{0, -1, 0}, 2, -1},   // a cancelled save keeps it open
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calls);
    Saves().clear();
    RecordSaves(c.results);
    auto& script = driver_.Expect("EDITSECURITY").Click(ids::kEditPrepend).Select(ids::kEditName, "*").Click(ids::kEditAdd).Click(ui::kIdOk);
    if (c.dialogResult == -1) script.Close(ui::kIdCancel);
    Run(kEdit, viewtest::Files({kNotes, kDocs, kIndex}));
    EXPECT_EQ(driver_.Dialogs().back().result, c.dialogResult);
    ASSERT_EQ(Saves().size(), c.calls);
    const char* paths[] = {kNotes, kDocs, kIndex};
    for (size_t i = 0; i < c.calls; ++i) {
      EXPECT_EQ(Saves()[i].path, paths[i]);
      EXPECT_FALSE(Saves()[i].options.kindKnown);
      EXPECT_EQ(Saves()[i].options.placement, PlacementMode::Prepend);
      EXPECT_THAT(Saves()[i].lines, ElementsAre("Allow-user:\t*, *, *, Default"));
    }
    // The selection is what it was before OK.
    EXPECT_EQ(editor::Module().savedCount, 0);
    EXPECT_EQ(editor::Selected().count, 3);
  }
}

TEST_F(EditTest, AFailedSaveLeavesTheDialogAsItWasAndTheFlushIsSentAnyway) {
  RecordSaves({-1, 0});
  ui::DialogInfo before, after;
  driver_.Expect("EDITSECURITY")
      .Click(ids::kEditFlush)
      .Do(Capture(&before))
      .Click(ui::kIdOk)
      .AnswerMessageBox(ui::kIdOk, "The Vantoria Service cannot be contacted")
      .Do(Capture(&after))
      .Close(ui::kIdCancel);
  Run(kEdit, viewtest::Files({kNotes}));
  EXPECT_EQ(Lines(after), Lines(before));
  EXPECT_THAT(Lines(after), ElementsAre(kNoAcl));
  EXPECT_EQ(after.title, before.title);
  EXPECT_STREQ(editor::Selected().path, kNotes);
  ASSERT_EQ(Saves().size(), 1u);
  EXPECT_TRUE(Saves()[0].lines.empty());
  EXPECT_TRUE(Saves()[0].options.kindKnown);
  // The choice is kept for the next opening; Cancel neither saves nor
  // flushes.
  EXPECT_TRUE(editor::Module().flushChoice);
  ui::DialogInfo next;
  driver_.Expect("EDITSECURITY").Do(Capture(&next)).Close(ui::kIdCancel);
  Run(kEdit, viewtest::Files({kIndex}));
  EXPECT_EQ(Check(next, ids::kEditFlush), 1);
  EXPECT_EQ(MessageTexts().size(), 1u);
  EXPECT_EQ(Saves().size(), 1u);
}

}  // namespace
}  // namespace edittest
