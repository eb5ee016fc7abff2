// The platform's atomic replace as the save uses it: the attributes given
// for the new content are there the moment it replaces the old, in either
// attribute store, and its temporaries are never listed.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/dosattrib.h"
#include "platform/files.h"
#include "tests/support/test_prefix.h"

namespace savetest {
namespace {

class Replacement : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { platform::dosattrib::SetNoXattrForTesting(GetParam()); }
  void TearDown() override { platform::dosattrib::SetNoXattrForTesting(false); }
  testsupport::TempPrefix prefix_;
};

TEST_P(Replacement, NewContentCarriesItsAttributesAndTheOldOnesGo) {
  prefix_.WriteFile(prefix_.DriveC("www/acl"), "old\r\n");
  ASSERT_TRUE(platform::SetFileAttributes("C:\\www\\acl", platform::kAttrHidden | platform::kAttrSystem));
  platform::TextFile* file = platform::OpenText("C:\\www\\acl", "w");
  ASSERT_NE(file, nullptr);
  platform::SetReplacementAttributes(file, platform::kAttrHidden);
  platform::DeferReplacementSync(file);
  ASSERT_TRUE(platform::WriteText(file, "new\n"));
  // Until the commit the old file is there, with its own attributes, and
  // nothing else is listed.
  EXPECT_EQ(prefix_.ReadFile(prefix_.DriveC("www/acl")), "old\r\n");
  platform::FindData data;
  platform::FindHandle find = platform::FindFirstFile("C:\\www\\*", &data);
  ASSERT_NE(find, nullptr);
  EXPECT_STREQ(data.name, "acl");
  EXPECT_FALSE(platform::FindNextFile(find, &data));
  platform::FindClose(find);

  ASSERT_TRUE(platform::CloseText(file));
  EXPECT_TRUE(platform::SyncFileSystem("C:\\www"));
  EXPECT_EQ(prefix_.ReadFile(prefix_.DriveC("www/acl")), "new\r\n");
  EXPECT_EQ(platform::GetFileAttributes("C:\\www\\acl"), platform::kAttrHidden);
}

TEST_P(Replacement, AbandonedStreamLeavesNoTemporaryAndTheOldFile) {
  prefix_.WriteFile(prefix_.DriveC("www/acl"), "old\r\n");
  platform::TextFile* file = platform::OpenText("C:\\www\\acl", "w");
  ASSERT_NE(file, nullptr);
  platform::SetReplacementAttributes(file, platform::kAttrHidden);
  platform::WriteText(file, "new\n");
  platform::AbandonText(file);
  EXPECT_EQ(prefix_.ReadFile(prefix_.DriveC("www/acl")), "old\r\n");
  EXPECT_EQ(platform::RemoveStaleReplacements("C:\\www", "*"), 0);
}

TEST_P(Replacement, StaleTemporariesGoOnlyForTheTargetsNamed) {
  for (const char* name : {".vtmp-$QUIRN$.DAC-Ab12Cd", ".vtmp-notes.txt-Ab12Cd", "page.htm"})
    prefix_.WriteFile(prefix_.DriveC(std::string("www/") + name), "x");
  EXPECT_EQ(platform::RemoveStaleReplacements("C:\\www", "$QUIRN$.?AC"), 1);
  struct stat st;
  EXPECT_NE(stat(prefix_.DriveC("www/.vtmp-$QUIRN$.DAC-Ab12Cd").c_str(), &st), 0);
  EXPECT_EQ(stat(prefix_.DriveC("www/.vtmp-notes.txt-Ab12Cd").c_str(), &st), 0);
  EXPECT_EQ(stat(prefix_.DriveC("www/page.htm").c_str(), &st), 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, Replacement, ::testing::Bool(),
                         [](const auto& given) { return given.param ? "Database" : "ExtendedAttribute"; });

TEST(ReplacementTemporary, NamesOfTheAtomicReplace) {
  struct Case {
    const char* name;
    bool temporary;
  } cases[] = {{".vtmp-index.htm-Ab12Cd", true}, {".vtmp-$QUIRN$.DAC-x1y2z3", true},
               {".vtmp--abcdef", true},          {".vtmp-index.htm", false},
               {"vtmp-index.htm-Ab12Cd", false}, {".vtmp-index.htm-Ab12C", false},
               {"index.htm", false}};
  for (const Case& c : cases) EXPECT_EQ(platform::IsReplacementTemporary(c.name), c.temporary) << c.name;
}

}  // namespace
}  // namespace savetest
