// CHOOSEACLTYPE and DELETEACLTYPE: which kinds a directory may have and
// which it has, and what each dialog leaves in the kind flags.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "editor/dialog_ids.h"
#include "editor/editor.h"
#include "platform/unc.h"
#include "tests/view/view_fixture.h"
#include "ui/messages.h"
#include "ui/services.h"

namespace viewtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace ids = editor::ids;

// Two document roots (one of them also a virtual path), a virtual path
// written the way administrators write URLs, and a document root named by
// its share.
constexpr char kSites[] =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap\\Default]\n"
    "\"Directory\"=\"C:\\\\www\\\\\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap\\Intranet]\n"
    "\"Directory\"=\"c:\\\\INTRA\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap\\Shared]\n"
    "\"Directory\"=\"\\\\\\\\srv\\\\web\\\\docs\\\\\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualPathMap]\n"
    "\"~docs\"=\"C:/www/docs/\"\n"
    "\"~intra\"=\"C:\\\\intra\"\n";

constexpr char kNoKindsYet[] = "";

class AclTypeDialogs : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    for (const char* dir : {"www/docs", "intra", "plain", "WINNT/system32/RSM"})
      prefix_.WriteFile(prefix_.DriveC(std::string(dir) + "/index.htm"), "");
  }
  void MapDriveDToTheShare() {
    prefix_.WriteFile(prefix_.dir() + "/drives/d/docs/index.htm", "");
    char real[PATH_MAX];
    ASSERT_NE(realpath((prefix_.dir() + "/drives/d").c_str(), real), nullptr);
    mounts_ = std::string("/dev/sda1 / ext4 rw 0 0\n//srv/web ") + real + " cifs rw 0 0\n";
    platform::unc_testing::SetMountTable(mounts_.c_str());
  }
  std::string mounts_;
};

TEST_F(AclTypeDialogs, OffersTheKindsTheDirectoryMayHave) {
  prefix_.Reg(kSites);
  MapDriveDToTheShare();
  struct Case {
    const char* path;
    const char* kinds;  // null: not shown
    int selected;       // the radio button checked at first
  };
  const Case cases[] = {
      {"C:\\plain", nullptr, 0},
      {"C:\\www", "Browse, Global", ids::kChooseGlobal},
      {"c:\\WWW", "Browse, Global", ids::kChooseGlobal},
      {"C:\\intra", "Browse, Virtual Path, Global", ids::kChooseGlobal},
      {"C:\\www\\docs", "Browse, Virtual Path", ids::kChooseVirtualPath},
      // Not in the map: the remote management directory all the same.
      {"C:\\WINNT\\system32\\RSM", "Browse, Virtual Path", ids::kChooseVirtualPath},
      // Through the mapped drive, by the share's name.
      {"D:\\docs", "Browse, Global", ids::kChooseGlobal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    size_t opened = Openings("CHOOSEACLTYPE").size();
    if (c.kinds != nullptr) driver_.Expect("CHOOSEACLTYPE").Close(ui::kIdCancel);
    intptr_t result = Choose(c.path, true);
    // Cancelled or not shown: the flags are as the set-up left them.
    EXPECT_EQ(Kinds(), "Browse");
    if (c.kinds == nullptr) {
      EXPECT_EQ(result, 0);
      ASSERT_EQ(Openings("CHOOSEACLTYPE").size(), opened + 1);
      EXPECT_EQ(Openings("CHOOSEACLTYPE").back().size(), 1u);  // ended, never shown
      continue;
    }
    EXPECT_EQ(result, -1);
    ui::DialogInfo dialog = Shown("CHOOSEACLTYPE", opened);
    EXPECT_EQ(dialog.title, std::string("Choose ACL Type for ") + c.path);
    EXPECT_EQ(Control(dialog, ids::kChooseText).text,
              std::string("The directory specified, ") + c.path +
                  ", can have multiple types of Access Control (" + c.kinds +
                  "). Please select the type to view, edit or create.");
    std::string kinds = c.kinds;
    EXPECT_EQ(Control(dialog, ids::kChooseGlobal).enabled, kinds.find("Global") != std::string::npos);
    EXPECT_EQ(Control(dialog, ids::kChooseVirtualPath).enabled,
              kinds.find("Virtual Path") != std::string::npos);
    EXPECT_TRUE(Control(dialog, ids::kChooseBrowse).enabled);
    for (int id : {ids::kChooseGlobal, ids::kChooseVirtualPath, ids::kChooseBrowse})
      EXPECT_EQ(Control(dialog, id).check, id == c.selected ? 1 : 0) << id;
  }
  EXPECT_THAT(driver_.MessageBoxes(), IsEmpty());
}

TEST_F(AclTypeDialogs, ADriveRootThatIsADocumentRootIsOfferedGlobal) {
  prefix_.Reg(
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap\\Root]\n"
      "\"Directory\"=\"E:\\\\\"\n");
  prefix_.WriteFile(prefix_.dir() + "/drives/e/index.htm", "");
  for (const char* path : {"E:\\", "e:\\"}) {
    SCOPED_TRACE(path);
    size_t opened = Openings("CHOOSEACLTYPE").size();
    driver_.Expect("CHOOSEACLTYPE").Close(ui::kIdCancel);
    EXPECT_EQ(Choose(path, true), -1);
    ui::DialogInfo dialog = Shown("CHOOSEACLTYPE", opened);
    EXPECT_TRUE(Control(dialog, ids::kChooseGlobal).enabled);
    EXPECT_EQ(Control(dialog, ids::kChooseGlobal).check, 1);
  }
  // Another drive's root is not a document root.
  prefix_.WriteFile(prefix_.dir() + "/drives/f/index.htm", "");
  size_t opened = Openings("CHOOSEACLTYPE").size();
  EXPECT_EQ(Choose("F:\\", true), 0);
  EXPECT_EQ(Openings("CHOOSEACLTYPE").size(), opened + 1);
  EXPECT_EQ(Openings("CHOOSEACLTYPE").back().size(), 1u);  // never shown
}

