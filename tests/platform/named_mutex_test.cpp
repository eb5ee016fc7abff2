// The named mutex: waits and their results, ownership, abandonment by a
// thread or a process that dies, and who may open it.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "platform/named_mutex.h"
#include "platform/prefix.h"
#include "tests/support/test_prefix.h"

namespace {

using namespace platform;

// The object's file: in the run directory, which only the owner enters.
std::string ObjectFile(const char* name) { return RunDir() + "/mutex." + name; }

// Files in /dev/shm whose names end in `tail`.
int ShmFilesEndingIn(const std::string& tail) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
    std::string file = entry.path().filename().string();
    if (file.size() >= tail.size() && file.compare(file.size() - tail.size(), tail.size(), tail) == 0) ++count;
  }
  return count;
}

class NamedMutexTest : public ::testing::Test {
 protected:
  // A name of this test process only, so runs in parallel never meet.
  std::string name = "TestMutex" + std::to_string(getpid());
  testsupport::TempPrefix prefix;
};

TEST_F(NamedMutexTest, SecondCreationOpensTheSameMutex) {
  NamedMutexHandle first = nullptr, second = nullptr;
  bool existed = true;
  ASSERT_EQ(CreateNamedMutex(name.c_str(), &first, &existed), kOk);
  EXPECT_FALSE(existed);
  ASSERT_EQ(CreateNamedMutex(name.c_str(), &second, &existed), kOk);
  EXPECT_TRUE(existed);

  ASSERT_EQ(WaitForNamedMutex(first, 0), kWaitObject0);
  auto other = std::async(std::launch::async, [&] { return WaitForNamedMutex(second, 0); });
  EXPECT_EQ(other.get(), kWaitTimeout);
  EXPECT_EQ(ReleaseNamedMutex(first), kOk);
  EXPECT_EQ(CloseNamedMutex(first), kOk);
  EXPECT_EQ(CloseNamedMutex(second), kOk);
}

TEST_F(NamedMutexTest, OwnerMayWaitAgainAndReleasesAsOften) {
  NamedMutexHandle mutex = nullptr;
  ASSERT_EQ(CreateNamedMutex(name.c_str(), &mutex), kOk);
  EXPECT_EQ(WaitForNamedMutex(mutex, kInfiniteWait), kWaitObject0);
  EXPECT_EQ(WaitForNamedMutex(mutex, 0), kWaitObject0);
  EXPECT_EQ(ReleaseNamedMutex(mutex), kOk);
  auto stillHeld = std::async(std::launch::async, [&] { return WaitForNamedMutex(mutex, 0); });
  EXPECT_EQ(stillHeld.get(), kWaitTimeout);
  EXPECT_EQ(ReleaseNamedMutex(mutex), kOk);
  EXPECT_EQ(ReleaseNamedMutex(mutex), kNotOwner);
  CloseNamedMutex(mutex);
}

TEST_F(NamedMutexTest, TimedWaitGivesUpAndReleaseByAnotherThreadIsRefused) {
  NamedMutexHandle mutex = nullptr;
  ASSERT_EQ(CreateNamedMutex(name.c_str(), &mutex), kOk);
  ASSERT_EQ(WaitForNamedMutex(mutex, 0), kWaitObject0);
  auto other = std::async(std::launch::async, [&] {
    return std::make_pair(WaitForNamedMutex(mutex, 20), ReleaseNamedMutex(mutex));
  });
  auto [wait, release] = other.get();
  EXPECT_EQ(wait, kWaitTimeout);
  EXPECT_EQ(release, kNotOwner);
  ReleaseNamedMutex(mutex);
  CloseNamedMutex(mutex);
}

TEST_F(NamedMutexTest, ThreadThatEndsOwningItLeavesItAbandoned) {
  NamedMutexHandle mutex = nullptr;
  ASSERT_EQ(CreateNamedMutex(name.c_str(), &mutex), kOk);
  std::thread([&] { EXPECT_EQ(WaitForNamedMutex(mutex, 0), kWaitObject0); }).join();
  EXPECT_EQ(WaitForNamedMutex(mutex, 1000), kWaitAbandoned);
  EXPECT_EQ(ReleaseNamedMutex(mutex), kOk);
  EXPECT_EQ(WaitForNamedMutex(mutex, 0), kWaitObject0) << "usable again once recovered";
  ReleaseNamedMutex(mutex);
  CloseNamedMutex(mutex);
}

TEST_F(NamedMutexTest, ProcessThatDiesOwningItLeavesItAbandoned) {
  NamedMutexHandle mutex = nullptr;
  ASSERT_EQ(CreateNamedMutex(name.c_str(), &mutex), kOk);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    NamedMutexHandle own = nullptr;
    if (CreateNamedMutex(name.c_str(), &own) != kOk) _exit(2);
    bool owned = WaitForNamedMutex(own, 0) == kWaitObject0;
    CloseNamedMutex(own);  // closing does not give up ownership
    _exit(owned ? 0 : 1);  // dies owning it
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(WaitForNamedMutex(mutex, 1000), kWaitAbandoned);
  ReleaseNamedMutex(mutex);
  CloseNamedMutex(mutex);
  EXPECT_EQ(DeleteNamedMutex(name.c_str()), kFileNotFound) << "every handle was closed";
}

