// Named shared memory of the platform stand-in, as the counter block uses it.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/prefix.h"
#include "platform/shm.h"
#include "tests/support/test_prefix.h"

namespace {

class SharedMemoryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (SharedMemoryHandle h : handles_) platform::CloseSharedMemory(h);
    platform::DeleteSharedMemory(name_.c_str());
  }

  using SharedMemoryHandle = platform::SharedMemoryHandle;

  SharedMemoryHandle Create(uint32_t size, bool* existed = nullptr) {
    SharedMemoryHandle h = nullptr;
    EXPECT_EQ(platform::CreateSharedMemory(name_.c_str(), size, &h, existed), 0u);
    handles_.push_back(h);
    return h;
  }

  platform::Status OpenFor(bool writable, SharedMemoryHandle* h) {
    platform::Status s = platform::OpenSharedMemory(name_.c_str(), writable, h);
    if (s == 0) handles_.push_back(*h);
    return s;
  }

  // The file that holds this test's mapping: in the run directory, which
  // only the owner enters (a name in /dev/shm anyone could take first).
  std::string BackingFile() const { return platform::RunDir() + "/mapping." + name_; }

  testsupport::TempPrefix prefix_;
  std::string name_ = "VANTORIA_SHM_TEST_" + std::to_string(getpid());
  std::vector<SharedMemoryHandle> handles_;
};

TEST_F(SharedMemoryTest, ReadOnlyViewSeesWhatTheCreatorWrites) {
  SharedMemoryHandle writer = Create(76);
  platform::SharedView w;
  ASSERT_EQ(platform::MapSharedView(writer, true, &w), 0u);
  EXPECT_EQ(w.size, 76u);
  for (uint32_t i = 0; i < 76; ++i) EXPECT_EQ(static_cast<uint8_t*>(w.data)[i], 0) << i;

  SharedMemoryHandle reader = nullptr;
  ASSERT_EQ(OpenFor(false, &reader), 0u);
  platform::SharedView r;
  EXPECT_EQ(platform::MapSharedView(reader, true, &r), 5u);  // a reading handle
  ASSERT_EQ(platform::MapSharedView(reader, false, &r), 0u);
  memcpy(w.data, "counters", 8);
  EXPECT_EQ(memcmp(r.data, "counters", 8), 0);

  EXPECT_EQ(platform::UnmapSharedView(&r), 0u);
  EXPECT_EQ(r.data, nullptr);
  EXPECT_EQ(platform::UnmapSharedView(&r), 0u);
  EXPECT_EQ(platform::UnmapSharedView(&w), 0u);
}

TEST_F(SharedMemoryTest, CreatingAgainOpensTheExistingMapping) {
  SharedMemoryHandle first = Create(76);
  platform::SharedView v;
  ASSERT_EQ(platform::MapSharedView(first, true, &v), 0u);
  memcpy(v.data, "kept", 4);
  platform::UnmapSharedView(&v);

  bool existed = false;
  SharedMemoryHandle second = Create(76, &existed);
  EXPECT_TRUE(existed);
  ASSERT_EQ(platform::MapSharedView(second, false, &v), 0u);
  EXPECT_EQ(memcmp(v.data, "kept", 4), 0);
  platform::UnmapSharedView(&v);

  // Asked for more than it has, it grows; what it held stays.
  SharedMemoryHandle third = Create(200, &existed);
  ASSERT_EQ(platform::MapSharedView(third, false, &v), 0u);
  EXPECT_EQ(v.size, 200u);
  EXPECT_EQ(memcmp(v.data, "kept", 4), 0);
  platform::UnmapSharedView(&v);
}

TEST_F(SharedMemoryTest, AbsentRemovedAndBadNames) {
  SharedMemoryHandle h = nullptr;
  EXPECT_EQ(OpenFor(false, &h), 2u);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(platform::DeleteSharedMemory(name_.c_str()), 2u);

  for (const std::string& bad : {std::string(), std::string("a/b"), std::string(201, 'x')}) {
    EXPECT_EQ(platform::CreateSharedMemory(bad.c_str(), 76, &h), 123u) << bad;
    EXPECT_EQ(platform::OpenSharedMemory(bad.c_str(), false, &h), 123u) << bad;
  }
  EXPECT_EQ(platform::CreateSharedMemory(name_.c_str(), 0, &h), 87u);
  EXPECT_EQ(platform::CloseSharedMemory(nullptr), 0u);
}