TEST_F(AclTypeDialogs, OkTakesTheButtonPickedAndHelpOpensItsTopic) {
  prefix_.Reg(kSites);
  driver_.Expect("CHOOSEACLTYPE").Click(ids::kChooseHelp).Click(ids::kChooseVirtualPath).Close(ui::kIdOk);
  EXPECT_EQ(Choose("C:\\intra", true), 1);
  EXPECT_EQ(Kinds(), "Virtual Path");

  driver_.Expect("CHOOSEACLTYPE").Click(ids::kChooseBrowse).Close(ui::kIdOk);
  EXPECT_EQ(Choose("C:\\intra", true), 1);
  EXPECT_EQ(Kinds(), "Browse");

  driver_.Expect("CHOOSEACLTYPE").Close(ui::kIdOk);
  EXPECT_EQ(Choose("C:\\intra", true), 1);
  EXPECT_EQ(Kinds(), "Global");

  ASSERT_EQ(driver_.HelpRequests().size(), 1u);
  EXPECT_EQ(driver_.HelpRequests()[0].file, "C:\\WINNT\\system32\\WEBMAIN.HLP");
  EXPECT_EQ(driver_.HelpRequests()[0].command, ui::kHelpContext);
  EXPECT_EQ(driver_.HelpRequests()[0].context, 4511u);
}

TEST_F(AclTypeDialogs, AFileHasOnlyItsFileAcl) {
  // Not even the registry is asked: no message about a missing map.
  editor::Module().aclKind[kAclGlobal] = true;
  EXPECT_EQ(Choose("C:\\plain\\index.htm", false), 0);
  EXPECT_EQ(Kinds(), "Browse");
  EXPECT_EQ(ChooseToRemove("C:\\plain\\index.htm", false), 1);
  EXPECT_EQ(Kinds(), kNoKindsYet);
  EXPECT_THAT(driver_.MessageBoxes(), IsEmpty());
}

