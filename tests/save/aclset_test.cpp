// aclset end to end, as the real program on a small tree.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "tests/save/propagation_cases.h"
#include "tests/save/save_fixture.h"
#include "tests/support/test_prefix.h"

namespace savetest {
namespace {

using testing::HasSubstr;
using testing::UnorderedElementsAreArray;
using testsupport::RunProgram;

constexpr char kJoe[] = "Allow-user:\tGET, joe, *, Web";
constexpr char kAll[] = "Allow-user:\t*, *, *, Default";
constexpr char kRedirect[] = "Redirect-to:\thttp://example.com/moved";
constexpr char kSecurity[] = "Security-File:\tC:\\WIN32APP\\ZEL\\SSL\\SECURITY\\domestic.sac";

class AclSet : public SaveTest {
 protected:
  // The realms the lines below name, so that aclset has no name to warn about.
  void SetUp() override {
    const std::string realms = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\Realms\\";
    std::string reg;
    for (const char* user : {"Default\\Users\\alice", "Web\\Users\\joe", "Web\\Users\\ann", "Web\\Users\\bob",
                             "Web\\Users\\eve", "Default\\Groups\\staff", "Web\\Groups\\staff"})
      reg += realms + user + "]\n";
    prefix_.Reg(reg);
  }
  // Users of realm Default that a test's lines name.
  void AddUsers(const std::vector<std::string>& users) {
    std::string reg;
    for (const std::string& user : users)
      reg += "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\Realms\\Default\\Users\\" +
             user + "]\n";
    prefix_.Reg(reg);
  }
  // Every file below drive C: and its bytes, and every folder (bytes "/").
  std::map<std::string, std::string> Tree() const {
    std::map<std::string, std::string> tree;
    std::string root = prefix_.DriveC();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      std::string below = entry.path().string().substr(root.size());
      tree[below] = entry.is_directory() ? "/" : prefix_.ReadFile(entry.path().string());
    }
    return tree;
  }
  testsupport::RunResult Run(const std::vector<std::string>& args) { return RunProgram("aclset", args); }
  testsupport::RunResult Info(const std::vector<std::string>& args) { return RunProgram("aclinfo", args); }
};

TEST_F(AclSet, AddThenDeleteGivesBackTheOriginalBytes) {
  for (const char* placement : {"--append", "--prepend"}) {
    SCOPED_TRACE(placement);
    std::filesystem::remove_all(prefix_.DriveC("site"));
    Write("site/a.htm", "a");
    Write("site/docs/b.htm", "b");
    Write("site/$QUIRN$.DAC", FileOf({kRedirect, kJoe}));
    Write("site/docs/$QUIRN$.ACL/b.htm", FileOf({kAll}));
    auto before = Tree();
    auto add = Run({"C:\\site", "--add", "reject-user: POST, *, 10.*.*.*, Default ; no posts",
                    "--add=Allow-group:GET,staff,*,Web", placement, "--recursive", "--files"});
    ASSERT_EQ(add.status, 0) << add.err;
    EXPECT_THAT(add.out, HasSubstr("written C:\\site\\$QUIRN$.DAC (Browse Access Control): +2 -0\n"));
    EXPECT_NE(Tree(), before);
    auto del = Run({"C:\\site", "--delete", "Reject-user:\tPOST, *, 10.*.*.*, Default", "--delete",
                    "ALLOW-GROUP: get,STAFF,*,web", "--recursive", "--files"});
    ASSERT_EQ(del.status, 0) << del.err;
    // Every ACL the add created is removed again, the others are as they
    // were; the ACL folder made on first use stays, as the editor's removal
    // leaves it.
    before["/site/$QUIRN$.ACL"] = "/";
    EXPECT_EQ(Tree(), before) << add.out << del.out;
  }
}

TEST_F(AclSet, AddedLinesAreInTheEditorsDisplayFormAndPlaced) {
  Write("site/$QUIRN$.DAC", FileOf({kJoe}));
  struct Case {
    const char* placement;
    std::vector<std::string> file;
  } cases[] = {{"--append", {kJoe, kAll}}, {"--prepend", {kAll, kJoe}}, {"--replace", {kAll}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.placement);
    Write("site/$QUIRN$.DAC", FileOf({kJoe}));
    auto result = Run({"C:\\site", "--add", "Allow-user:*,*,*", c.placement});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Read("site/$QUIRN$.DAC"), FileOf(c.file));
    EXPECT_TRUE(Hidden("site/$QUIRN$.DAC"));
  }
  // What the ACL holds already is not added twice.
  auto again = Run({"C:\\site", "--add", "allow-user: *, *, *, default"});
  EXPECT_EQ(again.status, 0);
  EXPECT_THAT(again.out, HasSubstr("holds already"));
  EXPECT_EQ(Read("site/$QUIRN$.DAC"), FileOf({kAll}));
}

