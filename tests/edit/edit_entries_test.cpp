// The edit dialog's operations on lines: Add, Delete, Modify, Up, Down,
// the single lines and the security-file chooser, each check with its
// message and focus, and the host conversion.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "aclcore/acl_table.h"
#include "editor/dialog_ids.h"
#include "editor/edit_security.h"
#include "editor/editor.h"
#include "platform/files.h"
#include "tests/edit/edit_fixture.h"
#include "ui/controls.h"
#include "ui/messages.h"
#include "ui/window.h"
#include "ui/services.h"

namespace edittest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace ids = editor::ids;
constexpr int kEdit = editor::kCmdEdit;
constexpr char kJoe[] = "Allow-user:\tGET, joe, *, Default";
constexpr char kSac[] = "C:\\WIN32APP\\ZEL\\SSL\\SECURITY\\export.sac";

TEST_F(EditTest, AddPutsNewLinesLastAndOkWritesExactlyTheLinesShown) {
  ui::DialogInfo added;
  driver_.Expect("EDITSECURITY")
      .Select(ids::kEditMethod, "GET")
      .Select(ids::kEditName, "joe")
      .Click(ids::kEditAdd)
      .Select(ids::kEditType, "Reject-user")
      .Select(ids::kEditMethod, "*")
      .Select(ids::kEditName, "*")
      .Type(ids::kEditHost, "*.example.com")
      .Click(ids::kEditAdd)
      .Do(Capture(&added))
      .Close(ui::kIdOk);
  EXPECT_THAT(Run(kEdit, viewtest::Files({kNotes})), IsEmpty());
  EXPECT_THAT(Lines(added), ElementsAre(kJoe, "Reject-user:\t*, *, *.example.com, Default"));
  EXPECT_EQ(added.title, "2 Access Control entries for file C:\\www\\notes.htm");
  EXPECT_EQ(Control(added, ids::kEditList).currentSelection, 1);
  EXPECT_THAT(Items(added, ids::kEditHost), ElementsAre("*.example.com", "*"));
  EXPECT_EQ(prefix_.ReadFile(prefix_.DriveC("www/$QUIRN$.ACL/notes.htm")),
            std::string(kJoe) + "\r\nReject-user:\t*, *, *.example.com, Default\r\n");
  uint32_t attributes = platform::GetFileAttributes("C:\\www\\$QUIRN$.ACL\\notes.htm");
  EXPECT_TRUE(attributes & platform::kAttrHidden);
  EXPECT_EQ(driver_.Dialogs().back().result, 1);
}

TEST_F(EditTest, HostsAreStoredConvertedAndRememberedAsTyped) {
  struct Case {
    const char* typed;
    const char* stored;
    int result;
  } cases[] = {
      {"*.example.com", "*.example.com", 0},
      {"10.?.*.*", "10.?.*.*", 0},
      {"intranet.example.com", "10.1.2.3", 0},  // the first address
      {"INTRANET.example.com", "10.1.2.3", 0},
      {"192.168.0.9", "192.168.0.9", 0},
      {"nowhere.example.com", "nowhere.example.com", -1},  // kept as typed
  };
  for (const Case& c : cases) {
    char out[257];
    EXPECT_EQ(editor::ConvertHostAddress(c.typed, out, sizeof out), c.result) << c.typed;
    EXPECT_STREQ(out, c.stored) << c.typed;
  }
  ui::DialogInfo d;
  driver_.Expect("EDITSECURITY")
      .Select(ids::kEditName, "ann")
      .Type(ids::kEditHost, "intranet.example.com")
      .Click(ids::kEditAdd)
      .Type(ids::kEditHost, "nowhere.example.com")
      .Click(ids::kEditAdd)
      .Do(Capture(&d))
      .Close(ui::kIdCancel);
  Run(kEdit, viewtest::Files({kNotes}));
  EXPECT_THAT(Lines(d), ElementsAre("Allow-user:\t*, ann, 10.1.2.3, Default",
                                    "Allow-user:\t*, ann, nowhere.example.com, Default"));
  EXPECT_THAT(Items(d, ids::kEditHost), ElementsAre("nowhere.example.com", "intranet.example.com"));
  // Patterns are never looked up; a dotted address answers itself.
  EXPECT_EQ(resolver_.nameLookups(), 3 + 2);
}

