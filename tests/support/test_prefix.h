// Test support: a fresh prefix per test, registry fixtures as .reg text, and
// running the project's programs.
#pragma once
#include <string>
#include <vector>

namespace testsupport {

// Where a test prefix keeps its registry: the SQLite file, or a schema of
// its own in the test database (a registry.conf naming it).
enum class Registry { kSqlite, kPostgres };

// The back end a prefix gets unless its test names one:
// VANTORIA_TEST_REGISTRY=postgresql makes every prefix a PostgreSQL one,
// so that a whole suite runs again on that back end.
Registry DefaultRegistry();

// "sqlite" or "postgresql", for the names of parameterised cases.
std::string RegistryName(Registry registry);

// The test database's connection string (with its password), from the state
// file of scripts/pg-cluster.sh: VANTORIA_TEST_POSTGRES, else the one ctest's
// fixture "postgres" writes beside VANTORIA_BIN; "" when there is none.
std::string TestDatabase();

// A new empty prefix in a temporary directory, with the drive C: skeleton
// and an empty registry, made current for this process (and its children)
// for the object's life; removed afterwards (a PostgreSQL prefix's schema
// dropped) unless VANTORIA_KEEP_PREFIX is set.
class TempPrefix {
 public:
  TempPrefix() : TempPrefix(DefaultRegistry()) {}
  explicit TempPrefix(Registry registry);
  ~TempPrefix();
  TempPrefix(const TempPrefix&) = delete;
  TempPrefix& operator=(const TempPrefix&) = delete;

  const std::string& dir() const { return dir_; }
  Registry registry() const { return registry_; }
  // False for a PostgreSQL prefix made without a test database (it fell
  // back to SQLite): the case should be skipped.
  bool available() const { return available_; }
  // The connection string of a PostgreSQL prefix's registry.conf.
  const std::string& conninfo() const { return conninfo_; }
  // Native folder of drive C: and of any path below it ("www\\a.htm").
  std::string DriveC(const std::string& below = "") const;
  // Imports a REGEDIT4 snippet; a leading "REGEDIT4" line is added when
  // missing. Fails the current test on a malformed snippet.
  void Reg(const std::string& snippet) const;
  // Creates a native file with the given bytes (folders on the way too).
  void WriteFile(const std::string& native, const std::string& bytes) const;
  std::string ReadFile(const std::string& native) const;

 private:
  std::string dir_;
  std::string previous_;
  bool hadPrevious_ = false;
  Registry registry_ = Registry::kSqlite;
  bool available_ = true;
  std::string schema_;
  std::string conninfo_;
};

// For a program run outside ctest (a benchmark): when no test database is
// given, starts a cluster of its own with `script` (scripts/pg-cluster.sh)
// for the object's life and points TestDatabase() at it.
class OwnTestDatabase {
 public:
  explicit OwnTestDatabase(const std::string& script);
  ~OwnTestDatabase();
  OwnTestDatabase(const OwnTestDatabase&) = delete;
  OwnTestDatabase& operator=(const OwnTestDatabase&) = delete;
  bool ok() const { return !TestDatabase().empty(); }

 private:
  std::string script_;
  std::string state_;
};

// Runs `sql` on the test database (as its owner); false with a failure.
bool RunOnTestDatabase(const std::string& sql);

// Runs every case of a fixture built on TestWithParam<Registry> once per
// back end, named .../sqlite and .../postgresql.
struct RegistryParamName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return RegistryName(info.param);
  }
};
#define INSTANTIATE_FOR_EACH_REGISTRY(suite)                                                  \
  INSTANTIATE_TEST_SUITE_P(Backends, suite,                                                   \
                           ::testing::Values(::testsupport::Registry::kSqlite,                \
                                             ::testsupport::Registry::kPostgres),             \
                           ::testsupport::RegistryParamName())

// For a parameterised case: skips it when its back end is not at hand.
#define SKIP_WITHOUT_REGISTRY(prefix)                                                 \
  do {                                                                                \
    if (!(prefix).available())                                                        \
      GTEST_SKIP() << "no test database: ctest starts one (scripts/pg-cluster.sh)"; \
  } while (0)

struct RunResult {
  int status = -1;   // exit status, or 128+signal
  std::string out;
  std::string err;
};

// Path of one of the project's built programs or modules.
std::string BinPath(const std::string& name);

// Runs a built program (name looked up in VANTORIA_BIN) with arguments and
// optional standard input; no shell.
RunResult RunProgram(const std::string& name, const std::vector<std::string>& args,
                     const std::string& input = "");

// Copies the stand-in authentication modules (vt_*.dll, built beside the
// tests) into the prefix's system directory, where a realm's bare module
// name is found by the tools as in an installation.
void InstallTestModules(const TempPrefix& prefix);

// The installation before its counters are loaded: the service's
// Performance key, the system's last counter and help numbers, and the
// counter definition files in the system directory, ready for lodctr.
void StageCounterLoad(const TempPrefix& prefix);

}  // namespace testsupport
