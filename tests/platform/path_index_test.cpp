// Path resolution through the directory indexes: a name created, removed or
// renamed between two look-ups is seen by the second, whether the folder's
// index may be kept (an old folder) or not (one changed just now); nothing
// is kept for folders on network file systems; the drive table follows the
// prefix's drives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <limits.h>
#include <stdlib.h>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/status.h"
#include "platform/paths.h"
#include "platform/paths_testing.h"
#include "platform/unc.h"
#include "tests/support/test_prefix.h"

namespace {

using platform::paths_testing::ListingsRead;
using platform::paths_testing::SetTimestampGrain;

class PathIndexTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Kept: folders count as old 20 ms after their last change. Not kept:
    // the default grain, so every folder made by the test is too new.
    if (Kept()) SetTimestampGrain(20'000'000);
    prefix_.WriteFile(prefix_.DriveC("www/Index.htm"), "<html>");
    for (int i = 0; i < 50; ++i) prefix_.WriteFile(prefix_.DriveC("www/p" + std::to_string(i)), "");
    Settle();
  }
  void TearDown() override {
    SetTimestampGrain(-1);
    platform::unc_testing::SetMountTable(nullptr);
  }
  bool Kept() const { return GetParam(); }
  // Lets the folders age past the short grain.
  void Settle() const {
    if (Kept()) std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  std::string Resolved(const char* path) const {
    std::string native;
    EXPECT_EQ(platform::ResolvePath(path, &native), platform::kOk) << path;
    return native;
  }
  std::string C(const std::string& below) const { return prefix_.DriveC(below); }

  testsupport::TempPrefix prefix_;
};

TEST_P(PathIndexTest, ANameCreatedAfterALookUpIsFound) {
  EXPECT_FALSE(platform::FileExists("C:\\WWW\\$QUIRN$.ACL\\index.htm"));
  EXPECT_EQ(platform::LastError(), platform::kPathNotFound);
  EXPECT_FALSE(platform::FileExists("C:\\www\\New.htm"));
  EXPECT_EQ(platform::LastError(), platform::kFileNotFound);
  // Right after the look-ups, in the same tick of the clock.
  prefix_.WriteFile(C("www/$QUIRN$.ACL/index.htm"), "Reject-user: *, *, *, *\n");
  prefix_.WriteFile(C("www/NEW.HTM"), "");
  EXPECT_TRUE(platform::FileExists("C:\\WWW\\$quirn$.acl\\INDEX.HTM"));
  EXPECT_TRUE(platform::FileExists("C:\\www\\New.htm"));
  EXPECT_EQ(Resolved("C:\\www\\New.htm"), C("www/NEW.HTM"));
}

TEST_P(PathIndexTest, ANameRemovedOrRenamedBetweenLookUpsIsSeenSo) {
  EXPECT_EQ(Resolved("C:\\WWW\\INDEX.HTM"), C("www/Index.htm"));
  ASSERT_EQ(rename(C("www/Index.htm").c_str(), C("www/INDEX.htm").c_str()), 0);
  EXPECT_EQ(Resolved("C:\\WWW\\index.htm"), C("www/INDEX.htm"));
  // Another name of the same letters, first in byte order, wins.
  prefix_.WriteFile(C("www/INDEX.HTM"), "");
  EXPECT_EQ(Resolved("C:\\www\\index.htm"), C("www/INDEX.HTM"));
  ASSERT_EQ(unlink(C("www/INDEX.HTM").c_str()), 0);
  ASSERT_EQ(unlink(C("www/INDEX.htm").c_str()), 0);
  EXPECT_FALSE(platform::FileExists("C:\\www\\index.htm"));
  EXPECT_EQ(platform::LastError(), platform::kFileNotFound);
  EXPECT_EQ(Resolved("C:\\www\\index.htm"), C("www/index.htm"));
  // A folder replaced by another of the same name.
  EXPECT_EQ(Resolved("C:\\www\\P1"), C("www/p1"));
  ASSERT_EQ(rename(C("www").c_str(), C("old").c_str()), 0);
  prefix_.WriteFile(C("www/P1"), "");
  EXPECT_EQ(Resolved("C:\\www\\p1"), C("www/P1"));
}

