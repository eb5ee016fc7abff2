// The writers of one file: the replace lock that keeps a read and the
// replacement made from it together, temporaries that no sweep can take from
// a living writer, and folders that are hidden from the moment they exist.
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/files_testing.h"
#include "tests/support/test_prefix.h"

namespace {

using namespace std::chrono_literals;

class ReplaceLockTest : public ::testing::Test {
 protected:
  void SetUp() override { prefix_.WriteFile(prefix_.DriveC("www/count.txt"), "0"); }
  void TearDown() override {
    platform::files_testing::UseNamedTemporariesOnly(false);
    platform::files_testing::AfterTemporaryCreated(nullptr);
  }

  // Reads the number, adds one and writes it back, `times` over, each
  // round under the lock when `locked`.
  static void Count(const char* path, int times, bool locked) {
    for (int i = 0; i < times; ++i) {
      platform::ReplaceLock* lock = locked ? platform::LockForReplace(path) : nullptr;
      std::string text;
      ASSERT_TRUE(platform::ReadWholeFile(path, &text));
      std::string next = std::to_string(std::stol(text) + 1);
      ASSERT_TRUE(platform::ReplaceFile(path, next.data(), next.size()));
      platform::UnlockForReplace(lock);
    }
  }

  std::vector<std::string> RawNames(const std::string& below) const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(prefix_.DriveC(below).c_str())) {
      while (dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
      closedir(dir);
    }
    return names;
  }

  testsupport::TempPrefix prefix_;
};

TEST_F(ReplaceLockTest, TwoProcessesCountingUnderTheLockLoseNoIncrement) {
  const char* path = "C:\\www\\count.txt";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Count(path, 200, true);
    _exit(testing::Test::HasFailure() ? 1 : 0);
  }
  Count(path, 200, true);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(prefix_.ReadFile(prefix_.DriveC("www/count.txt")), "400");
}

TEST_F(ReplaceLockTest, OneOwnerSharesTheFolderAndOthersWait) {
  const int owner = 0;
  platform::ReplaceLock* first = platform::LockForReplace("C:\\www\\count.txt", &owner);
  ASSERT_NE(first, nullptr);
  // The same owner, another file of the folder: at once.
  platform::ReplaceLock* second = platform::LockForReplace("C:\\www\\other.txt", &owner);
  ASSERT_NE(second, nullptr);
  std::atomic<bool> had{false};
  std::thread other([&] {
    platform::ReplaceLock* lock = platform::LockForReplace("C:\\WWW\\COUNT.TXT");  // nobody's
    had = true;
    platform::UnlockForReplace(lock);
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(had.load());
  platform::UnlockForReplace(first);
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(had.load());  // the owner's second lock still holds the folder
  platform::UnlockForReplace(second);
  other.join();
  EXPECT_TRUE(had.load());

  EXPECT_EQ(platform::LockForReplace("C:\\gone\\a.txt"), nullptr);
  EXPECT_EQ(platform::LastError(), platform::kPathNotFound);
}

// A writer paused between its temporary's creation and its lock, and a
// sweep of the folder meanwhile: the writer still succeeds.
std::mutex g_pauseMutex;
std::condition_variable g_pauseChanged;
bool g_created = false;
bool g_go = false;

void PauseAfterCreation(const char*) {
  std::unique_lock lock(g_pauseMutex);
  g_created = true;
  g_pauseChanged.notify_all();
  g_pauseChanged.wait(lock, [] { return g_go; });
}

TEST_F(ReplaceLockTest, ASweepNeverTakesTheTemporaryOfAWriterAtWork) {
  for (bool namedOnly : {false, true}) {
    SCOPED_TRACE(namedOnly ? "named at once" : "unnamed first");
    platform::files_testing::UseNamedTemporariesOnly(namedOnly);
    g_created = g_go = false;
    platform::files_testing::AfterTemporaryCreated(PauseAfterCreation);
    bool written = false;
    std::thread writer([&] {
      platform::TextFile* file = platform::OpenText("C:\\www\\a.htm", "w");
      written = file && platform::WriteText(file, "new\n") && platform::CloseText(file);
    });
    {
      std::unique_lock lock(g_pauseMutex);
      ASSERT_TRUE(g_pauseChanged.wait_for(lock, 5s, [] { return g_created; }));
    }
    platform::files_testing::AfterTemporaryCreated(nullptr);
    platform::RemoveStaleReplacements("C:\\www", "*");
    {
      std::lock_guard lock(g_pauseMutex);
      g_go = true;
    }
    g_pauseChanged.notify_all();
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(prefix_.ReadFile(prefix_.DriveC("www/a.htm")), "new\r\n");
    for (const std::string& name : RawNames("www")) EXPECT_FALSE(platform::IsReplacementTemporary(name.c_str())) << name;
  }
}

TEST_F(ReplaceLockTest, TemporariesAreHiddenFromTheirCreation) {
  // A new file's temporary, where it can be made without a name, is never
  // seen at all: it gets the file's own name once complete.
  struct Case {
    bool namedOnly;
    bool replaces;
    int seen;
  } cases[] = {{false, true, 1}, {true, true, 1}, {true, false, 1}, {false, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.namedOnly ? "named at once" : "unnamed first") + (c.replaces ? ", replacing" : ", new"));
    platform::files_testing::UseNamedTemporariesOnly(c.namedOnly);
    if (c.replaces) prefix_.WriteFile(prefix_.DriveC("www/plain.txt"), "old\r\n");
    platform::TextFile* file = platform::OpenText("C:\\www\\plain.txt", "w");
    ASSERT_NE(file, nullptr);
    int temporaries = 0;
    for (const std::string& name : RawNames("www")) {
      if (!platform::IsReplacementTemporary(name.c_str())) continue;
      ++temporaries;
      uint32_t attributes = platform::GetFileAttributes(prefix_.DriveC("www/" + name).c_str());
      EXPECT_TRUE(attributes != platform::kInvalidAttributes && (attributes & platform::kAttrHidden)) << name;
    }
    EXPECT_EQ(temporaries, c.seen);
    EXPECT_EQ(platform::FileExists("C:\\www\\plain.txt"), c.replaces);
    // A content meant to carry no attributes does not keep the temporary's.
    ASSERT_TRUE(platform::WriteText(file, "text\n"));
    ASSERT_TRUE(platform::CloseText(file));
    EXPECT_EQ(platform::GetFileAttributes("C:\\www\\plain.txt"), platform::kAttrNormal);
    platform::DeleteFile("C:\\www\\plain.txt");
  }
}

// A new file is linked in under its name once complete; should the name be
// taken meanwhile (by a writer that takes no lock), it is replaced whole,
// with the attributes given, and no temporary is left.
TEST_F(ReplaceLockTest, ANewFileWhoseNameIsTakenMeanwhileReplacesItWhole) {
  for (uint32_t attributes : {0u, platform::kAttrHidden}) {
    SCOPED_TRACE(attributes);
    platform::TextFile* file = platform::OpenText("C:\\www\\late.txt", "w");
    ASSERT_NE(file, nullptr);
    platform::SetReplacementAttributes(file, attributes);
    ASSERT_TRUE(platform::WriteText(file, "new\n"));
    prefix_.WriteFile(prefix_.DriveC("www/late.txt"), "other");
    ASSERT_TRUE(platform::CloseText(file));
    EXPECT_EQ(prefix_.ReadFile(prefix_.DriveC("www/late.txt")), "new\r\n");
    EXPECT_EQ(platform::GetFileAttributes("C:\\www\\late.txt"), attributes ? attributes : platform::kAttrNormal);
    for (const std::string& name : RawNames("www")) EXPECT_FALSE(platform::IsReplacementTemporary(name.c_str())) << name;
    platform::DeleteFile("C:\\www\\late.txt");
  }
}

// A writer of a new file killed before its commit leaves neither the file
// nor a temporary of it where its file system can make one without a name.
TEST_F(ReplaceLockTest, AWriterOfANewFileKilledBeforeItsCommitLeavesNothing) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::files_testing::ExitAtReplace(1, 7);
    platform::TextFile* file = platform::OpenText("C:\\www\\killed.txt", "w");
    if (file && platform::WriteText(file, "half\n")) platform::CloseText(file);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  for (const std::string& name : RawNames("www")) {
    EXPECT_NE(name, "killed.txt");
    EXPECT_FALSE(platform::IsReplacementTemporary(name.c_str())) << name;
  }
}

