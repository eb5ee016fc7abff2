// The ACL cache: hits, most-recently-used order, eviction at the limit,
// flushing, a lock that is not had in time, and recovery from an owner
// that died holding the lock.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <list>
#include <random>
#include <string>

#include "aclcore/acl_cache.h"
#include "aclcore/acl_cache_testing.h"
#include "aclcore/evaluate.h"
#include "platform/named_mutex.h"
#include "tests/access/access_fixture.h"

namespace {

using accesstest::AccessTest;
using accesstest::Request;

constexpr char kAllow[] = "Allow-user: *, *, *, *\n";
constexpr char kDeny[] = "Reject-user: *, *, *, *\n";

class AclCacheTest : public AccessTest {
 protected:
  void SetUp() override { ASSERT_EQ(StartAclCache(), 0u); }
  void TearDown() override {
    SetAclCacheWait(kAclCacheWaitMs);
    StopAclCache();
  }
  static std::string PathOf(int i) { return "C:\\www\\$QUIRN$.ACL\\f" + std::to_string(i) + ".htm"; }
  // Evaluates the cached file: 200 or 403, 404 when the cache gave nothing.
  int Cached(const std::string& path) {
    AclFile* file = AcquireCachedAcl(path.c_str());
    if (!file) return 404;
    AccessRequest request = Request("Default", "", "10.0.0.1", "GET", false);
    int result = EvaluateAclFile(file, &request);
    ReleaseCachedAcl();
    return result;
  }
};

TEST_F(AclCacheTest, CachedFileIsNotReadAgain) {
  Write(PathOf(1), kAllow);
  EXPECT_EQ(Cached(PathOf(1)), 200);
  Write(PathOf(1), kDeny);
  EXPECT_EQ(Cached(PathOf(1)), 200);
  std::string otherCase = PathOf(1);
  for (char& c : otherCase) c = static_cast<char>(toupper(c));
  EXPECT_EQ(Cached(otherCase), 200) << "the key ignores case";
  EXPECT_EQ(AclCacheCount(), 1);
  EXPECT_EQ(FlushAclCache(), 0u);
  EXPECT_EQ(AclCacheCount(), 0);
  EXPECT_EQ(Cached(PathOf(1)), 403);
}

TEST_F(AclCacheTest, UnreadableFileIsNotCached) {
  EXPECT_EQ(AcquireCachedAcl(PathOf(7).c_str()), nullptr);
  EXPECT_EQ(AclCacheCount(), 0);
  // The lock was given back: another thread can have it.
  auto other = std::async(std::launch::async, [&] { return AclCacheCount(); });
  EXPECT_EQ(other.get(), 0);
}

TEST_F(AclCacheTest, The101stFileEvictsTheLeastRecentlyUsed) {
  for (int i = 0; i <= kAclCacheLimit; ++i) Write(PathOf(i), kAllow);
  for (int i = 0; i < kAclCacheLimit; ++i) ASSERT_EQ(Cached(PathOf(i)), 200);
  EXPECT_EQ(AclCacheCount(), 100);
  EXPECT_EQ(Cached(PathOf(0)), 200);  // f0 is now the most recent, f1 the least

  Write(PathOf(0), kDeny);
  Write(PathOf(1), kDeny);
  Write(PathOf(2), kDeny);
  // The 101st is read and held; one file is evicted when it is released.
  AclFile* file = AcquireCachedAcl(PathOf(100).c_str());
  ASSERT_NE(file, nullptr);
  ReleaseCachedAcl();
  EXPECT_EQ(AclCacheCount(), 100);
  EXPECT_EQ(Cached(PathOf(2)), 200) << "f2 stayed";
  EXPECT_EQ(Cached(PathOf(0)), 200) << "f0 stayed";
  EXPECT_EQ(Cached(PathOf(1)), 403) << "f1 was evicted and is read anew";
  EXPECT_EQ(AclCacheCount(), 100);
}

// The limit of ACLCacheLimit: in place from the next flush, and at any
// limit each eviction takes exactly the least recently used file, as a
// list in order of use would (the model beside the cache).
TEST_F(AclCacheTest, EvictionFollowsRecencyAtAnyLimit) {
  SetAclCacheLimit(5);
  EXPECT_EQ(AclCacheLimit(), kAclCacheLimit) << "kept until the next flush";
  for (int limit : {1, 7, 300}) {
    SCOPED_TRACE(limit);
    SetAclCacheLimit(limit);
    ASSERT_EQ(FlushAclCache(), 0u);
    ASSERT_EQ(AclCacheLimit(), limit);
    const int files = 3 * limit + 2;
    for (int i = 0; i < files; ++i) Write(PathOf(i), kAllow);
    std::list<int> model;  // most recent first
    std::mt19937 random(static_cast<unsigned>(limit));
    for (int step = 0; step < 3000; ++step) {
      // Mostly files among the recent ones, so that hits move victims on.
      int i = static_cast<int>(random() % 4 == 0 ? random() % files : random() % (limit + 1));
      ASSERT_EQ(Cached(PathOf(i)), 200);
      model.remove(i);
      model.push_front(i);
      if (static_cast<int>(model.size()) > limit) model.pop_back();
      if (step % 97 == 0 || step == 2999) {
        for (int f = 0; f < files; ++f) {
          bool expected = std::find(model.begin(), model.end(), f) != model.end();
          ASSERT_EQ(AclIsCached(PathOf(f).c_str()), expected) << "file " << f << " at step " << step;
        }
      }
    }
    EXPECT_EQ(AclCacheCount(), limit);
  }
  SetAclCacheLimit(0);
  FlushAclCache();
  EXPECT_EQ(AclCacheLimit(), 1) << "a limit below 1 is 1";
  SetAclCacheLimit(kAclCacheMostFiles + 1);
  FlushAclCache();
  EXPECT_EQ(AclCacheLimit(), kAclCacheMostFiles);
  SetAclCacheLimit(kAclCacheLimit);
  FlushAclCache();
}

TEST_F(AclCacheTest, LockNotHadInTimeGivesNothingAnd404) {
  Write("C:\\www\\$QUIRN$.ACL\\a.htm", kAllow);
  Write("C:\\www\\a.htm", "<html>");
  ASSERT_EQ(Cached("C:\\www\\$QUIRN$.ACL\\a.htm"), 200);
  // Another owner of the installation holds the lock.
  platform::NamedMutexHandle lock = nullptr;
  ASSERT_EQ(platform::CreateNamedMutex(kAclCacheMutexName, &lock), platform::kOk);
  ASSERT_EQ(platform::WaitForNamedMutex(lock, 0), platform::kWaitObject0);
  SetAclCacheWait(0);
  auto other = std::async(std::launch::async, [] {
    AccessRequest request = Request("Default", "", "10.0.0.1", "GET", false);
    return std::make_tuple(AcquireCachedAcl("C:\\www\\$QUIRN$.ACL\\a.htm") == nullptr,
                           EvaluateObjectAcl("C:\\www\\a.htm", &request, nullptr, 0),
                           FlushAclCache());
  });
  auto [nothing, result, flush] = other.get();
  platform::ReleaseNamedMutex(lock);
  platform::CloseNamedMutex(lock);
  EXPECT_TRUE(nothing);
  EXPECT_EQ(result, 404);
  EXPECT_EQ(flush, platform::kWaitTimeout);
  EXPECT_EQ(AclCacheCount(), 1) << "a failed flush leaves the cache";
}

TEST_F(AclCacheTest, NotStartedGivesNothing) {
  Write(PathOf(1), kAllow);
  StopAclCache();
  EXPECT_EQ(AcquireCachedAcl(PathOf(1).c_str()), nullptr);
  EXPECT_EQ(FlushAclCache(), platform::kWaitFailed);
  ASSERT_EQ(StartAclCache(), 0u);
}

TEST_F(AclCacheTest, OwnerThatDiedHoldingTheLockLeavesAnEmptyCache) {
  Write(PathOf(1), kAllow);
  Write(PathOf(2), kAllow);
  ASSERT_EQ(Cached(PathOf(1)), 200);
  ASSERT_EQ(Cached(PathOf(2)), 200);
  Write(PathOf(1), kDeny);
  Write(PathOf(2), kDeny);

  // A child process of the same installation takes the lock and dies.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::NamedMutexHandle lock = nullptr;
    if (platform::CreateNamedMutex(kAclCacheMutexName, &lock) != platform::kOk) _exit(2);
    bool owned = platform::WaitForNamedMutex(lock, 0) == platform::kWaitObject0;
    platform::CloseNamedMutex(lock);  // closing does not give up ownership
    _exit(owned ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  // The next acquirer owns the lock, drops the list and reads afresh.
  EXPECT_EQ(Cached(PathOf(2)), 403);
  EXPECT_EQ(AclCacheCount(), 1);
  EXPECT_EQ(Cached(PathOf(1)), 403);
  EXPECT_EQ(AclCacheCount(), 2);
  // And the lock works as before for other threads.
  auto other = std::async(std::launch::async, [&] { return Cached(PathOf(1)); });
  EXPECT_EQ(other.get(), 403);
}

TEST_F(AclCacheTest, FlushRecoversAnAbandonedLockToo) {
  Write(PathOf(1), kAllow);
  ASSERT_EQ(Cached(PathOf(1)), 200);
  std::thread([] {
    platform::NamedMutexHandle lock = nullptr;
    ASSERT_EQ(platform::CreateNamedMutex(kAclCacheMutexName, &lock), platform::kOk);
    ASSERT_EQ(platform::WaitForNamedMutex(lock, 0), platform::kWaitObject0);
    platform::CloseNamedMutex(lock);  // the thread ends owning it
  }).join();
  EXPECT_EQ(FlushAclCache(), 0u);
  EXPECT_EQ(AclCacheCount(), 0);
}

}  // namespace