TEST_P(PathIndexTest, OnANetworkFileSystemNoListingIsKept) {
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(Resolved("C:\\www\\P7"), C("www/p7"));
  uint64_t before = ListingsRead();
  EXPECT_EQ(Resolved("C:\\www\\P8"), C("www/p8"));
  EXPECT_EQ(ListingsRead() - before, Kept() ? 0u : 1u);

  char real[PATH_MAX];
  ASSERT_NE(realpath(C("").c_str(), real), nullptr);
  std::string mounts = std::string("/dev/sda1 / ext4 rw 0 0\n//srv/web ") + real + " cifs rw 0 0\n";
  platform::unc_testing::SetMountTable(mounts.c_str());
  prefix_.WriteFile(C("www/q"), "");  // the index kept so far no longer holds
  Settle();
  before = ListingsRead();
  EXPECT_EQ(Resolved("C:\\www\\P9"), C("www/p9"));
  EXPECT_EQ(Resolved("C:\\www\\P9"), C("www/p9"));
  EXPECT_EQ(ListingsRead() - before, 2u);
}

// As the server asks for a File ACL: the same exact path on every request.
TEST_P(PathIndexTest, AMissingNameAskedAgainKeepsItsCodeAndAppearsWhenCreated) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    uint64_t before = ListingsRead();
    EXPECT_FALSE(platform::FileExists("C:\\www\\$QUIRN$.ACL\\Index.htm"));
    EXPECT_EQ(platform::LastError(), platform::kPathNotFound);
    EXPECT_FALSE(platform::FileExists("C:\\www\\none.htm"));
    EXPECT_EQ(platform::LastError(), platform::kFileNotFound);
    EXPECT_EQ(platform::GetFileAttributes("C:\\www\\none.htm"), platform::kInvalidAttributes);
    EXPECT_EQ(platform::LastError(), platform::kFileNotFound);
    if (round > 0) {
      EXPECT_EQ(ListingsRead() - before, Kept() ? 0u : 3u);
    }
  }
  prefix_.WriteFile(C("www/$QUIRN$.ACL/Index.htm"), "Reject-user: *, *, *, *\n");
  EXPECT_TRUE(platform::FileExists("C:\\www\\$QUIRN$.ACL\\Index.htm"));
  prefix_.WriteFile(C("www/none.htm"), "");
  EXPECT_TRUE(platform::FileExists("C:\\www\\none.htm"));
  EXPECT_EQ(Resolved("C:\\www\\NONE.HTM"), C("www/none.htm"));
}

TEST_P(PathIndexTest, ExactNamesNeedNoListing) {
  uint64_t before = ListingsRead();
  EXPECT_TRUE(platform::FileExists("C:\\www\\Index.htm"));
  EXPECT_EQ(platform::GetFileAttributes("C:\\www\\p3") & platform::kAttrDirectory, 0u);
  EXPECT_TRUE(platform::IsDirectory("C:\\www"));
  EXPECT_EQ(ListingsRead(), before);
}

TEST_P(PathIndexTest, ADriveAddedBetweenTwoLookUpsIsFound) {
  std::string native = prefix_.dir() + "/drives/q/docs/a.htm";
  char shown[platform::kMaxPath];
  platform::DisplayPath(native.c_str(), shown, sizeof shown);
  EXPECT_STREQ(shown, native.c_str());
  prefix_.WriteFile(native, "");
  platform::DisplayPath(native.c_str(), shown, sizeof shown);
  EXPECT_STREQ(shown, "Q:\\docs\\a.htm");
  EXPECT_TRUE(platform::FileExists("q:\\DOCS\\A.HTM"));
}

