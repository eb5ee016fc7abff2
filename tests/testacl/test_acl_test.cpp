// Test Access: the dialog's fields, its checks and messages, the result
// lines for one and several objects, and that acltest prints the very line
// the dialog shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editor/dialog_ids.h"
#include "editor/editor.h"
#include "platform/resolver.h"
#include "tests/view/view_fixture.h"
#include "ui/controls.h"
#include "ui/input.h"
#include "ui/inspect.h"
#include "ui/messages.h"
#include "ui/window.h"

namespace viewtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace ids = editor::ids;

constexpr int kTest = editor::kCmdTest;
constexpr char kParams[] = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters";

std::string Prefix(const std::string& user, const std::string& address, const std::string& realm,
                   const std::string& object) {
  return user + " using GET on host " + address + " of " + realm + " accessing " + object;
}

class TestAcl : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    hosts_ = prefix_.dir() + "/hosts";
    prefix_.WriteFile(hosts_, "10.0.0.7 client.example.com\n10.0.0.9 other.example.com\n");
    ASSERT_TRUE(table_.LoadHostsFile(hosts_.c_str()));
    table_.Install();
    prefix_.Reg(std::string(kParams) + "\\Realms\\Web\\Users\\ann]\n" + kParams +
                "\\Realms\\Web\\Users\\bob]\n" + kParams + "\\Realms\\Web\\Users\\cy]\n" + kParams +
                "\\Realms\\Default\\Users\\joe]\n" + kParams + "\\Realms\\Aardvark]\n" + kParams +
                "\\VirtualServerMap\\Default]\n\"Directory\"=\"C:\\\\www\"\n" + kParams +
                "\\VirtualPathMap]\n\"~web\"=\"C:\\\\www\"\n");
    for (const char* name : {"www/a.htm", "www/b.htm", "www/x.htm", "www2/x.htm", "www/sub/c.htm", "WINNT/system32/RSM/r.htm"})
      prefix_.WriteFile(prefix_.DriveC(name), "<html>");
    // The document root's Global ACL lets only joe in.
    prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.GAC"), "Allow-user:\t*, joe, *, *\r\n");
    prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.ACL/b.htm"), "Reject-user:\t*, *, *, *\r\n");
    prefix_.WriteFile(prefix_.DriveC("www/sub/$QUIRN$.DAC"), "Allow-user:\tGET, *, 10.*.*.*, *\r\n");
    // An ACL "file" that is a folder cannot be read.
    prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.ACL/a.htm/x"), "");
  }

  // The dialog after its last step.
  ui::DialogInfo Last(size_t opening = 0) const {
    std::vector<std::vector<Snapshot>> all = Openings("TESTACL");
    if (opening >= all.size()) {
      ADD_FAILURE() << "TESTACL opened " << all.size() << " times";
      return {};
    }
    return all[opening].back().info;
  }
  std::vector<std::string> Lines(size_t opening = 0) const { return Items(Last(opening), ids::kTestResults); }

  std::string hosts_;
  platform::ResolverTable table_;
};

TEST_F(TestAcl, OpensWithTheStoresRealmsUsersMethodsAndThisComputer) {
  driver_.Expect("TESTACL").Close(1);
  EXPECT_THAT(Run(kTest, Files({"C:\\www\\a.htm"})), IsEmpty());
  ui::DialogInfo dialog = Shown("TESTACL");
  EXPECT_EQ(dialog.title, "Test Vantoria Access Control for C:\\www\\a.htm");
  // Default first, then sorted; its users fill the user list.
  EXPECT_THAT(Items(dialog, ids::kTestRealm), ElementsAre("Default", "Aardvark", "Web"));
  EXPECT_EQ(Control(dialog, ids::kTestRealm).text, "Default");
  EXPECT_THAT(Items(dialog, ids::kTestUser), ElementsAre("joe"));
  const ui::ControlInfo& methods = Control(dialog, ids::kTestMethod);
  ASSERT_EQ(methods.items.size(), 3u);
  const char* names[] = {"GET", "HEAD", "POST"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(methods.items[i].text, names[i]);
    EXPECT_EQ(methods.items[i].data, i + 1);
  }
  EXPECT_EQ(methods.text, "GET");
  char host[257];
  ASSERT_EQ(platform::GetLocalHostName(host, sizeof host), 0u);
  EXPECT_EQ(Control(dialog, ids::kTestHost).text, host);
  EXPECT_THAT(Items(dialog, ids::kTestHost), ElementsAre(host));
  EXPECT_EQ(Control(dialog, ids::kTestUseVirtualPath).check, 1);
  // No user picked yet: nothing to test.
  EXPECT_FALSE(Control(dialog, ids::kTestRun).enabled);
  const ui::ControlInfo& results = Control(dialog, ids::kTestResults);
  EXPECT_EQ(results.font, ui::StockFont::AnsiFixed);
  EXPECT_THAT(results.tabStops, ElementsAre(80));
  EXPECT_EQ(results.horizontalExtent, 1600);
  EXPECT_FALSE(Control(dialog, ui::kIdCancel).visible);

  driver_.Expect("TESTACL").Close(1);
  Run(kTest, Files({"C:\\www\\a.htm", "C:\\www\\b.htm"}));
  EXPECT_EQ(Shown("TESTACL", 1).title, "Test Vantoria Access Control for multiple Vantoria Objects");
}

