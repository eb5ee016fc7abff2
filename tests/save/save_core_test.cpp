// The save core without a window: what each object's ACL file holds after a
// save, which objects propagation reaches, and the questions on the way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "aclcore/tree_walk.h"
#include "editor/save_acl.h"
#include "include/acl_kind.h"
#include "platform/files.h"
#include "tests/save/propagation_cases.h"
#include "tests/save/save_fixture.h"

namespace savetest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;
using editor::PlacementMode;
using editor::SaveOptions;

constexpr char kJoe[] = "Allow-user:\tGET, joe, *, Web";
constexpr char kAll[] = "Allow-user:\t*, *, *, Default";
constexpr char kStaff[] = "Allow-group:\tGET, staff, *, Web";
constexpr char kOldRedirect[] = "Redirect-to:\thttp://old.example.com/";
constexpr char kNewRedirect[] = "Redirect-to:\thttp://new.example.com/";

SaveOptions Propagating(bool subdirectories, bool files) {
  SaveOptions options;
  options.subdirectories = subdirectories;
  options.existingFiles = files;
  return options;
}

class SaveCore : public SaveTest {};

TEST_F(SaveCore, FileGetsHiddenAclInHiddenAclDirectoryMadeOnFirstUse) {
  Write("www/index.htm", "<html></html>");
  EXPECT_EQ(Save("www\\index.htm", {kJoe}, SaveOptions{}), 0);
  EXPECT_TRUE(Hidden("www/$QUIRN$.ACL"));
  EXPECT_TRUE(Hidden("www/$QUIRN$.ACL/index.htm"));
  EXPECT_EQ(Read("www/$QUIRN$.ACL/index.htm"), FileOf({kJoe}));
  EXPECT_THAT(answers_.warnings, IsEmpty());
}

TEST_F(SaveCore, SingleObjectWritesExactlyTheListWhateverThePlacement) {
  Write("www/$QUIRN$.DAC", "Reject-user: GET,bad,*,Web\r\n");
  for (PlacementMode placement : {PlacementMode::Replace, PlacementMode::Append}) {
    SaveOptions options;
    options.kindKnown = true;
    options.placement = placement;
    // The edit dialog makes a single object's save a replacement.
    options.placement = PlacementMode::Replace;
    EXPECT_EQ(Save("www", {kJoe, kAll}, options, kAclBrowse), 0);
    EXPECT_EQ(Read("www/$QUIRN$.DAC"), FileOf({kJoe, kAll}));
    EXPECT_TRUE(Hidden("www/$QUIRN$.DAC"));
  }
}

TEST_F(SaveCore, RemovalOfferForAnAclThatWouldDenyEverything) {
  struct Case {
    bool existing;
    bool yes;
    bool fileAfter;
  } cases[] = {{false, true, false}, {false, false, true}, {true, true, false}, {true, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "existing " << c.existing << " yes " << c.yes);
    Write("www/a.htm", "");
    if (c.existing) Write("www/$QUIRN$.ACL/a.htm", FileOf({kJoe}));
    answers_ = Answers{};
    answers_.removals = {c.yes};
    EXPECT_EQ(Save("www\\a.htm", {}, SaveOptions{}), 0);
    EXPECT_THAT(answers_.questions,
                ElementsAre("There are no Access Control entries specified so any access to "
                            "C:\\www\\a.htm will be rejected. Do you want to remove all Access "
                            "Control, instead?"));
    EXPECT_EQ(Exists("www/$QUIRN$.ACL/a.htm"), c.fileAfter);
    if (c.fileAfter) {
      EXPECT_EQ(Read("www/$QUIRN$.ACL/a.htm"), "");  // denies every access
    }
    EXPECT_THAT(answers_.warnings, IsEmpty());
    if (Exists("www/$QUIRN$.ACL/a.htm")) platform::DeleteFile(prefix_.DriveC("www/$QUIRN$.ACL/a.htm").c_str());
  }
}

TEST_F(SaveCore, EmptyListAppendedToAnExistingAclRewritesItsOldLinesWithoutOffer) {
  Write("site/a.htm", "");
  Write("site/$QUIRN$.ACL/a.htm", "Allow-user: GET,joe,*,Web ; remark\r\n");
  SaveOptions options = Propagating(false, true);
  options.placement = PlacementMode::Append;
  EXPECT_EQ(Save("site", {}, options), 0);
  EXPECT_EQ(Read("site/$QUIRN$.ACL/a.htm"), FileOf({kJoe}));  // in display form
  // Only the directory, which had no ACL, was offered the removal.
  EXPECT_EQ(answers_.questions.size(), 1u);
  EXPECT_EQ(Read("site/$QUIRN$.DAC"), "");
}

