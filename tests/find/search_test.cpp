// The search behind Find Objects and the walk it shares: what is listed, in
// which order, what is passed over, and when it stops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "aclcore/find_objects.h"
#include "aclcore/tree_walk.h"
#include "platform/files.h"
#include "tests/support/test_prefix.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Found {
  std::vector<std::string> lines;
  std::vector<std::string> objects;
  FindCounts counts;
  platform::Status status = 0;
};

FindOptions All() { return FindOptions{}; }

class Search : public ::testing::Test {
 protected:
  void Put(const std::string& below, const std::string& bytes = "") {
    prefix_.WriteFile(prefix_.DriveC(below), bytes);
  }
  static void Hide(const std::string& path) {
    ASSERT_TRUE(platform::SetFileAttributes(path.c_str(), platform::kAttrHidden)) << path;
  }
  static Found Run(const char* path, const FindOptions& options,
                   const std::atomic<bool>* stop = nullptr) {
    Found found;
    FindReport report;
    report.found = [&found](const char* line, const char* object) {
      found.lines.push_back(line);
      found.objects.push_back(object);
    };
    found.status = SearchPathForAcls(path, options, stop, report, &found.counts);
    return found;
  }
  testsupport::TempPrefix prefix_;
};

TEST_F(Search, DirectoryKindsThenItsFileAclsInListingOrder) {
  Put("site/$QUIRN$.GAC");
  Put("site/$QUIRN$.DAC");
  Put("site/index.htm");
  Put("site/$QUIRN$.ACL/index.htm");
  Put("site/$QUIRN$.ACL/A.htm");
  Hide(prefix_.DriveC("site/$QUIRN$.ACL"));
  Found found = Run("c:/site//", All());  // any spelling of the path
  EXPECT_EQ(found.status, 0u);
  EXPECT_THAT(found.lines, ElementsAre("c:\\site (Global, Browse)", "  c:\\site\\A.htm",
                                       "  c:\\site\\index.htm"));
  EXPECT_THAT(found.objects, ElementsAre("c:\\site", "c:\\site\\A.htm", "c:\\site\\index.htm"));
  EXPECT_EQ(found.counts.objects, 3u);
  EXPECT_EQ(found.counts.directories, 1u);
}

TEST_F(Search, KindsChosenDecideTheLines) {
  Put("www/$QUIRN$.GAC");
  Put("www/$QUIRN$.vac");  // names compare without regard to case
  Put("www/$QUIRN$.ACL/a.htm");
  Put("www/docs/$QUIRN$.ACL/b.htm");
  struct Case {
    const char* name;
    bool global, virtualPath, browse, file;
    std::vector<std::string> lines;
  } cases[] = {
      {"all", true, true, true, true,
       {"C:\\www (Global, Virtual Path)", "  C:\\www\\a.htm", "  C:\\www\\docs\\b.htm"}},
      {"only Browse", false, false, true, false, {}},
      {"only files", false, false, false, true, {"  C:\\www\\a.htm", "  C:\\www\\docs\\b.htm"}},
      {"only Virtual Path", false, true, false, false, {"C:\\www (Virtual Path)"}},
  };
  for (const Case& c : cases) {
    FindOptions options;
    options.global = c.global;
    options.virtualPath = c.virtualPath;
    options.browse = c.browse;
    options.file = c.file;
    EXPECT_EQ(Run("C:\\www", options).lines, c.lines) << c.name;
  }
  FindOptions flat = All();
  flat.subdirectories = false;
  EXPECT_THAT(Run("C:\\www", flat).lines,
              ElementsAre("C:\\www (Global, Virtual Path)", "  C:\\www\\a.htm"));
}

TEST_F(Search, PassesOverHiddenDirectoriesArtefactsAndReplaceTemporaries) {
  Put("www/secret/$QUIRN$.DAC");
  Hide(prefix_.DriveC("www/secret"));
  Put("www/$QUIRN$.ACL/a.htm");
  Put("www/$QUIRN$.ACL/.vtmp-a.htm-Xy12ab");  // a replacement being written
  Put("www/$QUIRN$.ACL/sub/$QUIRN$.DAC");     // not hidden, still an ACL directory
  Put("www/.vtmp-dir-abcdef/$QUIRN$.DAC");
  Put("www/$quirn$.old/$QUIRN$.DAC");  // an ACL name in another case is one all the same
  Put("www/open/$QUIRN$.DAC");
  // Visible directories the server enforces ACLs on, whatever their names:
  // the propagation passes over them, the search does not.
  Put("www/NoBrowse/$QUIRN$.DAC");
  Put("www/old$QUIRN$copy/$QUIRN$.DAC");
  Found found = Run("C:\\www", All());
  EXPECT_THAT(found.lines, ElementsAre("  C:\\www\\a.htm", "  C:\\www\\sub", "C:\\www\\NoBrowse (Browse)",
                                       "C:\\www\\old$QUIRN$copy (Browse)", "C:\\www\\open (Browse)"));
  EXPECT_EQ(found.counts.directories, 4u);
}

