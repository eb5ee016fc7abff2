// Where a registry lives: the prefix's registry.conf names a PostgreSQL
// database, the administrator sees which (never its password), a
// connection string others could read or change is refused, and regtool
// migrate moves a registry from one store to the other with every name,
// value and order kept.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/prefix.h"
#include "platform/regfile.h"
#include "platform/registry.h"
#include "tests/support/test_prefix.h"

namespace {

using namespace platform;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::RunProgram;
using testsupport::RunResult;

// Checks which store a prefix uses and what happens when it changes, mostly by running the real
// programs and reading their output. A PostgreSQL prefix comes from the fixture, and tests add
// SQLite prefixes that become the current one when constructed. Migration tests export the roots
// before and after a move and compare the texts. After a move this process must reset its
// connection before it reads again, since the store was switched by another process.
constexpr char kTree[] =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Store]\n"
    "\"zulu\"=\"last written first\"\n"
    "\"Alpha\"=dword:00000007\n"
    "\"bytes\"=hex:00,ff,01\n"
    "\"list\"=hex(7):61,00,00,00\n"
    "@=\"default\"\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Store\\b]\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Store\\_x]\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Store\\A\\Deep]\n"
    "\"e\"=\"\"\n"
    "[HKEY_CLASSES_ROOT\\.htm]\n"
    "@=\"htmlfile\"\n";

// Reads whichever registry is current at the time of the call. The fixed order of the roots makes
// two results directly comparable.
std::string Everything() {
  std::string all, one, error;
  for (RegKey root : {kHkeyClassesRoot, kHkeyCurrentUser, kHkeyLocalMachine}) {
    EXPECT_TRUE(ExportRegText(root, "", &one, &error)) << error;
    all += one;
  }
  return all;
}

// 9 is the length of "password=", and the password runs to the next space or to the end of the
// string. From "host=h password=pw dbname=d" it takes "pw". Quoted passwords with spaces are not
// handled.
std::string Password(const std::string& conninfo) {
  size_t at = conninfo.find("password=");
  if (at == std::string::npos) return "";
  std::string password = conninfo.substr(at + 9);
  return password.substr(0, password.find(' '));
}

// Not run per back end, because these tests are about the database store itself.
class RegistryStore : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_REGISTRY(database_); }
  testsupport::TempPrefix database_{testsupport::Registry::kPostgres};
};

TEST_F(RegistryStore, TheAdministratorSeesWhichStoreAndWhereButNeverThePassword) {
  std::string password = Password(database_.conninfo());
  // An empty string is found in any text, so without a password the checks below that it does not
  // appear would fail for the wrong reason.
  ASSERT_FALSE(password.empty());
  std::string shown = RegStoreDescription();
  EXPECT_THAT(shown, HasSubstr("PostgreSQL database "));
  EXPECT_THAT(shown, HasSubstr("password=********"));
  EXPECT_THAT(shown, HasSubstr(database_.dir() + "/registry.conf"));
  EXPECT_THAT(shown, Not(HasSubstr(password)));
  RunResult report = RunProgram("vantconfig", {});
  EXPECT_THAT(report.out, HasSubstr("Registry: PostgreSQL database "));
  EXPECT_THAT(report.out + report.err, Not(HasSubstr(password)));

  testsupport::TempPrefix file(testsupport::Registry::kSqlite);
  EXPECT_EQ(RegStoreDescription(), "SQLite file " + file.dir() + "/registry.db");
}

