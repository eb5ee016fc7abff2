// The laid-out distribution and installations made from it.
#include "tests/distribution/installed.h"

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "setupkit/setupkit.h"

namespace disttest {

std::string DistDir() { return testsupport::BinPath("../dist"); }

std::string DistFile(const std::string& relative) {
  std::string path = DistDir() + "/" + relative;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

testsupport::RunResult Install(const std::string& source) {
  std::string setup = (source.empty() ? DistDir() : source) + "/SETUP.EXE";
  return testsupport::RunProgram(setup, {"--destination", "C:\\www"});
}

std::vector<setup::CopyStep> FirstInstallationPlan() {
  setup::CopyPlanInput in;
  in.installMode = 0;
  in.previousVersionCode = 0;
  in.installDirectory = "C:\\www\\";
  in.sourceDirectory = DistDir() + "/";
  in.systemDirectory = "C:\\WINNT\\system32";
  in.windowsDirectory = "C:\\WINNT";
  return setup::PlanCopyList(in);
}

std::string Native(const std::string& drivePath) {
  std::string native;
  EXPECT_EQ(platform::ResolvePath(drivePath.c_str(), &native), platform::kOk) << drivePath;
  return native;
}

void OpenDistInf() {
  ASSERT_TRUE(setupkit::FOpenInf(DistFile("setup.inf").c_str())) << setupkit::InfError();
}

}  // namespace disttest
