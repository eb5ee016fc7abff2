// realmtool: verify, the names an ACL line and Basic authentication can
// carry, NUL bytes in passwords, and modules that serve only part of a realm.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_prefix.h"

namespace {

using testsupport::RunProgram;
using testsupport::RunResult;

constexpr char kRealms[] =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\Realms";

class RealmtoolMoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::InstallTestModules(prefix);
    ASSERT_EQ(Tool({"add-realm", "Web"}).status, 0);
    RunResult add = Tool({"add-user", "Web", "bob", "--password-stdin", "--cost", "4"}, "secret\n");
    ASSERT_EQ(add.status, 0) << add.err;
  }
  RunResult Tool(const std::vector<std::string>& args, const std::string& input = "") {
    return RunProgram("realmtool", args, input);
  }
  testsupport::TempPrefix prefix;
};

TEST_F(RealmtoolMoreTest, VerifyChecksAPasswordAsTheServerDoes) {
  RunResult right = Tool({"verify", "Web", "BOB", "--password-stdin"}, "secret\n");
  EXPECT_EQ(right.status, 0) << right.err;
  EXPECT_EQ(right.out, "Password for user BOB of realm Web correct.\n");
  for (const char* wrong : {"Secret\n", "\n", "secret \n"}) {
    RunResult r = Tool({"verify", "Web", "bob", "--password-stdin"}, wrong);
    EXPECT_EQ(r.status, 1) << wrong;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "realmtool: password verification failed for user \"bob\" of realm \"Web\"\n");
  }
  EXPECT_EQ(Tool({"verify", "Web", "nobody", "--password-stdin"}, "secret\n").status, 1);
  RunResult noRealm = Tool({"verify", "Nowhere", "bob", "--password-stdin"}, "secret\n");
  EXPECT_EQ(noRealm.status, 1);
  EXPECT_NE(noRealm.err.find("no realm \"Nowhere\""), std::string::npos);
  // Not a terminal, and no --password-stdin: nothing to read the password from.
  RunResult noTerminal = Tool({"verify", "Web", "bob"});
  EXPECT_EQ(noTerminal.status, 1);
  EXPECT_NE(noTerminal.err.find("use --password-stdin"), std::string::npos);
}

TEST_F(RealmtoolMoreTest, NamesAnAclLineCannotCarryAreRefused) {
  const std::string names[] = {"a b",  "a\tb", "a,b", "a;b", "a!b", "a:b", "a\\b",
                               "*",    "+",    "a\x01" "b", "a\x7f", std::string(65, 'n')};
  for (const std::string& name : names) {
    RunResult user = Tool({"add-user", "Web", name, "--no-password"});
    EXPECT_EQ(user.status, 1) << name;
    EXPECT_NE(user.err.find("User name"), std::string::npos) << name << ": " << user.err;
    RunResult group = Tool({"add-group", "Web", name});
    EXPECT_EQ(group.status, 1) << name;
  }
  EXPECT_EQ(Tool({"users", "Web"}).out, "bob\n");
  for (const std::string& name : {std::string("alice.smith-2"), std::string(64, 'n')}) {
    EXPECT_EQ(Tool({"add-user", "Web", name, "--no-password"}).status, 0) << name;
  }
  // A realm is named in a field of its own, and quoted in the challenge.
  EXPECT_EQ(Tool({"add-realm", "Staff \"only\""}).status, 0);
}

TEST_F(RealmtoolMoreTest, APasswordWithANulByteIsRefused) {
  std::string input("se\0cret\n", 8);
  RunResult add = Tool({"add-user", "Web", "ann", "--password-stdin"}, input);
  EXPECT_EQ(add.status, 1);
  EXPECT_EQ(add.err, "realmtool: a password cannot hold a NUL byte\n");
  EXPECT_EQ(Tool({"users", "Web"}).out, "bob\n");
  RunResult passwd = Tool({"passwd", "Web", "bob", "--password-stdin"}, input);
  EXPECT_EQ(passwd.status, 1);
  // The old password stands.
  EXPECT_EQ(Tool({"verify", "Web", "bob", "--password-stdin"}, "secret\n").status, 0);
  RunResult verify = Tool({"verify", "Web", "bob", "--password-stdin"}, input);
  EXPECT_EQ(verify.status, 1);
  EXPECT_EQ(verify.err, "realmtool: a password cannot hold a NUL byte\n");
}

// vt_two.dll exports two of the nine management entries: the server's cache
// binds none of them and reads the registry, the direct operations list
// through the module. Each command says which one it shows.
TEST_F(RealmtoolMoreTest, APartialModuleIsNamedWithWhatEachCommandShows) {
  prefix.Reg(std::string(kRealms) + "\\Part]\n\"EnableExternalDLL\"=dword:00000001\n"
             "\"UseExternalDLL\"=\"vt_two.dll\"\n" + kRealms + "\\Part\\Users\\carl]\n" + kRealms +
             "\\Part\\Groups]\n");
  const std::string warning =
      "realmtool: warning: module \"vt_two.dll\" of realm \"Part\" exports 2 of the 9 management "
      "entries: the server reads the realm's users and groups from the registry, the editor's "
      "lists from the module; ";
  RunResult users = Tool({"users", "Part"});
  EXPECT_EQ(users.status, 0) << users.err;
  EXPECT_EQ(users.err, warning + "this list comes from the module\n");
  EXPECT_EQ(users.out.find("carl"), std::string::npos) << users.out;

  RunResult add = Tool({"add-user", "Part", "dora", "--no-password"});
  EXPECT_EQ(add.status, 0) << add.err;
  EXPECT_EQ(add.err, warning + "this change is made in the registry\n");

  // The server's check reads the registry, where dora was added.
  RunResult verify = Tool({"verify", "Part", "dora", "--password-stdin"}, "\n");
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_EQ(verify.err, warning + "this check reads the registry, as the server does\n");

  RunResult realms = Tool({"realms"});
  EXPECT_NE(realms.out.find("Part\tregistry (module vt_two.dll exports 2 of the 9 management "
                            "entries: the editor lists its users and groups)"),
            std::string::npos)
      << realms.out;
  // A realm whose module serves it whole says nothing of the kind.
  EXPECT_EQ(Tool({"users", "Web"}).err, "");
}

}  // namespace