TEST_F(SaveCore, AppendOntoAnExistingRedirectKeepsBothOldFirst) {
  Write("site/a.htm", "");
  Write("site/$QUIRN$.ACL/a.htm", FileOf({kOldRedirect, kJoe}));
  SaveOptions options = Propagating(false, true);
  options.placement = PlacementMode::Append;
  EXPECT_EQ(Save("site", {kNewRedirect, kAll}, options), 0);
  EXPECT_EQ(Read("site/$QUIRN$.ACL/a.htm"), FileOf({kOldRedirect, kJoe, kNewRedirect, kAll}));
}

TEST_F(SaveCore, PrependPutsTheNewLinesFirst) {
  Write("site/a.htm", "");
  Write("site/$QUIRN$.ACL/a.htm", FileOf({kJoe}));
  SaveOptions options = Propagating(false, true);
  options.placement = PlacementMode::Prepend;
  EXPECT_EQ(Save("site", {kAll}, options), 0);
  EXPECT_EQ(Read("site/$QUIRN$.ACL/a.htm"), FileOf({kAll, kJoe}));
}

TEST(PropagationSkips, WhatTheWalkPassesOver) {
  struct Case {
    const char* name;
    uint32_t attributes;
    bool passed;
  } cases[] = {
      {".", platform::kAttrDirectory, true},
      {"..", platform::kAttrDirectory, true},
      {"NOBROWSE", platform::kAttrNormal, true},
      {"nobrowse", platform::kAttrNormal, true},
      {"$QUIRN$.ACL", platform::kAttrDirectory, true},
      {"$QUIRN$.DAC", platform::kAttrNormal, true},
      {"old$QUIRN$copy", platform::kAttrDirectory, true},
      {"$quirn$.acl", platform::kAttrDirectory, true},  // the file system finds it for $QUIRN$.ACL
      {"Old$Quirn$Copy", platform::kAttrNormal, true},
      {"secret", platform::kAttrDirectory | platform::kAttrHidden, true},
      {"page.htm", platform::kAttrHidden, true},
      {"docs", platform::kAttrDirectory, false},
      {"page.htm", platform::kAttrNormal, false},
      {"NOBROWSE.htm", platform::kAttrReadOnly, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PassedOverInWalk(kPropagationSkips, c.name, c.attributes), c.passed) << c.name;
  }
}

// The server reads no ACL file past 1 MiB and refuses every request for its
// object, so a save that would make one writes nothing there, single or
// propagated; the same lines in place of the old ones are written.
TEST_F(SaveCore, AnAclPastTheServersReadLimitIsNeverWritten) {
  std::string old;
  for (int i = 0;; ++i) {
    std::string line = "Allow-user:\t*, u" + std::to_string(i) + ", *, Default\r\n";
    if (old.size() + line.size() > (1u << 20) - 20) break;
    old += line;
  }
  for (bool propagated : {false, true}) {
    SCOPED_TRACE(propagated ? "propagated" : "single");
    answers_ = Answers{};
    Write("site/a.htm", "");
    Write("site/$QUIRN$.ACL/a.htm", old);
    SaveOptions options = Propagating(false, propagated);
    options.placement = PlacementMode::Append;
    EXPECT_EQ(Save(propagated ? "site" : "site\\a.htm", {kJoe}, options), -1);
    EXPECT_TRUE(Read("site/$QUIRN$.ACL/a.htm") == old) << "the old file stays";
    ASSERT_FALSE(answers_.warnings.empty());
    EXPECT_THAT(answers_.warnings.back(),
                ::testing::MatchesRegex("Cannot save ACL entries: C:.site.\\$QUIRN\\$.ACL.a.htm would hold "
                                        "1048[0-9]+ bytes, more than the 1 MiB the server reads .*"));
    options.placement = PlacementMode::Replace;
    EXPECT_EQ(Save(propagated ? "site" : "site\\a.htm", {kJoe}, options), 0);
    EXPECT_EQ(Read("site/$QUIRN$.ACL/a.htm"), FileOf({kJoe}));
  }
}

