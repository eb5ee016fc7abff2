// How the host reads the extensions registered in winfile.ini [AddOns].
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/fmhost/fm_host.h"
#include "platform/profile_sections.h"
#include "tests/support/test_prefix.h"
#include "ui/headless.h"
#include "ui/renderer.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(AddOnsSection, KeysOfTheFirstSectionInFileOrder) {
  testsupport::TempPrefix prefix;
  prefix.WriteFile(prefix.DriveC("WINNT/winfile.ini"),
                   "[Settings]\r\nWindow=0,0,640,480\r\n"
                   "[addons]\r\n"
                   "; registered by the installer\r\n"
                   "  QUIRN File Manager Extension = C:\\WINNT\\system32\\aclfm.dll\r\n"
                   "\r\n"
                   "not a key line\r\n"
                   "Other=other.dll\r\n"
                   "quirn file manager extension=again.dll\r\n"
                   "[Other]\r\nIgnored=x\r\n"
                   "[AddOns]\r\nLater=later.dll\r\n");
  std::vector<std::string> keys;
  ASSERT_EQ(platform::GetProfileSectionKeys("winfile.ini", "AddOns", &keys), platform::kOk);
  EXPECT_THAT(keys, ElementsAre("QUIRN File Manager Extension", "Other"));

  ASSERT_EQ(platform::GetProfileSectionKeys("winfile.ini", "Missing", &keys), platform::kOk);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(platform::GetProfileSectionKeys("nothere.ini", "AddOns", &keys), platform::kFileNotFound);
  EXPECT_EQ(platform::GetProfileSectionKeys("winfile.ini", "", &keys), platform::kInvalidParameter);
}

TEST(AddOnsSection, AnOverlongOrEmptyModulePathIsReportedAndSkipped) {
  testsupport::TempPrefix prefix;
  prefix.WriteFile(prefix.DriveC("WINNT/winfile.ini"),
                   "[AddOns]\r\nLong=C:\\" + std::string(300, 'a') + ".dll\r\nEmpty=\r\n");
  ui::HeadlessDriver driver;
  ui::ScopedRenderer use(&driver);
  std::vector<std::string> reports;
  fmhost::Host host([&](const std::string& line) { reports.push_back(line); });
  EXPECT_EQ(host.LoadFromProfile(), 0);
  EXPECT_THAT(reports, ElementsAre(HasSubstr("\"Long\""), HasSubstr("\"Empty\"")));
  EXPECT_THAT(reports[0], HasSubstr("longer than 259 characters"));
  EXPECT_THAT(reports[1], HasSubstr("no module named"));
}

}  // namespace
