// Prefix, drives and the resolution of Windows paths over them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "tests/support/test_prefix.h"

namespace {

namespace fs = std::filesystem;
using platform::ResolvePath;

// Sets or unsets environment variables for one test and puts them back.
class EnvGuard {
 public:
  void Set(const char* name, const char* value) {
    Save(name);
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }

 private:
  void Save(const char* name) {
    const char* v = getenv(name);
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string Display(const std::string& native) {
  char out[platform::kMaxPath];
  uint32_t n = platform::DisplayPath(native.c_str(), out, sizeof out);
  EXPECT_LT(n, sizeof out) << native;
  return out;
}

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_.WriteFile(prefix_.DriveC("www/Index.htm"), "<html>");
    fs::create_directories(prefix_.DriveC("www/Docs"));
  }
  std::string Resolved(const std::string& path) {
    std::string native;
    platform::Status s = ResolvePath(path.c_str(), &native);
    EXPECT_EQ(s, platform::kOk) << path;
    return native;
  }
  testsupport::TempPrefix prefix_;
};

TEST(PrefixTest, DefaultFollowsXdgThenHome) {
  EnvGuard env;
  env.Set("VANTORIA_PREFIX", "/srv/vantoria");
  EXPECT_EQ(platform::PrefixDir(), "/srv/vantoria");
  env.Set("VANTORIA_PREFIX", "");
  env.Set("XDG_DATA_HOME", "/data/user");
  env.Set("HOME", "/home/ann");
  EXPECT_EQ(platform::PrefixDir(), "/data/user/vantoria");
  env.Set("XDG_DATA_HOME", "relative/dir");  // not absolute: ignored
  EXPECT_EQ(platform::PrefixDir(), "/home/ann/.local/share/vantoria");
  env.Set("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(platform::PrefixDir(), "/home/ann/.local/share/vantoria");
}

TEST(PrefixTest, LayoutHasWindowsFoldersAndPrivateRunFolder) {
  testsupport::TempPrefix prefix;
  EXPECT_EQ(platform::PrefixDir(), prefix.dir());
  EXPECT_EQ(platform::DriveFolder('C'), prefix.dir() + "/drives/c");
  EXPECT_EQ(platform::RunDir(), prefix.dir() + "/run");
  EXPECT_TRUE(fs::is_directory(prefix.DriveC("WINNT/system32")));
  // A run folder left open by someone is closed again.
  chmod(platform::RunDir().c_str(), 0755);
  ASSERT_TRUE(platform::EnsurePrefixLayout());
  struct stat st;
  ASSERT_EQ(stat(platform::RunDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(PrefixTest, LayoutKeepsAWindowsFolderOfOtherCase) {
  testsupport::TempPrefix prefix;
  fs::remove_all(prefix.DriveC("WINNT"));
  fs::create_directories(prefix.DriveC("winnt/System32"));
  ASSERT_TRUE(platform::EnsurePrefixLayout());
  EXPECT_FALSE(fs::exists(prefix.DriveC("WINNT")));
  EXPECT_FALSE(fs::exists(prefix.DriveC("winnt/system32")));
}

TEST(PrefixTest, LayoutFailsWhereAFileBlocksIt) {
  testsupport::TempPrefix prefix;
  fs::remove_all(prefix.dir() + "/run");
  prefix.WriteFile(prefix.dir() + "/run", "not a folder");
  EXPECT_FALSE(platform::EnsurePrefixLayout());
  EXPECT_EQ(platform::LastError(), platform::kAlreadyExists);
}

TEST_F(PathsTest, ComponentsResolveWithoutRegardToCase) {
  struct Case {
    const char* path;
    const char* below;  // expected native path below drive C:'s folder
  } cases[] = {
      {"C:\\WWW\\INDEX.HTM", "/www/Index.htm"},
      {"c:/www/index.htm", "/www/Index.htm"},
      {"C:\\www\\docs\\New.htm", "/www/Docs/New.htm"},
      {"C:\\WWW\\Missing\\Sub\\File.TXT", "/www/Missing/Sub/File.TXT"},
      {"C:\\www\\.\\DOCS\\..\\index.htm", "/www/Index.htm"},
      {"C:\\..\\..\\www\\..\\..\\WWW", "/www"},
      {"C:\\www\\\\index.htm", "/www/Index.htm"},
      {"C:\\www\\docs\\", "/www/Docs"},
      {"C:\\", ""},
      {"C:", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Resolved(c.path), prefix_.DriveC() + c.below) << c.path;
  }
}

// A final separator names a directory: on a file the path names nothing,
// so no caller can judge the file as the directory its path claims.
TEST_F(PathsTest, AFinalSeparatorOnAFileIsRefused) {
  ASSERT_EQ(symlink("Index.htm", prefix_.DriveC("www/link.htm").c_str()), 0);
  ASSERT_EQ(symlink("Docs", prefix_.DriveC("www/DocsLink").c_str()), 0);
  for (const char* path : {"C:\\www\\Index.htm\\", "C:\\WWW\\INDEX.HTM\\", "c:/www/index.htm/",
                           "C:\\www\\link.htm\\"}) {
    std::string native;
    EXPECT_EQ(ResolvePath(path, &native), platform::kDirectoryName) << path;
    EXPECT_EQ(platform::GetFileAttributes(path), platform::kInvalidAttributes) << path;
    EXPECT_EQ(platform::LastError(), platform::kDirectoryName) << path;
    EXPECT_EQ(platform::OpenText(path, "r"), nullptr) << path;
    EXPECT_EQ(platform::OpenText(path, "w"), nullptr) << path << ": a write would replace the file";
  }
  std::string native;
  EXPECT_EQ(ResolvePath((prefix_.DriveC("www/Index.htm") + "/").c_str(), &native), platform::kDirectoryName);
  // Directories, links to them and what does not exist yet keep their separator's meaning.
  EXPECT_EQ(Resolved("C:\\www\\DOCS\\"), prefix_.DriveC("www/Docs"));
  EXPECT_EQ(Resolved("C:\\www\\DocsLink\\"), prefix_.DriveC("www/DocsLink"));
  EXPECT_EQ(Resolved("C:\\www\\New\\"), prefix_.DriveC("www/New"));
  EXPECT_TRUE(platform::IsDirectory("C:\\www\\docs\\"));
}

TEST_F(PathsTest, ExactMatchIsPreferredOverOtherCase) {
  prefix_.WriteFile(prefix_.DriveC("d/Readme.txt"), "1");
  prefix_.WriteFile(prefix_.DriveC("d/README.TXT"), "2");
  EXPECT_EQ(Resolved("C:\\d\\Readme.txt"), prefix_.DriveC("d/Readme.txt"));
  EXPECT_EQ(Resolved("C:\\d\\README.TXT"), prefix_.DriveC("d/README.TXT"));
  // Neither matches exactly: the same one every time (byte order).
  EXPECT_EQ(Resolved("C:\\d\\readme.txt"), prefix_.DriveC("d/README.TXT"));
}

TEST_F(PathsTest, BadPathsAreRefused) {
  const char* cases[] = {"", "Q:\\www", "www\\index.htm", "C:www", "\\\\server\\share\\x"};
  for (const char* path : cases) {
    std::string native = "unchanged";
    EXPECT_EQ(ResolvePath(path, &native), platform::kPathNotFound) << path;
    EXPECT_EQ(native, "unchanged");
  }
  std::string native;
  EXPECT_EQ(ResolvePath(nullptr, &native), platform::kPathNotFound);
}

TEST_F(PathsTest, NativePathsUnderADriveResolveAndShowInDriveForm) {
  EXPECT_EQ(Resolved(prefix_.DriveC("WWW/index.HTM")), prefix_.DriveC("www/Index.htm"));
  EXPECT_EQ(Resolved("/nowhere/At/All"), "/nowhere/At/All");
  struct Case {
    std::string native;
    std::string shown;
  } cases[] = {
      {prefix_.DriveC("www/Index.htm"), "C:\\www\\Index.htm"},
      {prefix_.DriveC(), "C:\\"},
      {prefix_.DriveC() + "/", "C:\\"},
      {prefix_.DriveC("www//Docs/./x/../"), "C:\\www\\Docs"},
      {prefix_.dir() + "/drives/cc/x", prefix_.dir() + "/drives/cc/x"},  // a sibling folder
      {"/etc/passwd", "/etc/passwd"},
      {prefix_.DriveC("../../drives/c/www"), "C:\\www"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Display(c.native), c.shown) << c.native;
  }
}

TEST_F(PathsTest, ASymlinkedDriveMatchesByLinkAndTarget) {
  std::string target = prefix_.dir() + "/elsewhere";
  prefix_.WriteFile(target + "/Sub/File.txt", "x");
  ASSERT_EQ(symlink(target.c_str(), (prefix_.dir() + "/drives/d").c_str()), 0);
  EXPECT_EQ(Display(target + "/Sub/File.txt"), "D:\\Sub\\File.txt");
  EXPECT_EQ(Display(prefix_.dir() + "/drives/d/Sub"), "D:\\Sub");
  EXPECT_EQ(Resolved("d:\\sub\\file.TXT"), prefix_.dir() + "/drives/d/Sub/File.txt");
  EXPECT_EQ(Resolved(target + "/SUB/file.txt"), target + "/Sub/File.txt");
}

TEST_F(PathsTest, DriveLettersListDriveFoldersOnly) {
  fs::create_directories(prefix_.dir() + "/drives/e");
  fs::create_directories(prefix_.dir() + "/drives/x1");
  fs::create_directories(prefix_.dir() + "/elsewhere");
  prefix_.WriteFile(prefix_.dir() + "/drives/f", "a file is no drive");
  ASSERT_EQ(symlink((prefix_.dir() + "/elsewhere").c_str(), (prefix_.dir() + "/drives/d").c_str()), 0);
  EXPECT_EQ(platform::DriveLetters(), (std::vector<char>{'C', 'D', 'E'}));
}

TEST_F(PathsTest, PathLengthLimits) {
  // "C:\" and a name: 259 characters pass, 260 are too long.
  std::string ok = "C:\\" + std::string(256, 'a');
  ASSERT_EQ(ok.size(), 259u);
  std::string native;
  EXPECT_EQ(ResolvePath(ok.c_str(), &native), platform::kOk);
  std::string tooLong = ok + "b";
  EXPECT_EQ(ResolvePath(tooLong.c_str(), &native), platform::kFilenameTooLong);

  // A drive form that needs kMaxPath bytes or more does not fit, and says so.
  std::string rest = std::string(100, 'x') + "/" + std::string(100, 'y') + "/" + std::string(53, 'z');
  std::string shown = "C:\\" + std::string(100, 'x') + "\\" + std::string(100, 'y') + "\\" +
                      std::string(53, 'z');
  ASSERT_EQ(shown.size(), 258u);
  char out[platform::kMaxPath];
  EXPECT_EQ(platform::DisplayPath(prefix_.DriveC(rest + "w").c_str(), out, sizeof out), 259u);
  EXPECT_EQ(std::string(out), shown + "w");
  EXPECT_EQ(platform::DisplayPath(prefix_.DriveC(rest + "ww").c_str(), out, sizeof out), 260u);
  EXPECT_EQ(std::string(out), shown + "w");  // cut to 259 and terminated
  // Cut and terminated in a small buffer.
  char small[6];
  EXPECT_EQ(platform::DisplayPath(prefix_.DriveC("www").c_str(), small, sizeof small), 6u);
  EXPECT_STREQ(small, "C:\\ww");
}

TEST(DirectoriesTest, WindowsAndSystemDirectoryReportTheSizeNeeded) {
  char out[32];
  EXPECT_EQ(platform::GetWindowsDirectory(out, sizeof out), 8u);
  EXPECT_STREQ(out, "C:\\WINNT");
  EXPECT_EQ(platform::GetSystemDirectory(out, sizeof out), 17u);
  EXPECT_STREQ(out, "C:\\WINNT\\system32");
  char exact[9];
  EXPECT_EQ(platform::GetWindowsDirectory(exact, sizeof exact), 8u);
  char tight[8] = "keep";
  EXPECT_EQ(platform::GetWindowsDirectory(tight, sizeof tight), 9u);
  EXPECT_STREQ(tight, "keep");
  EXPECT_EQ(platform::GetSystemDirectory(nullptr, 0), 18u);
}

TEST(EnvironmentTest, SystemRootHasADefault) {
  EnvGuard env;
  env.Set("SystemRoot", nullptr);
  env.Set("SYSTEMROOT", nullptr);
  char out[64];
  EXPECT_EQ(platform::GetEnvironmentVariable("SystemRoot", out, sizeof out), 8u);
  EXPECT_STREQ(out, "C:\\WINNT");
  env.Set("SystemRoot", "D:\\NT40");
  EXPECT_EQ(platform::GetEnvironmentVariable("SYSTEMROOT", out, sizeof out), 7u);
  EXPECT_STREQ(out, "D:\\NT40");
  char tight[4];
  EXPECT_EQ(platform::GetEnvironmentVariable("SystemRoot", tight, sizeof tight), 8u);
  env.Set("VANTORIA_TEST_UNSET", nullptr);
  platform::SetLastError(0);
  EXPECT_EQ(platform::GetEnvironmentVariable("VANTORIA_TEST_UNSET", out, sizeof out), 0u);
  EXPECT_EQ(platform::LastError(), 203u);
}

}  // namespace