TEST_F(SaveCore, PropagationReachesWhatTheTableSays) {
  for (const PropagationCase& c : PropagationCases()) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(prefix_.DriveC("site"));
    answers_ = Answers{};
    for (const std::string& file : c.files) Write(file, "");
    for (const std::string& path : c.hidden) MarkHidden(path);
    EXPECT_EQ(Save("site", {kAll}, Propagating(c.subdirectories, c.existingFiles)), 0);
    std::vector<std::string> reached;
    for (const std::string& object : c.reached) reached.push_back(DriveForm(object));
    EXPECT_THAT(answers_.visited, UnorderedElementsAreArray(reached));
    for (const auto& [object, directory] : ObjectsOf(c)) {
      bool isReached = std::find(c.reached.begin(), c.reached.end(), object) != c.reached.end();
      std::string acl = AclFileBelow(object, directory);
      EXPECT_EQ(Exists(acl), isReached) << acl;
      if (isReached) {
        EXPECT_EQ(Read(acl), FileOf({kAll})) << acl;
      }
    }
  }
}

TEST_F(SaveCore, VirtualPathKindIgnoresPropagation) {
  Write("intra/a.htm", "");
  Write("intra/docs/b.htm", "");
  SaveOptions options = Propagating(true, true);
  options.kindKnown = true;
  EXPECT_EQ(Save("intra", {kStaff}, options, kAclVirtualPath), 0);
  EXPECT_EQ(Read("intra/$QUIRN$.VAC"), FileOf({kStaff}));
  EXPECT_THAT(answers_.visited, ElementsAre("C:\\intra"));
}

TEST_F(SaveCore, EachDirectoryReachedIsAskedItsKind) {
  Write("site/docs/b.htm", "");
  answers_.kind = kAclGlobal;
  EXPECT_EQ(Save("site", {kAll}, Propagating(true, false)), 0);
  EXPECT_EQ(Read("site/$QUIRN$.GAC"), FileOf({kAll}));
  EXPECT_EQ(Read("site/docs/$QUIRN$.GAC"), FileOf({kAll}));
}

TEST_F(SaveCore, DirectoryClosedWithoutAKindIsLeftAndTheWalkGoesOn) {
  Write("site/a.htm", "");
  answers_.kind = editor::kKindNone;
  EXPECT_EQ(Save("site", {kAll}, Propagating(true, true)), 0);
  EXPECT_THAT(answers_.warnings, ElementsAre("Unknown type of Access Control on a directory requested"));
  EXPECT_FALSE(Exists("site/$QUIRN$.DAC"));
  EXPECT_EQ(Read("site/$QUIRN$.ACL/a.htm"), FileOf({kAll}));
}

TEST_F(SaveCore, CancelledKindChoiceStopsTheSave) {
  Write("site/a.htm", "");
  answers_.kind = editor::kKindCancelled;
  EXPECT_EQ(Save("site", {kAll}, Propagating(true, true)), -1);
  EXPECT_FALSE(Exists("site/$QUIRN$.ACL/a.htm"));
}

TEST_F(SaveCore, BrowsingMark) {
  struct Case {
    int option;
    bool before;
    bool after;
  } cases[] = {{editor::kBrowseDisable, false, true}, {editor::kBrowseDisable, true, true},
               {editor::kBrowseEnable, true, false},  {editor::kBrowseEnable, false, false},
               {editor::kBrowseKeep, true, true},     {editor::kBrowseKeep, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "option " << c.option << " before " << c.before);
    MakeDirectory("site");
    if (c.before) Write("site/NOBROWSE", "");
    SaveOptions options;
    options.kindKnown = true;
    options.browseOption = c.option;
    answers_ = Answers{};
    EXPECT_EQ(Save("site", {kAll}, options, kAclBrowse), 0);
    EXPECT_THAT(answers_.warnings, IsEmpty());
    EXPECT_EQ(Exists("site/NOBROWSE"), c.after);
    if (c.after && !c.before) {
      EXPECT_TRUE(Hidden("site/NOBROWSE"));
      EXPECT_EQ(Read("site/NOBROWSE"), "");
    }
    platform::DeleteFile(prefix_.DriveC("site/NOBROWSE").c_str());
  }
}