TEST_F(AclSet, FileAclOnFirstUseMakesTheHiddenAclDirectory) {
  Write("www/index.htm", "<html/>");
  auto result = Run({prefix_.DriveC("www/index.htm"), "--add", "Allow-user: GET, joe, *, Web"});
  EXPECT_EQ(result.status, 0) << result.err;
  // A new ACL: the server reads it when it is first asked for.
  EXPECT_EQ(result.out, "written C:\\www\\$QUIRN$.ACL\\index.htm (File Access Control): +1 -0\n"
                        "The server sees this at its next request.\n");
  EXPECT_TRUE(Hidden("www/$QUIRN$.ACL"));
  EXPECT_TRUE(Hidden("www/$QUIRN$.ACL/index.htm"));
  EXPECT_EQ(Read("www/$QUIRN$.ACL/index.htm"), FileOf({kJoe}));
}

TEST_F(AclSet, ARejectedLineChangesNothing) {
  Write("site/a.htm", "a");
  Write("site/$QUIRN$.DAC", FileOf({kJoe}));
  struct Case {
    std::vector<std::string> lines;
    const char* problem;
  } cases[] = {
      {{"Allow-user: GET"}, "line 1: Malformed ACL entry (no comma found). Ignoring..."},
      {{kAll, "Allow-user GET,*,*,*"}, "line 2: Malformed ACL entry (no colon found). Ignoring..."},
      {{"Permit-user: GET,*,*,*"}, "Permit-user is not a valid header"},
      {{"Allow-group: GET,*,*,*"}, "(* is not a valid group name)"},
      {{"Allow-user: PUT,*,*,*"}, "PUT is not a valid method"},
      {{kAll, "allow-user: *,*,*,default"}, "line 2: This entry"},
      {{kRedirect, "Redirect-to: http://other/"}, "One redirection URL already found"},
      {{"; only a remark"}, "line 1: nothing but blanks or a comment"},
      {{"Allow-user: GET,joe,*," + std::string(40, 'r')}, "longer than 32 characters"},
      {{"Allow-user: GET,joe,*,Web\nAllow-user: *,*,*"}, "a line end inside the line"},
  };
  auto before = Tree();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    std::vector<std::string> args = {"C:\\site", "--recursive", "--files"};
    for (const std::string& line : c.lines) {
      args.push_back("--add");
      args.push_back(line);
    }
    auto result = Run(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr(c.problem));
    EXPECT_THAT(result.err, HasSubstr("nothing changed"));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(Tree(), before);
  }
  // The same check for the lines of a file.
  std::string lines = prefix_.dir() + "/lines.acl";
  prefix_.WriteFile(lines, "Allow-user: *,*,*\nReject-user: GET\n");
  auto result = Run({"C:\\site", "--set-from", lines});
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.err, HasSubstr(lines + ":2: Malformed ACL entry (no comma found)"));
  EXPECT_EQ(Tree(), before);
}

TEST_F(AclSet, DryRunWritesNothing) {
  Write("site/a.htm", "a");
  Write("site/docs/b.htm", "b");
  Write("site/$QUIRN$.DAC", FileOf({kJoe}));
  std::string lines = prefix_.dir() + "/lines.acl";
  prefix_.WriteFile(lines, "Allow-user: *,*,*\n");
  std::string saved = prefix_.dir() + "/saved.txt";
  prefix_.WriteFile(saved, "vantoria-acl-save 1\nacl browse C:\\site\n\t" + std::string(kAll) + "\n");
  auto before = Tree();
  struct Case {
    std::vector<std::string> args;
    const char* shown;
  } cases[] = {
      {{"C:\\site", "--add", "Allow-user: *,*,*", "-R", "--files"},
       "# would write C:\\site\\$QUIRN$.DAC (Browse Access Control)\nAllow-user:\tGET, joe, *, Web\n"
       "Allow-user:\t*, *, *, Default\n# would write C:\\site\\"},
      {{"C:\\site", "--delete", "Allow-user: GET,joe,*,Web"},
       "# would remove C:\\site\\$QUIRN$.DAC (Browse Access Control)\n"},
      {{"C:\\site", "--remove", "--files"}, "# would remove C:\\site\\$QUIRN$.DAC"},
      {{"C:\\site\\a.htm", "--set-from", lines}, "# would write C:\\site\\$QUIRN$.ACL\\a.htm"},
      {{"C:\\site", "--browsing", "off", "-R"}, "# would create C:\\site\\NOBROWSE\n# would create C:\\site\\docs\\NOBROWSE\n"},
      {{"--restore", saved}, "# would write C:\\site\\$QUIRN$.DAC (Browse Access Control)\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--dry-run");
    auto result = Run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(c.shown));
    EXPECT_EQ(Tree(), before) << c.shown;
  }
}

