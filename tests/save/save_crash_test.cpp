// A propagated save killed with SIGKILL at random moments: every ACL file
// of the tree is then either as it was or as the save meant it, parses, and
// is hidden; every "$QUIRN$.ACL" folder is hidden (half of them are made
// anew by the killed saves); no temporary is ever listed, and those left on
// disk are hidden; the next save clears what the killed one left.
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "aclcore/acl_list.h"
#include "platform/files.h"
#include "tests/save/save_fixture.h"

extern char** environ;

namespace savetest {
namespace {

constexpr int kDirectories = 40;
constexpr int kFilesPerDirectory = 50;  // 2,000 files
constexpr int kKills = 6;

std::string Line(int generation) {
  return "Allow-user:\tGET, user" + std::to_string(generation) + ", *, Default";
}

pid_t Start(const std::string& object, const std::string& line) {
  std::string program = testsupport::BinPath("save_child");
  std::vector<char*> argv = {program.data(), const_cast<char*>(object.c_str()), const_cast<char*>(line.c_str()),
                             nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    ADD_FAILURE() << "cannot start " << program;
    return -1;
  }
  return pid;
}

// Only a child that was started: kill(-1) or waitpid(-1) would reach others.
int Wait(pid_t pid) {
  if (pid <= 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Names in a native folder, temporaries included.
std::vector<std::string> RawNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

struct Count {
  int lines = 0;
  int warnings = 0;
};

// The editor's reader over one file: how many lines, how many complaints.
Count Parse(const std::string& native) {
  Count count;
  AclListSink sink{&count, [](void* c, const char*, bool, long) { ++static_cast<Count*>(c)->lines; },
                   [](void*, const char*) { return false; },
                   [](void* c, int, const char*) { ++static_cast<Count*>(c)->warnings; }};
  uint32_t error = 0;
  ReadAclIntoSink(native.c_str(), &sink, nullptr, &error);
  if (error != 0) ++count.warnings;
  return count;
}

class SaveKilled : public SaveTest {
 protected:
  void SetUp() override {
    for (int d = 0; d < kDirectories; ++d) {
      std::string dir = "tree/d" + std::to_string(d);
      MakeDirectory(dir);
      folders_.push_back(dir);
      for (int f = 0; f < kFilesPerDirectory; ++f) {
        std::string name = "page" + std::to_string(f) + ".htm";
        Write(dir + "/" + name, "");
        acls_.push_back(dir + "/$QUIRN$.ACL/" + name);
      }
      acls_.push_back(dir + "/$QUIRN$.DAC");
    }
    folders_.push_back("tree");
    acls_.push_back("tree/$QUIRN$.DAC");
  }

  // Every ACL file holds `before[its path]` (absent when that says "")
  // or `after`, parses, and is hidden; so is every ACL folder.
  void CheckEveryAcl(const std::map<std::string, std::string>& before, const std::string& after) {
    for (const std::string& folder : folders_) {
      if (Exists(folder + "/$QUIRN$.ACL")) {
        EXPECT_TRUE(Hidden(folder + "/$QUIRN$.ACL")) << folder;
      }
    }
    for (const std::string& acl : acls_) {
      auto old = before.find(acl);
      if (!Exists(acl) && old != before.end() && old->second.empty()) continue;
      std::string bytes = Read(acl);
      bool wasOld = old != before.end() && bytes == old->second;
      EXPECT_TRUE(wasOld || bytes == after) << acl << " holds \"" << bytes << "\"";
      Count count = Parse(prefix_.DriveC(acl));
      EXPECT_EQ(count.lines, 1) << acl;
      EXPECT_EQ(count.warnings, 0) << acl;
      EXPECT_TRUE(Hidden(acl)) << acl;
    }
  }

  // No reader is shown a temporary; returns how many lie on disk.
  int CheckNoTemporaryListed() {
    int onDisk = 0;
    for (const std::string& folder : folders_) {
      for (const std::string& where : {folder, folder + "/$QUIRN$.ACL"}) {
        platform::FindData data;
        platform::FindHandle find = platform::FindFirstFile((prefix_.DriveC(where) + "/*").c_str(), &data);
        if (find) {
          do EXPECT_FALSE(platform::IsReplacementTemporary(data.name)) << where << "/" << data.name;
          while (platform::FindNextFile(find, &data));
          platform::FindClose(find);
        }
        for (const std::string& name : RawNames(prefix_.DriveC(where))) {
          if (!platform::IsReplacementTemporary(name.c_str())) continue;
          ++onDisk;
          // A file is hidden from its creation; the folder a new ACL folder
          // is made in is marked a moment after (its dot name hides it).
          if (!platform::IsDirectory(prefix_.DriveC(where + "/" + name).c_str())) {
            EXPECT_TRUE(Hidden(where + "/" + name)) << where << "/" << name;
          }
        }
      }
    }
    return onDisk;
  }

  std::map<std::string, std::string> Contents() {
    std::map<std::string, std::string> now;
    for (const std::string& acl : acls_) now[acl] = Exists(acl) ? Read(acl) : "";
    return now;
  }

  // Takes half the ACL folders away, so that the next save makes them.
  void RemoveHalfTheAclFolders() {
    for (size_t i = 0; i < folders_.size(); i += 2) std::filesystem::remove_all(prefix_.DriveC(folders_[i] + "/$QUIRN$.ACL"));
  }

  std::vector<std::string> folders_;
  std::vector<std::string> acls_;
};

TEST_F(SaveKilled, EveryAclIsOldOrNewAndNoTemporaryIsEverListed) {
  // A complete save first: the tree's ACLs, and how long a save takes.
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Wait(Start("C:\\tree", Line(0))), 0);
  auto duration = std::chrono::steady_clock::now() - started;
  CheckEveryAcl({}, FileOf({Line(0)}));

  unsigned seed = std::random_device{}();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  auto span = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
  std::uniform_int_distribution<long> moment(0, span > 0 ? span : 1);
  int leftBehind = 0;
  for (int kill = 1; kill <= kKills; ++kill) {
    if (kill % 2 == 1) RemoveHalfTheAclFolders();
    std::map<std::string, std::string> before = Contents();
    pid_t child = Start("C:\\tree", Line(kill));
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(child, SIGKILL);
    Wait(child);
    CheckEveryAcl(before, FileOf({Line(kill)}));
    leftBehind += CheckNoTemporaryListed();
  }
  RecordProperty("temporaries_left_by_kills", leftBehind);

  // The next save finishes the job and clears every stale temporary.
  ASSERT_EQ(Wait(Start("C:\\tree", Line(99))), 0);
  CheckEveryAcl({}, FileOf({Line(99)}));
  EXPECT_EQ(CheckNoTemporaryListed(), 0);
}

}  // namespace
}  // namespace savetest