TEST_F(TestAcl, ARealmsUsersShowInReverseAndTheButtonFollowsTheFields) {
  driver_.Expect("TESTACL")
      .Select(ids::kTestRealm, "Web")
      .Select(ids::kTestUser, "bob")
      .Type(ids::kTestHost, "")
      .Type(ids::kTestHost, "10.0.0.1")
      .Select(ids::kTestRealm, "Aardvark")
      .Close(1);
  Run(kTest, Files({"C:\\www\\a.htm"}));
  std::vector<Snapshot> steps = Openings("TESTACL")[0];  // shown, then after each step
  ASSERT_GE(steps.size(), 6u);
  EXPECT_THAT(Items(steps[1].info, ids::kTestUser), ElementsAre("cy", "bob", "ann"));
  EXPECT_FALSE(Control(steps[1].info, ids::kTestRun).enabled);
  EXPECT_TRUE(Control(steps[2].info, ids::kTestRun).enabled);
  EXPECT_FALSE(Control(steps[3].info, ids::kTestRun).enabled);
  EXPECT_TRUE(Control(steps[4].info, ids::kTestRun).enabled);
  // A realm without users leaves nobody to test.
  EXPECT_THAT(Items(steps[5].info, ids::kTestUser), IsEmpty());
  EXPECT_FALSE(Control(steps[5].info, ids::kTestRun).enabled);
}

// Presses "&Test Access" as the dialog's own code would see it, whether
// or not the button is offered.
void PressTest(ui::Hwnd dialog) {
  ui::SendMessage(dialog, ui::kWmCommand, ui::MakeCommand(ids::kTestRun, ui::kButtonClicked), 0);
}