TEST_F(AclSet, SaveWipeAndRestoreGiveBackTheSameAclsMarksAndBytes) {
  prefix_.Reg(
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap\\one]\n"
      "\"Directory\"=\"C:\\\\www\"\n");
  Write("www/index.htm", "i");
  Write("www/docs/a.htm", "a");
  Write("www/empty/e.htm", "e");
  Write("www/NoBrowse/n.htm", "n");  // a directory of that name, which the server enforces
  Write("www/$QUIRN$.GAC", FileOf({kAll}));
  Write("www/$QUIRN$.DAC", FileOf({kRedirect, kSecurity, kJoe}));
  Write("www/$QUIRN$.ACL/index.htm", FileOf({kJoe}));
  Write("www/docs/$QUIRN$.ACL/a.htm", FileOf({kAll, kJoe}));
  Write("www/docs/NOBROWSE", "");
  MarkHidden("www/docs/NOBROWSE");
  Write("www/empty/$QUIRN$.DAC", "");  // denies every access
  Write("www/NoBrowse/$QUIRN$.DAC", FileOf({kJoe}));
  std::vector<std::string> objects = {"C:\\www",       "C:\\www\\index.htm", "C:\\www\\docs",
                                      "C:\\www\\docs\\a.htm", "C:\\www\\empty", "C:\\www\\NoBrowse"};
  auto info = Info(objects);
  ASSERT_EQ(info.status, 0) << info.err;
  auto before = Tree();

  std::string saved = prefix_.dir() + "/saved.txt";
  auto save = Run({"--save", saved, "C:\\www"});
  ASSERT_EQ(save.status, 0) << save.err;
  EXPECT_EQ(save.out, "saved 6 ACLs and 1 NOBROWSE marks to " + saved + "\n");
  EXPECT_EQ(prefix_.ReadFile(saved),
            "# Vantoria access control, written by aclset --save; put back with aclset --restore.\n"
            "vantoria-acl-save 2\n"
            "acl global C:\\www\n"
            "\tAllow-user:\t*, *, *, Default\n"
            "acl browse C:\\www\n"
            "\tSecurity-File:\tC:\\WIN32APP\\ZEL\\SSL\\SECURITY\\domestic.sac\n"
            "\tRedirect-to:\thttp://example.com/moved\n"
            "\tAllow-user:\tGET, joe, *, Web\n"
            "acl browse C:\\www\\NoBrowse\n"
            "\tAllow-user:\tGET, joe, *, Web\n"
            "nobrowse C:\\www\\docs\n"
            "acl file C:\\www\\docs\\a.htm\n"
            "\tAllow-user:\t*, *, *, Default\n"
            "\tAllow-user:\tGET, joe, *, Web\n"
            "acl browse C:\\www\\empty\n"
            "acl file C:\\www\\index.htm\n"
            "\tAllow-user:\tGET, joe, *, Web\n"
            "end 7\n");

  for (const char* acl : {"www/$QUIRN$.GAC", "www/$QUIRN$.DAC", "www/$QUIRN$.ACL/index.htm",
                          "www/docs/$QUIRN$.ACL/a.htm", "www/docs/NOBROWSE", "www/empty/$QUIRN$.DAC",
                          "www/NoBrowse/$QUIRN$.DAC"})
    ASSERT_TRUE(std::filesystem::remove(prefix_.DriveC(acl))) << acl;
  EXPECT_NE(Info(objects).out, info.out);

  auto restore = Run({"--restore", saved});
  EXPECT_EQ(restore.status, 0) << restore.err;
  EXPECT_THAT(restore.out, HasSubstr("written C:\\www\\$QUIRN$.GAC (Global Access Control): +1 -0\n"));
  EXPECT_THAT(restore.out, HasSubstr("created C:\\www\\docs\\NOBROWSE\n"));
  EXPECT_THAT(restore.out, HasSubstr("6 ACLs restored, 0 unchanged, 0 not restored\n"
                                     "1 NOBROWSE marks restored, 0 present, 0 not restored\n"));
  EXPECT_EQ(Info(objects).out, info.out);
  EXPECT_EQ(Tree(), before);
  EXPECT_TRUE(Hidden("www/$QUIRN$.GAC"));
  EXPECT_TRUE(Hidden("www/docs/NOBROWSE"));

  // Put back again, nothing is rewritten: the Redirect-to and Security-File
  // lines read back in the order the save has them.
  auto again = Run({"--restore", saved});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out,
            "0 ACLs restored, 6 unchanged, 0 not restored\n"
            "0 NOBROWSE marks restored, 1 present, 0 not restored\n");
}

TEST_F(AclSet, RestoreReportsAnObjectThatIsGoneAndGoesOn) {
  std::string saved = prefix_.dir() + "/saved.txt";
  Write("www/a.htm", "a");
  prefix_.WriteFile(saved,
                    "vantoria-acl-save 1\n"
                    "acl file C:\\www\\gone.htm\n\tAllow-user:\t*, *, *, Default\n"
                    "acl file C:\\www\\a.htm\n\tAllow-user:\tGET, joe, *, Web\n");
  auto result = Run({"--restore", saved});
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.err, HasSubstr("C:\\www\\gone.htm: no longer exists"));
  EXPECT_EQ(Read("www/$QUIRN$.ACL/a.htm"), FileOf({kJoe}));
  EXPECT_THAT(result.out, HasSubstr("1 ACLs restored, 0 unchanged, 1 not restored"));
}