TEST_F(AclTypeDialogs, WithoutVirtualServersGlobalIsNotOfferedAndTheAdministratorIsTold) {
  prefix_.Reg("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualPathMap]\n"
              "\"~docs\"=\"C:\\\\www\\\\docs\"\n");
  driver_.AnswerMessageBox(ui::kIdOk, "Cannot open registry");
  driver_.AnswerMessageBox(ui::kIdOk, "Cannot open registry");
  driver_.Expect("CHOOSEACLTYPE").Close(ui::kIdOk);
  EXPECT_EQ(Choose("C:\\www\\docs", true), 1);
  EXPECT_EQ(Kinds(), "Virtual Path");
  EXPECT_EQ(Choose("C:\\www", true), 0);
  EXPECT_EQ(Kinds(), "Browse");

  std::vector<ui::MessageBoxRecord> boxes = driver_.MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text,
            "Cannot open registry, error is There is no file of that name. Using default directory "
            "C:\\WIN32APP\\ZEL\\Vantoria");
  EXPECT_EQ(boxes[0].title, kTitle);
  EXPECT_EQ(boxes[0].icon, ui::MessageBoxIcon::Warning);
  EXPECT_EQ(boxes[0].dialog, "CHOOSEACLTYPE");
}

TEST_F(AclTypeDialogs, UnreadableRegistryEntriesArePassedOverSilently) {
  std::string longName(200, 'n');
  std::string longData = "C:\\" + std::string(300, 'd');
  prefix_.Reg("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualPathMap]\n"
              "\"~" + longName + "\"=\"C:\\\\plain\"\n"
              "\"~long\"=\"" + longData + "\"\n"
              "\"~plain\"=\"C:\\\\plain\\\\\"\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap\\" +
              longName + "]\n\"Directory\"=\"C:\\\\plain\"\n"
              "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap\\NoDirectory]\n"
              "\"Description\"=\"nothing\"\n"
              "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap\\Plain]\n"
              "\"Directory\"=\"C:\\\\plain\\\\\"\n");
  driver_.Expect("CHOOSEACLTYPE").Close(ui::kIdCancel);
  EXPECT_EQ(Choose("C:\\plain", true), -1);
  EXPECT_EQ(Control(Shown("CHOOSEACLTYPE"), ids::kChooseText).text,
            "The directory specified, C:\\plain, can have multiple types of Access Control (Browse, "
            "Virtual Path, Global). Please select the type to view, edit or create.");
  EXPECT_THAT(driver_.MessageBoxes(), IsEmpty());
}

TEST_F(AclTypeDialogs, TheRemoteManagementDirectoryIsOfferedVirtualPathOnce) {
  prefix_.Reg(std::string(kSites) +
              "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualPathMap]\n"
              "\"~rsm\"=\"C:\\\\WINNT\\\\system32\\\\RSM\"\n");
  driver_.Expect("CHOOSEACLTYPE").Close(ui::kIdCancel);
  Choose("c:\\winnt\\SYSTEM32\\rsm", true);
  EXPECT_EQ(Control(Shown("CHOOSEACLTYPE"), ids::kChooseText).text,
            "The directory specified, c:\\winnt\\SYSTEM32\\rsm, can have multiple types of Access "
            "Control (Browse, Virtual Path). Please select the type to view, edit or create.");
}

TEST_F(AclTypeDialogs, InContextHelpModeTheHelpCursorStays) {
  prefix_.Reg(kSites);
  editor::Module().contextHelp = true;
  driver_.Expect("CHOOSEACLTYPE").Close(ui::kIdCancel);
  Choose("C:\\www", true);
  EXPECT_THAT(driver_.Cursors(), ElementsAre("aclfm.dll#106"));
}

// --- DELETEACLTYPE ---------------------------------------------------------

