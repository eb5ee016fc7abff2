// A prefix another user controls is never trusted: every program refuses
// it before using anything in it, and a run folder that is a link another
// user planted is never followed, not even for a prefix a group shares.
// The other user is nobody, made so with setpriv (the tests run as root).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/prefix.h"
#include "platform/status.h"
#include "tests/support/test_prefix.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::RunProgram;
using testsupport::RunResult;

constexpr uid_t kNobody = 65534;

class PrefixTrust : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make files another user's";
    std::string pattern = (fs::temp_directory_path() / "vantoria-victim-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    victim_ = pattern;
    ASSERT_EQ(chmod(victim_.c_str(), 0755), 0);
    unsetenv(platform::kAllowSharedPrefixVariable);
  }
  void TearDown() override {
    unsetenv(platform::kAllowSharedPrefixVariable);
    if (!victim_.empty()) fs::remove_all(victim_);
  }

  // Runs a command as nobody.
  static RunResult AsNobody(const std::vector<std::string>& command) {
    std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    args.insert(args.end(), command.begin(), command.end());
    return RunProgram("/usr/bin/setpriv", args);
  }
  static mode_t ModeOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
  }
  static void Shared(bool on) {
    if (on) setenv(platform::kAllowSharedPrefixVariable, "1", 1);
    else unsetenv(platform::kAllowSharedPrefixVariable);
  }

  std::string victim_;
};