TEST_F(AclSet, RestoreRefusesABadFileBeforeWritingAnything) {
  Write("www/a.htm", "a");
  auto before = Tree();
  struct Case {
    std::string text;
    int status;
    const char* problem;
  } cases[] = {
      {"vantoria-acl-save 3\n", 2, ":1: format version 3"},
      // Cut short, miscounted, or more after the end: nothing is written.
      {"vantoria-acl-save 2\nacl file C:\\www\\a.htm\n\tAllow-user:\t*, *, *, Default\n", 2,
       "no \"end\" line: the file is cut short"},
      {"vantoria-acl-save 2\nacl file C:\\www\\a.htm\nend 2\n", 2, ":3: the end line counts 2 records, the file holds 1"},
      {"vantoria-acl-save 2\nacl file C:\\www\\a.htm\nend 1\nacl browse C:\\www\n", 2, ":4: a line after the"},
      {"vantoria-acl-save 1\nnobrowse C:\\www\n", 2, ":2: neither an \"acl\" line"},
      {"acl file C:\\www\\a.htm\n", 2, "not a saved ACL file"},
      {"vantoria-acl-save 1\n\tAllow-user:\t*, *, *, Default\n", 2, ":2: an ACL line before"},
      {"vantoria-acl-save 1\nacl dir C:\\www\n", 2, ":2: expected \"acl"},
      {"vantoria-acl-save 1\nacl file C:\\www\\a.htm\n\tAllow-user:\t*, *, *, Default\n"
       "acl file /etc/passwd\n", 1, ":4: /etc/passwd: not below a drive"},
      {"vantoria-acl-save 1\nacl file C:\\www\\a.htm\n\tAllow-user: GET\n", 1, "Malformed ACL entry (no comma found)"},
      {"vantoria-acl-save 1\nacl file www\\a.htm\n", 1, "not a full path"},
      {"vantoria-acl-save 1\nacl browse C:\\www\\$QUIRN$.ACL\n", 1, "access control file or directory itself"},
  };
  std::string saved = prefix_.dir() + "/saved.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    prefix_.WriteFile(saved, c.text);
    auto result = Run({"--restore", saved});
    EXPECT_EQ(result.status, c.status);
    EXPECT_THAT(result.err, HasSubstr(c.problem));
    EXPECT_EQ(Tree(), before);
  }
}

TEST_F(AclSet, PropagationReachesWhatTheEditorsSaveReaches) {
  for (const PropagationCase& c : PropagationCases()) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(prefix_.DriveC("site"));
    for (const std::string& file : c.files) Write(file, "");
    for (const std::string& path : c.hidden) MarkHidden(path);
    std::vector<std::string> args = {"C:\\site", "--add", "Allow-user: *, *, *"};
    if (c.subdirectories) args.push_back("--recursive");
    if (c.existingFiles) args.push_back("--files");
    auto result = Run(args);
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> reported, expected;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) reported.push_back(line);
    for (const auto& [object, directory] : ObjectsOf(c)) {
      bool isReached = std::find(c.reached.begin(), c.reached.end(), object) != c.reached.end();
      std::string acl = AclFileBelow(object, directory);
      EXPECT_EQ(Exists(acl), isReached) << acl;
      if (!isReached) continue;
      EXPECT_EQ(Read(acl), FileOf({kAll})) << acl;
      expected.push_back("written " + DriveForm(acl) + (directory ? " (Browse" : " (File") +
                         " Access Control): +1 -0");
    }
    expected.push_back("The server sees this at its next request.");
    EXPECT_THAT(reported, UnorderedElementsAreArray(expected));
  }
}