TEST_F(EditTest, DuplicatesOnAddAndOnModifyIncludingTheLineItself) {
  prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.ACL/notes.htm"), "allow-user:\tget, JOE, *, default\r\n");
  ui::DialogInfo after;
  driver_.Expect("EDITSECURITY")
      .Select(ids::kEditMethod, "GET")
      .Select(ids::kEditName, "joe")
      .Click(ids::kEditAdd)
      .AnswerMessageBox(ui::kIdOk, "This entry already exists")
      // An unchanged Modify meets its own slot.
      .Select(ids::kEditList, "allow-user:\tget, JOE, *, default")
      .Click(ids::kEditModify)
      .AnswerMessageBox(ui::kIdYes, "Are you sure you want to modify this Access Control entry for JOE on * of default?")
      .AnswerMessageBox(ui::kIdOk, "This Access Control entry already exists")
      // Names "*" and "+" are never looked up.
      .Select(ids::kEditName, "+")
      .Click(ids::kEditModify)
      .AnswerMessageBox(ui::kIdYes, "Are you sure you want to modify")
      .Do(Capture(&after))
      .Close(ui::kIdCancel);
  Run(kEdit, viewtest::Files({kNotes}));
  EXPECT_THAT(Lines(after), ElementsAre("Allow-user:\tGET, +, *, Default"));
  EXPECT_EQ(after.title, "1 Access Control entry for file C:\\www\\notes.htm");
  EXPECT_EQ(Control(after, ids::kEditList).currentSelection, 0);
  EXPECT_EQ(MessageTexts().size(), 4u);
}

TEST_F(EditTest, ModifyAsksAboutANameTheRealmDoesNotHave) {
  // A module realm lists names the registry does not hold; here the name
  // list is filled by hand with one.
  prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.ACL/notes.htm"), std::string(kJoe) + "\r\n");
  ui::DialogInfo kept, changed;
  auto addName = [](ui::Hwnd dialog) { ui::InsertItem(ui::GetDlgItem(dialog, ids::kEditName), 0, "carol"); };
  driver_.Expect("EDITSECURITY")
      .Select(ids::kEditList, kJoe)
      .Do(addName)
      .Select(ids::kEditName, "carol")
      .Click(ids::kEditModify)
      .AnswerMessageBox(ui::kIdYes, "Are you sure")
      .AnswerMessageBox(ui::kIdNo, "User carol does not exist; add anyway?")
      .Do(Capture(&kept))
      .Click(ids::kEditModify)
      .AnswerMessageBox(ui::kIdYes, "Are you sure")
      .AnswerMessageBox(ui::kIdYes, "User carol does not exist; add anyway?")
      .Do(Capture(&changed))
      .Close(ui::kIdCancel);
  Run(kEdit, viewtest::Files({kNotes}));
  EXPECT_THAT(Lines(kept), ElementsAre(kJoe));
  EXPECT_THAT(Lines(changed), ElementsAre("Allow-user:\tGET, carol, *, Default"));
}

TEST_F(EditTest, DeleteAsksPerKindOfLineAndFreesTheSlot) {
  prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.ACL/notes.htm"),
                    std::string(kJoe) + "\r\nRedirect-to:\thttp://example.com/\r\n");
  ui::DialogInfo kept, gone;
  driver_.Expect("EDITSECURITY")
      .Select(ids::kEditList, kJoe)
      .Click(ids::kEditDelete)
      .AnswerMessageBox(ui::kIdNo, "Are you sure you want to delete this Access Control entry for joe on * of Default?")
      .Do(Capture(&kept))
      .Click(ids::kEditDelete)
      .AnswerMessageBox(ui::kIdYes, "Are you sure you want to delete")
      .Select(ids::kEditList, "Redirect-to:\thttp://example.com/")
      .Click(ids::kEditDelete)
      .AnswerMessageBox(ui::kIdYes, "Are you sure you want to remove the URL redirection?")
      .Do(Capture(&gone))
      // The freed slot takes the same entry again.
      .Select(ids::kEditType, "Allow-user")
      .Select(ids::kEditMethod, "GET")
      .Select(ids::kEditName, "joe")
      .Click(ids::kEditAdd)
      .Close(ui::kIdCancel);
  Run(kEdit, viewtest::Files({kNotes}));
  EXPECT_EQ(Lines(kept).size(), 2u);
  EXPECT_EQ(kept.title, "2 Access Control entries for file C:\\www\\notes.htm");
  EXPECT_THAT(Lines(gone), IsEmpty());
  EXPECT_EQ(gone.title, "0 Access Control entries for file C:\\www\\notes.htm");
  EXPECT_FALSE(Enabled(gone, ids::kEditDelete));
  EXPECT_EQ(MessageTexts().size(), 3u);
}

