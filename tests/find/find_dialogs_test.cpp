// Find Objects from File Manager's command, headless: the options dialog,
// the progress dialog with its worker, the results and their buttons.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/dialog_ids.h"
#include "editor/editor.h"
#include "editor/find.h"
#include "platform/files.h"
#include "tests/find/thread_count.h"
#include "tests/view/view_fixture.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/messages.h"
#include "ui/window.h"

namespace viewtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace ids = editor::ids;

constexpr int kFind = editor::kCmdFind;
constexpr int kBoxes[] = {ids::kFindGlobal, ids::kFindVirtualPath, ids::kFindBrowse,
                          ids::kFindFile, ids::kFindSubdirectories};

using findtest::ThreadCount;
using findtest::ThreadCountOnceExited;

class Find : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    prefix_.Reg("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap]\n");
    editor::find_testing::SetRefreshInterval(0);
  }
  void TearDown() override {
    editor::find_testing::FailThreadCreation(false);
    editor::find_testing::SetRefreshInterval(50);
    EditorTest::TearDown();
  }
  void Put(const std::string& native) { prefix_.WriteFile(native, ""); }
  std::string DriveD(const std::string& below) const { return prefix_.dir() + "/drives/d/" + below; }

  // The dialog's state after its last step (or when it ended).
  ui::DialogInfo Last(const std::string& name, size_t opening = 0) const {
    std::vector<std::vector<Snapshot>> all = Openings(name);
    if (opening >= all.size() || all[opening].empty()) {
      ADD_FAILURE() << name << " not opened";
      return {};
    }
    return all[opening].back().info;
  }
  static std::vector<bool> Enabled(const ui::DialogInfo& dialog) {
    std::vector<bool> out;
    for (int id : kBoxes) out.push_back(Control(dialog, id).enabled);
    return out;
  }
  static std::vector<int> Checked(const ui::DialogInfo& dialog) {
    std::vector<int> out;
    for (int id : kBoxes) out.push_back(Control(dialog, id).check);
    return out;
  }
  static std::vector<std::string> MessageTextsOf(const std::vector<ui::MessageBoxRecord>& boxes) {
    std::vector<std::string> texts;
    for (const ui::MessageBoxRecord& box : boxes) texts.push_back(box.text);
    return texts;
  }
  bool ResultsShown() const {
    for (const ui::DialogRecord& d : driver_.Dialogs())
      if (d.name == "FINDRESULTS" && d.shown) return true;
    return false;
  }
};

TEST_F(Find, OneFileSearchesOnlyItsFileAcl) {
  Put(prefix_.DriveC("www/index.htm"));
  Put(prefix_.DriveC("www/$QUIRN$.ACL/index.htm"));
  driver_.Expect("FINDFILES").Close(ui::kIdOk);
  driver_.Expect("FINDINFO").Wait();
  driver_.Expect("FINDRESULTS").Close(ui::kIdOk);
  EXPECT_THAT(Run(kFind, Files({"C:\\www\\index.htm"})), IsEmpty());

  ui::DialogInfo options = Shown("FINDFILES");
  EXPECT_EQ(Control(options, ids::kFindStartFrom).text, "C:\\www\\index.htm");
  EXPECT_THAT(Checked(options), ElementsAre(0, 0, 0, 1, 0));
  EXPECT_THAT(Enabled(options), ElementsAre(false, false, false, true, false));
  ui::DialogInfo info = Last("FINDINFO");
  EXPECT_EQ(Control(info, ids::kSearchFor).text, "Objects with File Access Control");
  EXPECT_EQ(Control(info, ids::kSearchStart).text, "C:\\www\\index.htm");
  ui::DialogInfo results = Shown("FINDRESULTS");
  EXPECT_THAT(Items(results, ids::kResultsList), ElementsAre("C:\\www\\index.htm"));
  EXPECT_EQ(Control(results, ids::kResultsLabel).text, "1 Object Found");
  EXPECT_THAT(Control(results, ids::kResultsList).tabStops, ElementsAre(80));
  EXPECT_EQ(Control(results, ids::kResultsList).horizontalExtent, 1600);
  EXPECT_FALSE(Control(results, ids::kResultsView).enabled);
  EXPECT_EQ(results.defaultButton, ids::kResultsView);
}

