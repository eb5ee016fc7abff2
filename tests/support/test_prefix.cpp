// A fresh prefix per test, registry fixtures as .reg text, and programs run in it.
#include "tests/support/test_prefix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/prefix.h"
#include "platform/regfile.h"
#include "platform/registry.h"

extern char** environ;

namespace testsupport {
namespace fs = std::filesystem;

Registry DefaultRegistry() {
  const char* given = getenv("VANTORIA_TEST_REGISTRY");
  return given && std::string(given) == "postgresql" ? Registry::kPostgres : Registry::kSqlite;
}

std::string RegistryName(Registry registry) {
  return registry == Registry::kPostgres ? "postgresql" : "sqlite";
}

std::string TestDatabase() {
  // The cluster ctest's fixture starts writes this file beside the programs.
  const char* given = getenv("VANTORIA_TEST_POSTGRES");
  const char* bin = getenv("VANTORIA_BIN");
  std::string file = given && *given ? given : bin ? std::string(bin) + "/../test-postgres.state" : "";
  if (file.empty()) return "";
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("conninfo=", 0) == 0) return line.substr(9);
  }
  return "";
}

OwnTestDatabase::OwnTestDatabase(const std::string& script) : script_(script) {
  if (!TestDatabase().empty()) return;
  char dir[] = "/tmp/vantoria-bench-db-XXXXXX";
  if (!mkdtemp(dir)) return;
  state_ = std::string(dir) + "/cluster.state";
  RunResult started = RunProgram("/bin/bash", {script_, "start", state_});
  if (started.status != 0) fprintf(stderr, "%s", started.err.c_str());
  setenv("VANTORIA_TEST_POSTGRES", state_.c_str(), 1);
}

OwnTestDatabase::~OwnTestDatabase() {
  if (state_.empty()) return;
  RunProgram("/bin/bash", {script_, "stop", state_});
  unsetenv("VANTORIA_TEST_POSTGRES");
  rmdir(fs::path(state_).parent_path().c_str());
}

bool RunOnTestDatabase(const std::string& sql) {
  std::string conninfo = TestDatabase();
  if (conninfo.empty()) {
    ADD_FAILURE() << "no test database";
    return false;
  }
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    ADD_FAILURE() << "the test database: " << PQerrorMessage(conn);
    PQfinish(conn);
    return false;
  }
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  PGresult* result = PQexec(conn, sql.c_str());
  ExecStatusType status = PQresultStatus(result);
  bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!ok) ADD_FAILURE() << sql << ": " << PQresultErrorMessage(result);
  PQclear(result);
  PQfinish(conn);
  return ok;
}

TempPrefix::TempPrefix(Registry registry) : registry_(registry) {
  std::string pattern = (fs::temp_directory_path() / "vantoria-test-XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    ADD_FAILURE() << "mkdtemp failed";
  }
  dir_ = buf.data();
  if (const char* p = getenv("VANTORIA_PREFIX")) {
    previous_ = p;
    hadPrevious_ = true;
  }
  platform::SetPrefix(dir_);
  EXPECT_TRUE(platform::EnsurePrefixLayout());
  if (registry_ == Registry::kPostgres) {
    std::string database = TestDatabase();
    if (database.empty()) {
      // Run by hand without ctest's cluster: such a case skips, and a suite
      // meant for PostgreSQL as a whole says why it cannot run.
      available_ = false;
      if (DefaultRegistry() == Registry::kPostgres) {
        ADD_FAILURE() << "VANTORIA_TEST_REGISTRY=postgresql without a test database";
      }
    } else {
      static int made = 0;
      schema_ = "t" + std::to_string(getpid()) + "_" + std::to_string(++made) + "_" +
                fs::path(dir_).filename().string().substr(14);
      for (char& c : schema_) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      EXPECT_TRUE(RunOnTestDatabase("CREATE SCHEMA \"" + schema_ + "\""));
      conninfo_ = database + " options='-c search_path=\"" + schema_ + "\"'";
      int fd = open((dir_ + "/registry.conf").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      std::string line = conninfo_ + "\n";
      EXPECT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      close(fd);
    }
  }
  // An installation has a registry, even an empty one: the tools that only
  // read refuse a prefix without.
  platform::RegKeyInfo info;
  EXPECT_EQ(platform::RegQueryInfo(platform::kHkeyLocalMachine, &info), platform::kOk);
}

TempPrefix::~TempPrefix() {
  platform::RegResetConnection();
  if (!schema_.empty() && !getenv("VANTORIA_KEEP_PREFIX")) {
    RunOnTestDatabase("DROP SCHEMA \"" + schema_ + "\" CASCADE");
  }
  if (hadPrevious_) {
    platform::SetPrefix(previous_);
  } else {
    unsetenv("VANTORIA_PREFIX");
    platform::RegResetConnection();
  }
  if (!getenv("VANTORIA_KEEP_PREFIX")) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
}

std::string TempPrefix::DriveC(const std::string& below) const {
  std::string path = dir_ + "/drives/c";
  if (!below.empty()) {
    std::string rest = below;
    for (char& c : rest) {
      if (c == '\\') c = '/';
    }
    path += "/" + rest;
  }
  return path;
}

void TempPrefix::Reg(const std::string& snippet) const {
  std::string text = snippet;
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos || text.compare(start, 8, "REGEDIT4") != 0) {
    text = "REGEDIT4\n\n" + text;
  }
  std::string error;
  ASSERT_TRUE(platform::ImportRegText(text, "fixture", &error)) << error;
}

