// The edit dialog as it opens: the lists, the label, the title and the
// states of the save options for a file, a directory by kind and several
// objects; what the fields show for the selected line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "aclcore/acl_table.h"
#include "editor/dialog_ids.h"
#include "editor/edit_security.h"
#include "editor/editor.h"
#include "tests/edit/edit_fixture.h"
#include "ui/messages.h"
#include "ui/window.h"

namespace edittest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace ids = editor::ids;
constexpr int kEdit = editor::kCmdEdit;

constexpr char kServers[] =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap\\Default]\n"
    "\"Directory\"=\"C:\\\\site\"\n"
    "\"BrowsingEnabled\"=dword:00000001\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap\\Shop]\n"
    "\"Directory\"=\"C:\\\\www\"\n"
    "\"BrowsingEnabled\"=dword:00000000\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap\\Tiny]\n"
    "\"Directory\"=\"C:\\\\ww\\\\\"\n"
    "\"BrowsingEnabled\"=dword:00000001\n";

TEST_F(EditTest, AFileWithoutAclOpensWithThePlaceholderAndTheListsInTheirOrder) {
  driver_.Expect("EDITSECURITY").Select(ids::kEditList, kNoAcl).Close(ui::kIdCancel);
  EXPECT_THAT(Run(kEdit, viewtest::Files({kNotes})), IsEmpty());
  ui::DialogInfo d = Shown("EDITSECURITY");
  EXPECT_EQ(d.title, "0 Access Control entries for file C:\\www\\notes.htm");
  EXPECT_EQ(d.rect.width, 358);
  EXPECT_EQ(d.rect.height, 246);
  EXPECT_EQ(Text(d, ids::kEditLabel), "Current File Access Control:");
  EXPECT_THAT(Lines(d), ElementsAre(kNoAcl));
  const ui::ControlInfo& list = Control(d, ids::kEditList);
  EXPECT_EQ(list.font, ui::StockFont::AnsiFixed);
  EXPECT_THAT(list.tabStops, ElementsAre(80));
  EXPECT_EQ(list.horizontalExtent, 1416);
  // One object: both single-line types are offered after the entry types.
  EXPECT_THAT(Items(d, ids::kEditType), ElementsAre("Allow-user", "Allow-group", "Reject-user", "Reject-group",
                                                     "Redirect-to", "Security-File"));
  EXPECT_EQ(Text(d, ids::kEditType), "Allow-user");
  EXPECT_THAT(Items(d, ids::kEditMethod), ElementsAre("*", "GET", "HEAD", "POST"));
  EXPECT_EQ(Text(d, ids::kEditMethod), "*");
  EXPECT_EQ(Text(d, ids::kEditHost), "*");
  // "Default" first, the others sorted; the users in reverse of delivery.
  EXPECT_THAT(Items(d, ids::kEditRealm), ElementsAre("Default", "Alpha", "zeta"));
  EXPECT_EQ(Text(d, ids::kEditRealm), "Default");
  EXPECT_THAT(Items(d, ids::kEditName), ElementsAre("*", "+", "joe", "bob", "ann"));
  EXPECT_EQ(Control(d, ids::kEditName).currentSelection, -1);
  EXPECT_EQ(Text(d, ids::kEditNameLabel), "User  Name:");
  // A file: no browsing mark, no placement, no propagation.
  for (int id : {ids::kEditBrowsing, ids::kEditMultiple, ids::kEditPrepend, ids::kEditAppend, ids::kEditReplace,
                 ids::kEditPrompt, ids::kEditApplySubdirectories, ids::kEditApplyFiles, ids::kEditAdd,
                 ids::kEditDelete, ids::kEditModify, ids::kEditUp, ids::kEditDown})
    EXPECT_FALSE(Enabled(d, id)) << id;
  EXPECT_EQ(Check(d, ids::kEditPrompt), 1);
  EXPECT_EQ(Check(d, ids::kEditBrowsing), 0);
  EXPECT_EQ(Check(d, ids::kEditFlush), 0);
  for (int id : {ids::kEditRedirect, ids::kEditSecurityFile, ids::kEditBrowse}) EXPECT_FALSE(Visible(d, id)) << id;
  EXPECT_EQ(d.defaultButton, ui::kIdOk);
  // The placeholder cannot be selected.
  EXPECT_EQ(Control(Openings("EDITSECURITY")[0][1].info, ids::kEditList).currentSelection, -1);
}

