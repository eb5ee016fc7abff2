// realmtool end to end: the commands an administrator runs, checked against
// what the server's cache then reads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "realm/bauth.h"
#include "realm/bauthcmn.h"
#include "realm/password.h"
#include "tests/realm/realm_fixture.h"
#include "tests/terminal/tmux_session.h"

namespace {

using realmtest::RealmReg;
using testsupport::RunProgram;
using testsupport::RunResult;

class RealmtoolTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::InstallTestModules(prefix); }
  testsupport::TempPrefix prefix;
  void TearDown() override {
    bauth::FreeRealms();
    bauthcmn::FreeRealms();
  }
  RunResult Tool(const std::vector<std::string>& args, const std::string& input = "") {
    return RunProgram("realmtool", args, input);
  }
  void Ok(const std::vector<std::string>& args, const std::string& input = "") {
    RunResult r = Tool(args, input);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
  }
  void LoadCache() {
    platform::ScopedRegKey parameters(realmtest::OpenParameters());
    bauth::LoadRealms(parameters.get());
    bauthcmn::LoadRealms(parameters.get());
  }
  std::string Pass(const std::string& realm, const std::string& user) {
    platform::ScopedRegKey key;
    std::string path = std::string(realmtest::kParametersPath) + "\\Realms\\" + realm +
                       "\\Users\\" + user;
    if (platform::RegOpenKey(platform::kHkeyLocalMachine, path.c_str(), key.out()) != 0) {
      return "<no user>";
    }
    char text[100] = {};
    uint32_t size = sizeof text - 1;
    platform::Status status = platform::RegQueryValue(key.get(), "Pass", nullptr, text, &size);
    return status == 0 ? text : "<no Pass>";
  }
};