TEST_F(NamedMutexTest, OnlyTheOwnerMayOpenIt) {
  NamedMutexHandle mutex = nullptr;
  ASSERT_EQ(CreateNamedMutex(name.c_str(), &mutex), kOk);
  std::string file = ObjectFile(name.c_str());
  EXPECT_EQ(ShmFilesEndingIn(name), 0) << "a name in /dev/shm can be taken first by anyone";
  struct stat st;
  ASSERT_EQ(stat(RunDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
  ASSERT_EQ(CloseNamedMutex(mutex), kOk);
  EXPECT_NE(access(file.c_str(), F_OK), 0) << "the last handle removes the name";

  // One planted where others may write it could be taken or broken by
  // them: refused.
  int fd = open(file.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchmod(fd, 0666), 0);
  close(fd);
  EXPECT_EQ(CreateNamedMutex(name.c_str(), &mutex), kAccessDenied);
  EXPECT_EQ(mutex, nullptr);
  EXPECT_EQ(DeleteNamedMutex(name.c_str()), kOk);
  EXPECT_EQ(DeleteNamedMutex(name.c_str()), kFileNotFound);

  // A run directory others may enter is no place for it.
  ASSERT_EQ(chmod(RunDir().c_str(), 0755), 0);
  EXPECT_EQ(CreateNamedMutex(name.c_str(), &mutex), kAccessDenied);
  ASSERT_EQ(chmod(RunDir().c_str(), 0700), 0);
}

TEST_F(NamedMutexTest, HoldersKilledOutrightLeaveNothingThatPilesUp) {
  NamedMutexHandle mutex = nullptr;
  for (int round = 0; round < 4; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      NamedMutexHandle own = nullptr;
      char result = CreateNamedMutex(name.c_str(), &own) == kOk && WaitForNamedMutex(own, 0) == kWaitObject0;
      if (write(ready[1], &result, 1) != 1) _exit(2);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char result = 0;
    ASSERT_EQ(read(ready[0], &result, 1), 1);
    close(ready[0]);
    EXPECT_EQ(result, 1) << "round " << round;
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
  }
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(RunDir())) {
    if (entry.path().filename().string().find(name) != std::string::npos) ++files;
  }
  EXPECT_EQ(files, 1);
  EXPECT_EQ(ShmFilesEndingIn(name), 0);

  // No holder is left: the next creation makes it anew, free to take.
  bool existed = true;
  ASSERT_EQ(CreateNamedMutex(name.c_str(), &mutex, &existed), kOk);
  EXPECT_FALSE(existed);
  EXPECT_EQ(WaitForNamedMutex(mutex, 0), kWaitObject0);
  ReleaseNamedMutex(mutex);
  CloseNamedMutex(mutex);
  EXPECT_NE(access(ObjectFile(name.c_str()).c_str(), F_OK), 0) << "the last handle removes the name";
}

TEST_F(NamedMutexTest, BadNamesAndHandles) {
  NamedMutexHandle mutex = nullptr;
  EXPECT_EQ(CreateNamedMutex("", &mutex), kInvalidName);
  EXPECT_EQ(CreateNamedMutex("a/b", &mutex), kInvalidName);
  EXPECT_EQ(CreateNamedMutex(std::string(kMaxNamedMutexName + 1, 'x').c_str(), &mutex),
            kInvalidName);
  EXPECT_EQ(CreateNamedMutex(nullptr, &mutex), kInvalidName);
  EXPECT_EQ(WaitForNamedMutex(nullptr, 0), kWaitFailed);
  EXPECT_EQ(LastError(), kInvalidHandle);
  EXPECT_EQ(ReleaseNamedMutex(nullptr), kInvalidHandle);
  EXPECT_EQ(CloseNamedMutex(nullptr), kOk);
}

TEST_F(NamedMutexTest, PrefixesKeepTheirMutexesApart) {
  NamedMutexHandle here = nullptr;
  ASSERT_EQ(CreateNamedMutex(name.c_str(), &here), kOk);
  ASSERT_EQ(WaitForNamedMutex(here, 0), kWaitObject0);
  {
    testsupport::TempPrefix other;
    NamedMutexHandle there = nullptr;
    bool existed = true;
    ASSERT_EQ(CreateNamedMutex(name.c_str(), &there, &existed), kOk);
    EXPECT_FALSE(existed);
    auto wait = std::async(std::launch::async, [&] { return WaitForNamedMutex(there, 0); });
    EXPECT_EQ(wait.get(), kWaitObject0);
    CloseNamedMutex(there);
  }
  ReleaseNamedMutex(here);
  CloseNamedMutex(here);
}

}  // namespace