TEST_F(EditTest, DirectoriesByKindAndSeveralObjects) {
  prefix_.Reg(kServers);
  prefix_.WriteFile(prefix_.DriveC("site/$QUIRN$.VAC"), "Allow-user:\t*, +, *, Default\r\n");
  prefix_.WriteFile(prefix_.DriveC("site/a.htm"), "");
  struct Case {
    const char* what;
    std::string path;
    bool directory;
    int kind;
    const char* label;
    bool browsingEnabled;
    int browsing;
    bool placement;
    bool apply;
    int subdirectories;
    int files;
    int checkedPlacement;
  };
  const Case cases[] = {
      // Shop serves C:\www and has browsing off; the Browse ACL is missing.
      {"browse", kDocs, true, kAclBrowse, "Current Browse Access Control:", false, 2, true, true, 0, 1,
       ids::kEditPrompt},
      {"global", "C:\\site", true, kAclGlobal, "Current Global Access Control:", true, 2, true, true, 0, 1,
       ids::kEditPrompt},
      {"virtual path", "C:\\site", true, kAclVirtualPath, "Current Virtual Path Access Control:", false, 1, false,
       false, 1, 1, ids::kEditReplace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::DialogInfo d;
    driver_.Expect("EDITSECURITY").Do(Capture(&d)).Close(ui::kIdCancel);
    EXPECT_EQ(OpenFor(c.path, c.directory, c.kind), -1);
    EXPECT_EQ(Text(d, ids::kEditLabel), c.label);
    EXPECT_EQ(Enabled(d, ids::kEditBrowsing), c.browsingEnabled);
    EXPECT_EQ(Check(d, ids::kEditBrowsing), c.browsing);
    for (int id : {ids::kEditMultiple, ids::kEditPrepend, ids::kEditAppend, ids::kEditReplace, ids::kEditPrompt})
      EXPECT_EQ(Enabled(d, id), c.placement) << id;
    EXPECT_EQ(Enabled(d, ids::kEditApplySubdirectories), c.apply);
    EXPECT_EQ(Enabled(d, ids::kEditApplyFiles), c.apply);
    EXPECT_EQ(Check(d, ids::kEditApplySubdirectories), c.subdirectories);
    EXPECT_EQ(Check(d, ids::kEditApplyFiles), c.files);
    for (int id : {ids::kEditPrepend, ids::kEditAppend, ids::kEditReplace, ids::kEditPrompt})
      EXPECT_EQ(Check(d, id), id == c.checkedPlacement ? 1 : 0) << id;
  }
  EXPECT_EQ(Lines(Shown("EDITSECURITY", 0)), std::vector<std::string>{kNoAcl});
  EXPECT_EQ(Shown("EDITSECURITY", 0).title, "0 Access Control entries for directory C:\\www\\docs");
  EXPECT_THAT(Lines(Shown("EDITSECURITY", 2)), ElementsAre("Allow-user:\t*, +, *, Default"));
  EXPECT_EQ(Shown("EDITSECURITY", 2).title, "1 Access Control entry for directory C:\\site");

  // Several objects: nothing loaded, no single-line types; the first
  // directory among them offers propagation and the browsing mark.
  driver_.Expect("EDITSECURITY").Close(ui::kIdCancel);
  Run(kEdit, viewtest::Files({kNotes, kIndex}));
  driver_.Expect("EDITSECURITY").Close(ui::kIdCancel);
  Run(kEdit, viewtest::Files({kNotes, kDocs, "C:\\site"}));
  ui::DialogInfo files = Shown("EDITSECURITY", 3);
  ui::DialogInfo mixed = Shown("EDITSECURITY", 4);
  EXPECT_EQ(files.title, "0 Access Control entries for multiple Vantoria Objects");
  EXPECT_EQ(Text(files, ids::kEditLabel), "New Access Control:");
  EXPECT_THAT(Lines(files), IsEmpty());
  EXPECT_THAT(Items(files, ids::kEditType), ElementsAre("Allow-user", "Allow-group", "Reject-user", "Reject-group"));
  EXPECT_FALSE(Enabled(files, ids::kEditBrowsing));
  EXPECT_FALSE(Enabled(files, ids::kEditApplyFiles));
  EXPECT_TRUE(Enabled(files, ids::kEditPrompt));
  EXPECT_EQ(Check(files, ids::kEditPrompt), 1);
  EXPECT_TRUE(Enabled(mixed, ids::kEditBrowsing));
  EXPECT_EQ(Check(mixed, ids::kEditBrowsing), 0);
  EXPECT_TRUE(Enabled(mixed, ids::kEditApplySubdirectories));
  EXPECT_EQ(Check(mixed, ids::kEditApplyFiles), 1);
}

TEST_F(EditTest, BrowsingFollowsTheFirstServerWhoseRootLiesInThePath) {
  struct Case {
    const char* map;
    bool enabled;
  };
  const std::string key =
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap\\";
  const Case cases[] = {
      // The root with or without its final backslash lies in C:\WWW\docs.
      {"Web]\n\"Directory\"=\"C:\\\\WWW\"\n\"BrowsingEnabled\"=dword:1\n", true},
      {"Web]\n\"Directory\"=\"c:\\\\www\\\\\"\n\"BrowsingEnabled\"=dword:1\n", true},
      // C:\ww is no root of it; "Default" decides, and without a value the
      // server reads browsing as off.
      {"Web]\n\"Directory\"=\"C:\\\\ww\"\n\"BrowsingEnabled\"=dword:1\n", false},
      {"Default]\n\"BrowsingEnabled\"=dword:1\n", true},
      {"Default]\n\"Directory\"=\"C:\\\\other\"\n", false},
      // An empty root lies in no path.
      {"Web]\n\"Directory\"=\"\"\n\"BrowsingEnabled\"=dword:1\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    testsupport::TempPrefix fresh;  // each case its own registry
    fresh.Reg(key + c.map);
    fresh.WriteFile(fresh.DriveC("www/docs/a.htm"), "");
    ui::DialogInfo d;
    driver_.Expect("EDITSECURITY").Do(Capture(&d)).Close(ui::kIdCancel);
    OpenFor("C:\\www\\docs", true, kAclBrowse);
    EXPECT_EQ(Enabled(d, ids::kEditBrowsing), c.enabled);
  }
}

TEST_F(EditTest, SelectingALineShowsItsFields) {
  prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.ACL/index.htm"),
                    "Allow-user:\tGET, joe, 10.*.*.*, Default\r\n"
                    "Reject-group:\tPOST, staff, *, Default\r\n"
                    "Allow-user:\tPUT, x, *, Default\r\n"
                    "Allow-user:\t*, nobody, *, Nowhere\r\n"
                    "Allow-user:\t*, ghost, *, Default\r\n"
                    "Redirect-to:\thttp://example.com/moved\r\n"
                    "Security-File:\tC:\\WIN32APP\\ZEL\\SSL\\SECURITY\\domestic.sac\r\n");
  ui::DialogInfo joe, staff, nowhere, ghost, redirect, security;
  driver_.AnswerMessageBox(ui::kIdOk, "is not a valid method");
  driver_.Expect("EDITSECURITY")
      .Select(ids::kEditList, "Allow-user:\tGET, joe, 10.*.*.*, Default")
      .Do(Capture(&joe))
      .Select(ids::kEditList, "Reject-group:\tPOST, staff, *, Default")
      .Do(Capture(&staff))
      .Select(ids::kEditList, "Allow-user:\t*, nobody, *, Nowhere")
      .AnswerMessageBox(ui::kIdOk, "Nowhere is an invalid Realm Name")
      .AnswerMessageBox(ui::kIdOk, "nobody is an invalid User/Group Name")
      .Do(Capture(&nowhere))
      .Select(ids::kEditList, "Allow-user:\t*, ghost, *, Default")
      .AnswerMessageBox(ui::kIdOk,
                        "ghost is an invalid User/Group Name, you might want to add that name into the database "
                        "using the Vantoria Configuration")
      .Do(Capture(&ghost))
      .Select(ids::kEditList, "Redirect-to:\thttp://example.com/moved")
      .Do(Capture(&redirect))
      .Select(ids::kEditList, "Security-File:\tC:\\WIN32APP\\ZEL\\SSL\\SECURITY\\domestic.sac")
      .Do(Capture(&security))
      .Close(ui::kIdCancel);
  Run(kEdit, viewtest::Files({kIndex}));
  // The reader puts both single lines on top, the security file first.
  EXPECT_THAT(Lines(Shown("EDITSECURITY")),
              ElementsAre("Security-File:\tC:\\WIN32APP\\ZEL\\SSL\\SECURITY\\domestic.sac",
                          "Redirect-to:\thttp://example.com/moved", "Allow-user:\tGET, joe, 10.*.*.*, Default",
                          "Reject-group:\tPOST, staff, *, Default", "Allow-user:\t*, nobody, *, Nowhere",
                          "Allow-user:\t*, ghost, *, Default"));
  EXPECT_EQ(Shown("EDITSECURITY").title, "6 Access Control entries for file C:\\www\\index.htm");

  EXPECT_EQ(Text(joe, ids::kEditType), "Allow-user");
  EXPECT_EQ(Text(joe, ids::kEditMethod), "GET");
  EXPECT_EQ(Text(joe, ids::kEditName), "joe");
  EXPECT_EQ(Text(joe, ids::kEditHost), "10.*.*.*");
  EXPECT_TRUE(Enabled(joe, ids::kEditModify));
  EXPECT_TRUE(Enabled(joe, ids::kEditUp));
  EXPECT_TRUE(Enabled(joe, ids::kEditDown));

  EXPECT_EQ(Text(staff, ids::kEditType), "Reject-group");
  EXPECT_EQ(Text(staff, ids::kEditNameLabel), "Group Name:");
  EXPECT_THAT(Items(staff, ids::kEditName), ElementsAre("web", "staff"));
  EXPECT_EQ(Text(staff, ids::kEditName), "staff");

  // An unknown realm leaves the name list as it was; an unknown name is
  // not selected, which leaves Add and Modify off.
  EXPECT_THAT(Items(nowhere, ids::kEditName), ElementsAre("web", "staff"));
  EXPECT_EQ(Text(ghost, ids::kEditName), "");
  EXPECT_FALSE(Enabled(ghost, ids::kEditModify));
  EXPECT_TRUE(Enabled(ghost, ids::kEditDelete));
  EXPECT_FALSE(Enabled(ghost, ids::kEditDown));

  EXPECT_EQ(Text(redirect, ids::kEditType), "Redirect-to");
  EXPECT_EQ(Text(redirect, ids::kEditRedirect), "http://example.com/moved");
  EXPECT_TRUE(Visible(redirect, ids::kEditRedirect));
  EXPECT_FALSE(Visible(redirect, ids::kEditMethod));
  for (int id : {ids::kEditRealm, ids::kEditName, ids::kEditHost, ids::kEditUp, ids::kEditDown, ids::kEditAdd})
    EXPECT_FALSE(Enabled(redirect, id)) << id;
  EXPECT_TRUE(Enabled(redirect, ids::kEditModify));
  EXPECT_TRUE(Enabled(redirect, ids::kEditDelete));

  // The security-file line shows its own type and path; it has no slot, so
  // the entry fields keep what the last entry put there.
  EXPECT_EQ(Text(security, ids::kEditType), "Security-File");
  EXPECT_EQ(Text(security, ids::kEditSecurityFile), "C:\\WIN32APP\\ZEL\\SSL\\SECURITY\\domestic.sac");
  EXPECT_TRUE(Visible(security, ids::kEditBrowse));
  EXPECT_FALSE(Visible(security, ids::kEditRedirect));
  EXPECT_EQ(Text(security, ids::kEditHost), "*");
  EXPECT_EQ(Text(security, ids::kEditMethod), "*");
}

TEST_F(EditTest, TypeAndRealmChangesRefillTheNameList) {
  ui::DialogInfo reject, group, back, alpha, redirect;
  driver_.Expect("EDITSECURITY")
      .Select(ids::kEditName, "joe")
      .Select(ids::kEditType, "Reject-user")
      .Do(Capture(&reject))
      .Select(ids::kEditType, "Allow-group")
      .Do(Capture(&group))
      .Select(ids::kEditType, "Allow-user")
      .Do(Capture(&back))
      .Select(ids::kEditRealm, "Alpha")
      .Do(Capture(&alpha))
      .Select(ids::kEditType, "Redirect-to")
      .Type(ids::kEditRedirect, "http://example.com/")
      .Do(Capture(&redirect))
      .Close(ui::kIdCancel);
  Run(kEdit, viewtest::Files({kNotes}));
  // Between user types the list and its selection stay.
  EXPECT_EQ(Text(reject, ids::kEditName), "joe");
  EXPECT_TRUE(Enabled(reject, ids::kEditAdd));
  EXPECT_THAT(Items(group, ids::kEditName), ElementsAre("web", "staff"));
  EXPECT_EQ(Text(group, ids::kEditNameLabel), "Group Name:");
  EXPECT_FALSE(Enabled(group, ids::kEditAdd));
  EXPECT_THAT(Items(back, ids::kEditName), ElementsAre("*", "+", "joe", "bob", "ann"));
  EXPECT_EQ(Text(back, ids::kEditNameLabel), "User Name:");
  EXPECT_THAT(Items(alpha, ids::kEditName), ElementsAre("*", "+", "al"));
  // No redirection yet: Add once the field holds a URL.
  EXPECT_TRUE(Enabled(redirect, ids::kEditAdd));
  EXPECT_FALSE(Enabled(redirect, ids::kEditModify));
  EXPECT_FALSE(Enabled(redirect, ids::kEditRealm));
}

TEST_F(EditTest, ApplyBoxesTurnPlacementAndTheBrowsingMarkOnAndOff) {
  ui::DialogInfo none, one;
  driver_.Expect("EDITSECURITY")
      .Click(ids::kEditApplyFiles)
      .Do(Capture(&none))
      .Click(ids::kEditApplySubdirectories)
      .Do(Capture(&one))
      .Close(ui::kIdCancel);
  OpenFor(kDocs, true, kAclBrowse);
  EXPECT_FALSE(Enabled(none, ids::kEditPrepend));
  EXPECT_FALSE(Enabled(none, ids::kEditMultiple));
  EXPECT_EQ(Check(none, ids::kEditBrowsing), 1);
  EXPECT_TRUE(Enabled(one, ids::kEditPrepend));
  EXPECT_EQ(Check(one, ids::kEditBrowsing), 2);
}

TEST_F(EditTest, AnObjectWithoutAnAclNameOrATableIsNotEdited) {
  driver_.AnswerMessageBox(ui::kIdOk, "Cannot build ACL filename");
  driver_.AnswerMessageBox(ui::kIdOk, "Not enough memory");
  // A file path without a backslash names no ACL file.
  EXPECT_EQ(OpenFor("notes.htm", false, kAclFile), -1);
  ASSERT_EQ(driver_.Dialogs().size(), 1u);
  EXPECT_FALSE(driver_.Dialogs()[0].shown);
  EXPECT_THAT(MessageTexts(), ElementsAre("Cannot build ACL filename for notes.htm"));

  SetEntryTableRealloc([](void*, size_t) -> void* { return nullptr; });
  EXPECT_EQ(OpenFor(kNotes, false, kAclFile), -1);
  EXPECT_FALSE(driver_.Dialogs()[1].shown);
  EXPECT_EQ(MessageTexts().back(), "Not enough memory to load current Access Control List");
}

}  // namespace
}  // namespace edittest