// What vantconfig --test reads: the ACL files themselves, each after the
// line of its object, a directory's of the kinds searched only.
TEST_F(Search, EachAclFileFoundIsReported) {
  Put("www/$QUIRN$.GAC");
  Put("www/$quirn$.dac");
  Put("www/$QUIRN$.ACL/a.htm");
  Put("www/$QUIRN$.ACL/folder/b.htm");  // no ACL file, though Find lists it
  Put("www/docs/$QUIRN$.VAC");
  std::vector<std::string> seen;
  FindReport report;
  report.found = [&seen](const char* line, const char*) { seen.push_back(std::string("line ") + line); };
  report.aclFile = [&seen](const char* aclPath) { seen.push_back(std::string("file ") + aclPath); };
  FindOptions options;
  options.global = false;
  EXPECT_EQ(SearchPathForAcls("C:\\www", options, nullptr, report, nullptr), 0u);
  EXPECT_THAT(seen, ElementsAre("line C:\\www (Browse)", "file C:\\www\\$QUIRN$.DAC", "line   C:\\www\\a.htm",
                                "file C:\\www\\$QUIRN$.ACL\\a.htm", "line   C:\\www\\folder",
                                "line C:\\www\\docs (Virtual Path)", "file C:\\www\\docs\\$QUIRN$.VAC"));
}

TEST_F(Search, AFileIsItsOwnLine) {
  Put("www/index.htm");
  Put("www/$QUIRN$.ACL/index.htm");
  Put("www/about.htm");
  EXPECT_THAT(Run("C:\\www\\index.htm", All()).lines, ElementsAre("C:\\www\\index.htm"));
  EXPECT_THAT(Run("C:\\www\\about.htm", All()).lines, IsEmpty());
  // Not there at all: searched as a file, nothing found, no error.
  EXPECT_EQ(Run("C:\\www\\gone.htm", All()).status, 0u);
  FindOptions noFiles = All();
  noFiles.file = false;
  EXPECT_THAT(Run("C:\\www\\index.htm", noFiles).lines, IsEmpty());
}

TEST_F(Search, TheRootOfADriveKeepsItsBackslashAsTheObject) {
  Put("$QUIRN$.DAC");
  Put("$QUIRN$.ACL/a.htm");
  Found found = Run("C:\\", All());
  EXPECT_THAT(found.lines, ElementsAre("C: (Browse)", "  C:\\a.htm"));
  EXPECT_THAT(found.objects, ElementsAre("C:\\", "C:\\a.htm"));
}

TEST_F(Search, AnUnsearchablePathEndsWithItsError) {
  Put("www/index.htm");
  EXPECT_EQ(Run("C:\\www\\index.htm\\below", All()).status, platform::kPathNotFound);
  EXPECT_EQ(Run("Q:\\nowhere", All()).status, platform::kPathNotFound);
}

TEST_F(Search, PathsOverTheLimitArePassedOverAndCounted) {
  // C:\ + 230 characters, then a name that takes it past 259.
  std::string deep(230, 'd');
  Put(deep + "/$QUIRN$.DAC");
  Put(deep + "/" + std::string(30, 'x') + "/$QUIRN$.DAC");
  Put(deep + "/$QUIRN$.ACL/" + std::string(30, 'y'));
  Put(deep + "/$QUIRN$.ACL/short");
  Found found = Run("C:\\", All());
  EXPECT_THAT(found.lines, ElementsAre("C:\\" + deep + " (Browse)", "  C:\\" + deep + "\\short"));
  EXPECT_EQ(found.counts.tooLong, 2u);
  for (const std::string& object : found.objects) EXPECT_LE(object.size(), 259u);
}

TEST_F(Search, NothingIsReportedOnceTheStopIsSet) {
  for (int i = 0; i < 20; ++i) Put("www/d" + std::to_string(i) + "/$QUIRN$.DAC");
  std::atomic<bool> stop{false};
  Found found;
  FindReport report;
  report.found = [&](const char*, const char*) {
    found.lines.emplace_back();
    if (found.lines.size() == 3) stop.store(true);
  };
  int directoriesAfterStop = 0;
  report.directoryRead = [&] { directoriesAfterStop += stop.load() ? 1 : 0; };
  EXPECT_EQ(SearchPathForAcls("C:\\www", All(), &stop, report, nullptr), kWalkStopped);
  EXPECT_EQ(found.lines.size(), 3u);
  EXPECT_EQ(directoriesAfterStop, 0);
}