void TempPrefix::WriteFile(const std::string& native, const std::string& bytes) const {
  fs::create_directories(fs::path(native).parent_path());
  std::ofstream out(native, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << native;
}

std::string TempPrefix::ReadFile(const std::string& native) const {
  std::ifstream in(native, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string BinPath(const std::string& name) {
  const char* bin = getenv("VANTORIA_BIN");
  std::string path = std::string(bin ? bin : ".") + "/" + name;
  if (name.empty()) return path;
  // The tests' own helpers (ui_gallery, save_child) lie beside the tests,
  // and are looked for there first: a build folder may still hold an older
  // copy among the programs.
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return path;
  std::string own(self, static_cast<size_t>(n));
  std::string beside = own.substr(0, own.rfind('/') + 1) + name;
  return access(beside.c_str(), F_OK) == 0 ? beside : path;
}

static std::string Drain(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

RunResult RunProgram(const std::string& name, const std::vector<std::string>& args,
                     const std::string& input) {
  RunResult result;
  std::string path = name.find('/') == std::string::npos ? BinPath(name) : name;
  // Files instead of pipes: no deadlock whatever the sizes.
  char inName[] = "/tmp/vantoria-in-XXXXXX";
  char outName[] = "/tmp/vantoria-out-XXXXXX";
  char errName[] = "/tmp/vantoria-err-XXXXXX";
  int inFd = mkstemp(inName), outFd = mkstemp(outName), errFd = mkstemp(errName);
  if (write(inFd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return result;
  lseek(inFd, 0, SEEK_SET);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inFd, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  } else {
    result.err = "cannot start " + path;
  }
  lseek(outFd, 0, SEEK_SET);
  lseek(errFd, 0, SEEK_SET);
  result.out = Drain(outFd);
  result.err += Drain(errFd);
  close(inFd);
  close(outFd);
  close(errFd);
  unlink(inName);
  unlink(outName);
  unlink(errName);
  return result;
}

void InstallTestModules(const TempPrefix& prefix) {
  std::string folder = BinPath("vt_full.dll");
  folder.resize(folder.rfind('/') + 1);
  DIR* d = opendir(folder.c_str());
  ASSERT_NE(d, nullptr) << folder;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.rfind("vt_", 0) != 0 || name.size() < 4 || name.compare(name.size() - 4, 4, ".dll") != 0) continue;
    prefix.WriteFile(prefix.DriveC("WINNT/system32/" + name), prefix.ReadFile(folder + name));
  }
  closedir(d);
}

void StageCounterLoad(const TempPrefix& prefix) {
  prefix.Reg(
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Performance]\n"
      "\"Close\"=\"CloseVantoriaPerformanceData\"\n"
      "\"Collect\"=\"CollectVantoriaPerformanceData\"\n"
      "\"Library\"=\"vantctrs.dll\"\n"
      "\"Open\"=\"OpenVantoriaPerformanceData\"\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib]\n"
      "\"Last Counter\"=dword:00000736\n"
      "\"Last Help\"=dword:00000737\n");
  for (const char* file : {"vantoria.ini", "vantcnum.h"}) {
    prefix.WriteFile(prefix.DriveC(std::string("WINNT\\system32\\") + file),
                     prefix.ReadFile(BinPath(file)));
  }
}

}  // namespace testsupport
