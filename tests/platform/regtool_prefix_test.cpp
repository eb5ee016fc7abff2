// The scripts take the prefix from `regtool prefix`, so it must be the one
// every program uses, a relative XDG_DATA_HOME ignored as the platform does.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/prefix.h"
#include "tests/support/test_prefix.h"

namespace {

// Sets or clears one variable for the scope, putting back what it was.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(RegtoolPrefix, PrintsThePrefixEveryProgramUses) {
  struct Case {
    const char* vantoria;
    const char* xdg;
    const char* expected;
  } cases[] = {
      {"/srv/vant", "/data", "/srv/vant"},
      {"", "/data", "/data/vantoria"},
      {nullptr, "/data", "/data/vantoria"},
      {nullptr, "relative/data", "/home/tester/.local/share/vantoria"},
      {nullptr, nullptr, "/home/tester/.local/share/vantoria"},
  };
  ScopedEnv home("HOME", "/home/tester");
  for (const Case& c : cases) {
    ScopedEnv vantoria("VANTORIA_PREFIX", c.vantoria);
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    SCOPED_TRACE(std::string(c.vantoria ? c.vantoria : "(unset)") + " " +
                 (c.xdg ? c.xdg : "(unset)"));
    ASSERT_EQ(platform::PrefixDir(), c.expected);
    auto r = testsupport::RunProgram("regtool", {"prefix"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(c.expected) + "\n");
  }
}

TEST(RegtoolPrefix, TakesNoArguments) {
  auto r = testsupport::RunProgram("regtool", {"prefix", "extra"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("prefix takes no arguments"), std::string::npos) << r.err;
}

}  // namespace
