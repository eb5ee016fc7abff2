// Which sample sets and files the copy list holds, by stored version and mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "setup/copy_plan.h"
#include "setup/install.h"

namespace {

struct Sets {
  bool a, b, c, d, vac;
};

Sets SetsIn(const std::vector<setup::CopyStep>& plan) {
  auto has = [&](const char* section) {
    return std::any_of(plan.begin(), plan.end(), [&](const setup::CopyStep& s) {
      return s.kind == setup::CopyStep::kSection && s.section == section;
    });
  };
  bool vac = std::any_of(plan.begin(), plan.end(), [](const setup::CopyStep& s) {
    return s.kind == setup::CopyStep::kEmptyHiddenFile;
  });
  return {has("custom"), has("wais"), has("ext_auth"), has("verity"), vac};
}

TEST(CopyPlanTest, SampleSetsFollowTheStoredVersionAndTheMode) {
  struct Case {
    const char* version;  // null: none stored
    int mode;
    Sets expected;
  } cases[] = {
      // A first installation gets everything, whatever the boxes would say.
      {nullptr, setup::kFreshInstall, {true, true, true, true, true}},
      {"Version 1.2", setup::kKeepAll, {false, false, false, false, false}},
      {"Version 1.2", setup::kReinstallSamples, {true, true, true, true, false}},
      {"Version 1.2", setup::kResetConfiguration, {false, false, false, false, true}},
      {"Version 1.2", setup::kResetAndReinstall, {true, true, true, true, true}},
      // Code 3: below D's threshold only; the first box recreates the file.
      {"Version 1.1", setup::kResetConfiguration, {false, false, false, true, true}},
      {"version 1.1", setup::kKeepAll, {false, false, false, true, false}},
      // Code 1, a text no version wrote: B, C and D even when keeping all.
      {"Something else", setup::kKeepAll, {false, true, true, true, true}},
      {"V1.1 Beta 2", setup::kKeepAll, {false, false, true, true, false}},
      {"Version 1.1a", setup::kKeepAll, {false, false, false, true, false}},
      {"Version 1.2 Beta", setup::kKeepAll, {false, false, false, false, false}},
      {setup::kDomesticBetaVersion, setup::kResetConfiguration, {false, false, false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version ? c.version : "(none)") + " mode " + std::to_string(c.mode));
    setup::CopyPlanInput in;
    in.installMode = c.mode;
    in.previousVersionCode = c.version ? setup::VersionCode(c.version) : 0;
    in.installDirectory = "C:\\www\\";
    in.systemDirectory = "C:\\WINNT\\system32";
    in.windowsDirectory = "C:\\WINNT";
    Sets got = SetsIn(setup::PlanCopyList(in));
    EXPECT_EQ(got.a, c.expected.a);
    EXPECT_EQ(got.b, c.expected.b);
    EXPECT_EQ(got.c, c.expected.c);
    EXPECT_EQ(got.d, c.expected.d);
    EXPECT_EQ(got.vac, c.expected.vac);
  }
}

TEST(CopyPlanTest, SetARenamesTheOldDefaultPageBeforeItsSection) {
  setup::CopyPlanInput in;
  in.installDirectory = "C:\\www\\";
  in.systemDirectory = "C:\\WINNT\\system32";
  in.windowsDirectory = "C:\\WINNT";
  auto plan = setup::PlanCopyList(in);
  auto rename = std::find_if(plan.begin(), plan.end(), [](const setup::CopyStep& s) {
    return s.kind == setup::CopyStep::kRenameOld && s.path == "C:\\www\\default.htm";
  });
  auto custom = std::find_if(plan.begin(), plan.end(),
                             [](const setup::CopyStep& s) { return s.section == "custom"; });
  ASSERT_NE(rename, plan.end());
  ASSERT_NE(custom, plan.end());
  EXPECT_LT(rename - plan.begin(), custom - plan.begin());
  // extn_dll2 goes into the folder set B made, which it does not create again.
  auto second = std::find_if(plan.begin(), plan.end(),
                             [](const setup::CopyStep& s) { return s.section == "extn_dll2"; });
  ASSERT_NE(second, plan.end());
  EXPECT_EQ(second->path, "C:\\www\\scripts\\EXTN_DLL\\");
  EXPECT_EQ(std::count_if(plan.begin(), plan.end(),
                          [](const setup::CopyStep& s) {
                            return s.kind == setup::CopyStep::kCreateDirectory &&
                                   s.path == "C:\\www\\scripts\\EXTN_DLL\\";
                          }),
            1);
}

}  // namespace
