// The output file docmap writes: writable by others, not readable while open.
#include "platform/locked_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/test_prefix.h"

namespace {

class LockedFileTest : public ::testing::Test {
 protected:
  std::string Path() const { return prefix_.dir() + "/out.txt"; }
  testsupport::TempPrefix prefix_;
};

TEST_F(LockedFileTest, ReadersAreKeptOutWritersAreNot) {
  prefix_.WriteFile(Path(), "old content\n");
  platform::LockedFile* file = platform::OpenLockedFile(Path().c_str(), true);
  ASSERT_NE(file, nullptr);
  // Emptied on opening.
  EXPECT_EQ(prefix_.ReadFile(Path()), "");

  std::string content = "unchanged";
  EXPECT_FALSE(platform::ReadSharedFile(Path().c_str(), &content));
  EXPECT_EQ(platform::LastError(), 32u);
  EXPECT_EQ(content, "unchanged");
  // A second locked writer is refused too, as a second deny-read open is.
  EXPECT_EQ(platform::OpenLockedFile(Path().c_str(), true), nullptr);
  EXPECT_EQ(platform::LastError(), 32u);

  ASSERT_TRUE(platform::WriteLockedFile(file, "a\nb\n", 4));
  // Another writer may still write.
  int other = open(Path().c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(other, 0);
  EXPECT_EQ(write(other, "x", 1), 1);
  close(other);

  ASSERT_TRUE(platform::CloseLockedFile(file));
  ASSERT_TRUE(platform::ReadSharedFile(Path().c_str(), &content));
  EXPECT_EQ(content, "a\r\nb\r\nx");
}

TEST_F(LockedFileTest, TextAndBinaryModes) {
  struct Case {
    bool text;
    std::string written;
    std::string stored;
  };
  const Case cases[] = {
      {true, "one\ntwo", "one\r\ntwo"},
      {true, "\n\n", "\r\n\r\n"},
      {true, "no line end", "no line end"},
      {false, "one\ntwo\r\n", "one\ntwo\r\n"},
  };
  for (const Case& c : cases) {
    platform::LockedFile* file = platform::OpenLockedFile(Path().c_str(), c.text);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(platform::WriteLockedFile(file, c.written.data(), c.written.size()));
    ASSERT_TRUE(platform::CloseLockedFile(file));
    EXPECT_EQ(prefix_.ReadFile(Path()), c.stored);
  }
}

TEST_F(LockedFileTest, CreatedFileIsReadableAndWritable) {
  mode_t old = umask(022);
  platform::LockedFile* file = platform::OpenLockedFile(Path().c_str(), true);
  umask(old);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(platform::CloseLockedFile(file));
  struct stat st;
  ASSERT_EQ(stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(LockedFileTest, DrivePathsResolveThroughTheDrives) {
  platform::LockedFile* file = platform::OpenLockedFile("c:\\winnt\\MAP.TXT", true);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(platform::WriteLockedFile(file, "x\n", 2));
  ASSERT_TRUE(platform::CloseLockedFile(file));
  EXPECT_EQ(prefix_.ReadFile(prefix_.DriveC("WINNT/MAP.TXT")), "x\r\n");
  std::string content;
  ASSERT_TRUE(platform::ReadSharedFile("C:\\WINNT\\map.txt", &content));
  EXPECT_EQ(content, "x\r\n");
}

TEST_F(LockedFileTest, Failures) {
  struct Case {
    std::string path;
    uint32_t error;
  };
  const Case cases[] = {
      {prefix_.dir() + "/missing/out.txt", 3},
      {prefix_.dir(), 5},
      {prefix_.dir() + "/" + std::string(300, 'n'), 206},
      {"", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::OpenLockedFile(c.path.c_str(), true), nullptr);
    EXPECT_EQ(platform::LastError(), c.error);
  }
  std::string content;
  EXPECT_FALSE(platform::ReadSharedFile((prefix_.dir() + "/absent").c_str(), &content));
  EXPECT_EQ(platform::LastError(), 2u);
  EXPECT_FALSE(platform::CloseLockedFile(nullptr));
}

TEST_F(LockedFileTest, FailedWriteIsRememberedAtClose) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  platform::LockedFile* file = platform::OpenLockedFile("/dev/full", true);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(platform::WriteLockedFile(file, "x\n", 2));
  EXPECT_EQ(platform::LastError(), 112u);
  platform::SetLastError(0);
  EXPECT_FALSE(platform::CloseLockedFile(file));
  EXPECT_EQ(platform::LastError(), 112u);
}

}  // namespace