TEST_F(EditTest, UpAndDownMoveTheSelectedLine) {
  prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.ACL/notes.htm"),
                    "Allow-user:\t*, ann, *, Default\r\nAllow-user:\t*, bob, *, Default\r\n"
                    "Allow-user:\t*, joe, *, Default\r\n");
  ui::DialogInfo up, down;
  driver_.Expect("EDITSECURITY")
      .Select(ids::kEditList, "Allow-user:\t*, bob, *, Default")
      .Click(ids::kEditUp)
      .Do(Capture(&up))
      .Select(ids::kEditList, "Allow-user:\t*, ann, *, Default")
      .Click(ids::kEditDown)
      .Do(Capture(&down))
      .Close(ui::kIdCancel);
  Run(kEdit, viewtest::Files({kNotes}));
  EXPECT_THAT(Lines(up), ElementsAre("Allow-user:\t*, bob, *, Default", "Allow-user:\t*, ann, *, Default",
                                     "Allow-user:\t*, joe, *, Default"));
  EXPECT_EQ(Control(up, ids::kEditList).currentSelection, 0);
  EXPECT_FALSE(Enabled(up, ids::kEditUp));
  EXPECT_TRUE(Enabled(up, ids::kEditDown));
  EXPECT_THAT(Lines(down), ElementsAre("Allow-user:\t*, bob, *, Default", "Allow-user:\t*, joe, *, Default",
                                       "Allow-user:\t*, ann, *, Default"));
  EXPECT_FALSE(Enabled(down, ids::kEditDown));
  // The moved line keeps its slot: its fields still show.
  EXPECT_EQ(Control(down, ids::kEditList).items[2].data, Control(up, ids::kEditList).items[1].data);
}

TEST_F(EditTest, TheTableGrowsByFourAndAFailedGrowthAddsNothing) {
  int slots = 0;
  int lines = 0;
  ui::DialogScript& script = driver_.Expect("EDITSECURITY").Select(ids::kEditName, "joe");
  for (int i = 0; i < 17; ++i) script.Type(ids::kEditHost, "10.0." + std::to_string(i) + ".*").Click(ids::kEditAdd);
  script.Do([&](ui::Hwnd) { slots = editor::EditDialog().table.count; });
  for (int i = 17; i < 20; ++i) script.Type(ids::kEditHost, "10.0." + std::to_string(i) + ".*").Click(ids::kEditAdd);
  script.Do([](ui::Hwnd) { SetEntryTableRealloc([](void*, size_t) -> void* { return nullptr; }); })
      .Type(ids::kEditHost, "10.1.0.*")
      .Click(ids::kEditAdd)
      .AnswerMessageBox(ui::kIdOk, "Not enough memory to add new Access Control entries")
      .Do([&](ui::Hwnd dialog) { lines = ui::GetItemCount(ui::GetDlgItem(dialog, ids::kEditList)); })
      .Close(ui::kIdCancel);
  Run(kEdit, viewtest::Files({kNotes}));
  EXPECT_EQ(slots, 20);
  EXPECT_EQ(lines, 20);
}

TEST_F(EditTest, SingleLinesGoOnTopAndTheSecurityFileMustBeOneOfTheSix) {
  ui::DialogInfo bad, added, chooser, notAnEntry;
  driver_.AnswerFileChooser(kSac);
  driver_.Expect("EDITSECURITY")
      .Select(ids::kEditName, "joe")
      .Click(ids::kEditAdd)
      .Select(ids::kEditType, "Security-File")
      .Type(ids::kEditSecurityFile, "C:\\WIN32APP\\ZEL\\SSL\\export.sac")
      .Click(ids::kEditAdd)
      .AnswerMessageBox(ui::kIdOk,
                        "Invalid Security File path: Please enter the full path of a security file or look for "
                        "typing error.")
      .Do(Capture(&bad))
      .Click(ids::kEditBrowse)
      .Do(Capture(&chooser))
      .Click(ids::kEditAdd)
      .Do(Capture(&added))
      // An entry type on the security-file line may not take its place.
      .Select(ids::kEditType, "Allow-user")
      .Select(ids::kEditName, "bob")
      .Click(ids::kEditModify)
      .AnswerMessageBox(ui::kIdOk, "You cannot replace a Security File with a normal ACL")
      .Do(Capture(&notAnEntry))
      .Close(ui::kIdCancel);
  Run(kEdit, viewtest::Files({kNotes}));
  EXPECT_TRUE(Control(bad, ids::kEditSecurityFile).focused);
  EXPECT_EQ(Text(chooser, ids::kEditSecurityFile), kSac);
  EXPECT_THAT(Lines(added), ElementsAre(std::string("Security-File:\t") + kSac, "Allow-user:\t*, joe, *, Default"));
  EXPECT_EQ(added.title, "2 Access Control entries for file C:\\www\\notes.htm");
  // One security file per list: Add is off while the line exists.
  EXPECT_FALSE(Enabled(added, ids::kEditAdd));
  EXPECT_TRUE(Enabled(added, ids::kEditModify));
  EXPECT_EQ(Lines(notAnEntry), Lines(added));

  ASSERT_EQ(driver_.FileChoosers().size(), 1u);
  const ui::FileChooserRequest request = driver_.FileChoosers()[0].request;
  EXPECT_EQ(request.title, "Security Access Control List Files");
  EXPECT_EQ(request.initialDirectory, "C:\\WIN32APP\\ZEL\\SSL\\SECURITY");
  EXPECT_EQ(request.defaultExtension, "SAC");
  EXPECT_EQ(request.filterIndex, 1);
  ASSERT_EQ(request.filters.size(), 2u);
  EXPECT_EQ(request.filters[0].description, "SACL File(*.SAC)");
  EXPECT_EQ(request.filters[0].pattern, "*.sac");
  EXPECT_EQ(request.filters[1].pattern, "*.*");
  EXPECT_EQ(request.flags, ui::kOfnFileMustExist | ui::kOfnPathMustExist | ui::kOfnHideReadOnly);
}