TEST_F(ReplaceLockTest, AFolderIsHiddenFromItsCreationAndAStaleTemporaryFolderIsSwept) {
  ASSERT_TRUE(platform::CreateDirectoryWithAttributes("C:\\www\\$QUIRN$.ACL", platform::kAttrHidden));
  EXPECT_EQ(platform::GetFileAttributes("C:\\www\\$QUIRN$.ACL"), platform::kAttrDirectory | platform::kAttrHidden);
  EXPECT_FALSE(platform::CreateDirectoryWithAttributes("C:\\www\\$quirn$.acl", platform::kAttrHidden));
  EXPECT_EQ(platform::LastError(), platform::kAlreadyExists);
  EXPECT_FALSE(platform::CreateDirectoryWithAttributes("C:\\gone\\$QUIRN$.ACL", platform::kAttrHidden));
  EXPECT_EQ(platform::LastError(), platform::kPathNotFound);
  for (const std::string& name : RawNames("www")) EXPECT_FALSE(platform::IsReplacementTemporary(name.c_str())) << name;

  // What a writer killed before its rename leaves, and what it does not.
  ASSERT_EQ(mkdir(prefix_.DriveC("www/.vtmp-$QUIRN$.ACL-Ab12Cd").c_str(), 0755), 0);
  prefix_.WriteFile(prefix_.DriveC("www/.vtmp-$QUIRN$.ACL-Xy34Zw/held.htm"), "");
  prefix_.WriteFile(prefix_.DriveC("www/.vtmp-index.htm-Qq56Rr"), "");
  EXPECT_EQ(platform::RemoveStaleReplacements("C:\\www", "$QUIRN$.*|NOBROWSE"), 1);
  std::vector<std::string> left;
  for (const std::string& name : RawNames("www"))
    if (platform::IsReplacementTemporary(name.c_str())) left.push_back(name);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".vtmp-$QUIRN$.ACL-Xy34Zw", ".vtmp-index.htm-Qq56Rr"}));
}

}  // namespace
