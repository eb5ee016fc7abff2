// Profile (INI) files: reading one key, rewriting one key and keeping the rest.
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/files_testing.h"
#include "platform/win32_errno.h"
#include "tests/support/test_prefix.h"

namespace {

using namespace platform;

constexpr const char kWinfile[] =
    "; File Manager settings\r\n"
    "[Settings]\r\n"
    "Window=0,0,640,480, , ,1\r\n"
    "\r\n"
    "[AddOns]\r\n"
    "Other Tool = C:\\tools\\other.dll \r\n"
    ";Commented=C:\\old.dll\r\n"
    "not a key line\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "\r\n"
    "[addons]\r\n"
    "Late=ignored, only the first section counts\r\n";

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override { prefix_.WriteFile(Winfile(), kWinfile); }
  std::string Winfile() { return prefix_.DriveC("WINNT/winfile.ini"); }
  std::string Get(const char* file, const char* section, const char* key, const char* fallback = "none") {
    char out[128];
    uint32_t n = GetProfileString(file, section, key, fallback, out, sizeof out);
    EXPECT_EQ(n, strlen(out));
    return out;
  }
  testsupport::TempPrefix prefix_;
};

TEST_F(ProfileTest, ReadsOneKeyWithoutRegardToCase) {
  struct Case {
    const char* file;
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"winfile.ini", "AddOns", "Other Tool", "C:\\tools\\other.dll"},
      {"WINFILE.INI", "ADDONS", "other tool", "C:\\tools\\other.dll"},
      {"C:\\WINNT\\winfile.ini", "settings", "WINDOW", "0,0,640,480, , ,1"},
      {"winfile.ini", "AddOns", "Quoted", "  spaced  "},
      {"winfile.ini", "AddOns", "Commented", "none"},
      {"winfile.ini", "AddOns", ";Commented", "none"},
      {"winfile.ini", "AddOns", "not a key line", "none"},
      {"winfile.ini", "AddOns", "Late", "none"},
      {"winfile.ini", "Missing", "Window", "none"},
      {"missing.ini", "AddOns", "Other Tool", "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Get(c.file, c.section, c.key), c.value) << c.section << "/" << c.key;
  }
  char small[5];
  EXPECT_EQ(GetProfileString("winfile.ini", "AddOns", "Other Tool", "", small, sizeof small), 4u);
  EXPECT_STREQ(small, "C:\\t");
  EXPECT_EQ(GetProfileString("winfile.ini", "AddOns", "Missing", nullptr, small, sizeof small), 0u);
  EXPECT_STREQ(small, "");
}

TEST_F(ProfileTest, WritingOneKeyKeepsEveryOtherLine) {
  ASSERT_TRUE(WriteProfileString("winfile.ini", "addons", "QUIRN File Manager Extension",
                                 "C:\\WINNT\\system32\\aclfm.dll"));
  std::string expected = kWinfile;
  expected.insert(expected.find("Quoted=") + strlen("Quoted=\"  spaced  \"\r\n"),
                  "QUIRN File Manager Extension=C:\\WINNT\\system32\\aclfm.dll\r\n");
  EXPECT_EQ(prefix_.ReadFile(Winfile()), expected);
  EXPECT_EQ(Get("winfile.ini", "AddOns", "quirn file manager extension"), "C:\\WINNT\\system32\\aclfm.dll");

  // Replacing keeps the key's place and the case it was written in.
  ASSERT_TRUE(WriteProfileString("winfile.ini", "AddOns", "OTHER TOOL", "D:\\new.dll"));
  std::string replaced = expected;
  replaced.replace(replaced.find("Other Tool = C:\\tools\\other.dll \r\n"),
                   strlen("Other Tool = C:\\tools\\other.dll \r\n"), "Other Tool=D:\\new.dll\r\n");
  EXPECT_EQ(prefix_.ReadFile(Winfile()), replaced);

  // A null value removes the key; a null key removes the section.
  ASSERT_TRUE(WriteProfileString("winfile.ini", "AddOns", "Other Tool", nullptr));
  EXPECT_EQ(Get("winfile.ini", "AddOns", "Other Tool"), "none");
  ASSERT_TRUE(WriteProfileString("winfile.ini", "Settings", nullptr, nullptr));
  std::string text = prefix_.ReadFile(Winfile());
  EXPECT_EQ(text.find("Window="), std::string::npos);
  EXPECT_EQ(text.rfind("; File Manager settings\r\n[AddOns]\r\n", 0), 0u) << text;
}

TEST_F(ProfileTest, NewFilesAndSectionsUseCrLf) {
  prefix_.WriteFile(prefix_.DriveC("data/lf.ini"), "[A]\nx=1\n");
  ASSERT_TRUE(WriteProfileString("C:\\data\\lf.ini", "B", "y", "2"));
  EXPECT_EQ(prefix_.ReadFile(prefix_.DriveC("data/lf.ini")), "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
  ASSERT_TRUE(WriteProfileString("new.ini", "Section", "Key", "Value"));
  EXPECT_EQ(prefix_.ReadFile(prefix_.DriveC("WINNT/new.ini")), "[Section]\r\nKey=Value\r\n");
  EXPECT_EQ(Get("new.ini", "section", "key"), "Value");
}

TEST_F(ProfileTest, RefusesWhatWouldBreakTheFile) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"AddOns", "Evil", "x\r\n[Other]\r\nKey=y"},
      {"AddOns", "Evil=1", "x"},
      {"AddOns", "Evil\nKey", "x"},
      {"AddOns", ";Evil", "x"},
      {"Add]Ons", "Key", "x"},
      {"", "Key", "x"},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(WriteProfileString("winfile.ini", c.section, c.key, c.value)) << c.key;
    EXPECT_EQ(LastError(), kInvalidParameter) << c.key;
  }
  EXPECT_EQ(prefix_.ReadFile(Winfile()), kWinfile);
}

TEST_F(ProfileTest, AFailedRewriteLeavesTheOldFile) {
  files_testing::FailWrites(kDiskFull);
  EXPECT_FALSE(WriteProfileString("winfile.ini", "AddOns", "Key", "Value"));
  files_testing::FailWrites(kOk);
  EXPECT_EQ(LastError(), kDiskFull);
  EXPECT_EQ(prefix_.ReadFile(Winfile()), kWinfile);
  EXPECT_FALSE(WriteProfileString("C:\\nodir\\x.ini", "A", "b", "c"));
  EXPECT_EQ(LastError(), kPathNotFound);
}

}  // namespace