TEST_F(SaveCore, PromptingSkipLeavesOneFileAndCancelStopsWithTheEarlierSaved) {
  for (const char* name : {"a.htm", "b.htm", "c.htm"}) {
    Write(std::string("site/") + name, "");
    Write(std::string("site/$QUIRN$.ACL/") + name, FileOf({kJoe}));
  }
  SaveOptions options = Propagating(true, true);
  options.prompt = true;
  answers_.merges = {editor::kMergeReplace, editor::kMergeReplace, editor::kMergeSkip, editor::kMergeCancel};
  EXPECT_EQ(Save("site", {kAll}, options), -1);
  EXPECT_THAT(answers_.merged, ElementsAre("C:\\site", "C:\\site\\a.htm", "C:\\site\\b.htm", "C:\\site\\c.htm"));
  EXPECT_EQ(Read("site/$QUIRN$.DAC"), FileOf({kAll}));
  EXPECT_EQ(Read("site/$QUIRN$.ACL/a.htm"), FileOf({kAll}));
  EXPECT_EQ(Read("site/$QUIRN$.ACL/b.htm"), FileOf({kJoe}));
  EXPECT_EQ(Read("site/$QUIRN$.ACL/c.htm"), FileOf({kJoe}));
  for (const char* name : {"a.htm", "b.htm", "c.htm"}) EXPECT_TRUE(Hidden(std::string("site/$QUIRN$.ACL/") + name));
}

TEST_F(SaveCore, PlacementChosenInTheMergeHoldsForWhatThePropagationReaches) {
  Write("site/a.htm", "");
  Write("site/$QUIRN$.DAC", FileOf({kJoe}));
  Write("site/$QUIRN$.ACL/a.htm", FileOf({kJoe}));
  SaveOptions options = Propagating(false, true);
  options.prompt = true;
  // The second merge closes at once without a choice (0).
  answers_.merges = {editor::kMergeEnd, 0};
  EXPECT_EQ(Save("site", {kAll}, options), 0);
  EXPECT_EQ(Read("site/$QUIRN$.DAC"), FileOf({kJoe, kAll}));
  EXPECT_EQ(Read("site/$QUIRN$.ACL/a.htm"), FileOf({kJoe, kAll}));
}

TEST_F(SaveCore, ReadOnlyAclIsReplacedAndStaysHidden) {
  Write("www/a.htm", "");
  Write("www/$QUIRN$.ACL/a.htm", FileOf({kJoe}));
  ASSERT_TRUE(platform::SetFileAttributes(prefix_.DriveC("www/$QUIRN$.ACL/a.htm").c_str(),
                                          platform::kAttrHidden | platform::kAttrReadOnly));
  EXPECT_EQ(Save("www\\a.htm", {kAll}, SaveOptions{}), 0);
  EXPECT_EQ(Read("www/$QUIRN$.ACL/a.htm"), FileOf({kAll}));
  EXPECT_EQ(platform::GetFileAttributes(prefix_.DriveC("www/$QUIRN$.ACL/a.htm").c_str()),
            platform::kAttrHidden);
}

TEST_F(SaveCore, StaleTemporaryIsNeverListedAndTheNextSaveRemovesIt) {
  Write("www/a.htm", "");
  Write("www/$QUIRN$.ACL/.vtmp-a.htm-Ab12Cd", "Allow-user:\t*, *, *, Def");
  Write("www/.vtmp-$QUIRN$.DAC-Xy34Zw", "");
  platform::FindData data;
  platform::FindHandle find = platform::FindFirstFile("C:\\www\\$QUIRN$.ACL\\*", &data);
  EXPECT_EQ(find, nullptr);  // nothing but the temporary is there
  platform::FindClose(find);

  SaveOptions options = Propagating(false, true);
  EXPECT_EQ(Save("www", {kAll}, options), 0);
  EXPECT_FALSE(Exists("www/$QUIRN$.ACL/.vtmp-a.htm-Ab12Cd"));
  EXPECT_FALSE(Exists("www/.vtmp-$QUIRN$.DAC-Xy34Zw"));
  EXPECT_EQ(Read("www/$QUIRN$.ACL/a.htm"), FileOf({kAll}));
}

TEST_F(SaveCore, TemporaryOfAWriterStillAtWorkIsLeftAlone) {
  Write("www/a.htm", "");
  MakeDirectory("www/$QUIRN$.ACL");
  platform::TextFile* writer = platform::OpenText(prefix_.DriveC("www/$QUIRN$.ACL/b.htm").c_str(), "w");
  ASSERT_NE(writer, nullptr);  // its temporary now lies in the folder, locked
  EXPECT_EQ(Save("www\\a.htm", {kAll}, SaveOptions{}), 0);
  EXPECT_TRUE(platform::WriteText(writer, "Allow-user:\t*, *, *, Default\n"));
  EXPECT_TRUE(platform::CloseText(writer));
  EXPECT_EQ(Read("www/$QUIRN$.ACL/b.htm"), FileOf({kAll}));
}