// A stopped server removes the name; a consumer that still has the view
// keeps reading the last values.
TEST_F(SharedMemoryTest, RemovedNameLeavesOpenViewsWorking) {
  SharedMemoryHandle writer = Create(76);
  platform::SharedView w;
  ASSERT_EQ(platform::MapSharedView(writer, true, &w), 0u);
  memcpy(w.data, "last", 4);
  ASSERT_EQ(platform::DeleteSharedMemory(name_.c_str()), 0u);
  EXPECT_EQ(memcmp(w.data, "last", 4), 0);
  SharedMemoryHandle h = nullptr;
  EXPECT_EQ(OpenFor(false, &h), 2u);
  platform::UnmapSharedView(&w);
}

TEST_F(SharedMemoryTest, TwoPrefixesNeverShareAMapping) {
  SharedMemoryHandle a = Create(76);
  platform::SharedView v;
  ASSERT_EQ(platform::MapSharedView(a, true, &v), 0u);
  memcpy(v.data, "AAAA", 4);
  {
    testsupport::TempPrefix other;
    SharedMemoryHandle h = nullptr;
    EXPECT_EQ(platform::OpenSharedMemory(name_.c_str(), false, &h), 2u);
    ASSERT_EQ(platform::CreateSharedMemory(name_.c_str(), 76, &h), 0u);
    platform::SharedView o;
    ASSERT_EQ(platform::MapSharedView(h, true, &o), 0u);
    memcpy(o.data, "BBBB", 4);
    platform::UnmapSharedView(&o);
    platform::CloseSharedMemory(h);
    platform::DeleteSharedMemory(name_.c_str());
  }
  EXPECT_EQ(memcmp(v.data, "AAAA", 4), 0);
  // The same prefix written with a trailing slash is the same installation.
  platform::SetPrefix(prefix_.dir() + "/");
  SharedMemoryHandle same = nullptr;
  EXPECT_EQ(OpenFor(false, &same), 0u);
  platform::SetPrefix(prefix_.dir());
  platform::UnmapSharedView(&v);
}

// Anyone could write into a mapping that is writable by group or others.
TEST_F(SharedMemoryTest, RefusesAMappingOthersCanWrite) {
  Create(76);
  std::string file = BackingFile();
  ASSERT_FALSE(file.empty());
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  SharedMemoryHandle h = nullptr;
  EXPECT_EQ(OpenFor(false, &h), 5u);
  EXPECT_EQ(platform::CreateSharedMemory(name_.c_str(), 76, &h), 5u);
}

TEST_F(SharedMemoryTest, LivesWhereOnlyTheOwnerCanCreateIt) {
  Create(76);
  struct stat st;
  ASSERT_EQ(stat(BackingFile().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  ASSERT_EQ(stat(platform::RunDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  DIR* dir = opendir("/dev/shm");
  ASSERT_NE(dir, nullptr);
  while (struct dirent* e = readdir(dir)) EXPECT_EQ(std::string(e->d_name).find(name_), std::string::npos) << e->d_name;
  closedir(dir);

  // Nothing is opened through a link put in its place.
  ASSERT_EQ(platform::DeleteSharedMemory(name_.c_str()), 0u);
  ASSERT_EQ(symlink((prefix_.dir() + "/elsewhere").c_str(), BackingFile().c_str()), 0);
  SharedMemoryHandle h = nullptr;
  EXPECT_EQ(platform::CreateSharedMemory(name_.c_str(), 76, &h), 5u);
  EXPECT_NE(access((prefix_.dir() + "/elsewhere").c_str(), F_OK), 0);
  unlink(BackingFile().c_str());
}

}  // namespace
