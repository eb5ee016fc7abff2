// Running the tools from a chosen working directory.
#include "tests/conventions/cwd.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace conventions {

InDirectory::InDirectory(const std::string& dir) {
  char here[4096];
  if (getcwd(here, sizeof here)) saved_ = here;
  EXPECT_EQ(chdir(dir.c_str()), 0) << dir;
}

InDirectory::~InDirectory() {
  if (!saved_.empty()) {
    EXPECT_EQ(chdir(saved_.c_str()), 0);
  }
}

bool Exists(const std::string& native) {
  struct stat st;
  return stat(native.c_str(), &st) == 0;
}

std::string NoInstallation(const std::string& program, const std::string& prefix) {
  return program + ": no Vantoria installation at " + prefix +
         " (set VANTORIA_PREFIX, or install with setup)\n";
}

}  // namespace conventions
