// What `regtool export` and `inifile` leave behind at their output's name,
// whatever stands there: a file is replaced (keeping its mode), a link keeps
// pointing at the file it names, a device or FIFO is written in place, and a
// full disk leaves the old content. No temporary file is ever left over.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/regfile.h"
#include "tests/support/test_prefix.h"
#include "tests/filesafety/disk.h"

namespace {

using testsupport::RunProgram;
using testsupport::RunResult;

enum class Target { kRegular, kSymlink, kDevice, kFifo, kOwnerOnly, kFullDisk };

struct Program {
  const char* name;
  // Runs the program with its output at `path`.
  RunResult (*run)(const std::string& path);
  // Whether `content` is what the program writes (into an empty file).
  bool (*wrote)(const std::string& content, const std::string& exported);
  bool readsFirst;  // reads the target before writing it
};

const char kKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Safety";

RunResult RunRegtool(const std::string& path) { return RunProgram("regtool", {"export", kKey, path}); }
bool RegtoolWrote(const std::string& content, const std::string& exported) { return content == exported; }

RunResult RunInifile(const std::string& path) {
  return RunProgram("inifile", {path, "Section", "Key", "Value"});
}
bool InifileWrote(const std::string& content, const std::string&) {
  const std::string tail = "[Section]\r\nKey=Value\r\n";
  return content.size() >= tail.size() && content.compare(content.size() - tail.size(), tail.size(), tail) == 0;
}

const Program kPrograms[] = {
    {"regtool export", RunRegtool, RegtoolWrote, false},
    {"inifile", RunInifile, InifileWrote, true},
};

std::string Slurp(const std::string& path) {
  std::string s;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<unreadable>";
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  close(fd);
  return s;
}

void Put(const std::string& path, const std::string& text, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

// Reads a FIFO's writer through to its end; for a program that reads its
// target first, gives it an empty file to read before that.
std::string ServeFifo(const std::string& path, bool readsFirst) {
  if (readsFirst) {
    int w = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (w >= 0) close(w);
  }
  return Slurp(path);
}

class ReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_.Reg("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Safety]\n\"Directory\"=\"C:\\\\www\"\n");
    std::string error;
    ASSERT_TRUE(platform::ExportRegText(platform::kHkeyLocalMachine, "SOFTWARE\\Safety", &exported_, &error))
        << error;
    platform::RegResetConnection();
  }

  std::string Fresh(const std::string& name) {
    std::string dir = prefix_.dir() + "/" + name;
    EXPECT_EQ(mkdir(dir.c_str(), 0755), 0) << dir;
    return dir;
  }

  testsupport::TempPrefix prefix_;
  std::string exported_;
};

