// The distribution as the build laid it out, and installations made from
// it with SETUP.EXE into the test's prefix.
#pragma once
#include <string>
#include <vector>

#include "setup/copy_plan.h"
#include "tests/support/test_prefix.h"

namespace disttest {

// <build>/dist, and a file in it (setup.inf's relative path).
std::string DistDir();
std::string DistFile(const std::string& relative);

// Runs SETUP.EXE from `source` (default: the distribution) unattended
// into C:\www of the current prefix.
testsupport::RunResult Install(const std::string& source = "");

// The copy list of a first installation into C:\www.
std::vector<setup::CopyStep> FirstInstallationPlan();

// A drive path's native form in the current prefix.
std::string Native(const std::string& drivePath);

// Opens the distribution's setup.inf (fails the test when it cannot).
void OpenDistInf();

}  // namespace disttest