TEST_F(TestAcl, EveryCheckHasItsMessageAndFieldAndTestsNothing) {
  struct Case {
    const char* realm;
    const char* user;
    const char* host;
    const char* message;
    int focus;  // 0: none asked for
  };
  const Case cases[] = {
      {"Web", nullptr, "10.0.0.1", "Please enter a valid User/Group name", ids::kTestUser},
      {"Web", "ann", "", "Please enter a valid host name", ids::kTestHost},
      {"Web", "ann", "10.0.*.1", "Wildcards are not allowed in a Host name for Access Control testing", 0},
      {"Web", "ann", "client?.example.com",
       "Wildcards are not allowed in a Host name for Access Control testing", 0},
      {"Web", "ann", "nowhere.example.com", "nowhere.example.com is not a valid address or host name, error is 11001", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ui::DialogScript& script = driver_.Expect("TESTACL").Select(ids::kTestRealm, c.realm);
    if (c.user) script.Select(ids::kTestUser, c.user);
    ui::DialogInfo after;
    script.Type(ids::kTestHost, c.host)
        .Do(PressTest)
        .AnswerMessageBox(ui::kIdOk, c.message)
        .Do([&after](ui::Hwnd dialog) { ui::GetDialogInfo(dialog, &after); })
        .Close(1);
    size_t before = driver_.MessageBoxes().size();
    Run(kTest, Files({"C:\\www\\a.htm"}));
    std::vector<ui::MessageBoxRecord> boxes = driver_.MessageBoxes();
    ASSERT_EQ(boxes.size(), before + 1);
    EXPECT_EQ(boxes.back().text, c.message);
    EXPECT_EQ(boxes.back().title, kTitle);
    EXPECT_EQ(boxes.back().icon, ui::MessageBoxIcon::Warning);
    EXPECT_THAT(Items(after, ids::kTestResults), IsEmpty());
    if (c.focus) {
      EXPECT_TRUE(Control(after, c.focus).focused);
    }
  }
}

TEST_F(TestAcl, ANameWithoutAnAddressIsAnUnknownHost) {
  table_.Add("bare.example.com", {});
  driver_.Expect("TESTACL")
      .Select(ids::kTestUser, "joe")
      .Type(ids::kTestHost, "bare.example.com")
      .Click(ids::kTestRun)
      .AnswerMessageBox(ui::kIdOk, "unknown host name")
      .Close(1);
  Run(kTest, Files({"C:\\www\\a.htm"}));
  EXPECT_THAT(MessageTexts(), ElementsAre("bare.example.com is an unknown host name, error is 11004"));
  EXPECT_THAT(Lines(), IsEmpty());
}

TEST_F(TestAcl, TheHostListKeepsTypedHostsAndResolvedNames) {
  driver_.Expect("TESTACL")
      .Select(ids::kTestUser, "joe")
      .Type(ids::kTestHost, "10.0.0.7")
      .Click(ids::kTestRun)
      .Type(ids::kTestHost, "10.0.0.1")  // no name: nothing more to keep
      .Click(ids::kTestRun)
      .Type(ids::kTestHost, "other.example.com")
      .Click(ids::kTestRun)
      .Close(1);
  Run(kTest, Files({"C:\\www\\x.htm"}));
  char host[257];
  platform::GetLocalHostName(host, sizeof host);
  std::vector<std::string> expected = {host, "10.0.0.7", "client.example.com", "10.0.0.1", "other.example.com"};
  std::sort(expected.begin(), expected.end(),
            [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
  EXPECT_EQ(Items(Last(), ids::kTestHost), expected);
  // A name resolves to its first address, which the line shows.
  EXPECT_THAT(Lines()[2], ::testing::StartsWith(Prefix("joe", "10.0.0.9", "Default", "C:\\www\\x.htm")));
}

TEST_F(TestAcl, ThreeObjectsTestedTwiceAndTheFifthLineEditsTheSecond) {
  // The second object is a directory with more than one kind, so the type
  // choice shows and tells which object it is for.
  driver_.Expect("TESTACL")
      .Select(ids::kTestUser, "joe")
      .Type(ids::kTestHost, "10.0.0.1")
      .Click(ids::kTestRun)
      .Click(ids::kTestRun)
      .Do([](ui::Hwnd dialog) { ui::UserDoubleClickItem(ui::GetDlgItem(dialog, ids::kTestResults), 4); })
      .Close(1);
  driver_.Expect("CHOOSEACLTYPE").Close(ui::kIdCancel);
  Run(kTest, Files({"C:\\www\\a.htm", "C:\\www", "C:\\www\\b.htm"}));

  const std::string joe = "joe using GET on host 10.0.0.1 of Default accessing ";
  std::vector<std::string> run = {
      joe + "C:\\www\\a.htm (as virtual path ~web):\tNot tested. (the File Access Control file "
            "C:\\www\\$QUIRN$.ACL\\a.htm cannot be read)",
      joe + "C:\\www (as virtual path ~web):\tAllowed.",
      joe + "C:\\www\\b.htm (as virtual path ~web):\tDenied. (in File Access Control)",
  };
  std::vector<Snapshot> steps = Openings("TESTACL")[0];
  ASSERT_GE(steps.size(), 5u);
  const ui::ControlInfo& first = Control(steps[3].info, ids::kTestResults);
  ASSERT_EQ(first.items.size(), 3u);
  const ui::ControlInfo& second = Control(steps[4].info, ids::kTestResults);
  ASSERT_EQ(second.items.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(second.items[i].text, run[i % 3]);
    // Only the latest test's lines stay selected.
    EXPECT_EQ(second.items[i].selected, i >= 3);
  }
  EXPECT_EQ(Shown("CHOOSEACLTYPE").title, "Choose ACL Type for C:\\www");
  EXPECT_EQ(editor::Module().savedCount, 0);
  EXPECT_EQ(editor::Selected().count, 3);
  EXPECT_STREQ(editor::Selected().path, "C:\\www\\b.htm");
}

TEST_F(TestAcl, VirtualPathsBySubstringAndTheRemoteManagementDirectoryAlways) {
  for (bool use : {true, false}) {
    SCOPED_TRACE(use);
    driver_.Expect("TESTACL")
        .Check(ids::kTestUseVirtualPath, use ? 1 : 0)
        .Select(ids::kTestUser, "joe")
        .Type(ids::kTestHost, "10.0.0.1")
        .Click(ids::kTestRun)
        .Close(1);
    Run(kTest, Files({"C:\\www2\\x.htm", "c:\\winnt\\SYSTEM32\\rsm\\r.htm"}));
  }
  const std::string joe = "joe using GET on host 10.0.0.1 of Default accessing ";
  EXPECT_THAT(Lines(0), ElementsAre(joe + "C:\\www2\\x.htm (as virtual path ~web):\tAllowed.",
                                    joe + "c:\\winnt\\SYSTEM32\\rsm\\r.htm (as virtual path ~rsm):\tAllowed."));
  EXPECT_THAT(Lines(1), ElementsAre(joe + "C:\\www2\\x.htm:\tAllowed.",
                                    joe + "c:\\winnt\\SYSTEM32\\rsm\\r.htm (as virtual path ~rsm):\tAllowed."));
}

TEST_F(TestAcl, AGlobalAclDecidesOnlyForTheDirectoryThatHoldsIt) {
  driver_.Expect("TESTACL")
      .Check(ids::kTestUseVirtualPath, 0)
      .Select(ids::kTestRealm, "Web")
      .Select(ids::kTestUser, "ann")
      .Type(ids::kTestHost, "10.0.0.1")
      .Click(ids::kTestRun)
      .Close(1);
  Run(kTest, Files({"C:\\www", "C:\\www\\sub\\c.htm", "C:\\www\\sub"}));
  const std::string ann = "ann using GET on host 10.0.0.1 of Web accessing ";
  EXPECT_THAT(Lines(), ElementsAre(ann + "C:\\www:\tDenied. (in Global Access Control)",
                                   ann + "C:\\www\\sub\\c.htm:\tAllowed.",
                                   ann + "C:\\www\\sub:\tAllowed."));
}

TEST_F(TestAcl, ClearHelpAndEdit) {
  driver_.Expect("TESTACL")
      .Select(ids::kTestUser, "joe")
      .Type(ids::kTestHost, "10.0.0.1")
      .Click(ids::kTestRun)
      .Click(ids::kTestClear)
      .Click(ids::kTestHelp)
      .Click(ids::kTestEdit)
      .Close(1);
  driver_.Expect("CHOOSEACLTYPE").Close(ui::kIdCancel);
  Run(kTest, Tree("C:\\www"));
  std::vector<Snapshot> steps = Openings("TESTACL")[0];
  ASSERT_GE(steps.size(), 5u);
  EXPECT_EQ(Items(steps[3].info, ids::kTestResults).size(), 1u);
  EXPECT_THAT(Items(steps[4].info, ids::kTestResults), IsEmpty());
  ASSERT_EQ(driver_.HelpRequests().size(), 1u);
  EXPECT_EQ(driver_.HelpRequests()[0].context, 4523u);
  EXPECT_EQ(Shown("CHOOSEACLTYPE").title, "Choose ACL Type for C:\\www");
}

// The tool and the dialog ask the same question and word the answer alike.
TEST_F(TestAcl, AcltestPrintsTheLineTheDialogShows) {
  struct Case {
    std::vector<std::string> objects;
    std::string realm;
    std::string user;
    std::string host;
    bool useVirtualPath;
  };
  const Case cases[] = {
      {{"C:\\www\\a.htm", "C:\\www\\b.htm", "C:\\www\\x.htm"}, "Default", "joe", "client.example.com", true},
      {{"C:\\www", "C:\\www\\sub", "C:\\WINNT\\system32\\RSM\\r.htm"}, "Web", "ann", "10.0.0.8", false},
      {{"C:\\www\\sub", "C:\\www2\\x.htm"}, "Web", "cy", "10.0.0.7", true},
  };
  size_t opening = 0;
  for (const Case& c : cases) {
    driver_.Expect("TESTACL")
        .Check(ids::kTestUseVirtualPath, c.useVirtualPath ? 1 : 0)
        .Select(ids::kTestRealm, c.realm)
        .Select(ids::kTestUser, c.user)
        .Type(ids::kTestHost, c.host)
        .Click(ids::kTestRun)
        .Close(1);
    Run(kTest, Files(c.objects));
    std::vector<std::string> lines = Lines(opening++);
    ASSERT_EQ(lines.size(), c.objects.size());
    for (size_t i = 0; i < c.objects.size(); ++i) {
      std::vector<std::string> args = {"--hosts", hosts_, "-r", c.realm, "-u", c.user, "-H", c.host};
      if (c.useVirtualPath) args.push_back("-f");
      args.push_back(c.objects[i]);
      testsupport::RunResult tool = testsupport::RunProgram("acltest", args);
      EXPECT_EQ(tool.out, lines[i] + "\n") << tool.err;
      // The tool says so on standard error too, and gives no verdict.
      if (lines[i].find("Not tested.") != std::string::npos) {
        EXPECT_EQ(tool.err,
                  "acltest: not tested: the File Access Control file C:\\www\\$QUIRN$.ACL\\a.htm cannot be read\n");
        EXPECT_EQ(tool.status, 3);
      }
    }
  }
}

}  // namespace
}  // namespace viewtest