TEST_F(RealmtoolTest, HelpAndUsageErrors) {
  RunResult help = Tool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: realmtool COMMAND"), std::string::npos);
  EXPECT_NE(help.out.find("--password-stdin"), std::string::npos);

  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"users"}, "users takes 1 argument(s)"},
      {{"add-user", "R", "bob", "--password", "secret"}, "not taken from the command line"},
      {{"add-user", "R", "bob", "--password=secret"}, "not taken from the command line"},
      {{"add-user", "R", "bob", "--cost", "3"}, "--cost takes a number from 4 to 31"},
      {{"users", "R", "--password-stdin"}, "goes with add-user, passwd and verify only"},
      {{"add-user", "R", "bob", "--bogus"}, "unknown option --bogus"},
  };
  for (const Case& c : cases) {
    RunResult r = Tool(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST_F(RealmtoolTest, ManagesARegistryRealmTheServerThenReads) {
  Ok({"add-realm", "Staff"});
  Ok({"add-user", "Staff", "alice", "--password-stdin", "--cost", "4", "--description", "Alice A."},
     "wonderland\n");
  Ok({"add-user", "Staff", "bob", "--password-stdin", "--cost=5"}, "builder\r\n");
  Ok({"add-group", "Staff", "crew", "--description", "The crew"});
  Ok({"add-member", "Staff", "CREW", "ALICE"});
  Ok({"add-member", "Staff", "crew", "bob"});
  EXPECT_EQ(Pass("Staff", "alice").substr(0, 7), "$2b$04$");
  EXPECT_EQ(Pass("Staff", "bob").substr(0, 7), "$2b$05$");
  EXPECT_EQ(Tool({"users", "staff"}).out, "alice\nbob\n");
  EXPECT_EQ(Tool({"groups", "Staff"}).out, "crew\n");
  EXPECT_EQ(Tool({"members", "Staff", "crew"}).out, "alice\nbob\n");  // as the user is spelt

  LoadCache();
  EXPECT_TRUE(bauth::VerifyRealmPassword("Staff", "alice", "wonderland"));
  EXPECT_TRUE(bauth::VerifyRealmPassword("Staff", "bob", "builder"));
  EXPECT_TRUE(bauth::IsCachedGroupMember("Staff", "alice", "crew"));
  // The installer's reader keeps the group: it has Members and Description.
  EXPECT_TRUE(bauthcmn::IsCachedGroupMember("Staff", "bob", "crew"));

  Ok({"passwd", "Staff", "ALICE", "--password-stdin", "--cost", "4"}, "looking-glass\n");
  Ok({"remove-member", "Staff", "crew", "bob"});
  LoadCache();
  EXPECT_FALSE(bauth::VerifyRealmPassword("Staff", "alice", "wonderland"));
  EXPECT_TRUE(bauth::VerifyRealmPassword("Staff", "alice", "looking-glass"));
  EXPECT_FALSE(bauth::IsCachedGroupMember("Staff", "bob", "crew"));

  Ok({"remove-user", "Staff", "alice"});
  EXPECT_EQ(Tool({"members", "Staff", "crew"}).out, "");
  EXPECT_EQ(Tool({"users", "Staff"}).out, "bob\n");
  Ok({"remove-group", "Staff", "crew"});
  EXPECT_EQ(Tool({"groups", "Staff"}).out, "");
}

// The server keeps realms and verified passwords until a Flush: a change
// says so in its last line, and --flush sends it (to the service stand-in
// here, which logs the control). A command that only reads takes no --flush.
TEST_F(RealmtoolTest, AChangeSaysItNeedsAFlushAndFlushSendsIt) {
  RunResult realm = Tool({"add-realm", "Staff"});
  EXPECT_EQ(realm.out, "The server sees this after a Flush: vantsvc --flush (or give --flush).\n");
  RunResult stopped = Tool({"add-user", "Staff", "ann", "--no-password", "--flush"});
  EXPECT_EQ(stopped.status, 0) << stopped.err;
  EXPECT_EQ(stopped.out, "The server is not running; it reads this when it starts.\n");
  std::string log = prefix.dir() + "/service.log";
  ASSERT_EQ(RunProgram("vantsvc", {"--register"}).status, 0);
  ASSERT_EQ(RunProgram("vantsvc", {"--start", "--lifetime", "60", "--log", log}).status, 0);
  RunResult flushed = Tool({"passwd", "Staff", "ann", "--password-stdin", "--cost", "4", "--flush"}, "new\n");
  RunProgram("vantsvc", {"--stop"});
  EXPECT_EQ(flushed.status, 0) << flushed.err;
  EXPECT_EQ(flushed.out, "Flushed: the server sees this now.\n");
  EXPECT_NE(prefix.ReadFile(log).find("control 128 flushed"), std::string::npos);
  RunResult reading = Tool({"users", "Staff", "--flush"});
  EXPECT_EQ(reading.status, 2);
  EXPECT_NE(reading.err.find("--flush goes with the commands that change something"), std::string::npos);
}

TEST_F(RealmtoolTest, RefusalsSayWhatIsWrong) {
  RealmReg(prefix, R"(
[REALMS\Staff\Users\alice]
"Pass"=""

[REALMS\Staff\Groups\crew]
"Members"=hex(7):61,6c,69,63,65,00,00
"Description"=""

[REALMS\Mod]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="vt_full.dll"
)");
  struct Case {
    std::vector<std::string> args;
    std::string input;
    const char* message;
  } cases[] = {
      {{"users", "Nowhere"}, "", "no realm \"Nowhere\""},
      {{"add-user", "Nowhere", "x", "--no-password"}, "", "no realm \"Nowhere\""},
      {{"add-user", "Staff", "ALICE", "--no-password"}, "", "user \"ALICE\" already exists"},
      {{"add-group", "Staff", "Crew"}, "", "group \"Crew\" already exists"},
      {{"add-realm", "staff"}, "", "realm \"staff\" already exists"},
      {{"add-member", "Staff", "crew", "alice"}, "", "already a member"},
      {{"add-member", "Staff", "crew", "carl"}, "", "no user \"carl\""},
      {{"remove-member", "Staff", "crew", "carl"}, "", "not a member"},
      {{"passwd", "Staff", "carl", "--password-stdin"}, "pw\n", "no user \"carl\""},
      {{"add-user", "Mod", "carl", "--no-password"}, "", "served by its module \"vt_full.dll\""},
      {{"add-member", "Mod", "staff", "alice"}, "", "served by its module"},
      {{"add-user", "Staff", "a,b", "--no-password"}, "", "not allowed"},
      {{"add-user", "Staff", "*", "--no-password"}, "", "not allowed"},
      {{"add-user", "Staff", std::string(65, 'u'), "--no-password"}, "", "1 to 64 characters"},
      {{"add-realm", std::string(33, 'r')}, "", "1 to 32 characters"},
      {{"add-user", "Staff", "carl"}, "", "no terminal"},
      {{"add-user", "Staff", "carl", "--password-stdin"}, "", "no password on standard input"},
      {{"add-user", "Staff", "carl", "--password-stdin"}, "\n", "empty password refused"},
      {{"add-user", "Staff", "carl", "--password-stdin"}, std::string(33, 'p') + "\n",
       "at most 32 characters, the most Basic authentication hands to the server"},
      {{"passwd", "Staff", "alice", "--password-stdin"}, std::string(40, 'p') + "\n",
       "at most 32 characters"},
  };
  for (const Case& c : cases) {
    RunResult r = Tool(c.args, c.input);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << " / " << r.err;
  }
  EXPECT_EQ(Tool({"users", "Staff"}).out, "alice\n");  // nothing was added
  EXPECT_EQ(Tool({"users", "Mod"}).out, "alice\nbob\nALICE\n");
  EXPECT_EQ(Tool({"members", "Mod", "admins"}).out, "Alice\n");
}

// verify answers as the server does: a password longer than Basic
// authentication carries fails, even against a hash stored for it before
// the limit was kept.
TEST_F(RealmtoolTest, VerifyRefusesWhatTheServerCanNeverAccept) {
  Ok({"add-realm", "Staff"});
  std::string longest(32, 'k');
  Ok({"add-user", "Staff", "alice", "--password-stdin", "--cost", "4"}, longest + "\n");
  RunResult fits = Tool({"verify", "Staff", "alice", "--password-stdin"}, longest + "\n");
  EXPECT_EQ(fits.status, 0) << fits.err;
  std::string tooLong(40, 'k');
  char stored[kStoredPasswordSize];
  ASSERT_TRUE(EncodePassword(tooLong.c_str(), 4, stored, sizeof stored));
  RealmReg(prefix, std::string("[REALMS\\Staff\\Users\\bob]\n\"Pass\"=\"") + stored + "\"\n");
  RunResult refused = Tool({"verify", "Staff", "bob", "--password-stdin"}, tooLong + "\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("the server takes at most 32 characters of a password"), std::string::npos)
      << refused.err;
}

TEST_F(RealmtoolTest, PasswordTakesTheRealmsStoredForm) {
  RealmReg(prefix, R"(
[REALMS\Enc]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="vt_encrypt_only.dll"

[REALMS\Enc\Users]

[REALMS\Enc\Groups]
)");
  Ok({"add-user", "Enc", "ann", "--password-stdin"}, "secret\n");
  EXPECT_EQ(Pass("Enc", "ann"), "enc:terces");
  Ok({"add-user", "Enc", "nopw", "--no-password"});
  EXPECT_EQ(Pass("Enc", "nopw"), "enc:");
  LoadCache();
  EXPECT_TRUE(bauth::VerifyRealmPassword("Enc", "ann", "secret"));
}

TEST_F(RealmtoolTest, RealmsListShowsWhatServesEach) {
  RealmReg(prefix, R"(
[REALMS\Default]
"UseExternalDLL"=""

[REALMS\Enc]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="vt_encrypt_only.dll"

[REALMS\Gone]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="nosuch.dll"

[REALMS\Gone\Users]

[REALMS\Gone\Groups]

[REALMS\Mod]
"EnableExternalDLL"=dword:00000001
"UseExternalDLL"="vt_verify_only.dll"
)");
  RunResult r = Tool({"realms"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Default\tregistry; not served until it has users and groups\n"
            "Enc\tregistry, passwords in the form of module vt_encrypt_only.dll; not served until "
            "it has users and groups\n"
            "Gone\tregistry (module nosuch.dll cannot be loaded: No module of that name was "
            "found)\n"
            "Mod\tmodule vt_verify_only.dll\n");
  RunResult add = Tool({"add-user", "Gone", "x", "--no-password"});
  EXPECT_EQ(add.status, 0);
  EXPECT_NE(add.err.find("warning: module \"nosuch.dll\""), std::string::npos) << add.err;
}

// The password prompt on a real terminal: typed characters are not shown.
using TerminalTest = RealmtoolTest;

TEST_F(TerminalTest, PasswordIsAskedTwiceWithoutEcho) {
  if (!termtest::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Ok({"add-realm", "Staff"});
  termtest::TmuxSession session(termtest::Quote(testsupport::BinPath("realmtool")) +
                                    " add-user Staff alice --cost 4",
                                100, 12);
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("New password:")) << session.Screen();
  session.Keys({"typed-secret", "Enter"});
  ASSERT_TRUE(session.WaitFor("Retype new password:")) << session.Screen();
  session.Keys({"typed-secret", "Enter"});
  std::string screen;
  ASSERT_TRUE(session.WaitFor("exited with", &screen)) << screen;
  EXPECT_NE(screen.find("exited with 0"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("typed-secret"), std::string::npos) << screen;
  LoadCache();
  EXPECT_TRUE(bauth::VerifyRealmPassword("Staff", "alice", "typed-secret"));
}

}  // namespace