TEST_F(AclSet, EachDirectoryGetsTheKindOnlyWhereItMayCarryIt) {
  prefix_.Reg(
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap\\one]\n"
      "\"Directory\"=\"C:\\\\www\\\\\"\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap\\two]\n"
      "\"Directory\"=\"C:\\\\www\\\\shop\"\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualPathMap]\n"
      "\"/intra\"=\"C:/www/intra/\"\n");
  Write("www/a.htm", "a");
  Write("www/shop/b.htm", "b");
  Write("www/docs/c.htm", "c");
  Write("www/intra/d.htm", "d");
  auto global = Run({"C:\\www", "--kind", "global", "--add", "Allow-user: *,*,*", "-R"});
  EXPECT_EQ(global.status, 0) << global.err;
  EXPECT_EQ(Read("www/$QUIRN$.GAC"), FileOf({kAll}));
  EXPECT_EQ(Read("www/shop/$QUIRN$.GAC"), FileOf({kAll}));
  EXPECT_FALSE(Exists("www/docs/$QUIRN$.GAC"));
  EXPECT_THAT(global.out, HasSubstr("left C:\\www\\docs: cannot carry a Global Access Control"));

  // A directory named that cannot carry the kind is refused.
  auto refused = Run({"C:\\www\\docs", "--kind", "global", "--add", "Allow-user: *,*,*"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("cannot carry a Global Access Control"));
  EXPECT_FALSE(Exists("www/docs/$QUIRN$.GAC"));
  auto fileKind = Run({"C:\\www\\a.htm", "--kind", "browse", "--add", "Allow-user: *,*,*"});
  EXPECT_EQ(fileKind.status, 1);

  // The Virtual Path kind is not propagated.
  auto virtualPath = Run({"C:\\www\\intra", "--kind", "virtual-path", "--add", "Allow-user: *,*,*", "-R", "--files"});
  EXPECT_EQ(virtualPath.status, 0) << virtualPath.err;
  EXPECT_EQ(Read("www/intra/$QUIRN$.VAC"), FileOf({kAll}));
  EXPECT_FALSE(Exists("www/intra/$QUIRN$.ACL/d.htm"));

  // --kind file on a directory changes only its files.
  auto files = Run({"C:\\www", "--kind", "file", "--files", "--add", "Allow-user: *,*,*"});
  EXPECT_EQ(files.status, 0) << files.err;
  EXPECT_EQ(Read("www/$QUIRN$.ACL/a.htm"), FileOf({kAll}));
  EXPECT_FALSE(Exists("www/$QUIRN$.DAC"));
}

TEST_F(AclSet, RemoveAndTheBrowsingMark) {
  Write("site/a.htm", "a");
  Write("site/$QUIRN$.DAC", FileOf({kJoe}));
  Write("site/$QUIRN$.ACL/a.htm", FileOf({kJoe}));
  auto off = Run({"C:\\site", "--browsing", "off"});
  EXPECT_EQ(off.status, 0) << off.err;
  EXPECT_EQ(off.out, "created C:\\site\\NOBROWSE\nThe server sees this at its next request.\n");
  EXPECT_TRUE(Hidden("site/NOBROWSE"));
  EXPECT_EQ(Read("site/$QUIRN$.DAC"), FileOf({kJoe}));
  auto remove = Run({"C:\\site", "--remove", "--files", "--browsing", "on"});
  EXPECT_EQ(remove.status, 0) << remove.err;
  EXPECT_EQ(remove.out,
            "deleted C:\\site\\NOBROWSE\n"
            "removed C:\\site\\$QUIRN$.DAC (Browse Access Control)\n"
            "removed C:\\site\\$QUIRN$.ACL\\a.htm (File Access Control)\n"
            "The server sees this at its next request.\n");
  EXPECT_FALSE(Exists("site/$QUIRN$.DAC"));
  EXPECT_FALSE(Exists("site/$QUIRN$.ACL/a.htm"));
  // Lines set from an empty file leave an ACL that denies every access.
  std::string empty = prefix_.dir() + "/empty.acl";
  prefix_.WriteFile(empty, "");
  EXPECT_EQ(Run({"C:\\site", "--set-from", empty}).status, 0);
  EXPECT_EQ(Read("site/$QUIRN$.DAC"), "");
}

// A change ends with what makes the server see it: a changed File ACL the
// server may hold needs a Flush; --flush sends it (here to the service
// stand-in, which logs the control), or says the server is not running.
TEST_F(AclSet, AChangeSaysWhatMakesItTakeEffectAndFlushSendsIt) {
  Write("www/index.htm", "<html/>");
  Write("www/$QUIRN$.ACL/index.htm", FileOf({kJoe}));
  const std::string flushLine = "The server sees this after a Flush: vantsvc --flush (or give --flush).\n";
  auto changed = Run({"C:\\www\\index.htm", "--add", "Allow-user: GET, ann, *, Web"});
  EXPECT_EQ(changed.status, 0) << changed.err;
  EXPECT_THAT(changed.out, testing::EndsWith(flushLine));

  auto stopped = Run({"C:\\www\\index.htm", "--add", "Allow-user: GET, bob, *, Web", "--flush"});
  EXPECT_EQ(stopped.status, 0) << stopped.err;
  EXPECT_THAT(stopped.out, testing::EndsWith("The server is not running; it reads this when it starts.\n"));

  std::string log = prefix_.dir() + "/service.log";
  ASSERT_EQ(RunProgram("vantsvc", {"--register"}).status, 0);
  ASSERT_EQ(RunProgram("vantsvc", {"--start", "--lifetime", "60", "--log", log}).status, 0);
  auto flushed = Run({"C:\\www\\index.htm", "--delete", "Allow-user: GET, bob, *, Web", "--flush"});
  RunProgram("vantsvc", {"--stop"});
  EXPECT_EQ(flushed.status, 0) << flushed.err;
  EXPECT_THAT(flushed.out, testing::EndsWith("Flushed: the server sees this now.\n"));
  EXPECT_THAT(prefix_.ReadFile(log), HasSubstr("control 128 flushed"));

  // A dry run changes nothing and says nothing of the server.
  auto dry = Run({"C:\\www\\index.htm", "--add", "Allow-user: GET, eve, *, Web", "--dry-run"});
  EXPECT_EQ(dry.out.find("The server"), std::string::npos) << dry.out;
  EXPECT_EQ(Run({"C:\\www\\index.htm", "--add", "Allow-user: GET, eve, *, Web", "--dry-run", "--flush"}).status, 2);
}

