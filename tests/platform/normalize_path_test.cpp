// The one normal form of a path handed in, and names no Windows path can
// reach.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "tests/support/test_prefix.h"

namespace {

using platform::NormalizePath;

// A relative native path is what the user typed in the working directory.
TEST(NormalizePathTest, RelativePathsAreTakenFromTheWorkingDirectory) {
  testsupport::TempPrefix prefix;
  prefix.WriteFile(prefix.DriveC("www\\docs\\a.htm"), "x");
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  struct Case {
    std::string cwd, given, normal;
  } cases[] = {
      {prefix.DriveC("www"), "index.htm", "C:\\www\\index.htm"},
      {prefix.DriveC("www"), "./docs/", "C:\\www\\docs\\"},
      {prefix.DriveC("www"), "../x", "C:\\x"},
      {prefix.DriveC("www\\docs"), "a.htm", "C:\\www\\docs\\a.htm"},
      {prefix.dir(), "out/./x.txt", prefix.dir() + "/out/x.txt"},
  };
  for (const Case& k : cases) {
    ASSERT_EQ(chdir(k.cwd.c_str()), 0) << k.cwd;
    char out[platform::kMaxPath] = "junk";
    EXPECT_EQ(NormalizePath(k.given.c_str(), out, sizeof out), 0) << k.given;
    EXPECT_EQ(out, k.normal) << k.given;
  }
  ASSERT_EQ(chdir(saved), 0);
}

TEST(NormalizePathTest, SpellingsOfOnePathGiveOneForm) {
  testsupport::TempPrefix prefix;
  std::string c = prefix.DriveC();
  struct Case {
    std::string given;
    platform::Status status;
    std::string normal;
  } cases[] = {
      {"C:\\www\\index.htm", 0, "C:\\www\\index.htm"},
      {"C:/www/index.htm", 0, "C:\\www\\index.htm"},
      {"C:\\www/docs\\\\..//./index.htm", 0, "C:\\www\\index.htm"},
      {"C:\\www\\index.htm\\.", 0, "C:\\www\\index.htm"},
      {"C:\\www\\docs\\", 0, "C:\\www\\docs\\"},
      {"C:/www/docs/", 0, "C:\\www\\docs\\"},
      {"c:\\..\\..\\WWW", 0, "c:\\WWW"},
      {"C:", 0, "C:\\"},
      {"C:/", 0, "C:\\"},
      {c + "/www/./docs/../index.htm", 0, "C:\\www\\index.htm"},
      {c, 0, "C:\\"},
      {"/tmp//out/./x.txt", 0, "/tmp/out/x.txt"},
      // One native name that a drive path would split into a climb.
      {c + "/www/docs/ev\\..\\..\\index.htm", platform::kInvalidName, ""},
      {"", platform::kPathNotFound, ""},
      {"C:www", platform::kPathNotFound, ""},
      {"C:\\" + std::string(257, 'a'), platform::kFilenameTooLong, ""},
  };
  for (const Case& k : cases) {
    char out[platform::kMaxPath] = "junk";
    EXPECT_EQ(NormalizePath(k.given.c_str(), out, sizeof out), k.status) << k.given;
    EXPECT_EQ(out, k.normal) << k.given;
  }
  char small[8];
  EXPECT_EQ(NormalizePath("C:\\www\\index.htm", small, sizeof small), platform::kFilenameTooLong);
  EXPECT_EQ(NormalizePath("C:\\www", nullptr, 0), platform::kFilenameTooLong);
}

TEST(NormalizePathTest, NamesHoldingABackslashAreNeitherShownNorListed) {
  testsupport::TempPrefix prefix;
  prefix.WriteFile(prefix.DriveC("www\\index.htm"), "<html>");
  std::string odd = prefix.DriveC("www\\docs") + "/ev\\..\\..\\index.htm";
  prefix.WriteFile(prefix.DriveC("www\\docs\\plain.htm"), "<html>");
  prefix.WriteFile(odd, "<html>");

  char shown[platform::kMaxPath];
  platform::DisplayPath(odd.c_str(), shown, sizeof shown);
  EXPECT_EQ(std::string(shown), odd);  // not in drive form: it would name C:\www\index.htm

  platform::FindData data;
  platform::FindHandle find = platform::FindFirstFile("C:\\www\\docs\\*", &data);
  ASSERT_NE(find, nullptr);
  std::string names = data.name;
  while (platform::FindNextFile(find, &data)) names += std::string(",") + data.name;
  platform::FindClose(find);
  EXPECT_EQ(names, "plain.htm");
}

}  // namespace