TEST_F(AclTypeDialogs, RemoveOffersTheKindsPresentAllChecked) {
  prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.GAC"), "");
  prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.DAC"), "");
  driver_.Expect("DELETEACLTYPE").Click(ids::kRemoveHelp).Close(ui::kIdCancel);
  EXPECT_EQ(ChooseToRemove("C:\\www", true), -1);
  EXPECT_EQ(Kinds(), "Global, Browse");  // as the set-up left them

  ui::DialogInfo dialog = Shown("DELETEACLTYPE");
  EXPECT_EQ(dialog.title, "Choose ACL Type to Remove for C:\\www");
  EXPECT_EQ(Control(dialog, ids::kRemoveText).text,
            "The directory specified, C:\\www, has multiple types of Access Control (Global, "
            "Browse). Please select the types to remove.");
  EXPECT_TRUE(Control(dialog, ids::kRemoveGlobal).enabled);
  EXPECT_EQ(Control(dialog, ids::kRemoveGlobal).check, 1);
  EXPECT_FALSE(Control(dialog, ids::kRemoveVirtualPath).enabled);
  EXPECT_EQ(Control(dialog, ids::kRemoveVirtualPath).check, 0);
  EXPECT_TRUE(Control(dialog, ids::kRemoveBrowse).enabled);
  EXPECT_EQ(Control(dialog, ids::kRemoveBrowse).check, 1);
  ASSERT_EQ(driver_.HelpRequests().size(), 1u);
  EXPECT_EQ(driver_.HelpRequests()[0].context, 4511u);

  // The administrator unchecks what is to stay.
  driver_.Expect("DELETEACLTYPE").Check(ids::kRemoveGlobal, 0).Close(ui::kIdOk);
  EXPECT_EQ(ChooseToRemove("C:\\www", true), 1);
  EXPECT_EQ(Kinds(), "Browse");
  driver_.Expect("DELETEACLTYPE").Check(ids::kRemoveGlobal, 0).Check(ids::kRemoveBrowse, 0).Close(ui::kIdOk);
  EXPECT_EQ(ChooseToRemove("C:\\www", true), 0);
  EXPECT_EQ(Kinds(), kNoKindsYet);
}

TEST_F(AclTypeDialogs, RemoveDoesNotAskWhenThereIsAtMostOneKind) {
  struct Case {
    std::vector<const char*> files;
    intptr_t result;
    const char* kinds;
  };
  const Case cases[] = {
      {{}, 0, kNoKindsYet},
      {{"$QUIRN$.DAC"}, 1, "Browse"},
      {{"$QUIRN$.VAC"}, 1, "Virtual Path"},
      // A File ACL directory is no directory ACL.
      {{"$QUIRN$.ACL/index.htm"}, 0, kNoKindsYet},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string dir = "case" + std::to_string(++n);
    prefix_.WriteFile(prefix_.DriveC(dir + "/index.htm"), "");
    for (const char* file : c.files) prefix_.WriteFile(prefix_.DriveC(dir + "/" + file), "");
    SCOPED_TRACE(dir);
    EXPECT_EQ(ChooseToRemove("C:\\" + dir, true), c.result);
    EXPECT_EQ(Kinds(), c.kinds);
  }
  // A directory that is gone has nothing to remove.
  EXPECT_EQ(ChooseToRemove("C:\\gone", true), 0);
  EXPECT_THAT(Openings("DELETEACLTYPE"), ::testing::Each(::testing::SizeIs(1)));  // none shown
}

TEST_F(AclTypeDialogs, RemoveStopsWhenAKindCannotBeExamined) {
  // The Global ACL's name is too long for a path: whether it is there cannot
  // be told, so nothing is offered for removal.
  std::string name(250, 'x');
  prefix_.WriteFile(prefix_.DriveC(name + "/index.htm"), "");
  driver_.AnswerMessageBox(ui::kIdOk, "Cannot get attributes");
  EXPECT_EQ(ChooseToRemove("C:\\" + name, true), -1);
  EXPECT_EQ(Kinds(), kNoKindsYet);
  ASSERT_EQ(driver_.MessageBoxes().size(), 1u);
  EXPECT_EQ(driver_.MessageBoxes()[0].text,
            "Cannot get attributes for C:\\" + name +
                ", error is The name or path is longer than allowed");
  EXPECT_EQ(Openings("DELETEACLTYPE")[0].size(), 1u);  // not shown
}

}  // namespace
}  // namespace viewtest
