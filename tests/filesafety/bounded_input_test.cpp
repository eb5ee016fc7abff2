// Every reader of a file stops at its bound: an endless source (/dev/zero)
// ends quickly with an error that says what was too large, and changes
// nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_prefix.h"

namespace {

TEST(BoundedInputTest, EndlessFilesAreRefused) {
  testsupport::TempPrefix prefix;
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {"inifile", {"/dev/zero", "s", "k"}, "larger than 1048576 bytes"},
      {"inifile", {"/dev/zero", "s", "k", "v"}, "larger than 1048576 bytes"},
      {"lodctr", {"/dev/zero"}, "larger than 1048576 bytes"},
      {"aclinfo", {"--check", "/dev/zero"}, "larger than 1 MiB"},
      {"fmhost", {"--answers", "/dev/zero", "--one-shot", "view", "C:\\"}, "larger than 1048576 bytes"},
      {"regtool", {"import", "/dev/zero"}, "larger than 67108864 bytes"},
  };
  for (const Case& c : cases) {
    std::string command = c.program;
    for (const std::string& a : c.args) command += " " + a;
    SCOPED_TRACE(command);
    testsupport::RunResult r = testsupport::RunProgram(c.program, c.args);
    EXPECT_NE(r.status, 0);
    EXPECT_LT(r.status, 128) << "ended by a signal";
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

}  // namespace