TEST_F(ReplaceTest, EveryKindOfTarget) {
  struct Row {
    const char* what;
    Target target;
  } rows[] = {
      {"regular file", Target::kRegular}, {"symlink", Target::kSymlink},
      {"device-like target", Target::kDevice}, {"FIFO", Target::kFifo},
      {"0600 file", Target::kOwnerOnly}, {"full disk", Target::kFullDisk},
  };
  int n = 0;
  for (const Row& row : rows) {
    for (const Program& program : kPrograms) {
      SCOPED_TRACE(std::string(row.what) + ", " + program.name);
      std::string dir = Fresh("case" + std::to_string(n++));
      std::string out = dir + "/out.txt";
      switch (row.target) {
        case Target::kRegular: {
          Put(out, "", 0640);
          RunResult r = program.run(out);
          ASSERT_EQ(r.status, 0) << r.err;
          struct stat st;
          ASSERT_EQ(lstat(out.c_str(), &st), 0);
          EXPECT_TRUE(S_ISREG(st.st_mode));
          EXPECT_EQ(st.st_mode & 07777, 0640u);
          EXPECT_TRUE(program.wrote(Slurp(out), exported_)) << Slurp(out);
          break;
        }
        case Target::kSymlink: {
          Put(dir + "/real.txt", "", 0644);
          ASSERT_EQ(symlink("real.txt", out.c_str()), 0);
          RunResult r = program.run(out);
          ASSERT_EQ(r.status, 0) << r.err;
          char link[64] = {};
          ASSERT_GT(readlink(out.c_str(), link, sizeof link - 1), 0) << "the link was replaced";
          EXPECT_STREQ(link, "real.txt");
          EXPECT_TRUE(program.wrote(Slurp(dir + "/real.txt"), exported_));
          break;
        }
        case Target::kDevice: {
          // A private copy of /dev/null: the real one is not ours to test on.
          if (mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
            std::cout << "[ SKIPPED  ] device-like target: mknod needs root\n";
            continue;
          }
          RunResult r = program.run(out);
          EXPECT_EQ(r.status, 0) << r.err;
          struct stat st;
          ASSERT_EQ(lstat(out.c_str(), &st), 0);
          EXPECT_TRUE(S_ISCHR(st.st_mode)) << "replaced by a regular file";
          EXPECT_EQ(st.st_rdev, makedev(1, 3));
          break;
        }
        case Target::kFifo: {
          ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);
          std::string received;
          std::thread reader([&] { received = ServeFifo(out, program.readsFirst); });
          RunResult r = program.run(out);
          reader.join();
          EXPECT_EQ(r.status, 0) << r.err;
          struct stat st;
          ASSERT_EQ(lstat(out.c_str(), &st), 0);
          EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "replaced by a regular file";
          EXPECT_TRUE(program.wrote(received, exported_)) << received;
          break;
        }
        case Target::kOwnerOnly: {
          Put(out, "", 0600);
          RunResult r = program.run(out);
          ASSERT_EQ(r.status, 0) << r.err;
          struct stat st;
          ASSERT_EQ(stat(out.c_str(), &st), 0);
          EXPECT_EQ(st.st_mode & 07777, 0600u);
          EXPECT_TRUE(program.wrote(Slurp(out), exported_));
          break;
        }
        case Target::kFullDisk: {
          std::string why;
          if (!filesafety::MountPrivateTmpfs(dir, 64 * 1024, &why)) {
            // A full device instead: written in place, the failure reported.
            std::cout << "[ SKIPPED  ] full disk on a tmpfs (" << why << "); /dev/full instead\n";
            RunResult r = program.run("/dev/full");
            EXPECT_NE(r.status, 0);
            EXPECT_FALSE(r.err.empty());
            continue;
          }
          Put(out, "[Old]\r\nKept=1\r\n", 0644);
          filesafety::FillUp(dir);
          RunResult r = program.run(out);
          EXPECT_NE(r.status, 0);
          EXPECT_NE(r.err.find("no room"), std::string::npos) << r.err;
          EXPECT_EQ(Slurp(out), "[Old]\r\nKept=1\r\n");
          std::vector<std::string> names = Names(dir);
          EXPECT_EQ(names.size(), 2u) << "a temporary file was left behind";
          filesafety::Unmount(dir);
          continue;
        }
      }
      for (const std::string& name : Names(dir)) {
        EXPECT_EQ(name.find("vtmp"), std::string::npos) << "left behind: " << name;
      }
    }
  }
}

}  // namespace

namespace {

// Password hashes go into a file only their owner can read, whatever the
// umask; other exports keep to the umask.
TEST(ExportModeTest, AnExportWithPasswordsIsForItsOwnerOnly) {
  testsupport::TempPrefix prefix;
  prefix.Reg(
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\Realms\\Staff\\"
      "Users\\alice]\n\"Pass\"=\"$2b$08$abcdefghijklmnopqrstuu5Xx7Qn9aC0zKnL3iUEQ2o1eAq3bmQe\"\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Plain]\n\"Directory\"=\"C:\\\\www\"\n");
  platform::RegResetConnection();
  mode_t previous = umask(0);
  std::string secret = prefix.dir() + "/all.reg";
  std::string plain = prefix.dir() + "/plain.reg";
  RunResult all = RunProgram("regtool", {"export", "HKLM", secret});
  RunResult some = RunProgram("regtool", {"export", "HKLM\\SOFTWARE\\Plain", plain});
  // A replaced export that now holds passwords loses what others could read.
  Put(plain + ".old", "", 0644);
  RunResult again = RunProgram("regtool", {"export", "HKLM", plain + ".old"});
  umask(previous);
  ASSERT_EQ(all.status, 0) << all.err;
  ASSERT_EQ(some.status, 0) << some.err;
  ASSERT_EQ(again.status, 0) << again.err;
  struct stat st;
  ASSERT_EQ(stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat(plain.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(stat((plain + ".old").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