TEST_F(SaveCore, ContentHookIsNeverGivenOldLinesThatCouldNotAllBeRead) {
  // Past the reader's bound the old lines are incomplete: new content made
  // from them would lose the rest.
  std::string big;
  while (big.size() <= (1u << 20)) big += std::string(kJoe) + "\r\n";
  Write("www/$QUIRN$.DAC", big);
  editor::SaveHooks hooks;
  int asked = 0;
  hooks.context = &asked;
  hooks.content = [](void* context, const editor::MergeRequest&, std::vector<std::string>*) {
    ++*static_cast<int*>(context);
    return true;
  };
  SaveOptions options;
  options.kindKnown = true;
  EXPECT_EQ(editor::SaveAclLines("C:\\www", kAclBrowse, {kAll}, options, hooks), -1);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(Read("www/$QUIRN$.DAC"), big);
}

TEST_F(SaveCore, MissingObjectStopsWithItsMessage) {
  EXPECT_EQ(Save("www\\gone.htm", {kAll}, SaveOptions{}), -1);
  ASSERT_EQ(answers_.warnings.size(), 1u);
  EXPECT_THAT(answers_.warnings[0], ::testing::StartsWith("Cannot get file attributes for C:\\www\\gone.htm, error is "));
}

TEST_F(SaveCore, TwoPropagatedAppendsAtOnceLeaveBothLinesInEveryFile) {
  constexpr int kRounds = 3;
  WriteTwiceAtOnce(
      [](int who) {
        for (int round = 0; round < kRounds; ++round) {
          SaveOptions options = Propagating(true, true);
          options.placement = PlacementMode::Append;
          options.kindKnown = true;
          std::string line = "Allow-user:\tGET, w" + std::to_string(who) + "r" + std::to_string(round) + ", *, Default";
          editor::SaveHooks hooks;  // the kind of every directory: Browse
          EXPECT_EQ(editor::SaveAclLines("C:\\tree", kAclBrowse, {line}, options, hooks), 0);
        }
      },
      MakeTree(10, 20, true), kRounds);
}

TEST_F(SaveCore, TheMergeAnswerIsAppliedToWhatTheFileHoldsUnderItsLock) {
  Write("www/a.htm", "");
  Write("www/$QUIRN$.ACL/a.htm", FileOf({kJoe}));
  // Another administrator's save lands while this one's merge dialog is up.
  editor::SaveHooks hooks;
  std::vector<std::vector<std::string>> shown;
  hooks.context = &shown;
  hooks.merge = [](void* context, const editor::MergeRequest& request) {
    static_cast<std::vector<std::vector<std::string>>*>(context)->push_back(*request.oldLines);
    SaveOptions other;
    other.placement = PlacementMode::Replace;
    editor::SaveHooks none;
    editor::SaveAclLines("C:\\www\\a.htm", -1, {kJoe, kStaff}, other, none);
    return editor::kMergeEnd;
  };
  SaveOptions options;
  options.prompt = true;
  EXPECT_EQ(editor::SaveAclLines("C:\\www\\a.htm", -1, {kAll}, options, hooks), 0);
  EXPECT_THAT(shown, ElementsAre(ElementsAre(kJoe)));
  EXPECT_EQ(Read("www/$QUIRN$.ACL/a.htm"), FileOf({kJoe, kStaff, kAll}));
}

TEST_F(SaveCore, AVisibleAclFolderIsHiddenByTheNextSaveIntoIt) {
  Write("www/a.htm", "");
  MakeDirectory("www/$QUIRN$.ACL");  // as a save killed before hiding it left it
  ASSERT_FALSE(Hidden("www/$QUIRN$.ACL"));
  EXPECT_EQ(Save("www\\a.htm", {kJoe}, SaveOptions{}), 0);
  EXPECT_TRUE(Hidden("www/$QUIRN$.ACL"));
  EXPECT_THAT(answers_.warnings, IsEmpty());
}

// In a child as an unprivileged user, where the folder's owner alone may
// mark it: the save says so and still writes the file.
void SaveIntoAFolderThatCannotBeHidden() {
  if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
  Answers answers;
  int result = editor::SaveAclLines("C:\\www\\a.htm", -1, {kJoe}, SaveOptions{}, answers.Hooks());
  bool said = answers.warnings.size() == 1 &&
              answers.warnings[0].find("Cannot set C:\\www\\$QUIRN$.ACL to be a hidden directory, error is ") == 0;
  _exit(result == 0 && said ? 0 : 1);
}