TEST_F(RegistryStore, AConnectionStringOthersCouldReadOrChangeIsRefused) {
  std::string conf = database_.dir() + "/registry.conf";
  // Group read, read by others and group write: one of these bits is enough for a refusal.
  for (mode_t mode : {0640, 0604, 0620}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(conf.c_str(), mode), 0);
    RunResult r = RunProgram("regtool", {"list", "HKLM"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(conf + " may be read or changed by other users"));
    EXPECT_THAT(r.err, HasSubstr("chmod 600"));
    // Not tightened behind the administrator's back, and not read either.
    struct stat st;
    ASSERT_EQ(stat(conf.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions to compare.
    EXPECT_EQ(st.st_mode & 0777, mode);
    EXPECT_THAT(r.err, Not(HasSubstr(Password(database_.conninfo()))));
  }
  // With the mode put right the same command succeeds, so the permissions alone were the reason.
  ASSERT_EQ(chmod(conf.c_str(), 0600), 0);
  EXPECT_EQ(RunProgram("regtool", {"list", "HKLM"}).status, 0);
}

TEST_F(RegistryStore, ADatabaseThatCannotBeReachedIsSaidInOneLineWithoutThePassword) {
  testsupport::TempPrefix away(testsupport::Registry::kSqlite);
  // Drops this process's connection before the database files are removed. The -wal and -shm files
  // belong to SQLite's write-ahead log and go with the main one.
  RegResetConnection();
  for (const char* file : {"/registry.db", "/registry.db-wal", "/registry.db-shm"})
    unlink((away.dir() + file).c_str());
  // libpq takes a host that begins with a slash as a socket directory. This one does not exist, so
  // connecting fails without any network access.
  away.WriteFile(away.dir() + "/registry.conf",
                 "# a node of a farm whose database is gone\n"
                 "host=" + away.dir() + "/nowhere port=5999 user=web password=s3cret-Word dbname=farm\n");
  ASSERT_EQ(chmod((away.dir() + "/registry.conf").c_str(), 0600), 0);
  struct {
    std::string program;
    std::vector<std::string> args;
  } cases[] = {{"regtool", {"list", "HKLM"}}, {"vantconfig", {}}, {"realmtool", {"realms"}},
               {"QUIRN.EXE", {"--port", "0"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    RunResult r = RunProgram(c.program, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("The registry database cannot be reached: " + away.dir() +
                                 "/nowhere:5999: connection to server"));
    // One newline in total means a single message, with no second report from a later step.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_THAT(r.out + r.err, Not(HasSubstr("s3cret-Word")));
  }
}

TEST_F(RegistryStore, MigrateMovesARegistryIntoAnEmptyDatabaseAndBackUnchanged) {
  testsupport::TempPrefix node(testsupport::Registry::kSqlite);
  node.Reg(kTree);
  const std::string before = Everything();
  std::string conninfo = database_.conninfo();

  RunResult moved = RunProgram("regtool", {"migrate", conninfo});
  ASSERT_EQ(moved.status, 0) << moved.err;
  // The keys are SOFTWARE, Store, b, _x, A, Deep and .htm, so parents created on the way count.
  // The values are five in Store, one in Deep and one in .htm.
  EXPECT_THAT(moved.out, HasSubstr("Copied 7 keys and 7 values"));
  EXPECT_THAT(moved.out, Not(HasSubstr(Password(conninfo))));
  // The old file has to be gone after the move, so that only registry.conf says where the registry
  // is.
  EXPECT_FALSE(access((node.dir() + "/registry.db").c_str(), F_OK) == 0);
  struct stat st;
  // The new file holds the password and must have the mode that the programs insist on.
  ASSERT_EQ(stat((node.dir() + "/registry.conf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  RegResetConnection();
  EXPECT_THAT(RegStoreDescription(), HasSubstr("PostgreSQL database"));
  EXPECT_EQ(Everything(), before);

  // Only into an empty database: the same one again is refused.
  RunResult again = RunProgram("regtool", {"migrate", conninfo});
  EXPECT_EQ(again.status, 1);
  EXPECT_THAT(again.err, HasSubstr("the registry is in a database already"));
  testsupport::TempPrefix other(testsupport::Registry::kSqlite);
  other.Reg("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n");
  RunResult full = RunProgram("regtool", {"migrate", conninfo});
  EXPECT_EQ(full.status, 1);
  EXPECT_THAT(full.err, HasSubstr("holds a registry already; a registry moves only into an empty one"));
  // A refused move must not leave a registry.conf, which would switch this prefix to the other
  // registry.
  EXPECT_EQ(access((other.dir() + "/registry.conf").c_str(), F_OK), -1);
  RegResetConnection();
  EXPECT_THAT(Everything(), HasSubstr("SOFTWARE\\Other"));
}

TEST_F(RegistryStore, MigrateToSqliteGoesBackAndLeavesTheDatabase) {
  database_.Reg(kTree);
  const std::string before = Everything();
  RunResult back = RunProgram("regtool", {"migrate", "--to-sqlite"});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_THAT(back.out, HasSubstr("the registry is now the SQLite file " + database_.dir()));
  RegResetConnection();
  EXPECT_EQ(RegStoreDescription(), "SQLite file " + database_.dir() + "/registry.db");
  EXPECT_EQ(Everything(), before);
  // Another node of the farm still reads the database.
  testsupport::TempPrefix node(testsupport::Registry::kSqlite);
  RegResetConnection();
  for (const char* file : {"/registry.db", "/registry.db-wal", "/registry.db-shm"})
    unlink((node.dir() + file).c_str());
  // Points a second prefix at the same database by hand, as another node would be set up.
  node.WriteFile(node.dir() + "/registry.conf", database_.conninfo() + "\n");
  ASSERT_EQ(chmod((node.dir() + "/registry.conf").c_str(), 0600), 0);
  EXPECT_EQ(Everything(), before);
  // This node can move back too, which works only because the first move left the database's
  // contents in place.
  RunResult twice = RunProgram("regtool", {"migrate", "--to-sqlite"});
  EXPECT_EQ(twice.status, 0) << twice.err;
  // Returns to the first prefix, which has been on SQLite since the first move, so another move
  // there is refused.
  platform::SetPrefix(database_.dir());
  RunResult file = RunProgram("regtool", {"migrate", "--to-sqlite"});
  EXPECT_EQ(file.status, 1);
  EXPECT_THAT(file.err, HasSubstr("the registry is an SQLite file already"));
}

}  // namespace