TEST_F(Find, TheOptionsFollowTheBoxesAndTheStartPath) {
  Put(prefix_.DriveC("www/index.htm"));
  std::vector<ui::DialogInfo> seen;
  auto keep = [&](ui::Hwnd dialog) {
    seen.emplace_back();
    ui::GetDialogInfo(dialog, &seen.back());
  };
  driver_.Expect("FINDFILES")
      .Type(ids::kFindStartFrom, "C:\\www")
      .Do(keep)
      .Check(ids::kFindFile, 0)
      .Do(keep)
      .Check(ids::kFindGlobal, 1)
      .Do(keep)
      .Close(ui::kIdCancel);
  EXPECT_THAT(Run(kFind, Files({"C:\\www\\index.htm"})), IsEmpty());
  ASSERT_EQ(seen.size(), 3u);
  // Editing the start path gives the boxes back, their checks unchanged.
  EXPECT_THAT(Enabled(seen[0]), ElementsAre(true, true, true, true, true));
  EXPECT_THAT(Checked(seen[0]), ElementsAre(0, 0, 0, 1, 0));
  EXPECT_FALSE(Control(seen[1], ui::kIdOk).enabled);  // no kind ticked
  EXPECT_TRUE(Control(seen[2], ui::kIdOk).enabled);
  EXPECT_FALSE(ResultsShown());
}

TEST_F(Find, ADirectoryLineThenItsFilesWithTheCount) {
  Put(DriveD("site/$QUIRN$.GAC"));
  Put(DriveD("site/$QUIRN$.DAC"));
  Put(DriveD("site/$QUIRN$.ACL/index.htm"));
  Put(DriveD("site/$QUIRN$.ACL/a.htm"));
  Put(DriveD("site/docs/$QUIRN$.ACL/only.htm"));  // File ACLs, no directory ACL
  driver_.Expect("FINDFILES").Close(ui::kIdOk);
  driver_.Expect("FINDINFO").Wait();
  driver_.Expect("FINDRESULTS").Close(ui::kIdOk);
  EXPECT_THAT(Run(kFind, Tree("D:\\site")), IsEmpty());
  EXPECT_THAT(Checked(Shown("FINDFILES")), ElementsAre(1, 1, 1, 1, 1));
  ui::DialogInfo info = Last("FINDINFO");
  EXPECT_EQ(Control(info, ids::kSearchFor).text,
            "Objects with Global, Virtual Path, Browse, File Access Control");
  EXPECT_EQ(Control(info, ids::kSearchDirectories).text, "2");
  EXPECT_EQ(Control(info, ids::kSearchObjects).text, "4");
  ui::DialogInfo results = Shown("FINDRESULTS");
  EXPECT_THAT(Items(results, ids::kResultsList),
              ElementsAre("D:\\site (Global, Browse)", "  D:\\site\\a.htm", "  D:\\site\\index.htm",
                          "  D:\\site\\docs\\only.htm"));
  EXPECT_EQ(Control(results, ids::kResultsLabel).text, "4 Objects Found");
}

TEST_F(Find, NothingFoundIsSaidAndNoResultsShown) {
  Put(prefix_.DriveC("www/$QUIRN$.GAC"));
  Put(prefix_.DriveC("www/hidden/$QUIRN$.DAC"));
  ASSERT_TRUE(platform::SetFileAttributes("C:\\www\\hidden", platform::kAttrHidden));
  driver_.Expect("FINDFILES").Check(ids::kFindGlobal, 0).Check(ids::kFindVirtualPath, 0)
      .Check(ids::kFindFile, 0).Close(ui::kIdOk);
  driver_.Expect("FINDINFO").Wait();
  driver_.AnswerMessageBox(ui::kIdOk, "No objects");
  std::vector<ui::MessageBoxRecord> boxes = Run(kFind, Tree("C:\\www"));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "No objects with access control found");
  EXPECT_EQ(boxes[0].title, kTitle);
  EXPECT_EQ(Control(Last("FINDINFO"), ids::kSearchDirectories).text, "1");  // hidden not read
  EXPECT_FALSE(ResultsShown());
}