// New lines that name a realm, user or group that does not exist are
// written with a warning (exit 1), or with --strict refused; names that
// exist, "*" and "+" pass without a word.
TEST_F(AclSet, NamesNoRealmHasAreWarnedAboutOrWithStrictRefused) {
  Write("www/index.htm", "<html/>");
  struct Case {
    const char* line;
    const char* problem;  // null: none
  } cases[] = {
      {"Allow-user: GET, alcie, *, Default", "realm \"Default\" has no user \"alcie\""},
      {"Allow-user: GET, alice, *, Defualt", "there is no realm \"Defualt\""},
      {"Reject-group: GET, staf, *, Default", "realm \"Default\" has no group \"staf\""},
      {"Allow-user: GET, ALICE, *, default", nullptr},
      {"Allow-group: GET, staff, *, Default", nullptr},
      {"Allow-user: GET, +, *, Default", nullptr},
      {"Allow-user: GET, alice, *, *", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto acl = [&] { return Exists("www/$QUIRN$.ACL/index.htm") ? Read("www/$QUIRN$.ACL/index.htm") : ""; };
    std::string before = acl();
    auto strict = Run({"C:\\www\\index.htm", "--add", c.line, "--strict", "--replace"});
    if (c.problem) {
      EXPECT_EQ(acl(), before) << "refused, nothing changed";
    }
    auto warned = Run({"C:\\www\\index.htm", "--add", c.line, "--replace"});
    if (!c.problem) {
      EXPECT_EQ(strict.status, 0) << strict.err;
      EXPECT_EQ(strict.err, "");
      EXPECT_EQ(warned.status, 0) << warned.err;
      continue;
    }
    EXPECT_EQ(strict.status, 1);
    EXPECT_THAT(strict.err, HasSubstr(c.problem));
    EXPECT_THAT(strict.err, HasSubstr("nothing changed"));
    EXPECT_EQ(warned.status, 1);
    EXPECT_THAT(warned.err, HasSubstr("aclset: warning: "));
    EXPECT_THAT(warned.err, HasSubstr(c.problem));
    EXPECT_THAT(warned.out, HasSubstr("written "));
  }
}

TEST_F(AclSet, RefusesObjectsOutsideTheDrivesAndBadUsage) {
  Write("www/$QUIRN$.DAC", FileOf({kJoe}));
  auto outside = Run({"/tmp", "--add", "Allow-user: *,*,*"});
  EXPECT_EQ(outside.status, 1);
  EXPECT_THAT(outside.err, HasSubstr("not below a drive"));
  auto artifact = Run({"C:\\www\\$QUIRN$.DAC", "--remove"});
  EXPECT_EQ(artifact.status, 1);
  auto missing = Run({"C:\\www\\gone.htm", "--remove"});
  EXPECT_EQ(missing.status, 1);
  for (const std::vector<std::string>& usage : std::vector<std::vector<std::string>>{
           {"C:\\www"},
           {"C:\\www", "--add", "Allow-user: *,*,*", "--remove"},
           {"C:\\www", "--delete", "Allow-user: *,*,*", "--append"},
           {"C:\\www", "--kind", "dir", "--remove"},
           {"--save", "x.txt"},
           {"--restore", "x.txt", "C:\\www"},
           {"C:\\www", "--frobnicate"},
           {"C:\\www", "--remove=yes"}}) {
    auto result = Run(usage);
    EXPECT_EQ(result.status, 2) << usage.back();
    EXPECT_THAT(result.err, HasSubstr("Try 'aclset --help'"));
  }
  auto help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("vantoria-acl-save 2"));
  EXPECT_EQ(Read("www/$QUIRN$.DAC"), FileOf({kJoe}));
}

TEST_F(AclSet, TwoProcessesAddingToOneFileKeepEveryLine) {
  Write("www/a.htm", "");
  std::vector<std::string> users;
  for (int who : {1, 2})
    for (int i = 0; i < 100; ++i) users.push_back("w" + std::to_string(who) + "n" + std::to_string(i));
  AddUsers(users);
  auto adder = [this](int who) {
    for (int i = 0; i < 100; ++i) {
      auto result = Run({"C:\\www\\a.htm", "--add", "Allow-user: GET, w" + std::to_string(who) + "n" + std::to_string(i) + ", *"});
      EXPECT_EQ(result.status, 0) << result.err;
    }
  };
  std::thread first(adder, 1), second(adder, 2);
  first.join();
  second.join();
  std::string bytes = Read("www/$QUIRN$.ACL/a.htm");
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 200);
  for (int who : {1, 2})
    for (int i = 0; i < 100; ++i)
      EXPECT_NE(bytes.find(", w" + std::to_string(who) + "n" + std::to_string(i) + ","), std::string::npos) << who << " " << i;
}