TEST_F(EditTest, TheRedirectionIsReplacedOnlyByARedirection) {
  prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.ACL/notes.htm"),
                    std::string(kJoe) + "\r\nRedirect-to:\thttp://example.com/old\r\n");
  ui::DialogInfo chosen, changed;
  driver_.Expect("EDITSECURITY")
      // Choosing the type selects the line and shows its URL.
      .Select(ids::kEditType, "Redirect-to")
      .Do(Capture(&chosen))
      .Type(ids::kEditRedirect, "http://example.com/new")
      .Click(ids::kEditModify)
      .AnswerMessageBox(ui::kIdYes, "Are you sure you want to change the URL redirection?")
      .Do(Capture(&changed))
      .Select(ids::kEditType, "Allow-user")
      .Select(ids::kEditName, "bob")
      .Select(ids::kEditList, "Redirect-to:\thttp://example.com/new")
      .Select(ids::kEditType, "Reject-user")
      .Select(ids::kEditName, "bob")
      .Click(ids::kEditModify)
      .AnswerMessageBox(ui::kIdOk, "You cannot replace a redirection ACL with a normal ACL")
      .Close(ui::kIdCancel);
  Run(kEdit, viewtest::Files({kNotes}));
  EXPECT_EQ(Control(chosen, ids::kEditList).currentSelection, 0);
  EXPECT_EQ(Text(chosen, ids::kEditRedirect), "http://example.com/old");
  EXPECT_FALSE(Enabled(chosen, ids::kEditAdd));
  EXPECT_TRUE(Enabled(chosen, ids::kEditModify));
  EXPECT_TRUE(Enabled(chosen, ids::kEditDelete));
  EXPECT_THAT(Lines(changed), ElementsAre("Redirect-to:\thttp://example.com/new", kJoe));
  EXPECT_EQ(Control(changed, ids::kEditList).items[0].data, -1);
}

TEST_F(EditTest, ContextHelpModeAndF1GiveThePopUpOfTheControl) {
  ui::DialogInfo on, off;
  std::vector<std::string> cursors;
  driver_.Expect("EDITSECURITY")
      .Focus(ids::kEditHost)
      .Press(ui::DialogKey::Help)
      .Click(ids::kEditContextHelp)
      .Do(Capture(&on))
      // In the mode a click asks for help instead of acting.
      .Select(ids::kEditList, kNoAcl)
      .Click(ui::kIdOk)
      .Click(ids::kEditType)
      .Focus(ids::kEditFlush)
      .Press(ui::DialogKey::Help)
      .Click(ids::kEditContextHelp)
      .Do(Capture(&off))
      .Close(ui::kIdCancel);
  Run(kEdit, viewtest::Files({kNotes}));
  EXPECT_EQ(Text(on, ids::kEditContextHelp), "End &Help");
  EXPECT_EQ(Text(off, ids::kEditContextHelp), "Context &Help");
  EXPECT_FALSE(editor::Module().contextHelp);
  EXPECT_EQ(driver_.Dialogs().back().result, -1);  // OK did not save
  std::vector<std::pair<uint32_t, uintptr_t>> help;
  for (const ui::HelpRecord& r : driver_.HelpRequests()) help.push_back({r.command, r.context});
  EXPECT_THAT(help, ElementsAre(std::pair<uint32_t, uintptr_t>{ui::kHelpContextPopup, 4532},
                                std::pair<uint32_t, uintptr_t>{ui::kHelpContextPopup, 4544},
                                std::pair<uint32_t, uintptr_t>{ui::kHelpContextPopup, 4549},
                                std::pair<uint32_t, uintptr_t>{ui::kHelpContextPopup, 4529},
                                std::pair<uint32_t, uintptr_t>{ui::kHelpContextPopup, 4525},
                                std::pair<uint32_t, uintptr_t>{ui::kHelpQuit, 0}));
  std::vector<std::string> seen = driver_.Cursors();
  EXPECT_THAT(seen, ::testing::Contains("aclfm.dll#106"));
  EXPECT_EQ(seen.back(), "arrow");
  EXPECT_TRUE(Saves().empty());
}

}  // namespace
}  // namespace edittest
