// A save onto a full disk: the old ACL stays as it was, still hidden, the
// error is reported, and no temporary is left. The disk is a small tmpfs
// mounted as drive D:, which needs root; elsewhere the test says why it
// skips.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "include/acl_kind.h"
#include "platform/files.h"
#include "tests/save/save_fixture.h"

namespace savetest {
namespace {

constexpr char kOld[] = "Allow-user:\tGET, joe, *, Web";

class FullDisk : public SaveTest {
 protected:
  void SetUp() override {
    disk_ = prefix_.dir() + "/small-disk";
    mkdir(disk_.c_str(), 0755);
    // A drive as an administrator makes one: a tmpfs is mounted 1777 unless
    // told, and a drive anyone may write is refused.
    if (mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=128k,mode=0755") != 0) {
      GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << strerror(errno)
                   << "; it needs root), so the full-disk case is not run";
    }
    mounted_ = true;
    ASSERT_EQ(symlink(disk_.c_str(), (prefix_.dir() + "/drives/d").c_str()), 0);
  }
  void TearDown() override {
    if (mounted_) umount2(disk_.c_str(), MNT_DETACH);
  }

  // Writes until the disk refuses more.
  void Fill() const {
    int fd = open((disk_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::vector<char> block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    close(fd);
  }

  std::string disk_;
  bool mounted_ = false;
};

TEST_F(FullDisk, OldAclStaysAndTheErrorIsReported) {
  prefix_.WriteFile(disk_ + "/site/a.htm", "");
  prefix_.WriteFile(disk_ + "/site/$QUIRN$.ACL/a.htm", FileOf({kOld}));
  ASSERT_TRUE(platform::SetFileAttributes("D:\\site\\$QUIRN$.ACL\\a.htm", platform::kAttrHidden));
  Fill();

  // More than the disk has room for.
  std::vector<std::string> lines;
  for (int i = 0; i < 400; ++i) lines.push_back("Allow-user:\tGET, user" + std::to_string(i) + ", *, Default");
  int result = editor::SaveAclLines("D:\\site\\a.htm", -1, lines, editor::SaveOptions{}, answers_.Hooks());
  EXPECT_EQ(result, -1);
  ASSERT_EQ(answers_.warnings.size(), 1u);
  EXPECT_THAT(answers_.warnings[0],
              ::testing::AnyOf(::testing::StartsWith("Cannot write D:\\site\\$QUIRN$.ACL\\a.htm so cannot save "
                                                     "ACL entries; error is "),
                               ::testing::Eq("Cannot open D:\\site\\$QUIRN$.ACL\\a.htm for writing so cannot "
                                             "save ACL entries")));
  EXPECT_EQ(prefix_.ReadFile(disk_ + "/site/$QUIRN$.ACL/a.htm"), FileOf({kOld}));
  uint32_t attributes = platform::GetFileAttributes("D:\\site\\$QUIRN$.ACL\\a.htm");
  EXPECT_TRUE(attributes != platform::kInvalidAttributes && (attributes & platform::kAttrHidden));
  DIR* dir = opendir((disk_ + "/site/$QUIRN$.ACL").c_str());
  ASSERT_NE(dir, nullptr);
  while (dirent* entry = readdir(dir)) EXPECT_FALSE(platform::IsReplacementTemporary(entry->d_name)) << entry->d_name;
  closedir(dir);
}

TEST_F(FullDisk, PropagatedSaveStopsAndLeavesEveryOldAcl) {
  for (const char* name : {"a.htm", "b.htm", "c.htm"}) {
    prefix_.WriteFile(disk_ + "/site/" + name, "");
    prefix_.WriteFile(disk_ + "/site/$QUIRN$.ACL/" + name, FileOf({kOld}));
  }
  Fill();
  std::vector<std::string> lines(400, "Allow-user:\tGET, somebody, *, Default");
  editor::SaveOptions options;
  options.existingFiles = true;
  options.kindKnown = true;
  EXPECT_EQ(editor::SaveAclLines("D:\\site", kAclBrowse, lines, options, answers_.Hooks()), -1);
  ASSERT_FALSE(answers_.warnings.empty());
  EXPECT_THAT(answers_.warnings[0], ::testing::HasSubstr("so cannot save ACL entries"));
  for (const char* name : {"a.htm", "b.htm", "c.htm"})
    EXPECT_EQ(prefix_.ReadFile(disk_ + "/site/$QUIRN$.ACL/" + name), FileOf({kOld})) << name;
}

// aclset on a full disk: a file is reported written only once it is, and
// the status says the rest were not.
TEST_F(FullDisk, AclsetReportsOnlyWhatItWrote) {
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) {
    names.push_back("p" + std::to_string(i) + ".htm");
    prefix_.WriteFile(disk_ + "/site/" + names.back(), "");
    prefix_.WriteFile(disk_ + "/site/$QUIRN$.ACL/" + names.back(), FileOf({kOld}));
  }
  std::string lines = prefix_.dir() + "/many.acl";
  std::string text;
  for (int i = 0; i < 400; ++i) text += "Allow-user: GET, user" + std::to_string(i) + ", *, Default\n";
  prefix_.WriteFile(lines, text);
  Fill();
  auto result = testsupport::RunProgram("aclset", {"D:\\site", "--kind", "file", "--files", "--set-from", lines});
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err, ::testing::HasSubstr("so cannot save ACL entries"));
  for (const std::string& name : names) {
    bool changed = prefix_.ReadFile(disk_ + "/site/$QUIRN$.ACL/" + name) != FileOf({kOld});
    bool reported = result.out.find("written D:\\site\\$QUIRN$.ACL\\" + name + " ") != std::string::npos;
    EXPECT_EQ(reported, changed) << name << "\n" << result.out;
  }
}

}  // namespace
}  // namespace savetest
