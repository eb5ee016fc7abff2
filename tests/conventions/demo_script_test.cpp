// make-demo.sh makes the demonstration once; one interrupted half-way is
// made again on the next run, not taken as done because its registry exists.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "tests/support/test_prefix.h"

namespace {

std::string Quote(const std::string& s) { return "'" + s + "'"; }

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class DemoScript : public ::testing::Test {
 protected:
  int MakeDemo() {
    std::string command = "VANTORIA_PREFIX=" + Quote(demo_) + " bash " +
                          Quote(std::string(VANTORIA_SOURCE_DIR) + "/scripts/make-demo.sh") + " " +
                          Quote(testsupport::BinPath("") + "/..") + " >/dev/null";
    return std::system(command.c_str());
  }

  testsupport::TempPrefix prefix_;
  std::string demo_ = prefix_.dir() + "/demo";
  std::string index_ = demo_ + "/drives/c/www/index.htm";
  std::string unfinished_ = demo_ + "/demo-unfinished";
};

TEST_F(DemoScript, AnInterruptedDemonstrationIsMadeAgain) {
  ASSERT_EQ(MakeDemo(), 0);
  EXPECT_TRUE(Exists(demo_ + "/registry.db"));
  EXPECT_TRUE(Exists(index_));
  EXPECT_FALSE(Exists(unfinished_));

  // Done: a second run leaves it as it is.
  ASSERT_EQ(std::remove(index_.c_str()), 0);
  ASSERT_EQ(MakeDemo(), 0);
  EXPECT_FALSE(Exists(index_));

  // Stopped after the registry was made: the next run finishes it.
  prefix_.WriteFile(unfinished_, "");
  ASSERT_EQ(MakeDemo(), 0);
  EXPECT_TRUE(Exists(index_));
  EXPECT_FALSE(Exists(unfinished_));
}

}  // namespace