// What root's installer did: it followed a run link nobody planted and made
// its target 0700.
TEST_F(PrefixTrust, ARunLinkAnotherUserPlantedIsNeverFollowed) {
  testsupport::TempPrefix prefix;
  ASSERT_EQ(chown(prefix.dir().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(prefix.dir().c_str(), 0755), 0);
  fs::remove_all(prefix.dir() + "/run");
  RunResult planted = AsNobody({"/bin/ln", "-s", victim_, prefix.dir() + "/run"});
  ASSERT_EQ(planted.status, 0) << planted.err;

  for (bool shared : {false, true}) {
    Shared(shared);
    RunResult setup = RunProgram("SETUP.EXE", {"--destination", "C:\\www"});
    EXPECT_EQ(setup.status, 2) << setup.out << setup.err;
    EXPECT_THAT(setup.err, HasSubstr("SETUP.EXE: refusing the installation at " + prefix.dir()));
    EXPECT_THAT(setup.err, HasSubstr(shared ? prefix.dir() + "/run is a link (owned by nobody (uid 65534))"
                                            : prefix.dir() + " is owned by nobody (uid 65534)"));
    EXPECT_FALSE(platform::EnsurePrefixLayout());
    EXPECT_EQ(platform::LastError(), platform::kAccessDenied);
    EXPECT_EQ(ModeOf(victim_), 0755u) << "the link's target keeps its mode";
  }
  Shared(false);
  std::string why;
  EXPECT_EQ(platform::CheckPrefixTrust(&why), platform::kAccessDenied);
  ASSERT_EQ(unlink((prefix.dir() + "/run").c_str()), 0);
  ASSERT_EQ(chown(prefix.dir().c_str(), 0, 0), 0);
}

// Each way another user can hold a part of the prefix, and what a group
// share (VANTORIA_ALLOW_SHARED_PREFIX=1) lets through.
TEST_F(PrefixTrust, EveryProgramRefusesWhatAnotherUserControls) {
  struct Case {
    const char* what;
    std::function<void(const std::string& prefix)> make;
    const char* said;  // after the prefix's path
    bool sharedAllows;
  } cases[] = {
      {"the prefix", [](const std::string& p) { ASSERT_EQ(chown(p.c_str(), kNobody, kNobody), 0); },
       " is owned by nobody (uid 65534), not by you or root", true},
      {"drives", [](const std::string& p) { ASSERT_EQ(chown((p + "/drives").c_str(), kNobody, kNobody), 0); },
       "/drives is owned by nobody", true},
      {"drive C:", [](const std::string& p) { ASSERT_EQ(chown((p + "/drives/c").c_str(), kNobody, kNobody), 0); },
       "/drives/c is owned by nobody", true},
      {"drive C: behind a link",
       [this](const std::string& p) {
         fs::rename(p + "/drives/c", victim_ + "/c");
         ASSERT_EQ(chown((victim_ + "/c").c_str(), kNobody, kNobody), 0);
         ASSERT_EQ(symlink((victim_ + "/c").c_str(), (p + "/drives/c").c_str()), 0);
       },
       "", true},
      {"the registry", [](const std::string& p) { ASSERT_EQ(chown((p + "/registry.db").c_str(), kNobody, kNobody), 0); },
       "/registry.db is owned by nobody", true},
      {"run", [](const std::string& p) { ASSERT_EQ(chown((p + "/run").c_str(), kNobody, kNobody), 0); },
       "/run is owned by nobody", true},
      {"a group-writable prefix",
       [](const std::string& p) {
         ASSERT_EQ(chown(p.c_str(), 0, kNobody), 0);  // a group of more than its owner
         ASSERT_EQ(chmod(p.c_str(), 0775), 0);
       },
       " (owned by root (uid 0)) can be written by its group (mode 0775; a prefix a group shares needs "
       "VANTORIA_ALLOW_SHARED_PREFIX=1)",
       true},
      {"a prefix anyone may write", [](const std::string& p) { ASSERT_EQ(chmod(p.c_str(), 0777), 0); },
       " (owned by root (uid 0)) can be written by anyone (mode 0777)", false},
      // Sticky as /tmp is: fine on the way, but anyone could plant what the
      // prefix, drives or a drive does not hold yet (setup.log, share, a
      // folder the installer writes into).
      {"a sticky prefix anyone may write", [](const std::string& p) { ASSERT_EQ(chmod(p.c_str(), 01777), 0); },
       " (owned by root (uid 0)) can be written by anyone (mode 1777)", false},
      {"sticky drives", [](const std::string& p) { ASSERT_EQ(chmod((p + "/drives").c_str(), 01777), 0); },
       "/drives (owned by root (uid 0)) can be written by anyone (mode 1777)", false},
      {"a sticky drive C: behind a link",
       [this](const std::string& p) {
         fs::rename(p + "/drives/c", victim_ + "/sticky-c");
         ASSERT_EQ(chmod((victim_ + "/sticky-c").c_str(), 01777), 0);
         ASSERT_EQ(symlink((victim_ + "/sticky-c").c_str(), (p + "/drives/c").c_str()), 0);
       },
       "", false},
  };
  for (const Case& c : cases) {
    testsupport::TempPrefix prefix;
    ASSERT_EQ(chmod(prefix.dir().c_str(), 0755), 0);
    c.make(prefix.dir());
    for (const char* program : {"regtool", "QUIRN.EXE"}) {
      RunResult refused = RunProgram(program, {"list"});
      EXPECT_EQ(refused.status, 2) << c.what << ", " << program << ": " << refused.err;
      EXPECT_THAT(refused.err, HasSubstr(std::string(program) + ": refusing the installation at " + prefix.dir() +
                                         ": " + (c.said[0] == '/' || c.said[0] == ' ' ? prefix.dir() : "") + c.said))
          << c.what;
    }
    Shared(true);
    RunResult shared = RunProgram("regtool", {"list"});
    EXPECT_EQ(shared.status == 0, c.sharedAllows) << c.what << " shared: " << shared.err;
    Shared(false);
    // What was given away comes back, so that the prefix can go.
    RunProgram("/bin/chown", {"-R", "-h", "0:0", prefix.dir(), victim_});
  }
}

// A prefix root owns serves another user as it is; a folder its owner's
// own group may write (a user private group) is the owner's still.
TEST_F(PrefixTrust, AnotherUserMayUseAnInstallationRootOwns) {
  testsupport::TempPrefix prefix;
  ASSERT_EQ(chown(prefix.dir().c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(prefix.dir().c_str(), 0775), 0);
  EXPECT_EQ(platform::CheckPrefixTrust(nullptr), platform::kOk) << "root's own group";
  ASSERT_EQ(chmod(prefix.dir().c_str(), 0755), 0);
  RunResult asked = AsNobody({testsupport::BinPath("regtool"), "prefix"});
  EXPECT_EQ(asked.status, 0) << asked.err;
  EXPECT_THAT(asked.err, Not(HasSubstr("refusing")));
  EXPECT_EQ(platform::CheckPrefixTrust(nullptr), platform::kOk);
}

}  // namespace