// The results' label, and the box when nothing was found, say how many
// folders the search could not read. Run as an unprivileged user in a
// child (root reads every folder); it exits 0 when both read as expected.
TEST_F(Find, FoldersThatCouldNotBeReadAreCountedInTheResults) {
  Put(prefix_.DriveC("www/$QUIRN$.GAC"));
  Put(prefix_.DriveC("www/one/$QUIRN$.DAC"));
  Put(prefix_.DriveC("www/two/$QUIRN$.DAC"));
  Put(prefix_.DriveC("dark/one/$QUIRN$.DAC"));
  ASSERT_EQ(chmod(prefix_.dir().c_str(), 0755), 0);
  for (const char* locked : {"www/one", "www/two", "dark/one"}) ASSERT_EQ(chmod(prefix_.DriveC(locked).c_str(), 0), 0);
  EXPECT_EXIT(
      {
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        driver_.Expect("FINDFILES").Close(ui::kIdOk);
        driver_.Expect("FINDINFO").Wait();
        driver_.Expect("FINDRESULTS").Close(ui::kIdOk);
        Run(kFind, Tree("C:\\www"));
        bool label = Control(Shown("FINDRESULTS"), ids::kResultsLabel).text ==
                     "1 Object Found; 2 folders could not be read";
        driver_.Expect("FINDFILES").Close(ui::kIdOk);
        driver_.Expect("FINDINFO").Wait();
        driver_.AnswerMessageBox(ui::kIdOk, "No objects");
        std::vector<ui::MessageBoxRecord> boxes = Run(kFind, Tree("C:\\dark"));
        bool box = boxes.size() == 1 &&
                   boxes[0].text == "No objects with access control found; 1 folder could not be read";
        _exit(label && box ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  for (const char* locked : {"www/one", "www/two", "dark/one"}) chmod(prefix_.DriveC(locked).c_str(), 0755);
}

TEST_F(Find, CancelDuringASearchShowsNoResultsAndLeavesNoThread) {
  for (int i = 0; i < 400; ++i) {
    std::string dir = "big/d" + std::to_string(i) + "/";
    Put(prefix_.DriveC(dir + "$QUIRN$.DAC"));
    for (int j = 0; j < 5; ++j) Put(prefix_.DriveC(dir + "s" + std::to_string(j) + "/f.htm"));
  }
  int threadsBefore = ThreadCount();
  std::string linesAtCancel;
  driver_.Expect("FINDFILES").Close(ui::kIdOk);
  driver_.Expect("FINDINFO")
      .Do([](ui::Hwnd dialog) {
        // Let the worker get going: answer its messages until a count shows.
        char text[32] = "0";
        while (std::string(text) == "0") {
          ui::WaitServicingSentMessages([] { return false; }, 1);
          ui::GetDlgItemText(dialog, ids::kSearchDirectories, text, sizeof text);
        }
      })
      .Close(ui::kIdCancel);
  EXPECT_THAT(Run(kFind, Tree("C:\\big")), IsEmpty());
  EXPECT_FALSE(ResultsShown());
  std::vector<Snapshot> info = Openings("FINDINFO").at(0);
  ASSERT_GE(info.size(), 2u);
  // Nothing moved between the press of Cancel and the end.
  const Snapshot& pressed = info[info.size() - 2];
  const Snapshot& ended = info.back();
  EXPECT_TRUE(ended.ended);
  EXPECT_EQ(Control(pressed.info, ids::kSearchDirectories).text,
            Control(ended.info, ids::kSearchDirectories).text);
  EXPECT_NE(Control(ended.info, ids::kSearchDirectories).text, "2401");  // not to the end
  EXPECT_EQ(ThreadCountOnceExited(threadsBefore), threadsBefore);
  for (const ui::DialogRecord& d : driver_.Dialogs())
    if (d.name == "FINDINFO") {
      EXPECT_EQ(d.result, -1);
    }
}

TEST_F(Find, OnlyTheWorkersOwnOkEndsTheProgressDialog) {
  for (int i = 0; i < 50; ++i) Put(prefix_.DriveC("www/d" + std::to_string(i) + "/$QUIRN$.DAC"));
  driver_.Expect("FINDFILES").Close(ui::kIdOk);
  driver_.Expect("FINDINFO")
      .Do([](ui::Hwnd dialog) {
        // Once a line is in, the worker waits on the window thread with
        // most of its lines still to come: an OK now is not its own. One
        // message at a time, so the worker cannot finish meanwhile.
        char text[32] = "0";
        while (std::string(text) == "0") {
          if (ui::ServiceSentMessages(1) == 0) ui::WaitMessage(1);
          ui::GetDlgItemText(dialog, ids::kSearchObjects, text, sizeof text);
        }
        ui::SendMessage(dialog, ui::kWmCommand, ui::MakeCommand(ui::kIdOk, ui::kButtonClicked), 0);
      })
      .Wait();
  driver_.Expect("FINDRESULTS").Close(ui::kIdOk);
  EXPECT_THAT(Run(kFind, Tree("C:\\www")), IsEmpty());
  EXPECT_EQ(Control(Shown("FINDRESULTS"), ids::kResultsLabel).text, "50 Objects Found");
}

TEST_F(Find, ThreeSelectedObjectsAreSearchedInTurn) {
  Put(prefix_.DriveC("a/$QUIRN$.DAC"));
  Put(prefix_.DriveC("b/x.htm"));
  Put(prefix_.DriveC("b/$QUIRN$.ACL/x.htm"));
  Put(prefix_.DriveC("c/$QUIRN$.GAC"));
  driver_.Expect("FINDFILES").Close(ui::kIdOk);
  driver_.Expect("FINDINFO").Wait();
  driver_.Expect("FINDRESULTS").Close(ui::kIdOk);
  EXPECT_THAT(Run(kFind, Files({"C:\\a", "C:\\b\\x.htm", "C:\\c"})), IsEmpty());
  EXPECT_EQ(Control(Shown("FINDFILES"), ids::kFindStartFrom).text, "C:\\a");
  EXPECT_THAT(Items(Shown("FINDRESULTS"), ids::kResultsList),
              ElementsAre("C:\\a (Browse)", "C:\\b\\x.htm", "C:\\c (Global)"));
  EXPECT_STREQ(editor::Selected().path, "C:\\c");  // the last path searched
}

TEST_F(Find, AnObjectThatCannotBeSearchedEndsOnlyItsOwnSearch) {
  Put(prefix_.DriveC("a/$QUIRN$.DAC"));
  Put(prefix_.DriveC("c/$QUIRN$.DAC"));
  Put(prefix_.DriveC("file.htm"));
  driver_.Expect("FINDFILES").Close(ui::kIdOk);
  driver_.Expect("FINDINFO").Wait();
  driver_.Expect("FINDRESULTS").Close(ui::kIdOk);
  EXPECT_THAT(Run(kFind, Files({"C:\\a", "C:\\file.htm\\below", "C:\\c"})), IsEmpty());
  EXPECT_THAT(Items(Shown("FINDRESULTS"), ids::kResultsList),
              ElementsAre("C:\\a (Browse)", "C:\\c (Browse)"));
}

TEST_F(Find, TheFirstOfSeveralObjectsMissingEndsTheCommand) {
  Put(prefix_.DriveC("c/$QUIRN$.DAC"));
  EXPECT_THAT(Run(kFind, Files({"C:\\gone", "C:\\c"})), IsEmpty());
  std::vector<ui::DialogRecord> dialogs = driver_.Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].name, "FINDFILES");
  EXPECT_FALSE(dialogs[0].shown);
  EXPECT_EQ(dialogs[0].result, 0);
}

TEST_F(Find, AThreadThatCannotBeCreatedIsReported) {
  Put(prefix_.DriveC("a/$QUIRN$.DAC"));
  editor::find_testing::FailThreadCreation(true);
  driver_.Expect("FINDFILES").Close(ui::kIdOk);
  driver_.Expect("FINDINFO").AnswerMessageBox(ui::kIdOk, "Cannot create thread").Close(ui::kIdCancel);
  EXPECT_THAT(MessageTextsOf(Run(kFind, Tree("C:\\a"))),
              ElementsAre("Cannot create thread, error is There is not enough memory left for this"));
  EXPECT_FALSE(ResultsShown());
}

TEST_F(Find, ViewFromTheResultsActsOnTheWholeDirectoryPath) {
  Put(prefix_.DriveC("My Site (old)/$QUIRN$.DAC"));
  prefix_.WriteFile(prefix_.DriveC("My Site (old)/$QUIRN$.DAC"), "Allow-user:\tGET, joe, *, Web\r\n");
  driver_.Expect("FINDFILES").Close(ui::kIdOk);
  driver_.Expect("FINDINFO").Wait();
  driver_.Expect("FINDRESULTS")
      .Select(ids::kResultsList, "C:\\My Site (old) (Browse)")
      .Click(ids::kResultsView)
      .Close(ui::kIdOk);
  driver_.Expect("VIEWACL").Close(ids::kViewClose);
  EXPECT_THAT(Run(kFind, Tree("C:\\My Site (old)")), IsEmpty());
  ui::DialogInfo view = Shown("VIEWACL");
  EXPECT_EQ(view.title, "Viewing Access Control for C:\\My Site (old)");
  EXPECT_THAT(Items(view, ids::kViewList), ElementsAre("Allow-user:\tGET, joe, *, Web"));
  // The selection is given back after the dialog.
  ui::DialogInfo results = Last("FINDRESULTS");
  EXPECT_TRUE(Control(results, ids::kResultsRemove).enabled);
}

TEST_F(Find, EditFromTheResultsAsksTheKindFirst) {
  Put(prefix_.DriveC("My Site (old)/$QUIRN$.GAC"));
  // A virtual server's directory: more than one kind to choose from.
  prefix_.Reg("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\"
              "VirtualServerMap\\Default]\n\"Directory\"=\"C:\\\\My Site (old)\"\n");
  driver_.Expect("FINDFILES").Close(ui::kIdOk);
  driver_.Expect("FINDINFO").Wait();
  driver_.Expect("FINDRESULTS")
      .Select(ids::kResultsList, "C:\\My Site (old) (Global)")
      .Click(ids::kResultsEdit)
      .Click(ids::kResultsEdit)
      .Close(ui::kIdOk);
  driver_.Expect("CHOOSEACLTYPE").Close(ui::kIdCancel);  // the edit dialog does not follow
  driver_.Expect("CHOOSEACLTYPE").Close(ui::kIdOk);
  std::string editing;
  driver_.Expect("EDITSECURITY")
      .Do([&editing](ui::Hwnd) { editing = editor::Selected().path; })
      .Close(ui::kIdCancel);
  EXPECT_THAT(Run(kFind, Tree("C:\\My Site (old)")), IsEmpty());
  std::vector<std::string> opened;
  for (const ui::DialogRecord& d : driver_.Dialogs()) opened.push_back(d.name);
  EXPECT_THAT(opened, ElementsAre("FINDFILES", "FINDRESULTS", "FINDINFO", "CHOOSEACLTYPE",
                                  "CHOOSEACLTYPE", "EDITSECURITY"));
  EXPECT_EQ(editing, "C:\\My Site (old)");
}

TEST_F(Find, HelpInTheOptionsAndTheResults) {
  Put(prefix_.DriveC("www/$QUIRN$.GAC"));
  driver_.Expect("FINDFILES").Click(ids::kFindHelp).Close(ui::kIdOk);
  driver_.Expect("FINDINFO").Wait();
  driver_.Expect("FINDRESULTS").Click(ids::kResultsHelp).Close(ui::kIdOk);
  EXPECT_THAT(Run(kFind, Tree("C:\\www")), IsEmpty());
  std::vector<uintptr_t> contexts;
  for (const ui::HelpRecord& help : driver_.HelpRequests()) contexts.push_back(help.context);
  EXPECT_THAT(contexts, ElementsAre(4524u, 4527u));
}

TEST_F(Find, TestFromTheResultsActsOnTheLinesObject) {
  Put(prefix_.DriveC("www/a.htm"));
  Put(prefix_.DriveC("www/$QUIRN$.ACL/a.htm"));
  driver_.Expect("FINDFILES").Close(ui::kIdOk);
  driver_.Expect("FINDINFO").Wait();
  driver_.Expect("FINDRESULTS")
      .Select(ids::kResultsList, "  C:\\www\\a.htm")
      .Click(ids::kResultsTest)
      .Close(ui::kIdOk);
  driver_.Expect("TESTACL").Close(ui::kIdOk);
  EXPECT_THAT(Run(kFind, Tree("C:\\www")), IsEmpty());
  EXPECT_EQ(Shown("TESTACL").title, "Test Vantoria Access Control for C:\\www\\a.htm");
}

TEST_F(Find, ADoubleClickedLineIsViewed) {
  Put(prefix_.DriveC("www/a.htm"));
  Put(prefix_.DriveC("www/$QUIRN$.DAC"));
  Put(prefix_.DriveC("www/$QUIRN$.ACL/a.htm"));
  driver_.Expect("FINDFILES").Close(ui::kIdOk);
  driver_.Expect("FINDINFO").Wait();
  driver_.Expect("FINDRESULTS").DoubleClick(ids::kResultsList, "  C:\\www\\a.htm").Close(ui::kIdOk);
  driver_.Expect("VIEWACL").Close(ids::kViewClose);
  EXPECT_THAT(Run(kFind, Tree("C:\\www")), IsEmpty());
  EXPECT_EQ(Shown("VIEWACL").title, "Viewing Access Control for C:\\www\\a.htm");
}

// The removal dialog takes its answers (OK, then Yes to the confirmation)
// as an administrator gives them.
TEST_F(Find, RemovingTheFirstOfThreeLines) {
  Put(prefix_.DriveC("www/a.htm"));
  Put(prefix_.DriveC("www/b.htm"));
  Put(prefix_.DriveC("www/c.htm"));
  for (const char* name : {"a.htm", "b.htm", "c.htm"}) Put(prefix_.DriveC(std::string("www/$QUIRN$.ACL/") + name));
  driver_.Expect("FINDFILES").Close(ui::kIdOk);
  driver_.Expect("FINDINFO").Wait();
  driver_.Expect("FINDRESULTS")
      .Select(ids::kResultsList, "  C:\\www\\a.htm")
      .Click(ids::kResultsRemove)
      .Close(ui::kIdOk);
  driver_.Expect("DELETEACL").Close(ui::kIdOk);
  driver_.Expect("DELCONFIRM").Close(ui::kIdOk);
  EXPECT_THAT(Run(kFind, Tree("C:\\www")), IsEmpty());
  ui::DialogInfo results = Last("FINDRESULTS");
  EXPECT_THAT(Items(results, ids::kResultsList), ElementsAre("  C:\\www\\b.htm", "  C:\\www\\c.htm"));
  EXPECT_EQ(Control(results, ids::kResultsList).currentSelection, -1);
  EXPECT_FALSE(Control(results, ids::kResultsRemove).enabled);
  EXPECT_FALSE(Control(results, ids::kResultsView).enabled);
  EXPECT_EQ(Control(results, ids::kResultsLabel).text, "2 Objects Found");
  EXPECT_FALSE(platform::FileExists("C:\\www\\$QUIRN$.ACL\\a.htm"));
}

TEST_F(Find, ARemovalNotCompletedKeepsTheLine) {
  Put(prefix_.DriveC("www/a.htm"));
  Put(prefix_.DriveC("www/$QUIRN$.ACL/a.htm"));
  driver_.Expect("FINDFILES").Close(ui::kIdOk);
  driver_.Expect("FINDINFO").Wait();
  driver_.Expect("FINDRESULTS")
      .Select(ids::kResultsList, "  C:\\www\\a.htm").Click(ids::kResultsRemove)
      .AnswerMessageBox(ui::kIdOk, "Could not remove").Close(ui::kIdOk);
  driver_.Expect("DELETEACL").Close(ui::kIdCancel);
  EXPECT_THAT(MessageTextsOf(Run(kFind, Tree("C:\\www"))),
              ElementsAre("Could not remove ACL for C:\\www\\a.htm"));
  EXPECT_THAT(Items(Last("FINDRESULTS"), ids::kResultsList), ElementsAre("  C:\\www\\a.htm"));
}

}  // namespace
}  // namespace viewtest