INSTANTIATE_TEST_SUITE_P(Indexes, PathIndexTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& kept) {
                           return kept.param ? std::string("Kept") : std::string("TooNew");
                         });

}  // namespace

namespace {

// With change notices on (as the server runs), a kept index answers for a
// missing name without a look at the folder; a name created in it, or a
// folder on the way renamed and replaced, is seen once its notice is read.
class WatchedIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTimestampGrain(20'000'000);
    ASSERT_TRUE(platform::WatchFolderChanges());
    prefix_.WriteFile(prefix_.DriveC("www/docs/a.htm"), "a");
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  void TearDown() override { SetTimestampGrain(-1); }
  // The notice is read by another thread: the answer changes within a moment.
  static bool BecomesTrue(const char* path) {
    for (int i = 0; i < 200; ++i) {
      if (platform::FileExists(path)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  testsupport::TempPrefix prefix_;
};

TEST_F(WatchedIndexTest, ANewNameOrAFolderReplacedAboveIsSeen) {
  const char* acl = "C:\\www\\docs\\$QUIRN$.ACL\\a.htm";
  const char* global = "C:\\www\\$QUIRN$.GAC";
  EXPECT_FALSE(platform::FileExists(acl));
  EXPECT_FALSE(platform::FileExists(global));
  uint64_t before = ListingsRead();
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(platform::FileExists(acl));
    EXPECT_EQ(platform::LastError(), platform::kPathNotFound);
    EXPECT_FALSE(platform::FileExists(global));
    EXPECT_EQ(platform::LastError(), platform::kFileNotFound);
  }
  EXPECT_EQ(ListingsRead(), before);

  prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.GAC"), "Reject-user: *, *, *, *\n");
  EXPECT_TRUE(BecomesTrue(global));
  prefix_.WriteFile(prefix_.DriveC("www/docs/$QUIRN$.ACL/a.htm"), "Reject-user: *, *, *, *\n");
  EXPECT_TRUE(BecomesTrue(acl));

  // Gone again: missing once the notice is read, and known so anew.
  ASSERT_EQ(unlink(prefix_.DriveC("www/docs/$QUIRN$.ACL/a.htm").c_str()), 0);
  ASSERT_EQ(rmdir(prefix_.DriveC("www/docs/$QUIRN$.ACL").c_str()), 0);
  for (int i = 0; i < 200 && platform::FileExists(acl); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(platform::FileExists(acl));
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_FALSE(platform::FileExists(acl));
  before = ListingsRead();
  EXPECT_FALSE(platform::FileExists(acl));
  EXPECT_EQ(ListingsRead(), before);

  // A tree that has the ACL swapped in above the watched folder, as a
  // deployment does: the folder's own watch hears nothing of it.
  prefix_.WriteFile(prefix_.DriveC("new/docs/$QUIRN$.ACL/a.htm"), "Reject-user: *, *, *, *\n");
  ASSERT_EQ(rename(prefix_.DriveC("www").c_str(), prefix_.DriveC("old").c_str()), 0);
  ASSERT_EQ(rename(prefix_.DriveC("new").c_str(), prefix_.DriveC("www").c_str()), 0);
  EXPECT_TRUE(BecomesTrue(acl));
}

// A File ACL's presence, asked before each use of its cached copy: its
// folder is read once, then the answer comes from the index (a removal is
// told once its notice is read).
TEST_F(WatchedIndexTest, AFileAclsPresenceIsToldByItsFolderReadOnce) {
  prefix_.WriteFile(prefix_.DriveC("www/docs/$QUIRN$.ACL/a.htm"), "Reject-user: *, *, *, *\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_FALSE(platform::FileExists("C:\\www\\docs\\$QUIRN$.GAC"));  // the folder of ACLs' folder indexed
  const char* acl = "C:\\www\\docs\\$QUIRN$.ACL\\a.htm";
  const char* other = "C:\\www\\docs\\$QUIRN$.ACL\\b.htm";
  bool exists = false;
  uint64_t before = ListingsRead();
  ASSERT_TRUE(platform::KnownPresence(acl, &exists));
  EXPECT_TRUE(exists);
  EXPECT_EQ(ListingsRead(), before + 1);
  for (const char* path : {acl, other}) {
    ASSERT_TRUE(platform::KnownPresence(path, &exists)) << path;
    EXPECT_EQ(exists, path == acl) << path;
  }
  EXPECT_EQ(ListingsRead(), before + 1);

  // Gone: until the index can tell, the disk is asked, as the server does.
  ASSERT_EQ(unlink(prefix_.DriveC("www/docs/$QUIRN$.ACL/a.htm").c_str()), 0);
  bool known = false;
  for (int i = 0; i < 200 && !(known && !exists); ++i) {
    known = platform::KnownPresence(acl, &exists);
    if (!known) {
      EXPECT_FALSE(platform::FileExists(acl));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(known && !exists) << "the removal is told";
}

}  // namespace

namespace {

// A bulk writer's way (kByEachLookUp): names created in an indexed folder
// join its index, so the folder is never read again for them, and each
// look-up knows every change made before it.
TEST(EachLookUpIndexTest, NewNamesJoinTheIndexAndRemovalsReadItAgain) {
  testsupport::TempPrefix prefix;
  if (!platform::WatchFolderChanges(platform::FolderNotices::kByEachLookUp)) {
    GTEST_SKIP() << "this process reads notices by a thread";
  }
  prefix.WriteFile(prefix.DriveC("www/$QUIRN$.ACL/first.htm"), "x");
  EXPECT_FALSE(platform::FileExists("C:\\www\\$QUIRN$.ACL\\doc0.htm"));  // the folder is read here
  uint64_t before = ListingsRead();
  for (int i = 0; i < 50; ++i) {
    std::string name = "doc" + std::to_string(i) + ".htm";
    std::string drive = "C:\\www\\$QUIRN$.ACL\\" + name;
    EXPECT_FALSE(platform::FileExists(drive.c_str())) << name;
    prefix.WriteFile(prefix.DriveC("www/$QUIRN$.ACL/" + name), "x");
    // Straight after the write, in another case: found by the index.
    std::string other = "C:\\www\\$QUIRN$.ACL\\DOC" + std::to_string(i) + ".HTM";
    std::string native;
    ASSERT_EQ(platform::ResolvePath(other.c_str(), &native), platform::kOk);
    EXPECT_EQ(native, prefix.DriveC("www/$QUIRN$.ACL/" + name));
  }
  EXPECT_EQ(ListingsRead(), before);
  // A name the index learnt goes again: known at once, without a reading.
  ASSERT_EQ(unlink(prefix.DriveC("www/$QUIRN$.ACL/doc7.htm").c_str()), 0);
  EXPECT_FALSE(platform::FileExists("C:\\www\\$QUIRN$.ACL\\DOC7.HTM"));
  EXPECT_FALSE(platform::FileExists("C:\\www\\$QUIRN$.ACL\\doc7.htm"));
  EXPECT_EQ(ListingsRead(), before);
  // One of the listing's names goes: the folder is read again, once.
  ASSERT_EQ(unlink(prefix.DriveC("www/$QUIRN$.ACL/first.htm").c_str()), 0);
  EXPECT_FALSE(platform::FileExists("C:\\www\\$QUIRN$.ACL\\FIRST.HTM"));
  EXPECT_FALSE(platform::FileExists("C:\\www\\$QUIRN$.ACL\\first.htm"));
  EXPECT_EQ(ListingsRead(), before + 1);
  EXPECT_TRUE(platform::FileExists("C:\\www\\$QUIRN$.ACL\\DOC8.HTM"));
}

}  // namespace