TEST_F(Search, EachDirectoryIsSearchedOnceByItsRealPathWhereItHasOne) {
  Put("www/sub/$QUIRN$.DAC");
  Put("www/sub/after/$QUIRN$.DAC");
  Put("elsewhere/$QUIRN$.DAC");
  std::filesystem::create_directory_symlink(prefix_.DriveC("www"), prefix_.DriveC("www/sub/up"));
  std::filesystem::create_directory_symlink("..", prefix_.DriveC("www/sub/parent"));
  std::filesystem::create_directory_symlink(prefix_.DriveC("www/sub"), prefix_.DriveC("www/side"));
  std::filesystem::create_directory_symlink(prefix_.DriveC("elsewhere"), prefix_.DriveC("www/a-link"));
  std::filesystem::create_directory_symlink(prefix_.DriveC("elsewhere"), prefix_.DriveC("www/sub/b-link"));
  Found found = Run("C:\\www", All());
  EXPECT_EQ(found.status, 0u);
  // Links back up and to what the tree holds are passed over, and the
  // entries after them still searched; what only links reach is searched
  // once, by the first link to it, after the tree.
  EXPECT_THAT(found.lines, ElementsAre("C:\\www\\sub (Browse)", "C:\\www\\sub\\after (Browse)",
                                       "C:\\www\\a-link (Browse)"));

  // The walk under it: the four links passed over as loops; without
  // following links, only the real directories.
  for (bool follow : {true, false}) {
    WalkOptions options;
    options.followLinks = follow;
    std::vector<std::string> visited;
    WalkCounts counts;
    EXPECT_EQ(WalkTree("C:\\www", options,
                       [&](const WalkItem& item) {
                         visited.push_back(item.path);
                         return platform::Status{0};
                       },
                       &counts),
              0u);
    std::vector<std::string> real = {"C:\\www", "C:\\www\\sub", "C:\\www\\sub\\after"};
    if (follow) real.push_back("C:\\www\\a-link");
    EXPECT_EQ(visited, real);
    EXPECT_EQ(counts.loops, follow ? 4u : 0u);  // up, parent, side, b-link
  }
}

TEST_F(Search, ADanglingLinkIsLeftOutAndItsDirectoryStillSearched) {
  // A link to nothing (a page removed, a link made for later) is common in
  // a document tree; alone in its directory or among other entries, it is
  // left out as FindFirstFile leaves it out, and nothing is unreadable.
  Put("www/sub/$QUIRN$.DAC");
  Put("www/sub/$QUIRN$.ACL/page.htm");
  Put("www/sub/page.htm");
  std::filesystem::create_directories(prefix_.DriveC("www/only"));
  std::filesystem::create_symlink("nowhere", prefix_.DriveC("www/only/gone.htm"));
  std::filesystem::create_symlink("nowhere", prefix_.DriveC("www/sub/gone.htm"));
  Found found = Run("C:\\www", All());
  EXPECT_EQ(found.status, 0u);
  EXPECT_EQ(found.counts.unreadable, 0u);
  EXPECT_THAT(found.lines, ElementsAre("C:\\www\\sub (Browse)", "  C:\\www\\sub\\page.htm"));
}

TEST_F(Search, TheWalkVisitsFilesInPlaceAndPassesOverTheMarks) {
  Put("www/b.htm");
  Put("www/NOBROWSE");
  Put("www/hidden.htm");
  Hide(prefix_.DriveC("www/hidden.htm"));
  Put("www/A/c.htm");
  Put("www/$QUIRN$.GAC");
  std::vector<std::string> visited;
  WalkOptions options;
  options.files = true;
  options.skips = kPropagationSkips;
  platform::Status s = WalkTree(
      "C:\\www", options,
      [&](const WalkItem& item) {
        visited.push_back(std::string(item.isDirectory ? "dir " : "file ") + item.path);
        return platform::Status{0};
      },
      nullptr);
  EXPECT_EQ(s, 0u);
  EXPECT_THAT(visited, ElementsAre("dir C:\\www", "dir C:\\www\\A", "file C:\\www\\A\\c.htm",
                                   "file C:\\www\\b.htm"));
}

}  // namespace