TEST_F(SaveCore, AnAclFolderThatCannotBeHiddenIsSaid) {
  Write("www/a.htm", "");
  MakeDirectory("www/$QUIRN$.ACL");
  // Anyone may add a file; only its owner may mark the folder.
  ASSERT_EQ(chmod(prefix_.dir().c_str(), 0755), 0);
  ASSERT_EQ(chmod(prefix_.DriveC("www/$QUIRN$.ACL").c_str(), 01777), 0);
  EXPECT_EXIT(SaveIntoAFolderThatCannotBeHidden(), testing::ExitedWithCode(0), "");
  EXPECT_EQ(Read("www/$QUIRN$.ACL/a.htm"), FileOf({kJoe}));
  EXPECT_TRUE(Hidden("www/$QUIRN$.ACL/a.htm"));
}

TEST_F(SaveCore, AWalkSweepsWhatKilledWritersLeftWhereItWritesNothing) {
  Write("www/docs/a.htm", "");
  Write("www/docs/$QUIRN$.ACL/.vtmp-a.htm-Ab12Cd", "Allow-user:\t*, *, *, Def");
  Write("www/docs/.vtmp-$QUIRN$.DAC-Xy34Zw", "");
  Write("www/docs/.vtmp-NOBROWSE-Qq56Rr", "");
  Write("www/docs/.vtmp-a.htm-Zz78Yy", "");  // a document's: not ours to sweep
  ASSERT_EQ(mkdir(prefix_.DriveC("www/docs/.vtmp-$QUIRN$.ACL-Ww90Vv").c_str(), 0755), 0);
  editor::SaveHooks hooks;  // leaves every object as it is
  hooks.content = [](void*, const editor::MergeRequest&, std::vector<std::string>*) { return false; };
  SaveOptions options = Propagating(true, false);
  EXPECT_EQ(editor::SaveAclLines("C:\\www", -1, {kAll}, options, hooks), 0);
  EXPECT_FALSE(Exists("www/docs/$QUIRN$.ACL/.vtmp-a.htm-Ab12Cd"));
  EXPECT_FALSE(Exists("www/docs/.vtmp-$QUIRN$.DAC-Xy34Zw"));
  EXPECT_FALSE(Exists("www/docs/.vtmp-NOBROWSE-Qq56Rr"));
  EXPECT_FALSE(Exists("www/docs/.vtmp-$QUIRN$.ACL-Ww90Vv"));
  EXPECT_TRUE(Exists("www/docs/.vtmp-a.htm-Zz78Yy"));
  EXPECT_FALSE(Exists("www/$QUIRN$.DAC"));
}

TEST_F(SaveCore, APropagationSavesEachObjectOnceWhateverTheLinks) {
  Write("site/a/b/c.htm", "");
  Write("site/a/z.htm", "");
  Write("outside/o.htm", "");
  std::filesystem::create_directory_symlink("..", prefix_.DriveC("site/a/b/up"));
  std::filesystem::create_directory_symlink(prefix_.DriveC("site/a"), prefix_.DriveC("site/again"));
  std::filesystem::create_directory_symlink(prefix_.DriveC("outside"), prefix_.DriveC("site/a/out"));
  EXPECT_EQ(Save("site", {kAll}, Propagating(true, true)), 0);
  EXPECT_THAT(answers_.visited, ElementsAre("C:\\site", "C:\\site\\a", "C:\\site\\a\\b", "C:\\site\\a\\b\\c.htm",
                                            "C:\\site\\a\\z.htm", "C:\\site\\a\\out", "C:\\site\\a\\out\\o.htm"));
  EXPECT_THAT(answers_.warnings, IsEmpty());
  EXPECT_EQ(Read("site/a/$QUIRN$.ACL/z.htm"), FileOf({kAll}));

  // Without following links, only what lies in the tree itself.
  answers_ = Answers{};
  SaveOptions physical = Propagating(true, true);
  physical.followLinks = false;
  EXPECT_EQ(Save("site", {kJoe}, physical), 0);
  EXPECT_THAT(answers_.visited,
              ElementsAre("C:\\site", "C:\\site\\a", "C:\\site\\a\\b", "C:\\site\\a\\b\\c.htm", "C:\\site\\a\\z.htm"));
  EXPECT_EQ(Read("outside/$QUIRN$.ACL/o.htm"), FileOf({kAll}));
}

}  // namespace
}  // namespace savetest