TEST_F(AclSet, TwoPropagatedAppendsAtOnceLeaveBothLinesInEveryFile) {
  constexpr int kRounds = 5;
  std::vector<std::string> users;
  for (int who : {1, 2})
    for (int round = 0; round < kRounds; ++round) users.push_back("w" + std::to_string(who) + "r" + std::to_string(round));
  AddUsers(users);
  WriteTwiceAtOnce(
      [this](int who) {
        for (int round = 0; round < kRounds; ++round) {
          auto result = Run({"C:\\tree", "--add",
                             "Allow-user: GET, w" + std::to_string(who) + "r" + std::to_string(round) + ", *",
                             "--recursive", "--files"});
          EXPECT_EQ(result.status, 0) << result.err;
        }
      },
      MakeTree(5, 20, true), kRounds);
}

TEST_F(AclSet, DeletesByUserAndGroupComeFirstThenTheAddsInOneWrite) {
  Write("www/$QUIRN$.DAC", FileOf({kJoe, "Reject-user:\tPOST, JOE, 10.*.*.*, Default", "Allow-group:\tGET, joe, *, Web",
                                   kAll, "Allow-group:\tGET, staff, *, Web"}));
  auto result = Run({"C:\\www", "--delete", "--user", "joe", "--delete=--group=staff", "--add", "Allow-user: GET, ann, *, Web",
                     "--delete", "Allow-user: *, *, *, Default"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "written C:\\www\\$QUIRN$.DAC (Browse Access Control): +1 -4\n"
                        "The server sees this after a Flush: vantsvc --flush (or give --flush).\n");
  EXPECT_EQ(Read("www/$QUIRN$.DAC"), FileOf({"Allow-group:\tGET, joe, *, Web", "Allow-user:\tGET, ann, *, Web"}));
  // A user the ACL has no entry of is said, and nothing is written.
  auto none = Run({"C:\\www", "--delete", "--user", "bob"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "kept C:\\www\\$QUIRN$.DAC: has no entry of user bob\n");
  // Every entry gone: the ACL goes, as with --delete LINE.
  auto last = Run({"C:\\www", "--delete", "--group", "JOE", "--delete", "--user=ann"});
  EXPECT_EQ(last.status, 0) << last.err;
  EXPECT_EQ(last.out, "removed C:\\www\\$QUIRN$.DAC (Browse Access Control)\n"
                      "The server sees this at its next request.\n");
  for (const std::vector<std::string>& usage : std::vector<std::vector<std::string>>{
           {"C:\\www", "--delete", "--user"}, {"C:\\www", "--delete", "--group="}, {"C:\\www", "--user", "joe"},
           {"C:\\www", "--remove", "--delete", "--user", "joe"}}) {
    EXPECT_EQ(Run(usage).status, 2) << usage.back();
  }
}

TEST_F(AclSet, RecursiveChangesEachObjectOnceWhateverTheLinks) {
  Write("site/a/b/c.htm", "");
  Write("site/a/z.htm", "");
  Write("outside/o.htm", "");
  std::filesystem::create_directory_symlink("..", prefix_.DriveC("site/a/b/up"));
  std::filesystem::create_directory_symlink(prefix_.DriveC("outside"), prefix_.DriveC("site/out"));
  auto result = Run({"C:\\site", "--add", "Allow-user: *, *, *", "--recursive", "--files"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "written C:\\site\\$QUIRN$.DAC (Browse Access Control): +1 -0\n"
            "written C:\\site\\a\\$QUIRN$.DAC (Browse Access Control): +1 -0\n"
            "written C:\\site\\a\\b\\$QUIRN$.DAC (Browse Access Control): +1 -0\n"
            "written C:\\site\\a\\b\\$QUIRN$.ACL\\c.htm (File Access Control): +1 -0\n"
            "written C:\\site\\a\\$QUIRN$.ACL\\z.htm (File Access Control): +1 -0\n"
            "written C:\\site\\out\\$QUIRN$.DAC (Browse Access Control): +1 -0\n"
            "written C:\\site\\out\\$QUIRN$.ACL\\o.htm (File Access Control): +1 -0\n"
            "The server sees this at its next request.\n");
  auto physical = Run({"C:\\site", "--add", "Allow-user: GET, joe, *, Web", "-R", "--files", "--no-follow"});
  EXPECT_EQ(physical.status, 0) << physical.err;
  EXPECT_THAT(physical.out, testing::Not(HasSubstr("out")));
  EXPECT_EQ(Read("outside/$QUIRN$.ACL/o.htm"), FileOf({kAll}));
}

TEST_F(AclSet, RestoreObeysTheKindRules) {
  prefix_.Reg(
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap\\one]\n"
      "\"Directory\"=\"C:\\\\www\"\n");
  Write("www/docs/a.htm", "a");
  Write("www/docs/NOBROWSE", "");
  std::string saved = prefix_.dir() + "/saved.txt";
  prefix_.WriteFile(saved,
                    "vantoria-acl-save 2\n"
                    "acl global C:\\www\\docs\n\t" + std::string(kAll) + "\n"
                    "acl virtual-path C:\\www\\docs\n\t" + std::string(kAll) + "\n"
                    "acl file C:\\www\\docs\\NOBROWSE\n\t" + std::string(kAll) + "\n"
                    "acl global C:\\www\n\t" + std::string(kJoe) + "\n"
                    "nobrowse C:\\www\\docs\\a.htm\n"
                    "end 5\n");
  auto result = Run({"--restore", saved});
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.err, HasSubstr("C:\\www\\docs: cannot carry a Global Access Control (not the document root"));
  EXPECT_THAT(result.err, HasSubstr("C:\\www\\docs: cannot carry a Virtual Path Access Control"));
  EXPECT_THAT(result.err, HasSubstr("C:\\www\\docs\\NOBROWSE: is the NOBROWSE mark"));
  EXPECT_THAT(result.err, HasSubstr("C:\\www\\docs\\a.htm: is now a file; its NOBROWSE mark is not restored"));
  EXPECT_EQ(result.out,
            "written C:\\www\\$QUIRN$.GAC (Global Access Control): +1 -0\n"
            "1 ACLs restored, 0 unchanged, 3 not restored\n"
            "0 NOBROWSE marks restored, 0 present, 1 not restored\n"
            "The server sees this at its next request.\n");
  EXPECT_FALSE(Exists("www/docs/$QUIRN$.GAC"));
  EXPECT_FALSE(Exists("www/docs/$QUIRN$.VAC"));
  EXPECT_FALSE(Exists("www/docs/$QUIRN$.ACL/NOBROWSE"));
}

// In a child as an unprivileged user, who may read the tree but not change
// its ACL folder: every report says what did not happen. Exits 0 when all
// did.
void ChangeWithoutRights(const std::string& saved, const std::string& backup) {
  if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
  auto remove = RunProgram("aclset", {"C:\\www\\a.htm", "--remove"});
  bool removeTrue = remove.status == 2 && remove.out.empty() &&
                    remove.err.find("Cannot delete file C:\\www\\$QUIRN$.ACL\\a.htm, error is ") != std::string::npos;
  auto restore = RunProgram("aclset", {"--restore", saved});
  bool restoreTrue = restore.status == 2 && restore.out == "0 ACLs restored, 0 unchanged, 2 not restored\n";
  auto save = RunProgram("aclset", {"--save", backup, "C:\\www"});
  bool saveTrue = save.status == 2 && save.err.find("C:\\www\\locked: cannot be read") != std::string::npos &&
                  save.err.find(backup + " not written") != std::string::npos;
  if (!removeTrue) fprintf(stderr, "remove: %d [%s] [%s]\n", remove.status, remove.out.c_str(), remove.err.c_str());
  if (!restoreTrue) fprintf(stderr, "restore: %d [%s] [%s]\n", restore.status, restore.out.c_str(), restore.err.c_str());
  if (!saveTrue) fprintf(stderr, "save: %d [%s] [%s]\n", save.status, save.out.c_str(), save.err.c_str());
  _exit(removeTrue && restoreTrue && saveTrue ? 0 : 1);
}

TEST_F(AclSet, WithoutRightsEveryReportSaysWhatDidNotHappen) {
  Write("www/a.htm", "a");
  Write("www/b.htm", "b");
  Write("www/$QUIRN$.ACL/a.htm", FileOf({kJoe}));
  Write("www/locked/$QUIRN$.DAC", FileOf({kJoe}));
  std::string saved = prefix_.dir() + "/saved.txt";
  prefix_.WriteFile(saved, "vantoria-acl-save 2\nacl file C:\\www\\a.htm\n\t" + std::string(kAll) +
                               "\nacl file C:\\www\\b.htm\n\t" + std::string(kAll) + "\nend 2\n");
  ASSERT_EQ(chmod(prefix_.dir().c_str(), 0755), 0);
  ASSERT_EQ(chmod(saved.c_str(), 0644), 0);
  ASSERT_EQ(chmod(prefix_.DriveC("www/locked").c_str(), 0), 0);
  auto before = Tree();
  EXPECT_EXIT(ChangeWithoutRights(saved, "/tmp/aclset-nobody-" + std::to_string(getpid()) + ".txt"),
              testing::ExitedWithCode(0), "");
  chmod(prefix_.DriveC("www/locked").c_str(), 0755);
  EXPECT_EQ(Tree(), before);
}

}  // namespace
}  // namespace savetest
